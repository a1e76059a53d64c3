#!/usr/bin/env python3
"""The product's package as a player's owner installs it, under Wine: Tarvel-<version>-win32.zip unpacked
into the player's folder under "Program Files (x86)", the 32-bit stand-in player started from there
with the plug-in that the package put in its Plugins folder, a guest's page, and a user's album zipped
by the package's own Kofter and downloaded; and the package's notifier with its example settings,
pointed at a version server on 127.0.0.1."""
import argparse
import os
import zipfile

from e2e_support import eventually, run_cases, start_plugin
from pages_test import HEAD, HOME, LOGIN, Browser
from updater_test import QUESTION, Updater, VersionServer, new_version_text
from zip_test import USERS, check_archive, download, make_library, user, wait_until_ready, zip_link


def unpack(opts, scratch):
    """The player's folder with the package unpacked into it."""
    winamp = os.path.join(scratch, "Program Files (x86)", "Winamp")
    os.makedirs(winamp)
    with zipfile.ZipFile(opts.package) as package:
        package.extractall(winamp)
    return winamp


def the_installed_plugin_serves_pages_and_zips_an_album(opts, scratch):
    winamp = unpack(opts, scratch)
    library = make_library(scratch)
    player, port, folder = start_plugin(opts, winamp, USERS, media="Z:" + library.replace("/", "\\") + "\\",
                                        installed=True, EnableDownloads=1)
    try:
        status, page = Browser(port).call("GET", "/")
        assert status == 200 and page.startswith(HEAD + HOME + LOGIN), page
        bob = user(port)
        assert bob.call("GET", zip_link(bob, "Best.Of"))[0] == 200
        target, name, _ = wait_until_ready(bob, "Best")
        assert name == "Best.zip", name
        status, _, data = download(port, target, cookie=bob.cookie)
        assert status == 200
        check_archive(data, os.path.join(library, "Best Of"))
    finally:
        assert player.quit() == 0
    assert eventually(lambda: not os.path.exists(os.path.join(folder, "temporary")))


def the_packaged_notifier_reads_its_example_settings(opts, scratch):
    winamp = unpack(opts, scratch)
    with open(os.path.join(winamp, "Updater", "update.qvk"), "rb") as f:
        example = f.read().decode("ascii").replace("\r\n", "\n")
    server = VersionServer()
    try:
        # Only the version file's address is the test's own; the rest is as the package has it.
        lines = [("url=" + server.url("/new.txt")) if line.startswith("url=") else line
                 for line in example.split("\n")]
        packaged = argparse.Namespace(wine=opts.wine, updater=os.path.join(winamp, "Updater", "updater.exe"))
        code, seen = Updater(packaged, scratch, "\n".join(lines)).run("yes,yes")
    finally:
        server.close()
    assert code == 0, seen
    assert seen["boxes"] == [("Search for Update", QUESTION), ("New Version available!", new_version_text(opts))], seen
    assert seen["opened"] == ["http://tarvel.example/"], seen


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--wine", required=True)
    parser.add_argument("--package", required=True)
    parser.add_argument("--report", default="")
    run_cases([the_installed_plugin_serves_pages_and_zips_an_album, the_packaged_notifier_reads_its_example_settings],
              parser.parse_args())
