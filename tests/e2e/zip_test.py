#!/usr/bin/env python3
"""Album downloads in the stand-in player with the real Kofter of this build in the plug-in folder: a
user walks from the listing to the album page, follows its zip link, waits on the reloading page until
the one-time link comes and downloads the archive, which unzip -t and Python's zipfile check against
the album folder. Names with blanks, "&" and "%", albums that share a name, the latest list, sessions
zipping at once, HEAD then GET, another user's download leaving the archive made for you, archives
that nobody may take going at once, zips that cannot work saying why, disabled downloads, a download that another user's job
overtakes, a download broken off that the same link then sends whole, and a quit while a job waits,
which ends its Kofter."""
import contextlib
import html
import io
import os
import re
import socket
import subprocess
import tempfile
import threading
import time
import zipfile

from e2e_support import child_states, eventually, fragment, fragment_pattern, options, run_cases, start_plugin
from pages_test import CLOSE, FOOTER, Browser

USERS = "ann secret (ADMIN)\r\nbob pw (USER)\r\n"
INVALID = fragment("invalid_download") + FOOTER + CLOSE
ZIP_TYPES = ("application/x-zip-compressed", "application/zip")  # the built-in one, or the system's

# Album folder: playlist, then its other files (a "/" makes a subfolder, so the album is packed with
# its folders).
ALBUMS = {
    "Best Of": ("Best.Of.m3u", {"01 - One.mp3": 3000, "CD2/02 - Two.mp3": 5000}),
    "Best Two": ("Best.m3u", {"01 - Other.mp3": 1234}),
    "R&B Hits": ("R&B Hits.m3u", {"01 - Soul.mp3": 2048, "02 - Funk.mp3": 10}),
    "100% Live": ("100% Live.m3u", {"01 - Encore.mp3": 4321}),
    "Quiet": ("Quiet.m3u", {"01 - Rain.mp3": 70000}),
}


# An album whose archive is more than the sockets on the way can hold, so its answer stays on its way
# while its client does not read.
BIG = dict(ALBUMS, Big=("Big.m3u", {"01 - Long.mp3": 16 << 20}))
# An album of 64 MiB, whose download a client breaks off after its first megabyte.
LARGE = dict(ALBUMS, Large=("Large.m3u", {"01 - Live.mp3": 64 << 20}))


def make_library(scratch, albums=ALBUMS):
    library = os.path.join(scratch, "library")
    for n, (folder, (playlist, files)) in enumerate(albums.items()):
        root = os.path.join(library, folder)
        os.makedirs(root)
        pattern = bytes((n * 31 + i) % 251 for i in range(251))  # byte i is (n * 31 + i) % 251
        for name, size in files.items():
            path = os.path.join(root, *name.split("/"))
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write((pattern * (size // len(pattern) + 1))[:size])
        with open(os.path.join(root, playlist), "wb") as f:
            f.write(b"#EXTM3U\r\n")
        time.sleep(0.02)  # each playlist newer than the one before
    return library


def start(opts, scratch, downloads=1, kofter=None, extra_env=None, albums=ALBUMS):
    """The player with the albums, downloads as given and Kofter (this build's unless another is given)."""
    library = make_library(scratch, albums)
    player, port, folder = start_plugin(opts, scratch, USERS, media="Z:" + library.replace("/", "\\") + "\\",
                                        kofter=opts.kofter if kofter is None else kofter, extra_env=extra_env,
                                        EnableDownloads=downloads)
    return player, port, library, folder


@contextlib.contextmanager
def serving(opts, scratch, **options_of_start):
    """start's port, library and data folder while the player runs; it must quit cleanly after."""
    player, port, library, folder = start(opts, scratch, **options_of_start)
    try:
        yield port, library, folder
    finally:
        assert player.quit() == 0


def user(port):
    browser = Browser(port)
    status, _ = browser.call("POST", "/login", "uname=bob&pword=pw")
    assert status == 200
    return browser


def album_page(browser, album, latest=False):
    """The album's page, reached from the listing as a user reaches it."""
    if latest:
        page = browser.call("GET", "/a?act=showalldate")[1]
    else:
        page = browser.call("GET", "/a?s=*")[1]
    rows = dict((html.unescape(row.group("NAME")), row.group("INDEX")) for row in
                re.finditer("(?<=>)" + fragment_pattern("row_user", NAME=r"[^<>\[\]]+", LIST="l?", INDEX=r"\d+"), page))
    assert album in rows, (album, rows, page)
    return browser.call("GET", "/a?v%s=%s" % ("l" if latest else "", rows[album]))[1], rows[album]


def zip_link(browser, album, latest=False):
    """The album page's zip link, reached from the listing as a user reaches it."""
    album_page_text = album_page(browser, album, latest)[0]
    found = re.search(fragment_pattern("album_zip", SIZE="[^<]*", LIST="l?", INDEX=r"\d+", ALBUM="[^<]*"),
                      album_page_text)
    assert found, album_page_text
    return "/a?zip%s=%s" % (found.group("LIST"), found.group("INDEX"))


def wait_until_ready(browser, album, bound=180):
    """Reloads "/" as the wait page asks, until the ready page comes; its link, text and size."""
    waiting = fragment("zip_wait", ALBUM=html.escape(album))  # held at the gate: no closing tags
    ready = []

    def reloaded():
        status, page = browser.call("GET", "/")
        assert status == 200
        match = re.fullmatch(fragment_pattern("zip_ready", LINK='[^"]*', NAME="[^<]*", SIZE=r"[^)]*"), page)
        if match:
            ready.append(match)
            return True
        assert page == waiting, page
        return False
    if not eventually(reloaded, bound, poll=0.3):
        raise AssertionError("no ready page for " + album)
    link = ready[0]
    return "/download/" + link.group("LINK"), html.unescape(link.group("NAME")), link.group("SIZE")


def download(port, link, method="GET", cookie=None):
    """The archive behind the link, asked for in the session of the cookie (none: a new session)."""
    import http.client
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    connection.request(method, link, headers={"Cookie": "IDHTTPSESSIONID=" + cookie} if cookie else {})
    response = connection.getresponse()
    body = response.read()
    connection.close()
    return response.status, dict((k.lower(), v) for k, v in response.getheaders()), body


def start_slow_download(port, link, cookie):
    """A client that asks for the archive with a small receive buffer, takes the answer's head and
    stops reading: its socket, and what it has received."""
    client = socket.socket()
    client.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 64 << 10)
    client.settimeout(60)
    client.connect(("127.0.0.1", port))
    client.sendall(("GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: IDHTTPSESSIONID=%s\r\n\r\n"
                    % (link, cookie)).encode())
    received = b""
    while b"\r\n\r\n" not in received:
        piece = client.recv(1 << 16)
        assert piece, received
        received += piece
    return client, received


def finish_download(client, received):
    """The rest of the slow client's answer, to its end: the head and the body."""
    while True:
        piece = client.recv(1 << 20)
        if not piece:
            break
        received += piece
    client.close()
    head, _, body = received.partition(b"\r\n\r\n")
    return head.decode("latin-1"), body


def broken_off_download(port, link, cookie, after):
    """A client that asks for the archive, reads its head and `after` bytes of its body, and closes the
    connection, as a browser's cancel, a dropped network or a laptop's lid does: the body bytes read."""
    client = socket.create_connection(("127.0.0.1", port), timeout=60)
    client.sendall(("GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: IDHTTPSESSIONID=%s\r\n\r\n"
                    % (link, cookie)).encode())
    received = b""
    while b"\r\n\r\n" not in received or len(received.partition(b"\r\n\r\n")[2]) < after:
        piece = client.recv(1 << 16)
        assert piece, received[:300]
        received += piece
    client.close()
    head, _, body = received.partition(b"\r\n\r\n")
    assert head.startswith(b"HTTP/1.1 200"), head
    return len(body)


def kofters(folder):
    """The processes still running whose command line names the Kofter.exe of the data folder: the
    native path natively, the Windows path under Wine."""
    program = os.path.join(folder, "Kofter.exe")
    names = (program.lower(), ("Z:" + program.replace("/", "\\")).lower())
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                line = f.read().replace(b"\0", b" ").decode("latin-1").lower()
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        if stat[stat.rfind(")") + 2:].split()[0] != "Z" and any(name in line for name in names):
            found.append(int(entry))
    return found


def check_archive(data, folder):
    """unzip -t and zipfile on the archive; its entries are the album folder's files, byte for byte."""
    with tempfile.NamedTemporaryFile(suffix=".zip", delete=False) as f:
        f.write(data)
    try:
        tested = subprocess.run(["unzip", "-t", f.name], capture_output=True, text=True)
        assert tested.returncode == 0 and "No errors detected" in tested.stdout, \
            "%s%s%d bytes, beginning %r" % (tested.stdout, tested.stderr, len(data), data[:120])
    finally:
        os.unlink(f.name)
    files = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            files[os.path.relpath(path, folder).replace(os.sep, "/")] = open(path, "rb").read()
    nested = any("/" in name for name in files)
    # With subfolders each entry is stored under its full path without the drive; without them, flat.
    prefix = os.path.abspath(folder).lstrip("/") + "/" if nested else ""
    with zipfile.ZipFile(io.BytesIO(data)) as archive:
        assert archive.testzip() is None
        assert sorted(archive.namelist()) == sorted(prefix + name for name in files), archive.namelist()
        for name, content in files.items():
            assert archive.read(prefix + name) == content, name


def a_user_zips_an_album_and_downloads_it_once(opts, scratch):
    with serving(opts, scratch) as (port, library, folder):
        bob = user(port)
        link = zip_link(bob, "Best.Of")
        status, page = bob.call("GET", link)
        assert status == 200 and page == fragment("zip_wait", ALBUM="Best") + CLOSE, page
        target, text, size = wait_until_ready(bob, "Best")
        assert (target, text) == ("/download/Best.zip", "Best.zip"), (target, text)
        assert re.fullmatch(r"\d+\.\d\d MB", size), size
        assert "Please wait" not in bob.call("GET", "/")[1], "the ready page comes once"
        # Nobody else may take it, neither a client without a session nor another user, and it stays.
        for cookie in (None, user(port).cookie):
            assert INVALID in download(port, target, cookie=cookie)[2].decode("latin-1")
        assert os.path.exists(os.path.join(folder, "temporary", "Best.zip"))
        status, headers, data = download(port, target, cookie=bob.cookie)
        assert status == 200 and headers["content-type"] in ZIP_TYPES, (status, headers)
        assert int(headers["content-length"]) == len(data)
        check_archive(data, os.path.join(library, "Best Of"))
        # The file goes once the answer is out, which may be just after the client has read it.
        assert eventually(lambda: not os.path.exists(os.path.join(folder, "temporary", "Best.zip")))
        assert INVALID in download(port, target, cookie=bob.cookie)[2].decode("latin-1")


def names_with_blanks_ampersands_and_percents_download(opts, scratch):
    with serving(opts, scratch) as (port, library, _):
        bob = user(port)
        for album, link_text, target in (("R&B Hits", "R&B Hits.zip", "/download/R%26B%20Hits.zip"),
                                         ("100% Live", "100% Live.zip", "/download/100%25%20Live.zip")):
            bob.call("GET", zip_link(bob, album))
            assert wait_until_ready(bob, album)[:2] == (target, link_text)
            status, headers, data = download(port, target, cookie=bob.cookie)
            assert status == 200, (album, status, data[:200])
            check_archive(data, os.path.join(library, album))


def a_users_archive_holds_nothing_from_outside_its_album(opts, scratch):
    """Someone who may write into the media folder leaves a link to the users file in an album, and a
    folder whose name reads as a way out of it to the users file's folder: the user's archive holds the
    album's own files alone."""
    evil = dict(ALBUMS, Evil=("Evil.m3u", {"01 - Bait.mp3": 2048}))
    with serving(opts, scratch, albums=evil) as (port, library, folder):
        album = os.path.join(library, "Evil")
        os.symlink("../../Plugins/Tarvel/Tarvel_users.txt", os.path.join(album, "users.mp3"))
        with open(os.path.join(album, "users.mp3"), "rb") as f:
            assert f.read() == USERS.encode(), "the link leads to the users file"
        os.mkdir(os.path.join(album, "x"))
        os.mkdir(os.path.join(album, "x\\..\\..\\..\\Plugins"))
        bob = user(port)
        bob.call("GET", zip_link(bob, "Evil"))
        target, _, _ = wait_until_ready(bob, "Evil")
        status, _, data = download(port, target, cookie=bob.cookie)
        assert status == 200, (status, data[:200])
        assert b"secret" not in data and b"(ADMIN)" not in data
        with zipfile.ZipFile(io.BytesIO(data)) as archive:
            names = archive.namelist()
        prefix = os.path.abspath(album).lstrip("/") + "/"
        assert sorted(names) == [prefix + "01 - Bait.mp3", prefix + "Evil.m3u"], names
        assert not any(".." in name.split("/") for name in names), names


def albums_of_one_name_share_their_archive(opts, scratch):
    with serving(opts, scratch) as (port, library, _):
        one, two = user(port), user(port)
        one.call("GET", zip_link(one, "Best.Of"))
        two.call("GET", zip_link(two, "Best"))
        assert wait_until_ready(one, "Best")[0] == "/download/Best.zip"
        assert wait_until_ready(two, "Best")[0] == "/download/Best.zip"
        status, _, data = download(port, "/download/Best.zip", cookie=one.cookie)
        assert status == 200
        # The later job's archive replaced the earlier one's; it holds one of the two albums whole.
        for album in ("Best Of", "Best Two"):
            try:
                check_archive(data, os.path.join(library, album))
                break
            except AssertionError:
                continue
        else:
            raise AssertionError("the archive holds neither album")
        # One download for both sessions that shared it.
        assert INVALID in download(port, "/download/Best.zip", cookie=two.cookie)[2].decode("latin-1")


def the_latest_list_zips_its_own_entry(opts, scratch):
    with serving(opts, scratch) as (port, library, _):
        bob = user(port)
        link = zip_link(bob, "Quiet", latest=True)
        assert link == "/a?zipl=0", link  # the newest playlist
        bob.call("GET", link)
        target = wait_until_ready(bob, "Quiet")[0]
        check_archive(download(port, target, cookie=bob.cookie)[2], os.path.join(library, "Quiet"))


def two_sessions_zip_two_albums_at_once(opts, scratch):
    with serving(opts, scratch) as (port, library, _):
        sessions = {"Quiet": user(port), "R&B Hits": user(port)}
        links = dict((album, zip_link(browser, album)) for album, browser in sessions.items())
        threads = [threading.Thread(target=browser.call, args=("GET", links[album]))
                   for album, browser in sessions.items()]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        for album, browser in sessions.items():
            target = wait_until_ready(browser, album)[0]
            status, _, data = download(port, target, cookie=browser.cookie)
            assert status == 200, album
            check_archive(data, os.path.join(library, album))


def ten_sessions_zip_one_album(opts, scratch):
    with serving(opts, scratch) as (port, library, _):
        sessions = [user(port) for _ in range(10)]
        link = zip_link(sessions[0], "Quiet")
        threads = [threading.Thread(target=browser.call, args=("GET", link)) for browser in sessions]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        for browser in sessions:
            assert wait_until_ready(browser, "Quiet")[0] == "/download/Quiet.zip"
        # Ten at once: one download, nine told it is gone; never a torn archive.
        answers = []
        threads = [threading.Thread(target=lambda cookie: answers.append(download(port, "/download/Quiet.zip",
                                                                                  cookie=cookie)),
                                    args=(browser.cookie,)) for browser in sessions]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        served = [data for status, headers, data in answers if headers["content-type"] in ZIP_TYPES]
        assert len(served) == 1, [(status, headers["content-type"]) for status, headers, _ in answers]
        check_archive(served[0], os.path.join(library, "Quiet"))
        assert sum(INVALID in data.decode("latin-1") for _, _, data in answers) == 9


def a_head_then_a_get_gets_the_archive(opts, scratch):
    """A download manager or a link checker asks with HEAD first: that leaves the archive."""
    with serving(opts, scratch) as (port, library, folder):
        bob = user(port)
        bob.call("GET", zip_link(bob, "Quiet"))
        target = wait_until_ready(bob, "Quiet")[0]
        size = os.path.getsize(os.path.join(folder, "temporary", "Quiet.zip"))
        status, headers, body = download(port, target, "HEAD", cookie=bob.cookie)
        assert status == 200 and int(headers["content-length"]) == size and body == b"", (status, headers)
        status, headers, data = download(port, target, cookie=bob.cookie)
        assert status == 200 and headers["content-type"] in ZIP_TYPES, (status, headers, data[:300])
        check_archive(data, os.path.join(library, "Quiet"))
        assert eventually(lambda: not os.path.exists(os.path.join(folder, "temporary", "Quiet.zip")))


def another_users_download_leaves_the_archive_made_for_you(opts, scratch):
    """Two users zip one album; the second's job ends while the second's page does not ask (a
    background tab, a closed lid), and the first downloads it whole: it stays for the second."""
    with serving(opts, scratch) as (port, library, folder):
        first, second, third = user(port), user(port), user(port)
        first.call("GET", zip_link(first, "Quiet"))
        target = wait_until_ready(first, "Quiet")[0]
        second.call("GET", zip_link(second, "Quiet"))
        # Jobs run one after the other: once a job asked for after the second's has made its archive,
        # the second's has ended.
        third.call("GET", zip_link(third, "R&B Hits"))
        assert eventually(lambda: os.path.exists(os.path.join(folder, "temporary", "R&B Hits.zip")), 120)
        status, headers, data = download(port, target, cookie=first.cookie)
        assert status == 200 and headers["content-type"] in ZIP_TYPES, (status, headers, data[:300])
        assert os.path.exists(os.path.join(folder, "temporary", "Quiet.zip")), "the second has not been shown it"
        assert wait_until_ready(second, "Quiet")[0] == target
        status, headers, data = download(port, target, cookie=second.cookie)
        assert status == 200 and headers["content-type"] in ZIP_TYPES, (status, headers, data[:300])
        check_archive(data, os.path.join(library, "Quiet"))


def archives_nobody_may_take_are_deleted_at_once(opts, scratch):
    """One user zips 24 albums and downloads none: at most its newest 16 archives stay, and none after
    its log-out."""
    many = dict(ALBUMS, **{"Album %02d" % n: ("Album %02d.m3u" % n, {"01.mp3": 100 + n}) for n in range(24)})
    with serving(opts, scratch, albums=many) as (port, _, folder):
        temporary = os.path.join(folder, "temporary")

        def archives():
            return [name for name in os.listdir(temporary) if name.endswith(".zip")] if os.path.isdir(temporary) else []
        bob = user(port)
        for n in range(24):
            bob.call("GET", zip_link(bob, "Album %02d" % n))
            wait_until_ready(bob, "Album %02d" % n)
            assert len(archives()) <= 16, (n, archives())
        assert len(archives()) == 16, archives()
        bob.call("GET", "/a?act=logout")
        assert archives() == [], archives()


def zips_that_cannot_work_say_why(opts, scratch):
    """An album whose zip cannot work is offered none, and its zip says why; nothing is made."""
    cases = [(".hidden", ".hidden.m3u", "", "its playlist's name gives the zip file no name"),
             ("Large", "Large.m3u", "Large", "it holds 4 GB or more, more than a zip file can hold")]
    if not opts.wine:  # names that only a POSIX folder holds
        characters = "its name or the name of its folder holds a character that a zip file's name cannot hold"
        reserved = "its name is reserved for a device by the file system"
        cases += [("Say", "Say.m3u", "Say", characters, 'Say "Hi"'),
                  ("Tab\tName", "Tab\tName.m3u", "Tab\tName", characters),
                  ("What?", "What?.m3u", "What?", characters),
                  ("CON", "CON.m3u", "CON", reserved), ("nul", "nul.m3u", "nul", reserved),
                  ("com1.Live", "com1.Live.m3u", "com1", reserved), ("LPT1", "LPT1.m3u", "LPT1", reserved)]
    albums = dict(ALBUMS)
    for case in cases:
        albums[case[4] if len(case) > 4 else "Folder of " + case[1]] = (case[1], {})
    with serving(opts, scratch, albums=albums) as (port, library, folder):
        # Sparse: 4 GiB that take no room.
        for track in ("a.mp3", "b.mp3"):
            with open(os.path.join(library, "Folder of Large.m3u", track), "wb") as f:
                f.truncate(2 << 30)
        bob = user(port)
        for shown, _, album, why in (c[:4] for c in cases):
            refused = fragment("zip_refused", ALBUM=html.escape(album, quote=True), WHY=why)
            page, index = album_page(bob, shown)
            assert refused in page and "Zip and download" not in page, (shown, page)
            page = bob.call("GET", "/a?zip=" + index)[1]
            assert refused in page and "Please wait" not in page, (shown, page)
            assert "Please wait" not in bob.call("GET", "/")[1], shown
        temporary = os.path.join(folder, "temporary")
        assert not os.path.isdir(temporary) or not os.listdir(temporary), os.listdir(temporary)


def downloads_disabled_or_without_kofter_are_said_so(opts, scratch):
    disabled = fragment("downloads_disabled")
    for downloads, kofter in ((0, None), (1, "")):
        case = os.path.join(scratch, "case%d" % downloads)
        os.makedirs(case)
        with serving(opts, case, downloads=downloads, kofter=kofter) as (port, _, _):
            bob = user(port)
            status, page = bob.call("GET", "/a?zip=0")
            assert status == 200 and disabled + "<BR>" in page and page.endswith("</font></body></html>"), page
            assert "Downloads have been disabled" in bob.call("GET", "/a?v=0")[1]
            status, page = bob.call("GET", "/a?zip=999")
            assert "Please wait" not in page


def finished_kofters_leave_no_zombies(opts, scratch):
    player, port, _, _ = start(opts, scratch)
    try:
        bob = user(port)
        for album in ("Quiet", "R&B Hits", "100% Live"):
            bob.call("GET", zip_link(bob, album))
            target = wait_until_ready(bob, album)[0]
            assert download(port, target, cookie=bob.cookie)[0] == 200
        # Once each Kofter has ended, the player has reaped it within moments.
        pid = player.process.pid
        assert eventually(lambda: all(state == "Z" for state in child_states(pid).values()), 30), child_states(pid)
        assert eventually(lambda: not child_states(pid), 5), child_states(pid)
    finally:
        assert player.quit() == 0


def a_download_uses_up_only_the_archive_it_sent(opts, scratch):
    with serving(opts, scratch, albums=BIG) as (port, library, folder):
        first, second = user(port), user(port)
        first.call("GET", zip_link(first, "Big"))
        link = wait_until_ready(first, "Big")[0]
        client, received = start_slow_download(port, link, first.cookie)
        try:
            # While that answer is on its way, the other user zips the same album and is shown its link.
            second.call("GET", zip_link(second, "Big"))
            assert wait_until_ready(second, "Big")[0] == link
        finally:
            head, body = finish_download(client, received)
        assert head.startswith("HTTP/1.1 200"), head
        check_archive(body, os.path.join(library, "Big"))
        # The first answer's clean-up ran before its client saw the end. The second user's archive is
        # still there, and still that user's.
        status, headers, data = download(port, link, cookie=second.cookie)
        assert status == 200 and headers["content-type"] in ZIP_TYPES, (status, headers, data[:300])
        check_archive(data, os.path.join(library, "Big"))
        assert eventually(lambda: not os.path.exists(os.path.join(folder, "temporary", "Big.zip")))


def a_download_broken_off_keeps_the_archive_until_it_goes_out_whole(opts, scratch):
    with serving(opts, scratch, albums=LARGE) as (port, library, folder):
        bob = user(port)
        bob.call("GET", zip_link(bob, "Large"))
        link = wait_until_ready(bob, "Large")[0]
        archive = os.path.join(folder, "temporary", "Large.zip")
        size = os.path.getsize(archive)
        assert broken_off_download(port, link, bob.cookie, 1 << 20) < size
        # Until the server hears of the break the download is still its own, and the session's next
        # request for it is told it is invalid; then the same link sends the archive whole.
        answers = []

        def downloaded_whole():
            assert os.path.exists(archive), "the archive went with a download broken off"
            answers.append(download(port, link, cookie=bob.cookie))
            return answers[-1][1]["content-type"] in ZIP_TYPES
        assert eventually(downloaded_whole, 30), answers[-1][2][:300]
        status, _, data = answers[-1]
        assert status == 200 and len(data) == size, (status, len(data), size)
        check_archive(data, os.path.join(library, "Large"))
        assert eventually(lambda: not os.path.exists(archive))
        assert INVALID in download(port, link, cookie=bob.cookie)[2].decode("latin-1")


def a_quit_while_a_job_waits_ends_its_kofter_and_nothing_it_makes_comes_after(opts, scratch):
    go = os.path.join(scratch, "go")
    player, port, _, folder = start(opts, scratch, kofter=opts.kofter_stand_in,
                                    extra_env={"TARVEL_KOFTER_STAND_IN": "late",
                                               "TARVEL_KOFTER_STAND_IN_GO": "Z:" + go.replace("/", "\\")})
    temporary = os.path.join(folder, "temporary")
    try:
        bob = user(port)
        bob.call("GET", zip_link(bob, "Quiet"))
        assert eventually(lambda: os.path.exists(os.path.join(temporary, "Quiet.pid")), 60)
        assert os.path.exists(os.path.join(temporary, "Quiet.lck")) and kofters(folder)
        assert "Please wait" in bob.call("GET", "/")[1]
        started = time.time()
        assert player.quit(timeout=30) == 0
        player.expect("ended", timeout=5)
        assert time.time() - started < 20
        assert not kofters(folder), "no Kofter outlives the player"
        # A Kofter still running would now make its archive, and its folder again, within moments: the
        # wait proves that nothing comes.
        open(go, "w").close()
        time.sleep(3)
        assert not os.path.exists(temporary), os.listdir(temporary)
    finally:
        player.kill()
        for pid in kofters(folder):
            os.kill(pid, 9)


if __name__ == "__main__":
    opts = options()
    if opts.wine:
        cases = [a_user_zips_an_album_and_downloads_it_once, names_with_blanks_ampersands_and_percents_download,
                 two_sessions_zip_two_albums_at_once, a_download_uses_up_only_the_archive_it_sent,
                 a_download_broken_off_keeps_the_archive_until_it_goes_out_whole,
                 a_quit_while_a_job_waits_ends_its_kofter_and_nothing_it_makes_comes_after,
                 a_head_then_a_get_gets_the_archive, another_users_download_leaves_the_archive_made_for_you,
                 archives_nobody_may_take_are_deleted_at_once, zips_that_cannot_work_say_why]
    else:
        cases = [a_user_zips_an_album_and_downloads_it_once, names_with_blanks_ampersands_and_percents_download,
                 albums_of_one_name_share_their_archive, the_latest_list_zips_its_own_entry,
                 two_sessions_zip_two_albums_at_once, ten_sessions_zip_one_album, a_head_then_a_get_gets_the_archive,
                 another_users_download_leaves_the_archive_made_for_you,
                 archives_nobody_may_take_are_deleted_at_once, zips_that_cannot_work_say_why,
                 downloads_disabled_or_without_kofter_are_said_so,
                 finished_kofters_leave_no_zombies, a_download_uses_up_only_the_archive_it_sent,
                 a_download_broken_off_keeps_the_archive_until_it_goes_out_whole,
                 a_quit_while_a_job_waits_ends_its_kofter_and_nothing_it_makes_comes_after,
                 a_users_archive_holds_nothing_from_outside_its_album]
    run_cases(cases, opts)
