#!/usr/bin/env python3
"""The player's pages in the stand-in player: albums enqueued and played at once, the transport buttons and
the jump changing the player's state, the playlist of each level, the monitor from the built-in template and
from the owner's file with the title split by the player's format, and the album page with its estimate."""
import os
import re

from e2e_support import Player, fragment, fragment_pattern, free_port, options, run_cases, wait_for_port
from pages_test import (ADMIN, CLOSE, EVERYONE, FOOTER, GUEST_MENU, HEAD, HOME, LOGOUT, REFUSAL, SETTINGS, SHOW,
                        Browser, bold, log_lines)

USERS = "ann secret (ADMIN)\r\nbob pw (USER)\r\n"
LATEST = fragment("menu_latest", COUNT=3)
RANDOM = fragment("menu_random", COUNT=10)
ADMIN_MENU = HEAD + HOME + bold("ann") + LOGOUT + ADMIN + EVERYONE + SHOW + LATEST + RANDOM
USER_MENU = HEAD + HOME + bold("bob") + LOGOUT + EVERYONE + SHOW + LATEST


def back_head(seconds):
    return fragment("back_head", SECONDS=seconds, MILLISECONDS=seconds * 1000)


MONITOR_HEAD = fragment("monitor_head")
MONITOR_FOOTER = fragment("monitor_footer")
ADMIN_HEADER = fragment("monitor_admin_header")
GUEST_HEADER = fragment("monitor_guest_header")
PLAYLIST = fragment("playlist_heading")


def jump_row(index, entry):
    return fragment("playlist_jump_row", INDEX=index, ENTRY=entry)


def row(entry):
    return fragment("playlist_row", ENTRY=entry)


def current(entry):
    return fragment("playlist_current", ENTRY=entry)


def built_in_monitor(time, header, kbps, title):
    return fragment("monitor_built_in", TIME=time, HEADER=header, KBPS=kbps, TITLE=title)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def start(opts, scratch):
    """The library (by name: Abba.m3u 0, Best.Of.m3u 1, Queen.m3u 2), downloads on, the player's title format."""
    library = os.path.join(scratch, "library")
    write(os.path.join(library, "Abba", "Abba.m3u"),
          b"#EXTM3U\r\n#EXTINF:245,ABBA - Waterloo\r\n01 Waterloo.mp3\r\n#EXTINF:200,ABBA - SOS & <More>\r\n"
          b"02 SOS.mp3\r\n")
    write(os.path.join(library, "Best", "Best.Of.m3u"), b"#EXTINF:100,Various - One\r\none.mp3\r\n")
    write(os.path.join(library, "Queen", "Queen.m3u"), b"#")
    write(os.path.join(library, "Queen", "01 One.mp3"), b"x" * 1048576)
    write(os.path.join(library, "Queen", "CD1", "02 Intro.mp3"), b"x" * 524288)
    write(os.path.join(library, "Queen", "README"), b"x" * 100)
    # 3 GiB that take no disk: a size between 2 and 4 GiB counts whole in the estimate.
    with open(os.path.join(library, "Queen", "Live.iso"), "wb") as f:
        f.truncate(3 << 30)
    write(os.path.join(scratch, "winamp.ini"), b"[Nullsoft MPEG Decoder]\r\nid3_format_string=%1 - %2\r\n")

    port = free_port()
    folder = os.path.join(scratch, "Plugins", "Tarvel")
    settings = SETTINGS.format(media="Z:" + library.replace("/", "\\") + "\\", port=port)
    write(os.path.join(folder, "Tarvel.ini"), settings.replace("EnableDownloads=0", "EnableDownloads=1").encode())
    write(os.path.join(folder, "Tarvel_users.txt"), USERS.encode())
    write(os.path.join(folder, "Kofter.exe"), b"")
    player = Player(opts, scratch)
    player.expect("init returned 0")
    assert wait_for_port(port)
    return player, port, folder, library


def state(player):
    """The stand-in's mode, current entry and number of entries."""
    player.send("state")
    words = player.expect("tarvel-host: state ").split()
    return words[2], int(words[3]), int(words[4])


def logged_in(port, name, password):
    browser = Browser(port)
    browser.call("POST", "/login", "uname=%s&pword=%s" % (name, password))
    return browser


def check(reply, body):
    assert reply == (200, body), "\n%r\n%r" % (reply, body)


def control_commands_and_the_playlist_of_each_level(opts, scratch):
    player, port, folder, library = start(opts, scratch)
    try:
        admin = logged_in(port, "ann", "secret")
        guest = Browser(port)
        user = logged_in(port, "bob", "pw")

        check(admin.call("GET", "/a?act=spl"), ADMIN_MENU + FOOTER + CLOSE)  # the player starts empty
        check(admin.call("GET", "/a?a=0"), back_head(10) + fragment("player_added", NAME="Abba") + FOOTER + CLOSE)
        assert state(player) == ("stopped", 0, 2)

        check(admin.call("GET", "/a?act=spl"), ADMIN_MENU + PLAYLIST + jump_row(0, current("1 ABBA - Waterloo")) +
              jump_row(1, "2 ABBA - SOS &amp; &lt;More&gt;") + "</pre>" + FOOTER + CLOSE)
        plain = PLAYLIST + row(current("1 ABBA - Waterloo")) + row("2 ABBA - SOS &amp; &lt;More&gt;") + "</pre>"
        check(guest.call("GET", "/a?act=spl"), GUEST_MENU + plain + FOOTER + CLOSE)
        check(user.call("GET", "/a?act=spl"), USER_MENU + plain + FOOTER + CLOSE)

        for target in ("/a?a=0", "/a?p=1", "/a?act=play", "/a?jt=1"):
            check(guest.call("GET", target), GUEST_MENU + REFUSAL + FOOTER + CLOSE)
            check(user.call("GET", target), USER_MENU + REFUSAL + FOOTER + CLOSE)
        assert state(player) == ("stopped", 0, 2)

        check(admin.call("GET", "/a?p=1"), back_head(10) + fragment("player_playing", NAME="Best.Of.m3u") + FOOTER + CLOSE)
        assert state(player) == ("playing", 0, 1)
        admin.call("GET", "/a?a=0")
        assert state(player) == ("playing", 0, 3)
        for target in ("/a?a=3", "/a?p=-1"):  # outside the list: the head alone, the player untouched
            check(admin.call("GET", target), back_head(10) + FOOTER + CLOSE)
        assert state(player) == ("playing", 0, 3)

        check(admin.call("GET", "/a?jt=2"), back_head(0) + FOOTER + CLOSE)
        assert state(player) == ("playing", 2, 3)
        for target, text, expected in (("/a?act=pause", "PAUSE", ("paused", 2, 3)),
                                       ("/a?act=pause", "PAUSE", ("playing", 2, 3)),
                                       ("/a?act=prev", "PREVIOUS", ("playing", 1, 3)),
                                       ("/a?act=next", "NEXT", ("playing", 2, 3)),
                                       ("/a?act=play", "PLAY", ("playing", 2, 3))):
            check(admin.call("GET", target), back_head(2) + fragment("player_button", BUTTON=text) + FOOTER + CLOSE)
            assert state(player) == expected, (target, expected)
        check(admin.call("GET", "/a?x=1&jt=0"), back_head(0) + FOOTER + CLOSE)  # no number after "jt="
        assert state(player) == ("playing", 2, 3)

        names = [line[3] for line in log_lines(os.path.join(folder, "Tarvel.log"))]
        for name in ("ENQUEUE", "PLAY NOW", "PREVIOUS", "PLAY", "PAUSE", "NEXT", "NAVIGATE PLAYLIST", "VIEW PLAYLIST"):
            assert name in names, (name, names)
    finally:
        assert player.quit() == 0


def the_monitor_from_both_templates(opts, scratch):
    player, port, folder, library = start(opts, scratch)
    try:
        admin = logged_in(port, "ann", "secret")
        guest = Browser(port)
        check(guest.call("GET", "/a?act=monitor"),
              MONITOR_HEAD + built_in_monitor("Stopped / Error", GUEST_HEADER, "0kbps", "") + MONITOR_FOOTER + CLOSE)

        admin.call("GET", "/a?p=0")
        admin.call("GET", "/a?jt=1")
        status, body = admin.call("GET", "/a?act=monitor")
        assert status == 200
        time = re.search(fragment_pattern("monitor_built_in", TIME=r"\d\d:\d\d / 03:20", HEADER=".*", KBPS=".*",
                                          TITLE=".*"), body)
        assert time, body
        check((status, body), MONITOR_HEAD + built_in_monitor(time.group("TIME"), ADMIN_HEADER, "128kbps",
                                                              "ABBA - SOS &amp; &lt;More&gt;") + MONITOR_FOOTER + CLOSE)

        # The owner's template: raw HTML, LF line ends sent as CR LF, the split parts escaped.
        write(os.path.join(folder, "Tarvel_mon.htm"),
              b'<p class="a&amp;b"><!--Artist--></p>\n<p><!--TRACK--></p>\n<!--HEADER--> <!--TRACK_KBPS-->\n')
        check(guest.call("GET", "/a?act=monitor"), MONITOR_HEAD + '<p class="a&amp;b">ABBA</p>\r\n<p>SOS &amp; '
              '&lt;More&gt;</p>\r\n' + GUEST_HEADER + ' 128kbps\r\n' + MONITOR_FOOTER + CLOSE)

        # The player's format changes: the next page splits by the new one.
        write(os.path.join(scratch, "winamp.ini"), b"[Nullsoft MPEG Decoder]\r\nid3_format_string=%2 - %1\r\n")
        check(guest.call("GET", "/a?act=monitor"), MONITOR_HEAD + '<p class="a&amp;b">SOS &amp; &lt;More&gt;</p>'
              '\r\n<p>ABBA</p>\r\n' + GUEST_HEADER + ' 128kbps\r\n' + MONITOR_FOOTER + CLOSE)

        names = [line[3] for line in log_lines(os.path.join(folder, "Tarvel.log"))]
        assert "MONITOR" not in names, names
    finally:
        assert player.quit() == 0


def the_album_page_with_its_estimate(opts, scratch):
    player, port, folder, library = start(opts, scratch)
    try:
        user = logged_in(port, "bob", "pw")
        status, body = user.call("GET", "/a?v=2")
        assert status == 200
        listing = re.search(r"<pre>(.*)</pre>", body)
        assert listing, body
        assert sorted(listing.group(1).split("<br>")[:-1]) == ["01 One.mp3", "CD1\\02 Intro.mp3", "Live.iso",
                                                               "Queen.m3u"], listing.group(1)
        check((status, body), USER_MENU + fragment("album_files", ALBUM="Queen", FILES=listing.group(1)) +
              fragment("album_zip", SIZE="3073.50 MB", LIST="", INDEX=2, ALBUM="Queen") + FOOTER + CLOSE)
        check(user.call("GET", "/a?v=9"), USER_MENU + FOOTER + CLOSE)
        check(Browser(port).call("GET", "/a?v=2"), GUEST_MENU + REFUSAL + FOOTER + CLOSE)
    finally:
        assert player.quit() == 0


if __name__ == "__main__":
    run_cases([control_commands_and_the_playlist_of_each_level, the_monitor_from_both_templates,
               the_album_page_with_its_estimate], options())
