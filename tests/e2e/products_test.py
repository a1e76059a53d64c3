#!/usr/bin/env python3
"""The 32-bit product, read statically from the win32 build, so also where the machine runs no 32-bit
program: the plug-in library, Kofter.exe and updater.exe are PE32 files for x86 of the subsystem they
need, import only libraries that every Windows has, and only the library exports:
winampGetGeneralPurposePlugin, undecorated, at ordinal 1, and nothing else; none holds what only tests
use. The package holds those files where they go in the player's folder, and the notifier with its
example settings."""
import argparse
import configparser
import re
import subprocess
import zipfile

from e2e_support import run_cases

# What Windows itself ships in its system folder, and the C run time it has carried since Windows 2000.
SYSTEM_LIBRARIES = {"advapi32.dll", "bcrypt.dll", "comctl32.dll", "comdlg32.dll", "gdi32.dll", "kernel32.dll",
                    "msvcrt.dll", "mswsock.dll", "ole32.dll", "shell32.dll", "user32.dll", "ws2_32.dll"}


def dump(path):
    return subprocess.run(["i686-w64-mingw32-objdump", "-p", path], check=True, capture_output=True,
                          text=True).stdout


def files(opts):
    return {"library": opts.dll, "Kofter": opts.kofter, "updater": opts.updater}


def each_is_a_32_bit_x86_file_of_its_subsystem(opts, scratch):
    # None opens a console: the player starts Kofter unseen, the notifier is a window, and the library
    # is marked as the player's own programs are.
    for name, path in files(opts).items():
        text = dump(path)
        assert "file format pei-i386" in text, (name, text.splitlines()[:3])
        assert re.search(r"^Magic\s+010b\s+\(PE32\)", text, re.M), (name, text[:800])
        assert re.search(r"^Subsystem\s+00000002\s+\(Windows GUI\)", text, re.M), (name, text[:1500])
    assert re.search(r"^\s+DLL$", dump(opts.dll), re.M), "the library is no DLL"
    for name in ("Kofter", "updater"):
        assert not re.search(r"^\s+DLL$", dump(files(opts)[name]), re.M), name + " is a DLL"


def each_imports_only_what_every_windows_has(opts, scratch):
    for name, path in files(opts).items():
        imported = {library.lower() for library in re.findall(r"^\s*DLL Name: (\S+)", dump(path), re.M)}
        assert imported and "kernel32.dll" in imported, (name, imported)
        assert imported <= SYSTEM_LIBRARIES, (name, sorted(imported - SYSTEM_LIBRARIES))


def only_the_library_exports_and_only_the_plugin_record_at_ordinal_1(opts, scratch):
    text = dump(opts.dll)
    table = text.split("[Ordinal/Name Pointer] Table", 1)[1].split("\n\n", 1)[0]
    exports = re.findall(r"\[\s*(\d+)\]\s+(\S+)", table)
    assert exports, text
    base = int(re.search(r"Ordinal Base\s+(\d+)", text).group(1))
    ordinals = [(int(index) + base, name) for index, name in exports]
    assert ordinals == [(1, "winampGetGeneralPurposePlugin")], ordinals
    for name, path in (("Kofter", opts.kofter), ("updater", opts.updater)):
        program = dump(path)
        assert "[Ordinal/Name Pointer] Table" not in program and "Export Address Table" not in program, name


# What the tests' support library alone holds: the hands that script dialogs and message boxes, and the
# pictures of windows. Their names and texts are in a program's bytes whether or not it is stripped.
TEST_MACHINERY = [b"DialogDriver", b"WindowDriver", b"ModelDriver", b"ShownControl", b"set_dialog_script",
                  b"set_message_box_script", b"make_dialog_driver", b"cannot type into ", b"nothing to click on ",
                  b"save_window_image", b"write_png"]


def none_holds_the_tests_machinery(opts, scratch):
    for name, path in files(opts).items():
        with open(path, "rb") as built:
            content = built.read()
        if name == "library":
            assert b"winampGetGeneralPurposePlugin" in content, "the search sees no name at all"
        held = [marker.decode() for marker in TEST_MACHINERY if marker in content]
        assert not held, (name, held)


def the_package_holds_the_product_where_the_player_wants_it(opts, scratch):
    with zipfile.ZipFile(opts.package) as package:
        assert package.testzip() is None
        files = sorted(name for name in package.namelist() if not name.endswith("/"))
        assert files == ["Plugins/Tarvel/Kofter.exe", "Plugins/gen_tarvel.dll", "Updater/update.qvk",
                         "Updater/updater.exe"], files
        for name, path in (("Plugins/gen_tarvel.dll", opts.dll), ("Plugins/Tarvel/Kofter.exe", opts.kofter),
                           ("Updater/updater.exe", opts.updater)):
            with open(path, "rb") as built:
                assert package.read(name) == built.read(), name
        text = package.read("Updater/update.qvk")
    # A Windows INI file, as the notifier reads it, naming this version and the maker's site.
    assert b"\r\n" in text and b"\n" not in text.replace(b"\r\n", b""), text
    settings = configparser.ConfigParser(comment_prefixes=(";",))
    settings.read_string(text.decode("ascii"))
    assert settings["program"]["CurrentVersion"] == opts.version, dict(settings["program"])
    assert settings["program"]["checkmethod"] == "http", dict(settings["program"])
    assert settings["program"]["progurl"] == "http://tarvel.example/", dict(settings["program"])
    assert settings["http"]["url"].startswith("http://tarvel.example/"), dict(settings["http"])


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--dll", required=True)
    parser.add_argument("--kofter", required=True)
    parser.add_argument("--updater", required=True)
    parser.add_argument("--package", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--report", default="")
    run_cases([each_is_a_32_bit_x86_file_of_its_subsystem, each_imports_only_what_every_windows_has,
               only_the_library_exports_and_only_the_plugin_record_at_ordinal_1, none_holds_the_tests_machinery,
               the_package_holds_the_product_where_the_player_wants_it], parser.parse_args())
