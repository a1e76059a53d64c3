#!/usr/bin/env python3
"""System calls per page: strace -f -c attached to the whole stand-in player with the plug-in (a Release
build) while one client asks for a page a few hundred times, one request after the other, each on a
connection of its own. Two pages: the home page of a guest (no cookie, so a new session each time) and
the album page of an album of 13 files as a logged-in user (downloads on, so it shows the zip
estimate). The player's own calls while nobody asks (its timers, the session cleaner, the log's flush
thread) are counted as long again with no requests and taken off. Prints the calls per request of each
page, and the calls that make them up.

    cmake -B build/bench -DCMAKE_BUILD_TYPE=Release -DTARVEL_TESTS=OFF
    cmake --build build/bench -j4 --target tarvel-host gen_tarvel
    python3 bench/http/system_calls.py build/bench [requests]
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from http_bench import ALBUM_TRACKS, USERS, Player, fetch, free_port, logged_in  # noqa: E402

TARGETS = {"home": 24, "album": 45}  # calls a request at most


class Counted:
    """strace -f -c on every thread of the process, from the moment all of them are attached until stop."""

    def __init__(self, pid, scratch):
        self.summary = os.path.join(scratch, "strace.txt")
        self.threads = len(os.listdir(f"/proc/{pid}/task"))
        self.process = subprocess.Popen(["strace", "-f", "-c", "-o", self.summary, "-p", str(pid)],
                                        stderr=subprocess.PIPE, text=True)
        # strace says "Process N attached with M threads" once it holds them all.
        line = self.process.stderr.readline()
        attached = re.search(r"attached with (\d+) threads", line)
        if not attached or int(attached.group(1)) < self.threads:
            raise SystemExit(f"strace did not attach to the player's {self.threads} threads: {line}")

    def stop(self):
        """The calls counted, by name."""
        self.process.send_signal(signal.SIGINT)
        self.process.wait(timeout=30)
        calls = {}
        with open(self.summary) as f:
            for line in f:
                fields = line.split()
                # % time, seconds, usecs/call, calls, [errors,] syscall
                if len(fields) >= 5 and re.fullmatch(r"[\d.]+", fields[0]) and fields[-1] != "total":
                    calls[fields[-1]] = int(fields[3])
        return calls


def count(player, scratch, requests, ask):
    """The calls of `requests` calls of ask(), less those of the same time without requests."""
    counted = Counted(player.process.pid, scratch)
    started = time.time()
    for _ in range(requests):
        ask()
    took = time.time() - started
    busy = counted.stop()
    counted = Counted(player.process.pid, scratch)
    time.sleep(took)  # the player's own calls in as long without a request
    idle = counted.stop()
    return {name: (calls - idle.get(name, 0)) / requests for name, calls in busy.items()}


def report(page, calls):
    total = sum(calls.values())
    parts = ", ".join(f"{name} {n:.1f}" for name, n in sorted(calls.items(), key=lambda item: -item[1]) if n >= 0.5)
    print(f"{page:6} {total:6.1f} calls a request (target at most {TARGETS[page]}: "
          f"{'met' if total <= TARGETS[page] else 'NOT MET'}): {parts}")


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build/bench"
    requests = int(sys.argv[2]) if len(sys.argv) > 2 else 400
    scratch = tempfile.mkdtemp(prefix="tarvel-system-calls-")
    try:
        # One album of 13 files: its playlist and its tracks.
        album = os.path.join(scratch, "library", "Thirteen")
        os.makedirs(album)
        with open(os.path.join(album, "Thirteen.m3u"), "wb") as f:
            f.write(b"#EXTM3U\r\n")
        for n in range(1, ALBUM_TRACKS + 1):
            with open(os.path.join(album, "%02d Track.mp3" % n), "wb") as f:
                f.write(b"\0" * (n * 1000))
        player = Player(build, scratch, free_port(), users=USERS, downloads=True)
        try:
            port = player.port
            cookie = logged_in(port)
            album_page = "/a?v=" + re.search(rb'a\?v=(\d+)">dl', fetch(port, "/a?s=*", cookie)).group(1).decode()
            page = fetch(port, album_page, cookie)
            if page.count(b"Track.mp3<br>") != ALBUM_TRACKS or b"Zip Estimate" not in page:
                raise SystemExit("the album page does not list the album with its zip estimate")
            for _ in range(20):  # the first requests of a thread pay for what it sets up once
                fetch(port, "/")
                fetch(port, album_page, cookie)
            report("home", count(player, scratch, requests, lambda: fetch(port, "/")))
            report("album", count(player, scratch, requests, lambda: fetch(port, album_page, cookie)))
        finally:
            player.quit()
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
