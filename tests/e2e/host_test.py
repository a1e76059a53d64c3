#!/usr/bin/env python3
"""The plug-in's life cycle in the stand-in player: first load, settings files, server start, a held port,
configuration, quit, also in the middle of a rebuild."""
import os
import signal
import socket
import struct
from e2e_support import (BUILDING, Player, empty_library, eventually, free_port, http_get, options, run_cases,
                         session_cookie, wait_for_port, without_overriding_permissions)

SETTINGS = ("[Config]\r\nMediaPath={media}\r\nServerPort={port}\r\nLatestCount=20\r\nEnableDownloads=0\r\n"
            "Font=Arial, Helvetica, sans-serif\r\nMaxRandom=10\r\nBGColour=#FFFFFF\r\nTextColour=#000000\r\n"
            "LinkColour=#0000FF\r\nVLinkColour=#0080FF\r\nUsername=\r\nPassword=\r\nEnableDaisy=0\r\n"
            "DaisyHost=\r\nDaisyPort=80\r\n")

FIRST_RUN = SETTINGS.format(media="c:\\My Music\\", port=80)

SERVER_ERROR = ("There was an error starting the Web Server inside Tarvel.\r\n"
                "Make sure there are no other services running on the same port.\r\n"
                "Plugin will now terminate.")


def plugin_dir(winamp):
    return os.path.join(winamp, "Plugins", "Tarvel")


def prepare(winamp, port, media=None):
    os.makedirs(plugin_dir(winamp))
    with open(os.path.join(plugin_dir(winamp), "Tarvel.ini"), "wb") as f:
        f.write(SETTINGS.format(media=media or empty_library(winamp), port=port).encode())


def start_serving(opts, scratch, users=None, media=None, database=None):
    """The player with the plug-in serving on a free port; users, when given, is the users file, media
    the media folder and database the bytes of Tarvel.db."""
    port = free_port()
    prepare(scratch, port, media)
    for name, content in (("Tarvel_users.txt", users), ("Tarvel.db", database)):
        if content is not None:
            with open(os.path.join(plugin_dir(scratch), name), "wb") as f:
                f.write(content)
    player = Player(opts, scratch)
    try:
        player.expect("init returned 0")
        assert wait_for_port(port)
    except BaseException:
        player.kill()
        raise
    return player, port


def first_load_makes_the_folder_and_both_files(opts, scratch):
    player = Player(opts, scratch)
    try:
        player.expect("init returned 0")
        folder = plugin_dir(scratch)
        assert os.path.isdir(folder)
        with open(os.path.join(folder, "Tarvel.ini"), "rb") as f:
            assert f.read().decode() == FIRST_RUN
        with open(os.path.join(folder, "Tarvel_users.txt"), "rb") as f:
            assert f.read() == b""
        leftovers = [n for n in os.listdir(folder) if n not in ("Tarvel.ini", "Tarvel_users.txt", "Tarvel.db")]
        assert not leftovers, leftovers
    finally:
        assert player.quit() == 0


def a_data_folder_that_cannot_be_made_is_reported(opts, scratch):
    # A file where the folder should be: not even root can make the folder then.
    os.makedirs(os.path.join(scratch, "Plugins"))
    with open(plugin_dir(scratch), "wb"):
        pass
    player = Player(opts, scratch)
    try:
        player.expect("init returned 0")
        text = player.expect_stderr("The web server is not started.")
        assert "Error" in text and "Tarvel cannot create or write its data folder " in text, text
        assert os.path.join("Plugins", "Tarvel").replace("/", "\\") + "\\" in text, text
        assert "The web server is not started." in text, text
        assert "There was an error starting the Web Server" not in text, text
    finally:
        assert player.quit() == 0


def a_data_folder_made_read_only_after_the_first_run_is_reported(opts, scratch):
    player, port = start_serving(opts, scratch)
    try:
        assert http_get(port, "/")[0] == 200
    finally:
        assert player.quit() == 0
    folder = plugin_dir(scratch)
    before = dict((name, open(os.path.join(folder, name), "rb").read()) for name in os.listdir(folder))
    os.chmod(folder, 0o555)
    try:
        player = Player(opts, scratch, preexec=without_overriding_permissions)
        try:
            player.expect("init returned 0")
            text = player.expect_stderr("The web server is not started.")
            assert "Error" in text and "Tarvel cannot create or write its data folder " in text, text
            assert "The web server is not started." in text, text
            # No page answers, so none can answer 500 naming the folder.
            try:
                status, _, body = http_get(port, "/", timeout=5)
                raise AssertionError(f"answered {status}: {body[:300]!r}")
            except OSError:
                pass
        finally:
            assert player.quit() == 0
        after = dict((name, open(os.path.join(folder, name), "rb").read()) for name in os.listdir(folder))
        assert after == before, sorted(after)
    finally:
        os.chmod(folder, 0o755)


def the_server_answers_with_a_session(opts, scratch):
    player, port = start_serving(opts, scratch)
    try:
        status, headers, _ = http_get(port, "/")
        cookie = session_cookie(headers)
        assert status == 200 and cookie, (status, headers)
        _, headers, _ = http_get(port, "/", cookie)
        assert session_cookie(headers) is None, "a known session gets no new cookie"
    finally:
        assert player.quit() == 0
        player.expect("ended")


def a_held_port_shows_the_error_box_and_init_goes_on(opts, scratch):
    holder = socket.socket()
    holder.bind(("127.0.0.1", 0))
    holder.listen()
    port = holder.getsockname()[1]
    prepare(scratch, port)
    player = Player(opts, scratch)
    try:
        player.expect("init returned 0")
        text = player.expect_stderr(SERVER_ERROR.replace("\r\n", "\n").splitlines()[-1])
        assert "Error" in text and SERVER_ERROR.replace("\r\n", "\n") in text, text
    finally:
        holder.close()
        assert player.quit() == 0


def config_saves_both_files_and_restarts_the_server(opts, scratch):
    player, port = start_serving(opts, scratch, users=b"ann secret (ADMIN)\n")
    users = os.path.join(plugin_dir(scratch), "Tarvel_users.txt")
    try:
        _, headers, _ = http_get(port, "/")
        cookie = session_cookie(headers)
        os.remove(os.path.join(plugin_dir(scratch), "Tarvel.ini"))
        player.send("config")
        player.expect("config done")
        with open(users, "rb") as f:
            assert f.read() == b"ann secret (ADMIN)\r\n"
        with open(os.path.join(plugin_dir(scratch), "Tarvel.ini"), "rb") as f:
            assert f.read().decode() == SETTINGS.format(media=empty_library(scratch), port=port)
        assert wait_for_port(port)
        _, headers, _ = http_get(port, "/", cookie)
        fresh = session_cookie(headers)
        assert fresh and fresh != cookie, "after a restart the browser starts a new session"
    finally:
        assert player.quit() == 0


def large_library(scratch, albums):
    """A media folder of many album folders, each with its playlist and a track, so that a rebuild's scan
    takes a while; as the plug-in's Windows path."""
    folder = os.path.join(scratch, "library")
    for n in range(albums):
        album = os.path.join(folder, "Album %05d" % n)
        os.makedirs(album)
        with open(os.path.join(album, "Album %05d.m3u" % n), "wb") as f:
            f.write(b"#EXTM3U\r\n")
        with open(os.path.join(album, "01.mp3"), "wb") as f:
            f.write(b"x")
    return "Z:" + folder.replace("/", "\\") + "\\"


def one_entry_database(path):
    """Tarvel.db holding one playlist: the count, the path's length and bytes, the date, the size."""
    return struct.pack("<ii", 1, len(path)) + path.encode() + struct.pack("<di", 45000.5, 9)


def exits_cleanly(player):
    code = player.process.wait(timeout=60)
    assert code == 0, (code, player.stderr()[-3000:])
    player.expect("ended")


def a_quit_during_a_rebuild_ends_the_player_cleanly(opts, scratch):
    # The rebuild's scan lets the player's messages run after every entry, the quit among them: the scan
    # ends there, the plug-in is freed after it, and the player exits normally.
    media = large_library(scratch, 6000 if not opts.wine else 2500)
    database = one_entry_database(media + "Album 00000\\Album 00000.m3u")
    player, port = start_serving(opts, scratch, media=media, database=database)
    try:
        status, headers, _ = http_get(port, "/a?act=rebuild")  # no users: everyone is administrator
        assert status == 200
        cookie = session_cookie(headers)
        assert eventually(lambda: BUILDING in http_get(port, "/", cookie)[2], 60), "the rebuild did not begin"
        player.send("quit")
        exits_cleanly(player)
        # The quit came inside the scan: its result was dropped and the file is the one it started from.
        with open(os.path.join(plugin_dir(scratch), "Tarvel.db"), "rb") as f:
            assert f.read() == database, "the rebuild ended before the quit; the library is too small"
    finally:
        player.kill()


def a_stop_during_inits_rebuild_ends_the_player_cleanly(opts, scratch):
    # No database: init scans the library before it returns, the server already answering meanwhile.
    port = free_port()
    media = large_library(scratch, 6000)
    prepare(scratch, port, media)
    player = Player(opts, scratch)
    try:
        assert wait_for_port(port)
        assert BUILDING in http_get(port, "/")[2]
        player.process.send_signal(signal.SIGTERM)
        exits_cleanly(player)
        assert not os.path.exists(os.path.join(plugin_dir(scratch), "Tarvel.db"))
    finally:
        player.kill()


def sigterm_quits_cleanly(opts, scratch):
    player, _ = start_serving(opts, scratch)
    try:
        player.process.send_signal(signal.SIGTERM)
        assert player.process.wait(timeout=30) == 0
        player.expect("ended")
    finally:
        player.kill()


if __name__ == "__main__":
    opts = options()
    cases = [first_load_makes_the_folder_and_both_files, a_data_folder_that_cannot_be_made_is_reported,
             the_server_answers_with_a_session,
             a_held_port_shows_the_error_box_and_init_goes_on, config_saves_both_files_and_restarts_the_server,
             a_quit_during_a_rebuild_ends_the_player_cleanly]
    if not opts.wine:
        # Under Wine a signal does not reach the Windows program as a console stop.
        cases += [sigterm_quits_cleanly, a_stop_during_inits_rebuild_ends_the_player_cleanly,
                  a_data_folder_made_read_only_after_the_first_run_is_reported]
    run_cases(cases, opts)
