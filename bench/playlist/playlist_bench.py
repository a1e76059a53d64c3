#!/usr/bin/env python3
"""Guests asking for the playlist page beside the administrator: the stand-in player with a playlist of
20 000 entries and the plug-in, 16 guests that each ask for -Show Current Play List- in a loop, and the
administrator (logged in) who asks for the monitor page and presses NEXT every half second meanwhile.
Prints how long the guests' pages, the monitor page and NEXT took (median and longest), and the share
of the run's time that the player's thread spent working (its CPU time over the wall time; the
playlist fetches, the monitor's fetches and the commands together, so the playlist's share is at most
that). The targets: the monitor page and NEXT each under a second, the player's thread busy less than
half the time. Every answer must be 200; any other stops the benchmark.

    cmake -B build/bench -DCMAKE_BUILD_TYPE=Release -DTARVEL_TESTS=OFF
    cmake --build build/bench -j4 --target tarvel-host gen_tarvel
    python3 bench/playlist/playlist_bench.py build/bench [seconds] [entries] [guests]
"""
import http.client
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
from e2e_support import free_port, session_cookie, wait_for_port  # noqa: E402

SETTINGS = ("[Config]\r\nMediaPath={media}\r\nServerPort={port}\r\nLatestCount=20\r\nEnableDownloads=0\r\n"
            "Font=Arial, Helvetica, sans-serif\r\nMaxRandom=10\r\nBGColour=#FFFFFF\r\nTextColour=#000000\r\n"
            "LinkColour=#0000FF\r\nVLinkColour=#0080FF\r\nUsername=\r\nPassword=\r\nEnableDaisy=0\r\n"
            "DaisyHost=\r\nDaisyPort=80\r\n")


def call(port, method, target, body=None, cookie=None):
    """Status, the session cookie offered (or None) and the seconds the whole answer took."""
    started = time.monotonic()
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
    headers = {"Cookie": "IDHTTPSESSIONID=" + cookie} if cookie else {}
    if body is not None:
        headers["Content-Type"] = "application/x-www-form-urlencoded"
    connection.request(method, target, body=body, headers=headers)
    reply = connection.getresponse()
    reply.read()
    connection.close()
    if reply.status != 200:
        raise SystemExit("%s %s answered %d" % (method, target, reply.status))
    return reply.status, session_cookie(reply.getheaders()), time.monotonic() - started


def thread_seconds(pid):
    """CPU time of the process's first thread (the player's window thread), in seconds."""
    with open("/proc/%d/task/%d/stat" % (pid, pid)) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def figures(name, times):
    times = sorted(times)
    print("%-32s %6d   median %7.3f s   longest %7.3f s" % (name, len(times), statistics.median(times), times[-1]))


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build/bench"
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 20
    entries = int(sys.argv[3]) if len(sys.argv) > 3 else 20000
    guests = int(sys.argv[4]) if len(sys.argv) > 4 else 16
    scratch = tempfile.mkdtemp(prefix="tarvel-playlist-bench-")
    process = None
    try:
        folder = os.path.join(scratch, "Plugins", "Tarvel")
        os.makedirs(os.path.join(scratch, "library"))
        os.makedirs(folder)
        port = free_port()
        with open(os.path.join(folder, "Tarvel.ini"), "wb") as f:
            library = "Z:" + os.path.join(scratch, "library").replace("/", "\\") + "\\"
            f.write(SETTINGS.format(media=library, port=port).encode())
        with open(os.path.join(folder, "Tarvel_users.txt"), "wb") as f:
            f.write(b"admin secret (ADMIN)\r\n")
        playlist = os.path.join(scratch, "long.m3u")
        with open(playlist, "wb") as f:
            f.write(b"#EXTM3U\r\n")
            for i in range(entries):
                f.write(b"#EXTINF:%d,Artist %d - Title of the track number %d\r\nZ:\\music\\%d.mp3\r\n" % (180, i, i, i))
        os.symlink(os.path.abspath(os.path.join(build, "plugin", "gen_tarvel.so")),
                   os.path.join(scratch, "Plugins", "gen_tarvel.so"))
        env = dict(os.environ, TARVEL_HTTP_BIND="127.0.0.1", TARVEL_MESSAGEBOX="stderr", TARVEL_DIALOG="close")
        process = subprocess.Popen([os.path.join(build, "host", "tarvel-host"), "--winamp-dir", scratch,
                                    "--playlist", playlist], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, env=env, text=True)
        for line in process.stdout:
            if "init returned" in line:
                break
        if not wait_for_port(port):
            raise SystemExit("the plug-in did not start serving")
        _, admin, _ = call(port, "POST", "/login", body="uname=admin&pword=secret")
        single = [call(port, "GET", "/a?act=spl")[2] for _ in range(3)]

        stop = threading.Event()
        pages, monitors, nexts = [], [], []

        def guest():
            while not stop.is_set():
                pages.append(call(port, "GET", "/a?act=spl")[2])

        def administrator():
            while not stop.is_set():
                monitors.append(call(port, "GET", "/a?act=monitor", cookie=admin)[2])
                nexts.append(call(port, "GET", "/a?act=next", cookie=admin)[2])
                stop.wait(0.5)

        threads = [threading.Thread(target=guest) for _ in range(guests)]
        for thread in threads:
            thread.start()
        time.sleep(1)  # the guests' loop under way before anything is measured
        pages.clear()
        busy_before, wall_before = thread_seconds(process.pid), time.monotonic()
        admin_thread = threading.Thread(target=administrator)
        admin_thread.start()
        time.sleep(seconds)
        busy = (thread_seconds(process.pid) - busy_before) / (time.monotonic() - wall_before)
        stop.set()
        for thread in threads + [admin_thread]:
            thread.join()

        print("%d playlist entries, %d guests asking in a loop for %.0f s" % (entries, guests, seconds))
        figures("one guest's page, alone", single)
        figures("guests' playlist pages", pages)
        figures("administrator's monitor page", monitors)
        figures("administrator's NEXT", nexts)
        print("player's thread busy %.0f %% of the time" % (100 * busy))
        ok = max(monitors) < 1 and max(nexts) < 1 and busy < 0.5
        print("targets (monitor and NEXT < 1 s, player's thread < 50 %):", "met" if ok else "NOT met")
    finally:
        if process:
            try:
                process.stdin.write("quit\n")
                process.stdin.flush()
                process.wait(timeout=60)
            except Exception:
                process.kill()
                process.wait()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
