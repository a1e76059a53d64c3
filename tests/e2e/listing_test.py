#!/usr/bin/env python3
"""The listing pages in the stand-in player: a library scanned at start-up and listed alphabetically and
by search, then grown by a rebuild, and a library loaded from its database file listed by each level, newest first, the latest
few and at random, with the count line and the access log's names of the listings."""
import os
import re
import struct

from e2e_support import Player, eventually, fragment, fragment_pattern, free_port, options, run_cases, wait_for_port
from pages_test import (ADMIN, CLOSE, EVERYONE, FOOTER, HEAD, HOME, LOGIN, LOGOUT, REFUSAL, SETTINGS, SHOW, Browser,
                        bold, count_line, log_lines)


def windows_path(folder):
    return "Z:" + folder.replace("/", "\\") + "\\"


def latest_link(n):
    return fragment("menu_latest", COUNT=n)


def random_link(n):
    return fragment("menu_random", COUNT=n)


def admin_row(index, name, latest=False):
    return fragment("row_admin", NAME=name, LIST="l" if latest else "", INDEX=index)


def user_row(index, name, latest=False):
    return fragment("row_user", NAME=name, LIST="l" if latest else "", INDEX=index)


def start(opts, scratch, users, media, database=None, extra_env=None):
    port = free_port()
    folder = os.path.join(scratch, "Plugins", "Tarvel")
    os.makedirs(folder)
    with open(os.path.join(folder, "Tarvel.ini"), "wb") as f:
        f.write(SETTINGS.format(media=media, port=port).encode())
    with open(os.path.join(folder, "Tarvel_users.txt"), "wb") as f:
        f.write(users.encode())
    if database is not None:
        with open(os.path.join(folder, "Tarvel.db"), "wb") as f:
            f.write(database)
    player = Player(opts, scratch, extra_env)
    player.expect("init returned 0")
    assert wait_for_port(port)
    return player, port, folder


def database_bytes(entries):
    """Tarvel.db of (full Windows path, days since 30 December 1899) pairs."""
    data = struct.pack("<i", len(entries))
    for path, days in entries:
        name = path.encode("latin-1")
        data += struct.pack("<i", len(name)) + name + struct.pack("<di", days, 1000)
    return data


def a_scanned_library_listed_alphabetically_and_searched(opts, scratch):
    library = os.path.join(scratch, "library")
    for album, playlist in (("Beta", "Beta.m3u"), ("Rock & Roll", "Rock & Roll.m3u"), ("Alpha", "Alpha.m3u")):
        os.makedirs(os.path.join(library, album))
        with open(os.path.join(library, album, playlist), "wb") as f:
            f.write(b"#EXTM3U\r\n")
    player, port, folder = start(opts, scratch, "", windows_path(library))
    try:
        assert os.path.exists(os.path.join(folder, "Tarvel.db")), "the scan at start-up wrote the database"
        # No users: every visitor is an administrator.
        menu = HEAD + HOME + bold("anonymous") + "<br>" + ADMIN + EVERYONE + SHOW + latest_link(3) + random_link(10)
        browser = Browser(port)
        rows = admin_row(0, "Alpha") + admin_row(1, "Beta") + admin_row(2, "Rock &amp; Roll")
        assert browser.call("GET", "/a?s=*") == (
            200, menu + fragment("listing_alphabetical") + rows + "</PRE>" + count_line("3/3") + FOOTER + CLOSE)
        # As a browser sends the search form's text.
        assert browser.call("GET", "/a?s=rock+%26+roll") == (
            200, menu + fragment("listing_search", TERM="rock &amp; roll") + admin_row(2, "Rock &amp; Roll") + "</PRE>"
            + count_line("1/3") + FOOTER + CLOSE)
        assert browser.call("GET", "/a?s=%3Cnone%3E") == (
            200, menu + fragment("listing_search", TERM="&lt;none&gt;") + "</PRE>" + count_line(3) + FOOTER + CLOSE)

        # Two albums more and a rebuild: the latest page goes back up to the setting's 20, as far as the
        # library reaches.
        for album in ("Gamma", "Delta"):
            os.makedirs(os.path.join(library, album))
            with open(os.path.join(library, album, album + ".m3u"), "wb") as f:
                f.write(b"#EXTM3U\r\n")
        assert browser.call("GET", "/a?act=rebuild")[0] == 200
        assert eventually(lambda: latest_link(5) in browser.call("GET", "/")[1], 30), browser.call("GET", "/")
        status, page = browser.call("GET", "/a?act=showlatest")
        rows = re.findall(fragment_pattern("row_admin", LIST="l", INDEX=r"\d", NAME="[^<]*"), page)
        assert status == 200 and len(rows) == 5 and count_line("5/5") in page, page
    finally:
        assert player.quit() == 0


# By name: Abba, Queen - Live (written in capitals), Zulu; newest first: Zulu, Abba, Queen - Live.
LIBRARY = [("C:\\Music\\Queen\\Queen - Live.M3U", 44000.0), ("C:\\Music\\Zulu\\Zulu.m3u", 45000.5),
           ("C:\\Music\\Abba\\Abba.m3u", 44500.0)]


def a_loaded_library_listed_by_each_level(opts, scratch):
    library = os.path.join(scratch, "library")
    os.makedirs(library)
    player, port, folder = start(opts, scratch, "ann secret (ADMIN)\r\nbob pw (USER)\r\n", windows_path(library),
                                 database_bytes(LIBRARY))
    try:
        guest, user, admin = Browser(port), Browser(port), Browser(port)
        guest_menu = HEAD + HOME + LOGIN + EVERYONE
        user_menu = HEAD + HOME + bold("bob") + LOGOUT + EVERYONE + SHOW + latest_link(3)
        admin_menu = HEAD + HOME + bold("ann") + LOGOUT + ADMIN + EVERYONE + SHOW + latest_link(3) + random_link(10)
        assert user.call("POST", "/login", "uname=bob&pword=pw")[0] == 200
        assert admin.call("POST", "/login", "uname=ann&pword=secret")[0] == 200

        assert guest.call("GET", "/a?s=live") == (
            200, guest_menu + fragment("listing_search", TERM="live") + fragment("row_guest", NAME="Queen - Live") +
            "</PRE>" + count_line("1/3") + FOOTER + CLOSE)
        for path in ("/a?act=showlatest", "/a?act=showalldate", "/a?act=showrandom"):
            assert guest.call("GET", path) == (200, guest_menu + REFUSAL + count_line("1/3") + FOOTER + CLOSE), path

        newest = user_row(0, "Zulu", True) + user_row(1, "Abba", True) + user_row(2, "Queen - Live", True)
        assert user.call("GET", "/a?act=showlatest") == (
            200, user_menu + fragment("listing_latest", COUNT=3) + newest + "</pre>" + count_line("3/3") + FOOTER + CLOSE)
        # Half of the latest limit of 3 is 1: an empty line after every row.
        assert user.call("GET", "/a?act=showalldate") == (
            200, user_menu + fragment("listing_by_date") + newest.replace("</a>]<br>", "</a>]<br><br>") + "</pre>" +
            count_line("3/3") + FOOTER + CLOSE)
        assert user.call("GET", "/a?act=showrandom") == (200, user_menu + REFUSAL + count_line("3/3") + FOOTER + CLOSE)

        status, page = admin.call("GET", "/a?act=showrandom")
        assert status == 200
        head, tail = admin_menu + fragment("listing_random", COUNT=10), "</pre>" + count_line("10/3") + FOOTER + CLOSE
        assert page.startswith(head) and page.endswith(tail), page
        by_name = ["Abba", "Queen - Live", "Zulu"]
        rows = re.fullmatch("(%s){10}" % fragment_pattern("row_admin", LIST="", INDEX=r"\d", NAME="[^<]*"),
                            page[len(head):-len(tail)])
        assert rows, page
        drawn = re.findall(fragment_pattern("row_admin", LIST="", INDEX=r"\d", NAME="[^<]*"), page)
        assert all(by_name[int(i)] == name for _, i, name in drawn), drawn

        names = [line[3] for line in log_lines(os.path.join(folder, "Tarvel.log"))]
        assert names == ["LOGIN SUBMIT", "LOGIN SUBMIT", "SEARCH", "SHOW LATEST", "SHOW LATEST (ALL)", "SHOW RANDOM",
                         "SHOW LATEST", "SHOW LATEST (ALL)", "SHOW RANDOM", "SHOW RANDOM"], names
    finally:
        assert player.quit() == 0


if __name__ == "__main__":
    run_cases([a_scanned_library_listed_alphabetically_and_searched, a_loaded_library_listed_by_each_level],
              options())
