#!/usr/bin/env python3
"""The daisy chain between two plug-ins in two stand-in players on two loopback ports: every request to
the first that its requester may run there is replayed on the second after the configured log-in, in
order and in one session of the second, and nothing else is; the replay is the same request there; a
target that is no path costs the chain nothing; a chained server that is down, that never answers, that
has no host or that sets cookies without end leaves the first one's answers as they were, in time and
in bounded memory; a decoded path holding CR LF reaches the second as one request line. Players chained
round in a ring, or one chained to itself, run each request once each, log-ins or not; a chain of
three mirrors on each; a user's zip and download stay here and keep the chain mirroring the owner."""
import os
import socket
import threading
import time

from e2e_support import eventually, file_size_limit, free_port, http_get, options, resident_kib, run_cases, start_plugin
from pages_test import CLOSE, COUNT, FOOTER, GUEST_MENU, REFUSAL, Browser, log_lines
from player_test import state, write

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


def chained_player(opts, scratch):
    """The second player, whose administrator has put an album of two tracks in its playlist: the
    player, its port and its log, which holds that log-in and that enqueue."""
    library = os.path.join(scratch, "library")
    write(os.path.join(library, "Abba", "Abba.m3u"), b"#EXTINF:245,ABBA - Waterloo\r\n01.mp3\r\n"
                                                      b"#EXTINF:200,ABBA - SOS\r\n02.mp3\r\n")
    second, port, log = start(opts, scratch, "second", "boss chain (ADMIN)\r\n",
                              media="Z:" + library.replace("/", "\\") + "\\")
    owner = Browser(port)
    owner.call("POST", "/login", "uname=boss&pword=chain")
    assert owner.call("GET", "/a?a=0")[0] == 200
    assert state(second) == ("stopped", 0, 2)
    assert [line[3] for line in log_lines(log)] == ["LOGIN SUBMIT", "ENQUEUE"]
    return second, port, log


def a_guest_cannot_steer_the_chained_player_and_an_administrator_can(opts, scratch):
    second, second_port, second_log = chained_player(opts, scratch)
    first, first_port, _ = start(opts, scratch, "first", "ann secret (ADMIN)\r\nbob pw (USER)\r\n", EnableDaisy=1,
                                 DaisyHost="127.0.0.1", DaisyPort=second_port, Username="boss", Password="chain")
    try:
        guest, user = Browser(first_port), Browser(first_port)
        for target in ("/a?act=next", "/a?p=0", "/a?act=rebuild"):
            assert guest.call("GET", target) == (200, GUEST_MENU + REFUSAL + FOOTER + CLOSE), target
        user.call("POST", "/login", "uname=bob&pword=pw")
        for target in ("/a?act=next", "/a?act=rebuild"):
            assert REFUSAL in user.call("GET", target)[1], target
        # Last: what was refused here and forwarded all the same would reach the second before it.
        guest.call("GET", "/")
        login = ("boss", "LOGIN SUBMIT", "GET /login?uname=boss&pword= HTTP/1.1")
        assert chained_lines(second_log, 6)[2:] == [
            login, ("boss", "LOGIN SUBMIT", "GET /login?uname=bob&pword= HTTP/1.1"),
            login, ("boss", "HOME", "GET /? HTTP/1.1")], log_lines(second_log)
        assert state(second) == ("stopped", 0, 2)

        # An administrator's NEXT here is a NEXT there, under the chain's own log-in.
        admin = Browser(first_port)
        admin.call("POST", "/login", "uname=ann&pword=secret")
        assert "NEXT" in admin.call("GET", "/a?act=next")[1]
        assert chained_lines(second_log, 10)[-1] == ("boss", "NEXT", "GET /a?act=next HTTP/1.1")
        assert eventually(lambda: state(second) == ("stopped", 1, 2)), state(second)
        commands = [line[3] for line in log_lines(second_log)]
        assert "PLAY NOW" not in commands and "REBUILD DB" not in commands and commands.count("NEXT") == 1, commands
    finally:
        assert first.quit() == 0
        assert second.quit() == 0


def a_path_means_on_the_chain_what_it_means_here(opts, scratch):
    second, second_port, second_log = chained_player(opts, scratch)
    first, first_port, first_log = start(opts, scratch, "first", "ann secret (ADMIN)\r\n", EnableDaisy=1,
                                         DaisyHost="127.0.0.1", DaisyPort=second_port, Username="boss",
                                         Password="chain")
    try:
        # An encoded "?" is part of the path: the home page here, and the home page there, where the
        # chain's session is the owner's, who may rebuild.
        assert http_get(first_port, "/a%3Fact=rebuild")[2].decode("latin-1") == GUEST_MENU + COUNT + FOOTER + CLOSE
        assert [line[3] for line in log_lines(first_log)] == ["HOME"]
        login = ("boss", "LOGIN SUBMIT", "GET /login?uname=boss&pword= HTTP/1.1")
        assert chained_lines(second_log, 4)[2:] == [login, ("boss", "HOME", "GET /a%3Fact=rebuild? HTTP/1.1")]
        http_get(first_port, "/a?act=spl")
        assert chained_lines(second_log, 6)[4:] == [login, ("boss", "VIEW PLAYLIST", "GET /a?act=spl HTTP/1.1")]
    finally:
        assert first.quit() == 0
        assert second.quit() == 0


def a_target_that_is_no_path_costs_the_chain_nothing(opts, scratch):
    second, second_port, second_log = start(opts, scratch, "second", "")
    first, first_port, _ = start(opts, scratch, "first", "", EnableDaisy=1, DaisyHost="127.0.0.1",
                                 DaisyPort=second_port)
    try:
        for target in ("@x", "*"):
            with socket.create_connection(("127.0.0.1", first_port), timeout=10) as raw:
                raw.sendall(("GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" % target).encode())
                while raw.recv(65536):
                    pass
        started = time.time()
        http_get(first_port, "/a?act=spl")
        # Within the back-off of a failed fetch (10 seconds) it would not come at all.
        assert chained_lines(second_log, 1, bound=5) == [("anonymous", "VIEW PLAYLIST", "GET /a?act=spl HTTP/1.1")]
        print(f"    forwarded after {time.time() - started:.2f} s")
    finally:
        assert first.quit() == 0
        assert second.quit() == 0


def cookie_setter():
    """A chained server that sets 15 new cookies of 4000 bytes with every answer: the listener and what
    it saw, the number of requests and the longest Cookie line that came."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    seen = {"requests": 0, "cookies": 0, "longest": 0}

    def serve():
        while True:
            try:
                client, _ = listener.accept()
            except OSError:
                return
            with client:
                head = b""
                while b"\r\n\r\n" not in head:
                    piece = client.recv(1 << 16)
                    if not piece:
                        break
                    head += piece
                for line in head.split(b"\r\n"):
                    if line.lower().startswith(b"cookie:"):
                        seen["longest"] = max(seen["longest"], len(line))
                fields = "".join("Set-Cookie: k%d=%s; path=/\r\n" % (seen["cookies"] + i, "v" * 4000)
                                 for i in range(15))
                seen["cookies"] += 15
                client.sendall(("HTTP/1.1 200 OK\r\n%sContent-Length: 0\r\nConnection: close\r\n\r\n"
                                % fields).encode())
                seen["requests"] += 1
    threading.Thread(target=serve, daemon=True).start()
    return listener, seen


def hostile_peer_limits(opts, memory_mb):
    """For the player against a hostile peer: a file-size limit and a memory limit. The sanitizers reserve
    their shadow memory beyond any address-space limit, so under them ASan's resident-size limit holds;
    and their quarantine, which would hold the memory of every request freed lately, is off, so what the
    player keeps shows."""
    with open(opts.plugin, "rb") as plugin:
        sanitized = b"__asan_init" in plugin.read()
    limit_files = file_size_limit(64 << 20)

    def limit():
        limit_files()
        if not sanitized:
            import resource
            resource.setrlimit(resource.RLIMIT_AS, (memory_mb << 20, memory_mb << 20))
    env = {"ASAN_OPTIONS": "quarantine_size_mb=0:thread_local_quarantine_size_kb=0:hard_rss_limit_mb=%d" % memory_mb}
    return limit, env if sanitized else {}


def ten_thousand_cookies_from_the_chained_server_cost_little(opts, scratch):
    setter, seen = cookie_setter()
    try:
        limit, env = hostile_peer_limits(opts, 1024)
        first, port, _ = start(opts, scratch, "first", "", EnableDaisy=1, DaisyHost="127.0.0.1",
                               DaisyPort=setter.getsockname()[1], preexec=limit, extra_env=env)
        try:
            browser = Browser(port)  # one session here, which holds still while the cookies come

            def one_replay():
                expected = seen["requests"] + 1
                assert browser.call("GET", "/")[0] == 200
                assert eventually(lambda: seen["requests"] >= expected, 30), seen
                # A browser's bound: some tens of cookies of at most 4 KiB each, sent back every time.
                assert seen["longest"] < 64 * 4096, seen
            # Well past the jar's bound, and past what the allocator keeps for its own use.
            while seen["cookies"] < 2000:
                one_replay()
            before = resident_kib(first.process.pid)
            while seen["cookies"] < 10000:
                one_replay()
            one_replay()  # and the fetches go on
            after = resident_kib(first.process.pid)
            print(f"    {seen['cookies']} cookies set, longest Cookie line {seen['longest']} bytes, "
                  f"resident {before} -> {after} KiB")
            assert after - before < 4 * 1024, (before, after)
        finally:
            assert first.quit(timeout=60) == 0
    finally:
        setter.close()


# How long a request that has gone round once is watched for coming again.
QUIET = 5
ENQUEUE, NEXT = "GET /a?a=0 HTTP/1.1", "GET /a?act=next HTTP/1.1"


def chained_players(opts, scratch, count, ring, log_ins=False, **settings):
    """count players, each chained to the next, and the last to the first when ring (one alone: to
    itself), each with the same library of one album of two tracks. With log_ins each has the
    administrator boss, as whom the chain logs in; without, no users (every visitor is an
    administrator). [(player, port, log)]; the players are all up before any request."""
    library = os.path.join(scratch, "library")
    write(os.path.join(library, "Abba", "Abba.m3u"), b"#EXTINF:245,ABBA - Waterloo\r\n01.mp3\r\n"
                                                      b"#EXTINF:200,ABBA - SOS\r\n02.mp3\r\n")
    media = "Z:" + library.replace("/", "\\") + "\\"
    ports = []
    while len(ports) < count:
        port = free_port()
        if port not in ports:
            ports.append(port)
    players = []
    try:
        for i, port in enumerate(ports):
            chain = {}
            if ring or i + 1 < count:
                chain = dict(EnableDaisy=1, DaisyHost="127.0.0.1", DaisyPort=ports[(i + 1) % count])
                if log_ins:
                    chain.update(Username="boss", Password="chain")
            player, _, folder = start_plugin(opts, os.path.join(scratch, "player%d" % i),
                                             "boss chain (ADMIN)\r\n" if log_ins else "", media=media, port=port,
                                             **chain, **settings)
            players.append((player, port, os.path.join(folder, "Tarvel.log")))
    except BaseException:
        quit_all(players)
        raise
    return players


def quit_all(players):
    codes = [player.quit(timeout=60) for player, _, _ in players]
    assert codes == [0] * len(codes), codes


def lines_of(log, request_line):
    return [line[3] for line in log_lines(log) if line[4] == request_line]


def the_owner_enqueues_and_skips_on_the_first(players, log_ins):
    """The owner's enqueue and NEXT on the first player; each player's playlist must take each once.
    The time the first page took."""
    owner = Browser(players[0][1])
    started = time.time()
    if log_ins:
        assert owner.call("POST", "/login", "uname=boss&pword=chain")[0] == 200
    else:
        assert owner.call("GET", "/")[0] == 200
    first_page = time.time() - started
    assert owner.call("GET", "/a?a=0")[0] == 200
    for player, _, _ in players:
        assert eventually(lambda: state(player)[2] >= 2), state(player)
    assert owner.call("GET", "/a?act=next")[0] == 200
    for player, _, _ in players:
        assert eventually(lambda: state(player)[1] >= 1), state(player)
    return first_page


def two_players_chained_to_each_other_run_a_request_once_each(opts, scratch):
    for log_ins in (False, True):
        players = chained_players(opts, os.path.join(scratch, "log-ins" if log_ins else "plain"), 2, True, log_ins)
        try:
            (first, _, first_log), (second, _, second_log) = players
            first_page = the_owner_enqueues_and_skips_on_the_first(players, log_ins)
            print(f"    log-ins {'on' if log_ins else 'off'}: the first page in {first_page:.2f} s")
            # Within a fetch's bound, which a log-in waiting on the other's would take.
            assert first_page < 3, first_page
            time.sleep(QUIET)  # proves an absence: nothing of either request comes round again
            assert state(first) == state(second) == ("stopped", 1, 2), (state(first), state(second))
            # Each ran once on each player; the first saw each come back once, and ran it no more.
            for request, command in ((ENQUEUE, "ENQUEUE"), (NEXT, "NEXT")):
                assert sorted(lines_of(first_log, request)) == sorted([command, "LOOP DETECTED"]), log_lines(first_log)
                assert lines_of(second_log, request) == [command], log_lines(second_log)
        finally:
            quit_all(players)


def a_player_chained_to_itself_runs_a_request_once(opts, scratch):
    for log_ins in (False, True):
        players = chained_players(opts, os.path.join(scratch, "log-ins" if log_ins else "plain"), 1, True, log_ins)
        try:
            player, _, log = players[0]
            the_owner_enqueues_and_skips_on_the_first(players, log_ins)
            assert eventually(lambda: len(lines_of(log, NEXT)) >= 2)
            time.sleep(QUIET)  # proves an absence
            assert state(player) == ("stopped", 1, 2), state(player)
            for request, command in ((ENQUEUE, "ENQUEUE"), (NEXT, "NEXT")):
                assert sorted(lines_of(log, request)) == sorted([command, "LOOP DETECTED"]), log_lines(log)
        finally:
            quit_all(players)


def a_chain_of_three_mirrors_on_each_once(opts, scratch):
    for ring in (False, True):
        players = chained_players(opts, os.path.join(scratch, "ring" if ring else "line"), 3, ring)
        try:
            the_owner_enqueues_and_skips_on_the_first(players, False)
            time.sleep(QUIET if ring else 0.5)  # proves an absence
            for player, _, log in players:
                assert state(player) == ("stopped", 1, 2), state(player)
                for request, command in ((ENQUEUE, "ENQUEUE"), (NEXT, "NEXT")):
                    assert lines_of(log, request).count(command) == 1, log_lines(log)
            first_log = players[0][2]
            assert sorted(lines_of(first_log, NEXT)) == (["LOOP DETECTED", "NEXT"] if ring else ["NEXT"]), log_lines(first_log)
        finally:
            quit_all(players)


def a_users_zip_and_download_stay_here_and_the_owners_next_goes_on(opts, scratch):
    library = os.path.join(scratch, "library")
    write(os.path.join(library, "Abba", "Abba.m3u"), b"#EXTINF:245,ABBA - Waterloo\r\n01.mp3\r\n"
                                                      b"#EXTINF:200,ABBA - SOS\r\n02.mp3\r\n")
    write(os.path.join(library, "Abba", "01.mp3"), b"x" * 200000)
    write(os.path.join(library, "Abba", "02.mp3"), b"y" * 200000)
    media = "Z:" + library.replace("/", "\\") + "\\"
    second, second_port, second_log = start(opts, scratch, "second", "boss chain (ADMIN)\r\n", media=media,
                                            kofter=opts.kofter, EnableDownloads=1)
    first, first_port, first_log = start(opts, scratch, "first", "boss chain (ADMIN)\r\nbob pw (USER)\r\n",
                                         media=media, kofter=opts.kofter, EnableDownloads=1, EnableDaisy=1,
                                         DaisyHost="127.0.0.1", DaisyPort=second_port, Username="boss",
                                         Password="chain")
    try:
        owner, user, other = Browser(first_port), Browser(first_port), Browser(first_port)
        owner.call("POST", "/login", "uname=boss&pword=chain")
        assert owner.call("GET", "/a?a=0")[0] == 200
        assert eventually(lambda: state(second) == ("stopped", 0, 2)), state(second)
        for browser in (user, other):
            browser.call("POST", "/login", "uname=bob&pword=pw")
        assert user.call("GET", "/a?zip=0")[0] == 200
        # Here nothing of that name waits for this session: the invalid-download page.
        assert other.call("GET", "/download/Abba.zip")[0] == 200
        time.sleep(1)  # the owner's NEXT a second later, while a job there would still hold the chain
        assert owner.call("GET", "/a?act=next")[0] == 200
        assert eventually(lambda: state(second) == ("stopped", 1, 2)), state(second)
        commands = [line[3] for line in log_lines(second_log)]
        assert "ZIP ALBUM" not in commands and "DOWNLOAD ALBUM" not in commands, commands
        assert commands.count("NEXT") == 1, commands
        temporary = os.path.join(os.path.dirname(second_log), "temporary")
        assert not os.path.isdir(temporary) or not os.listdir(temporary), os.listdir(temporary)
        assert [line[3] for line in log_lines(first_log)].count("ZIP ALBUM") == 1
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
    cases = [a_log_in_then_each_request_in_one_chained_session,
             a_guest_cannot_steer_the_chained_player_and_an_administrator_can,
             a_path_means_on_the_chain_what_it_means_here,
             two_players_chained_to_each_other_run_a_request_once_each,
             a_player_chained_to_itself_runs_a_request_once,
             a_chain_of_three_mirrors_on_each_once]
    if not opts.wine:
        cases += [a_users_zip_and_download_stay_here_and_the_owners_next_goes_on,
                  a_target_that_is_no_path_costs_the_chain_nothing,
                  ten_thousand_cookies_from_the_chained_server_cost_little,
                  without_a_user_name_only_the_replays_go,
                  a_chained_server_down_silent_or_without_a_host_changes_nothing_here,
                  a_silent_chained_server_holds_neither_the_players_thread_nor_its_memory]
    run_cases(cases, opts)
