#!/usr/bin/env python3
"""The daisy chain between two plug-ins in two stand-in players on two loopback ports: every request to
the first is replayed on the second after the configured log-in, in order and in one session of the
second; a chained server that is down, that never answers or that has no host leaves the first one's
answers as they were and in time; a decoded path holding CR LF reaches the second as one request line."""
import os
import socket
import threading
import time

from e2e_support import eventually, file_size_limit, free_port, http_get, options, resident_kib, run_cases, start_plugin
from pages_test import CLOSE, COUNT, FOOTER, GUEST_MENU, log_lines

# The log-in's wait and a fetch's whole bound, and room for a slow machine.
BOUND = 6 + 5 + 4


def start(opts, scratch, name, users, **settings):
    player, port, folder = start_plugin(opts, os.path.join(scratch, name), users, **settings)
    return player, port, os.path.join(folder, "Tarvel.log")


def chained_lines(log, count, bound=30):
    """The chained server's access log once it holds that many lines: (name, command, request line)."""
    if not eventually(lambda: os.path.exists(log) and len(log_lines(log)) >= count, bound, poll=0.1):
        logged = log_lines(log) if os.path.exists(log) else "nothing"
        raise AssertionError("the chained server logged %s" % logged)
    return [(l[1], l[3], l[4]) for l in log_lines(log)]


def a_log_in_then_each_request_in_one_chained_session(opts, scratch):
    second, second_port, second_log = start(opts, scratch, "second", "ann secret (ADMIN)\r\n")
    first, first_port, first_log = start(opts, scratch, "first", "bob pw (USER)\r\n", EnableDaisy=1,
                                         DaisyHost="127.0.0.1", DaisyPort=second_port, Username="ann", Password="secret")
    try:
        assert http_get(first_port, "/")[2].decode("latin-1") == GUEST_MENU + COUNT + FOOTER + CLOSE
        assert http_get(first_port, "/a?act=spl")[0] == 200
        # A decoded path with a line end in it, which must not add a header or a request.
        assert http_get(first_port, "/a%0D%0AX-Added:%201%0D%0A%0D%0AGET%20/x")[0] == 200
        login = ("ann", "LOGIN SUBMIT", "GET /login?uname=ann&pword= HTTP/1.1")
        # Every line carries the chained session's name: the log-in holds for the requests after it.
        assert chained_lines(second_log, 6) == [
            login, ("ann", "HOME", "GET /? HTTP/1.1"),
            login, ("ann", "VIEW PLAYLIST", "GET /a?act=spl HTTP/1.1"),
            login, ("ann", "HOME", "GET /a%0D%0AX-Added:%201%0D%0A%0D%0AGET%20/x? HTTP/1.1"),
        ], log_lines(second_log)
        assert len(log_lines(first_log)) == 3
    finally:
        assert first.quit() == 0
        assert second.quit() == 0


def without_a_user_name_only_the_replays_go(opts, scratch):
    second, second_port, second_log = start(opts, scratch, "second", "ann secret (ADMIN)\r\n")
    first, first_port, _ = start(opts, scratch, "first", "bob pw (USER)\r\n", EnableDaisy=1, DaisyHost="127.0.0.1",
                                 DaisyPort=second_port)
    try:
        http_get(first_port, "/?uname=ann&pword=secret")
        http_get(first_port, "/a?act=login")
        # Both replays in one chained session, named by the first replay's own parameters.
        assert chained_lines(second_log, 2) == [
            ("ann", "HOME", "GET /?uname=ann&pword= HTTP/1.1"), ("ann", "LOGIN PAGE", "GET /a?act=login HTTP/1.1")]
        time.sleep(0.5)  # proves an absence: nothing more reaches the chained server
        assert len(log_lines(second_log)) == 2
    finally:
        assert first.quit() == 0
        assert second.quit() == 0


def silent_server():
    """Takes connections and never answers them."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    held = []

    def accept():
        while True:
            try:
                held.append(listener.accept()[0])
            except OSError:
                return
    threading.Thread(target=accept, daemon=True).start()
    return listener


def a_chained_server_down_silent_or_without_a_host_changes_nothing_here(opts, scratch):
    silent = silent_server()
    try:
        for name, host, port in (("down", "127.0.0.1", free_port()), ("silent", "127.0.0.1", silent.getsockname()[1]),
                                 ("nohost", "", 80)):
            first, first_port, first_log = start(opts, scratch, name, "bob pw (USER)\r\n", EnableDaisy=1,
                                                 DaisyHost=host, DaisyPort=port, Username="ann", Password="secret")
            try:
                for _ in range(2):
                    started = time.time()
                    status, _, body = http_get(first_port, "/", timeout=60)
                    took = time.time() - started
                    assert status == 200 and body.decode("latin-1") == GUEST_MENU + COUNT + FOOTER + CLOSE, name
                    assert took < BOUND, (name, took)
                assert len(log_lines(first_log)) == 2
            finally:
                assert first.quit(timeout=60) == 0
    finally:
        silent.close()


def a_silent_chained_server_holds_neither_the_players_thread_nor_its_memory(opts, scratch):
    silent = silent_server()
    try:
        # Without a user name nothing waits for a fetch: the replays alone go, as fast as they come.
        first, port, _ = start(opts, scratch, "first", "", EnableDaisy=1, DaisyHost="127.0.0.1",
                               DaisyPort=silent.getsockname()[1], preexec=file_size_limit(64 << 20),
                               # The sanitizers' quarantine would hold freed memory and hide what is kept.
                               extra_env={"ASAN_OPTIONS": "quarantine_size_mb=8"})
        try:
            for _ in range(20):
                assert http_get(port, "/")[0] == 200
            before = resident_kib(first.process.pid)
            left = [1500]
            lock = threading.Lock()

            def flood():
                while True:
                    with lock:
                        if left[0] == 0:
                            return
                        left[0] -= 1
                    try:
                        http_get(port, "/", timeout=30)
                    except OSError:
                        pass
            clients = [threading.Thread(target=flood) for _ in range(32)]
            for client in clients:
                client.start()
            # The monitor page asks the player's window thread for its state: it answers in time all along.
            slowest = 0.0
            while any(client.is_alive() for client in clients):
                started = time.time()
                status, _, body = http_get(port, "/a?act=monitor", timeout=30)
                slowest = max(slowest, time.time() - started)
                assert status == 200, (status, body[:300])
                time.sleep(0.1)
            for client in clients:
                client.join()
            after = resident_kib(first.process.pid)
            print(f"    slowest monitor page {slowest:.2f} s, resident {before} -> {after} KiB")
            assert slowest < 3, slowest
            assert after - before < 64 * 1024, (before, after)
        finally:
            started = time.time()
            assert first.quit(timeout=60) == 0
            assert time.time() - started < 10, time.time() - started
    finally:
        silent.close()


if __name__ == "__main__":
    opts = options()
    cases = [a_log_in_then_each_request_in_one_chained_session]
    if not opts.wine:
        cases += [without_a_user_name_only_the_replays_go,
                  a_chained_server_down_silent_or_without_a_host_changes_nothing_here,
                  a_silent_chained_server_holds_neither_the_players_thread_nor_its_memory]
    run_cases(cases, opts)
