#!/usr/bin/env python3
"""The plug-in's pages beside a static web server: the stand-in player with the plug-in (a Release build)
and nginx (8 workers, its access log on) serving the plug-in's exact page bytes as files, both driven by
wrk on loopback with a new connection per request, in interleaved rounds: the pages of an administrator
(no users file) and those of a logged-in user (a second player, with a users file and downloads on),
among them the album page of an album of 13 files with its zip estimate. Prints the rate of each side,
the ratios, the home page's rate with 100 000 lines already in the access log, the home page's rate
beside 40 clients that read the guest manual at 1 MB/s each (as a guest can), and the plug-in's
resident memory under 100 clients with that log; then the home page while the log cannot be written,
beside the same while it can, the time a start takes beside a log of 300 MB, and the resident memory
that 20 000 guest searches of 15 KiB add. Every answer must be 2xx (while the log cannot be written,
the server's 500) and every request answered: a run with any other status, a time-out or a socket
error stops the benchmark with wrk's report.

    bash scripts/setup bench                     # nginx, wrk
    cmake -B build/bench -DCMAKE_BUILD_TYPE=Release -DTARVEL_TESTS=OFF
    cmake --build build/bench -j4 --target tarvel-host gen_tarvel
    python3 bench/http/http_bench.py build/bench [rounds] [seconds per run]
"""
import http.client
import os
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
from e2e_support import free_port, session_cookie, wait_for_port  # noqa: E402

SETTINGS = ("[Config]\r\nMediaPath={media}\r\nServerPort={port}\r\nLatestCount=20\r\nEnableDownloads={downloads}\r\n"
            "Font=Arial, Helvetica, sans-serif\r\nMaxRandom=10\r\nBGColour=#FFFFFF\r\nTextColour=#000000\r\n"
            "LinkColour=#0000FF\r\nVLinkColour=#0080FF\r\nUsername=\r\nPassword=\r\nEnableDaisy=0\r\n"
            "DaisyHost=\r\nDaisyPort=80\r\n")

# work, the plug-in's target, the file nginx serves it from, the target ratio (None: none set), whose
# page it is: "admin" (the player without users) or "user" (logged in on the player with users; "@ALBUM@"
# stands for the index of the album of 13 files)
WORKS = [("home page / (logged)", "/", "home.html", 0.25, "admin"),
         ("search /a?s=a, 2000 rows (logged)", "/a?s=a", "search.html", 0.25, "admin"),
         ("monitor page (not logged)", "/a?act=monitor", "monitor.html", 0.4, "admin"),
         ("album page /a?v=, 13 files (user, logged)", "/a?v=@ALBUM@", "album.html", None, "user"),
         ("all alphabetical /a?s=*, 2000 rows (user, logged)", "/a?s=*", "all.html", None, "user")]
USERS = b"user secret (USER)\r\n"
ALBUM_TRACKS = 12  # beside its playlist: an album of 13 files


def fetch(port, target, cookie=None):
    headers = {"Cookie": "IDHTTPSESSIONID=" + cookie} if cookie else {}
    with urllib.request.urlopen(urllib.request.Request(f"http://127.0.0.1:{port}{target}", headers=headers),
                                timeout=30) as reply:
        return reply.read()


def logged_in(port):
    """The cookie of a session logged in as the user of USERS."""
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    connection.request("POST", "/login", body="uname=user&pword=secret",
                       headers={"Content-Type": "application/x-www-form-urlencoded"})
    reply = connection.getresponse()
    reply.read()
    connection.close()
    cookie = session_cookie(reply.getheaders())
    if reply.status != 200 or not cookie or b"user" not in fetch(port, "/", cookie):
        raise SystemExit("the user could not log in")
    return cookie


def http_status(port, target):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    connection.request("GET", target)
    status = connection.getresponse().status
    connection.close()
    return status


# Every run's answers: requests, and those with another status than 2xx or 3xx or none (time-outs,
# socket errors, a run without a single answer), which stop the benchmark.
ANSWERS = {"requests": 0, "failed": 0}


def wrk(port, target, seconds, connections=64, failing=False, cookie=None):
    """Requests a second, each on a connection of its own. failing: every answer must be an error
    page (none 2xx), still without a time-out or a socket error. cookie: the session every request
    belongs to."""
    session = ["-H", "Cookie: IDHTTPSESSIONID=" + cookie] if cookie else []
    out = subprocess.run(["wrk", "-t4", f"-c{connections}", f"-d{seconds}s", "-H", "Connection: close", *session,
                          f"http://127.0.0.1:{port}{target}"], capture_output=True, text=True, check=True).stdout
    requests = int(re.search(r"(\d+) requests in", out).group(1))
    not_2xx = re.search(r"Non-2xx or 3xx responses: (\d+)", out)
    socket_errors = re.search(r"Socket errors: connect (\d+), read (\d+), write (\d+), timeout (\d+)", out)
    failed = (int(not_2xx.group(1)) if not_2xx else 0) + (sum(map(int, socket_errors.groups())) if socket_errors else 0)
    if failing:
        failed = requests - (int(not_2xx.group(1)) if not_2xx else 0) + (
            sum(map(int, socket_errors.groups())) if socket_errors else 0)
    if requests == 0:  # wrk counts no time-out for a request that never ends
        failed = connections
    ANSWERS["requests"] += requests
    ANSWERS["failed"] += failed
    if failed:
        raise SystemExit(f"wrk saw {failed} failed answers from port {port} {target}:\n{out}")
    return float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))


LOG_LINE = b"[1/1/2024 12:00:00 AM]\tanonymous\t127.0.0.1\tHOME\tGET / HTTP/1.1\r\n"


class Player:
    def __init__(self, build, scratch, port, log_lines=0, library=None, guest_manual=0, users=None, downloads=False):
        """log_lines: the lines of the access log to start with (None: the log as it is); guest_manual: the size of a guest manual (and downloads on, an administrator in the users file,
        so that a client without a log-in is a guest who may read it); 0: none, no users. users: the users
        file's bytes (None: none, unless for the guest manual); downloads: on, with a Kofter.exe (that
        nothing starts) so that album pages show their zip estimate."""
        self.folder = os.path.join(scratch, "Plugins", "Tarvel")
        os.makedirs(self.folder, exist_ok=True)
        library = library or os.path.join(scratch, "library")
        with open(os.path.join(self.folder, "Tarvel.ini"), "wb") as f:
            f.write(SETTINGS.format(media="Z:" + library.replace("/", "\\") + "\\", port=port,
                                    downloads=1 if guest_manual or downloads else 0).encode())
        if guest_manual:
            users = b"admin secret (ADMIN)\r\n"
        if users is not None:
            with open(os.path.join(self.folder, "Tarvel_users.txt"), "wb") as f:
                f.write(users)
        if downloads:
            open(os.path.join(self.folder, "Kofter.exe"), "wb").close()
        if guest_manual:
            os.makedirs(os.path.join(self.folder, "Manuals"), exist_ok=True)
            with open(os.path.join(self.folder, "Manuals", "Tarvel - User Manual (Guest).chm"), "wb") as f:
                f.write(os.urandom(1 << 20) * (guest_manual >> 20))
        log = os.path.join(self.folder, "Tarvel.log")
        if log_lines is not None:
            with open(log, "wb") as f:
                f.write(LOG_LINE * log_lines)
        plugins = os.path.join(scratch, "Plugins")
        link = os.path.join(plugins, "gen_tarvel.so")
        if not os.path.exists(link):
            os.symlink(os.path.abspath(os.path.join(build, "plugin", "gen_tarvel.so")), link)
        env = dict(os.environ, TARVEL_HTTP_BIND="127.0.0.1", TARVEL_MESSAGEBOX="stderr", TARVEL_DIALOG="close")
        started = time.time()
        self.process = subprocess.Popen([os.path.join(build, "host", "tarvel-host"), "--winamp-dir", scratch],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                        env=env, text=True)
        # The host says little after init; what it says then fits in the pipe.
        for line in self.process.stdout:
            if "init returned" in line:
                break
        self.init_seconds = time.time() - started  # from the start of the process to init's return
        if not wait_for_port(port):
            raise SystemExit("the plug-in did not start serving")
        self.port = port
        self.log = log

    def resident_kib(self):
        with open(f"/proc/{self.process.pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0

    def quit(self):
        try:
            self.process.stdin.write("quit\n")
            self.process.stdin.flush()
            self.process.wait(timeout=60)
        except Exception:
            self.process.kill()
            self.process.wait()


GUEST_MANUAL = b"GET /help/Tarvel%20-%20User%20Manual%20(Guest).chm HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"


class SlowReaders:
    """Clients that each ask for the guest manual and read it at a bounded rate, asking again when it
    ends, until stopped; the bytes they read, to show they kept their pace."""

    def __init__(self, port, count, rate):
        self.port, self.rate = port, rate
        self.done = threading.Event()
        self.bytes = [0] * count
        self.threads = [threading.Thread(target=self.read, args=(n,)) for n in range(count)]
        self.started = time.time()
        for thread in self.threads:
            thread.start()

    def read(self, n):
        start = time.time()
        while not self.done.is_set():
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=1) as connection:
                    connection.sendall(GUEST_MANUAL)
                    while not self.done.is_set():
                        ahead = self.bytes[n] - (time.time() - start) * self.rate
                        if ahead > 0:
                            time.sleep(min(ahead / self.rate, 0.1))
                            continue
                        try:
                            data = connection.recv(65536)
                        except socket.timeout:
                            continue  # nothing came for a second: still waiting for the manual
                        if not data:
                            break
                        self.bytes[n] += len(data)
            except OSError:
                time.sleep(0.1)  # refused or cut off: the reader asks again

    def stop(self):
        """The mean rate of one reader, bytes a second."""
        self.done.set()
        for thread in self.threads:
            thread.join()
        return sum(self.bytes) / len(self.bytes) / (time.time() - self.started)


def start_nginx(root, port, scratch):
    conf = os.path.join(scratch, "nginx.conf")
    with open(conf, "w") as f:
        f.write(f"""worker_processes 8;
pid {scratch}/nginx.pid;
error_log {scratch}/nginx-error.log;
events {{ worker_connections 1024; }}
http {{
  access_log {scratch}/nginx-access.log;
  client_body_temp_path {scratch}/body; proxy_temp_path {scratch}/proxy; fastcgi_temp_path {scratch}/fastcgi;
  uwsgi_temp_path {scratch}/uwsgi; scgi_temp_path {scratch}/scgi;
  server {{
    listen 127.0.0.1:{port};
    root {root};
    default_type text/html;
    keepalive_timeout 0;
  }}
}}
""")
    subprocess.run(["nginx", "-c", conf, "-p", scratch], check=True)
    if not wait_for_port(port):
        raise SystemExit("nginx did not start")
    return conf


def stop_nginx(conf, scratch):
    subprocess.run(["nginx", "-c", conf, "-p", scratch, "-s", "stop"], check=False)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build/bench"
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    seconds = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    scratch = tempfile.mkdtemp(prefix="tarvel-http-bench-")
    os.chmod(scratch, 0o755)  # nginx's workers read the pages as another user
    try:
        library = os.path.join(scratch, "library")
        for n in range(2000):
            album = os.path.join(library, "Album %04d" % n)
            os.makedirs(album)
            with open(os.path.join(album, "Album %04d.m3u" % n), "wb") as f:
                f.write(b"#EXTM3U\r\n")
        for n in range(1, ALBUM_TRACKS + 1):
            with open(os.path.join(library, "Album 0000", "%02d Track.mp3" % n), "wb") as f:
                f.write(b"\0" * (n * 100000))
        root = os.path.join(scratch, "www")
        os.makedirs(root)
        port, nginx_port = free_port(), free_port()
        player = Player(build, scratch, port)
        room = os.path.join(scratch, "user")
        os.makedirs(room)
        user_player = Player(build, room, free_port(), library=library, users=USERS, downloads=True)
        conf = None
        try:
            cookie = logged_in(user_player.port)
            album = re.search(rb'Album 0000 \[<a href="a\?v=(\d+)">dl', fetch(user_player.port, "/a?s=*", cookie))
            # (port, target, cookie) of each work on the plug-in's side
            sides = {work: (port, target, None) if whose == "admin" else
                     (user_player.port, target.replace("@ALBUM@", album.group(1).decode()), cookie)
                     for work, target, _, _, whose in WORKS}
            for work, _, name, _, _ in WORKS:
                with open(os.path.join(root, name), "wb") as f:
                    f.write(fetch(*sides[work]))
            with open(os.path.join(root, "album.html"), "rb") as f:
                if f.read().count(b"Track.mp3<br>") != ALBUM_TRACKS:
                    raise SystemExit("the album page does not list the album's tracks")
            conf = start_nginx(root, nginx_port, scratch)
            rates = {work: ([], []) for work, *_ in WORKS}
            for _ in range(rounds):
                for work, _, name, _, _ in WORKS:
                    at, target, session = sides[work]
                    rates[work][0].append(wrk(at, target, seconds, cookie=session))
                    rates[work][1].append(wrk(nginx_port, "/" + name, seconds))
        finally:
            if conf:
                stop_nginx(conf, scratch)
            player.quit()
            user_player.quit()

        # Medians; the spread is the lowest and highest ratio of one round's two runs, side by side.
        print(f"{'work':50} {'Tarvel req/s':>13} {'nginx req/s':>12} {'ratio':>7} {'spread':>13} {'target':>7}")
        for work, _, _, target, _ in WORKS:
            ours, theirs = (statistics.median(r) for r in rates[work])
            ratio = ours / theirs
            each = [a / b for a, b in zip(*rates[work])]
            verdict = ("met" if ratio >= target else "NOT MET") if target else ""
            print(f"{work:50} {ours:13.0f} {theirs:12.0f} {ratio:7.3f} {min(each):6.3f}-{max(each):.3f} "
                  f"{'>= ' + str(target) if target else '-':>7} {verdict}")

        # The home page with an empty log and with 100 000 lines in it: both players start afresh for
        # every round and run one after the other, the order changing from round to round, so drift in
        # the machine's load falls on both alike; the ratio of each round's pair, then their median.
        empty, full, pairs = [], [], []
        for round_number in range(2 * rounds + 1):
            players = {}
            for lines in (0, 100000):
                room = os.path.join(scratch, f"log-{lines}")
                shutil.rmtree(room, ignore_errors=True)
                os.makedirs(room)
                players[lines] = Player(build, room, free_port(), lines, library=library)
            try:
                order = (0, 100000) if round_number % 2 == 0 else (100000, 0)
                got = {lines: wrk(players[lines].port, "/", seconds) for lines in order}
            finally:
                for each in players.values():
                    each.quit()
            empty.append(got[0])
            full.append(got[100000])
            pairs.append(got[100000] / got[0])
        e, f, ratio = statistics.median(empty), statistics.median(full), statistics.median(pairs)
        print(f"home page, empty log {e:.0f} req/s, 100 000 lines {f:.0f} req/s: {ratio:.3f} of the empty-log rate "
              f"(median of {len(pairs)} rounds, spread {min(pairs):.3f}-{max(pairs):.3f}; target within 10 %: "
              f"{'met' if ratio >= 0.9 else 'NOT MET'})")

        # The home page while the log cannot be written (a folder in the place of Tarvel.log, so every
        # page is the server's 500), beside the same player while it can, in 2n+1 rounds, the order
        # changing from round to round; the ratio of each round's pair, then their median.
        room = os.path.join(scratch, "unwritable-log")
        os.makedirs(room)
        player = Player(build, room, free_port(), 100000, library=library)
        writable, unwritable, pairs = [], [], []
        try:
            for round_number in range(2 * rounds + 1):
                got = {}
                for can in ((True, False) if round_number % 2 == 0 else (False, True)):
                    if os.path.isdir(player.log):
                        os.rmdir(player.log)
                    if not can:
                        if os.path.exists(player.log):
                            os.remove(player.log)
                        os.mkdir(player.log)
                    # The log tries a failed file again a second later at most, and finds the folder
                    # in place of the file it holds open by its next flush, a second later at most.
                    deadline = time.time() + 10
                    while http_status(player.port, "/") != (200 if can else 500) and time.time() < deadline:
                        time.sleep(0.05)
                    got[can] = wrk(player.port, "/", seconds, failing=not can)
                writable.append(got[True])
                unwritable.append(got[False])
                pairs.append(got[False] / got[True])
        finally:
            player.quit()
        w, u, ratio = statistics.median(writable), statistics.median(unwritable), statistics.median(pairs)
        print(f"home page, log writable {w:.0f} req/s, log a folder (every page 500) {u:.0f} req/s: {ratio:.3f} of "
              f"the writable rate (median of {len(pairs)} rounds, spread {min(pairs):.3f}-{max(pairs):.3f}; "
              f"target 0.2: {'met' if ratio >= 0.2 else 'NOT MET'})")

        # The start beside a log of 300 MB, and beside an empty one: from the player's start to the
        # plug-in's init returning, each the median of three starts after one that makes the media
        # database. The log is the same for all four (a start writes nothing to it), and on the disk
        # before the first, so that no start waits for the benchmark's own writing.
        starts = {}
        for size in (0, 300 << 20):
            room = os.path.join(scratch, f"start-{size}")
            os.makedirs(os.path.join(room, "Plugins", "Tarvel"))
            with open(os.path.join(room, "Plugins", "Tarvel", "Tarvel.log"), "wb") as f:
                for _ in range(size // len(LOG_LINE) // 100000):
                    f.write(LOG_LINE * 100000)
            os.sync()
            times = []
            for _ in range(4):
                each = Player(build, room, free_port(), None, library=library)
                times.append(each.init_seconds)
                each.quit()
            starts[size] = statistics.median(times[1:])
            shutil.rmtree(room)
        print(f"start to init's return: empty log {starts[0]:.3f} s, 300 MB log {starts[300 << 20]:.3f} s "
              f"(target well under a second)")

        # The home page alone and beside 40 clients reading the guest manual at 1 MB/s each (a served file
        # of 32 MiB), in 2n+1 rounds of one player, the order changing from round to round; the ratio
        # of each round's pair, then their median.
        room = os.path.join(scratch, "slow-readers")
        os.makedirs(room)
        player = Player(build, room, free_port(), library=library, guest_manual=32 << 20)
        alone, beside, pairs, paces = [], [], [], []
        try:
            for round_number in range(2 * rounds + 1):
                got = {}
                for readers in ((0, 40) if round_number % 2 == 0 else (40, 0)):
                    if readers == 0:
                        got[0] = wrk(player.port, "/", seconds)
                        continue
                    crowd = SlowReaders(player.port, readers, 1000000)
                    time.sleep(1)  # every reader is under way
                    try:
                        got[readers] = wrk(player.port, "/", seconds)
                    finally:
                        paces.append(crowd.stop())
                alone.append(got[0])
                beside.append(got[40])
                pairs.append(got[40] / got[0])
        finally:
            player.quit()
        a, b, ratio = statistics.median(alone), statistics.median(beside), statistics.median(pairs)
        print(f"home page alone {a:.0f} req/s, beside 40 slow readers of the guest manual {b:.0f} req/s: {ratio:.3f} "
              f"of its rate alone (median of {len(pairs)} rounds, spread {min(pairs):.3f}-{max(pairs):.3f}; readers "
              f"at {statistics.median(paces) / 1e6:.2f} MB/s each; target 0.8: {'met' if ratio >= 0.8 else 'NOT MET'})")

        # Resident memory under 100 clients with the 100 000-line log.
        shutil.rmtree(os.path.join(scratch, "Plugins", "Tarvel"))
        player = Player(build, scratch, free_port(), 100000)
        try:
            peak = [player.resident_kib()]
            done = threading.Event()

            def sample():
                while not done.is_set():
                    peak.append(player.resident_kib())
                    time.sleep(0.05)

            sampler = threading.Thread(target=sample)
            sampler.start()
            wrk(player.port, "/", seconds, connections=100)
            done.set()
            sampler.join()
        finally:
            player.quit()
        mb = max(peak) / 1024
        print(f"resident memory, 100 clients, 100 000-line log: {mb:.1f} MB (target <= 64 MB: "
              f"{'met' if mb <= 64 else 'NOT MET'})")

        # Resident memory before and after 20 000 guest searches of 15 KiB each (every one a log line
        # of that length and a session of its own), from 8 clients.
        shutil.rmtree(os.path.join(scratch, "Plugins", "Tarvel"))
        player = Player(build, scratch, free_port())
        try:
            fetch(player.port, "/")
            before = player.resident_kib()
            target = "/?s=" + "a" * (15 << 10)
            counts = [0] * 8

            def search(n):
                for _ in range(20000 // len(counts)):
                    status = http_status(player.port, target)
                    if status != 200:
                        raise SystemExit(f"a long search answered {status}")
                    counts[n] += 1

            clients = [threading.Thread(target=search, args=(n,)) for n in range(len(counts))]
            started = time.time()
            for client in clients:
                client.start()
            for client in clients:
                client.join()
            took = time.time() - started
            after = player.resident_kib()
        finally:
            player.quit()
        print(f"resident memory, {sum(counts)} guest searches of 15 KiB in {took:.1f} s: {before / 1024:.1f} MB "
              f"before, {after / 1024:.1f} MB after, {(after - before) / 1024:.1f} MB more")
        print(f"answers: {ANSWERS['requests']} requests, {ANSWERS['failed']} not 2xx or 3xx or without an answer")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
