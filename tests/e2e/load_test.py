#!/usr/bin/env python3
"""The plug-in under load in the stand-in player: many clients at once for a while, an administrator's
rebuild of the media database in the middle and hundreds of idle connections held open. Every request
is answered with status 200 (every status is counted and shown), the access log holds one whole line
for each logged request, and the server's threads and memory come back to where they were. And a flood
of connections that send nothing, from a few addresses, reopened as the server closes them, while an
administrator uses the server from another address: each of the administrator's pages is answered."""
import collections
import os
import selectors
import socket
import threading
import time

import listing_test
from e2e_support import BUILDING, eventually, http_get, options, run_cases, session_cookie
from pages_test import log_lines


def process_status(pid):
    """Threads and resident kilobytes of a native process."""
    values = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            name, _, rest = line.partition(":")
            values[name] = rest.split()
    return int(values["Threads"][0]), int(values["VmRSS"][0])


def start(opts, scratch):
    library = os.path.join(scratch, "library")
    for n in range(1000):
        os.makedirs(os.path.join(library, "Album %03d" % n))
        with open(os.path.join(library, "Album %03d" % n, "Album %03d.m3u" % n), "wb") as f:
            f.write(b"#EXTM3U\r\n")
    # The sanitizers' quarantine would hold freed memory back and hide whether the server gives it up.
    return listing_test.start(opts, scratch, "ann secret (ADMIN)\r\n", listing_test.windows_path(library),
                              extra_env={"ASAN_OPTIONS": "quarantine_size_mb=8:detect_leaks=0"})


def many_clients_a_rebuild_and_idle_connections(opts, scratch):
    clients, idle_count, seconds = (200, 300, 10.0) if not opts.wine else (40, 60, 5.0)
    player, port, folder = start(opts, scratch)
    try:
        for _ in range(20):  # warm: the pool, the log file and the lists are in use once
            assert http_get(port, "/")[0] == 200
        if not opts.wine:
            threads_before, rss_before = process_status(player.process.pid)

        status, headers, _ = http_get(port, "/login?uname=ann&pword=secret")
        assert status == 200
        admin = session_cookie(headers)
        logged = 21  # the warm-up requests and the log-in

        # From two addresses of their own: none holds more than its share of the connections.
        idle = []
        for n in range(idle_count):
            idle.append(socket.create_connection(("127.0.0.1", port), timeout=10,
                                                 source_address=(f"127.0.0.{2 + n % 2}", 0)))

        lock = threading.Lock()
        counts = {"logged": 0, "gate": 0, "monitor": 0, "failed": []}
        statuses = collections.Counter()  # every answer's status; "none" for a request without one
        end = time.time() + seconds
        targets = ["/", "/a?s=album", "/a?act=showlatest", "/a?act=showalldate", "/a?act=monitor", "/a?v=3"]

        def client(number):
            cookie = None
            i = number
            while time.time() < end:
                target = targets[i % len(targets)]
                i += 1
                try:
                    status, headers, body = http_get(port, target, cookie, timeout=60)
                except OSError as error:
                    with lock:
                        statuses["none"] += 1
                        counts["failed"].append(f"{target}: {error!r}")
                    continue
                cookie = cookie or session_cookie(headers)
                with lock:
                    statuses[status] += 1
                    if status != 200:
                        counts["failed"].append(f"{target}: status {status}")
                    elif BUILDING in body:
                        counts["gate"] += 1
                    elif target == "/a?act=monitor":
                        counts["monitor"] += 1
                    else:
                        counts["logged"] += 1

        workers = [threading.Thread(target=client, args=(n,)) for n in range(clients)]
        for worker in workers:
            worker.start()
        # The rebuild comes halfway through the run, so the load meets it for as long as it ran before it.
        time.sleep(seconds / 2)
        status, _, body = http_get(port, "/a?act=rebuild", admin, timeout=60)
        assert status == 200 and BUILDING in body, (status, body[:200])
        logged += 1
        for worker in workers:
            worker.join()
        for connection in idle:
            connection.close()

        print(f"    statuses {dict(statuses)}")
        assert not counts["failed"], (dict(statuses), counts["failed"][:10])
        assert set(statuses) == {200}, dict(statuses)
        total = counts["logged"] + counts["gate"] + counts["monitor"]
        assert total > clients, counts
        logged += counts["logged"]
        lines = log_lines(os.path.join(folder, "Tarvel.log"))
        assert len(lines) == logged, (len(lines), logged, counts)
        for line in lines:
            assert len(line) == 5 and line[0].startswith("[") and line[0].endswith("]"), line
            assert line[4].startswith("GET ") and line[4].endswith(" HTTP/1.1"), line

        if not opts.wine:
            # The idle connections close and the pool stays as it was. The sanitizers' allocator keeps part
            # of what was freed, hence the room for the resident size.
            after = []

            def settled():
                after[:] = process_status(player.process.pid)
                return after[0] <= threads_before + 2 and after[1] <= rss_before + 98304
            eventually(settled, 20, poll=0.5)
            threads_after, rss_after = after
            assert threads_after <= threads_before + 2, (threads_before, threads_after)
            assert rss_after <= rss_before + 98304, (rss_before, rss_after)
            print(f"    threads {threads_before} -> {threads_after}, resident {rss_before} -> {rss_after} KiB")
        print(f"    {total} requests, {counts}, {len(lines)} log lines")
    finally:
        # Under load the rebuild may still be scanning, and then the quit is handled inside its scan: the
        # player must exit cleanly all the same.
        code = player.quit()
        assert code == 0, (code, player.stderr()[-3000:])


class Flood:
    """Connections that send nothing, `count` from each address, each reopened a second after the server
    has closed it (with its 503 or without a word), until stopped; counts the 503s and the closes."""

    def __init__(self, port, addresses, count):
        self.port = port
        self.selector = selectors.DefaultSelector()
        self.reopen = []  # (when, address)
        self.answered_503 = self.closed = 0
        self.opened = threading.Event()  # every connection has been opened once
        self.done = threading.Event()
        self.thread = threading.Thread(target=self.run, args=([a for a in addresses for _ in range(count)],))
        self.thread.start()

    def connect(self, address):
        connection = socket.socket()
        connection.bind((address, 0))
        connection.settimeout(10)
        connection.connect(("127.0.0.1", self.port))
        connection.setblocking(False)
        self.selector.register(connection, selectors.EVENT_READ, address)

    def run(self, first):
        try:
            for address in first:
                self.connect(address)
            self.opened.set()
            while not self.done.is_set():
                now = time.time()
                for at, address in [each for each in self.reopen if each[0] <= now]:
                    self.reopen.remove((at, address))
                    self.connect(address)
                for key, _ in self.selector.select(timeout=0.05):
                    try:
                        data = key.fileobj.recv(4096)
                    except BlockingIOError:
                        continue
                    except OSError:
                        data = b""
                    self.answered_503 += data.startswith(b"HTTP/1.1 503")
                    self.closed += 1
                    self.selector.unregister(key.fileobj)
                    key.fileobj.close()
                    self.reopen.append((time.time() + 1, key.data))
        finally:
            for key in list(self.selector.get_map().values()):
                key.fileobj.close()

    def stop(self):
        self.done.set()
        self.thread.join()


def a_connection_flood_leaves_the_administrator_served(opts, scratch):
    library = os.path.join(scratch, "library")
    os.makedirs(os.path.join(library, "Album"))
    with open(os.path.join(library, "Album", "Album.m3u"), "wb") as f:
        f.write(b"#EXTM3U\r\n")
    player, port, _ = listing_test.start(opts, scratch, "ann secret (ADMIN)\r\n", listing_test.windows_path(library))
    try:
        status, headers, _ = http_get(port, "/login?uname=ann&pword=secret")
        assert status == 200
        admin = session_cookie(headers)
        # Four addresses that would each hold 300 of the 1000 connections.
        flood = Flood(port, ["127.0.0.5", "127.0.0.6", "127.0.0.7", "127.0.0.8"], 300)
        try:
            assert flood.opened.wait(120), "the flood did not open its connections"
            # The server has taken on or turned away every one of them.
            assert eventually(lambda: flood.closed >= 200, 60), f"{flood.closed} flood connections closed"
            statuses = collections.Counter()
            for _ in range(30):
                status, _, _ = http_get(port, "/", admin, timeout=30)
                statuses[status] += 1
            print(f"    administrator's statuses {dict(statuses)}; the flood was answered 503 {flood.answered_503} "
                  f"times, {flood.closed} of its connections closed")
            assert set(statuses) == {200}, dict(statuses)
        finally:
            flood.stop()
    finally:
        code = player.quit()
        assert code == 0, (code, player.stderr()[-3000:])


if __name__ == "__main__":
    run_cases([many_clients_a_rebuild_and_idle_connections, a_connection_flood_leaves_the_administrator_served],
              options())
