#!/usr/bin/env python3
"""End to end: the real updater program, natively or under Wine, in a folder of its own with its
update.qvk, against Python's HTTP server and pyftpdlib on 127.0.0.1, and against hostile servers there
that never end their answers. Its message boxes go to stderr and take their answers from
TARVEL_MESSAGEBOX_ANSWERS; the shell's open is a line on stderr. Under Wine an image of the status box
is taken while a slow server holds the fetch."""
import argparse
import http.server
import io
import os
import re
import resource
import shutil
import socket
import socketserver
import struct
import subprocess
import threading
import time

from e2e_support import eventually, run_cases

UNRESOLVABLE = "a" * 70 + ".invalid"  # a label over 63 characters: the resolver fails without a query
QUESTION = ("This program will connect to Internet and search for a new version of Tarvel.\n\n"
            "Do you wish to continue?")
LATEST = "Setup has detected that you are using the latest version of Tarvel."
NO_VERSION = ("Setup could not connect to the Internet. Please note that you need a direct internet connection "
              "to use this function.")


def new_version_text(opts):
    accent = "\xb4" if opts.wine else "\xc2\xb4"  # byte B4 of the ANSI code page; UTF-8 on POSIX
    return ("Setup has detected a new version of Tarvel!\nWould like to visit the program" + accent +
            "s website to download the new version now?")


class Updater:
    """One start of the program in its own folder; returns (exit code, boxes, opened addresses)."""

    def __init__(self, opts, scratch, qvk):
        self.opts = opts
        self.folder = os.path.join(scratch, "product")
        os.makedirs(self.folder, exist_ok=True)
        name = "updater.exe" if opts.wine else "updater"
        self.program = os.path.join(self.folder, name)
        shutil.copy(opts.updater, self.program)
        if qvk is not None:
            with open(os.path.join(self.folder, "update.qvk"), "w", newline="\r\n") as out:
                out.write(qvk)

    def start(self, answers="", extra_env=None, limited=False):
        env = dict(os.environ, TARVEL_MESSAGEBOX="stderr", TARVEL_SHELLOPEN="stderr",
                   TARVEL_MESSAGEBOX_ANSWERS=answers, TARVEL_UPDATER_TIMEOUT="10")
        env.update(extra_env or {})
        limits = None
        if limited:
            env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "hard_rss_limit_mb=%d" % MEMORY_MB]))
            limits = lambda: limit_process(self.opts)
        command = [self.opts.wine, self.program] if self.opts.wine else [self.program]
        return subprocess.Popen(command, cwd=self.folder, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                preexec_fn=limits)

    def run(self, answers="", extra_env=None, timeout=120, limited=False):
        """Also notes the program's peak resident memory in MiB (peak_mib), as the system counted it."""
        process = self.start(answers, extra_env, limited)
        output = {}
        readers = [threading.Thread(target=lambda name, pipe: output.__setitem__(name, pipe.read()), args=pair,
                                    daemon=True) for pair in (("out", process.stdout), ("err", process.stderr))]
        for reader in readers:
            reader.start()
        ended = []

        def reaped():
            pid, status, usage = os.wait4(process.pid, os.WNOHANG)
            if pid:
                ended.append((status, usage))
            return bool(pid)
        if not eventually(reaped, timeout, poll=0.05):
            process.kill()
            os.wait4(process.pid, 0)
            raise AssertionError("the updater did not end within %d seconds" % timeout)
        status, usage = ended[0]
        process.returncode = os.waitstatus_to_exitcode(status)
        for reader in readers:
            reader.join()
        self.peak_mib = usage.ru_maxrss / 1024
        return process.returncode, parse_stderr(output["err"])

    def got_exists(self):
        return os.path.exists(os.path.join(self.folder, "update.got"))


# A run against a hostile server may write no file beyond this (the version file's bound is 1 MiB; under
# Wine a wineserver that the run starts writes the prefix's registry, several MiB) and hold no more memory.
FILE_LIMIT = (1 << 20) + 4096
WINE_FILE_LIMIT = 64 << 20
MEMORY_MB = 1024
WINE_MEMORY_MB = 2048  # Wine reserves much of its address space at the start
VERSION_FILE_LIMIT = 1 << 20


def sanitized(opts):
    with open(opts.updater, "rb") as program:
        return b"__asan_init" in program.read()


def windows_32_bit(path):
    """The program is a Windows program for 32-bit x86 (its PE header's machine is 0x14c)."""
    with open(path, "rb") as program:
        head = program.read(4096)
    if head[:2] != b"MZ":
        return False
    pe = struct.unpack_from("<I", head, 0x3C)[0]
    return head[pe:pe + 4] == b"PE\0\0" and struct.unpack_from("<H", head, pe + 4)[0] == 0x14C


def limit_process(opts):
    """In the child before it runs: a file-size limit, so a fault cannot fill the disk, and an address-space
    limit, so it cannot fill the memory (a larger one under Wine). The sanitizers reserve their shadow
    memory beyond any such limit: under them ASan's own resident-size limit (hard_rss_limit_mb) bounds
    the memory instead. A 32-bit Windows program is bounded by its 2 GiB of address space, and 32-bit
    Wine reserves nearly all of the process's 4 GiB as it starts, which a limit would count: it gets
    none."""
    size = WINE_FILE_LIMIT if opts.wine else FILE_LIMIT
    resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))
    if opts.wine and opts.windows_32_bit:
        return
    if opts.wine or not opts.sanitized:
        memory = (WINE_MEMORY_MB if opts.wine else MEMORY_MB) << 20
        resource.setrlimit(resource.RLIMIT_AS, (memory, memory))


def parse_stderr(raw):
    """The boxes as (caption, text) and the opened addresses, from the program's stderr."""
    text = re.sub(r"\r+\n", "\n", raw.decode("latin-1"))
    boxes, opened = [], []
    parts = re.split(r"^(\[message box\] .*|\[shell open\] .*)$\n?", text, flags=re.M)
    for i in range(1, len(parts), 2):
        head, body = parts[i], parts[i + 1]
        if head.startswith("[shell open] "):
            opened.append(head[len("[shell open] "):])
        else:
            boxes.append((head[len("[message box] "):], body[:-1] if body.endswith("\n") else body))
    return {"boxes": boxes, "opened": opened, "raw": text}


class VersionServer:
    """Python's HTTP server with the version files of the tests; keeps each request's head as received."""

    def __init__(self, hold_seconds=0.0):
        self.requests = []
        self.first_byte_sent = threading.Event()  # of a slow answer, which is then held
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                owner.requests.append(self.raw_head)
                if self.path.startswith("/missing"):
                    body = b"<html><body>404 404 404: 4040404</body></html>"
                    self.send_response(404, "Not Found")
                else:
                    body = {"/new.txt": b"1.10\r\nnotes", "/same.txt": b"1.5\r\n",
                            "/slow.txt": b"9.9\r\n"}.get(self.path, b"")
                    self.send_response(200)
                self.send_header("Content-Type", "text/plain")
                self.end_headers()
                if self.path == "/slow.txt":
                    self.wfile.write(body[:1])
                    self.wfile.flush()
                    owner.first_byte_sent.set()
                    time.sleep(hold_seconds)
                    body = body[1:]
                self.wfile.write(body)

            def parse_request(self):
                self.raw_head = self.raw_requestline + b"".join(self._head_lines())
                return super().parse_request()

            def _head_lines(self):
                # Reads the header lines as they came, then hands them back to the parser.
                lines = []
                while True:
                    line = self.rfile.readline(65537)
                    lines.append(line)
                    if line in (b"\r\n", b"\n", b""):
                        break
                self.rfile = io.BufferedReader(io.BytesIO(b"".join(lines)))
                return lines

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True)
        self.thread.start()

    def url(self, path):
        return f"http://127.0.0.1:{self.port}{path}"

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class FtpServer:
    """pyftpdlib in a process of its own, on a free port, serving a folder with the version file."""

    def __init__(self, opts, scratch, no_anonymous=False, silent_retr=False, files=None):
        self.root = os.path.join(scratch, "ftp-root")
        os.makedirs(os.path.join(self.root, "pub", "v"), exist_ok=True)
        for folder in (self.root, os.path.join(self.root, "pub", "v")):
            with open(os.path.join(folder, "update.txt"), "wb") as out:
                out.write(b"1.5\r\n")
        for name, contents in (files or {}).items():
            with open(os.path.join(self.root, name), "wb") as out:
                out.write(contents)
        self.log = os.path.join(scratch, "ftp.log")
        open(self.log, "w").close()
        port_file = os.path.join(scratch, "ftp.port")
        command = [opts.ftp_python, os.path.join(os.path.dirname(__file__), "ftp_server.py"), "--root", self.root,
                   "--port-file", port_file, "--log", self.log]
        if no_anonymous:
            command.append("--no-anonymous")
        if silent_retr:
            command.append("--silent-retr")
        self.process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        eventually(lambda: os.path.exists(port_file) or self.process.poll() is not None, 30, poll=0.05)
        if not os.path.exists(port_file):
            self.process.kill()
            raise AssertionError("the FTP server did not start: " + self.process.stderr.read().decode())
        self.port = int(open(port_file).read())

    def commands(self):
        return open(self.log).read().splitlines()

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=30)


class Streamer:
    """A hostile server on 127.0.0.1: on each connection (after the request's head, when it waits for one)
    it sends the head, then the piece over and over, as fast as the client takes it or one piece every
    drip seconds. It stops when the client goes, after 512 MiB, after two minutes, or when closed."""

    def __init__(self, head, piece, drip=0.0, waits_for_request=True):
        self.sent = 0
        owner = self
        self.stopping = threading.Event()

        class Handler(socketserver.BaseRequestHandler):
            def handle(self):
                connection = self.request
                connection.settimeout(10)
                try:
                    if waits_for_request:
                        received = b""
                        while b"\r\n\r\n" not in received:
                            chunk = connection.recv(4096)
                            if not chunk:
                                return
                            received += chunk
                    connection.sendall(head)
                    end = time.time() + 120
                    while owner.sent < (512 << 20) and time.time() < end and not owner.stopping.is_set():
                        connection.sendall(piece)
                        owner.sent += len(piece)
                        if drip:
                            time.sleep(drip)
                except OSError:
                    pass  # the client went

        class Server(socketserver.ThreadingTCPServer):
            daemon_threads = True
            allow_reuse_address = True

        self.server = Server(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True).start()

    def url(self, path="/update.txt"):
        return f"http://127.0.0.1:{self.port}{path}"

    def close(self):
        self.stopping.set()
        self.server.shutdown()
        self.server.server_close()


def http_qvk(url, installed="1.5", ask=1):
    return ("[program]\nCurrentVersion=%s\nprogname=Tarvel\nprogurl=http://tarvel.example/dl\nAskBeforeCheck=%s\n"
            "[http]\nurl=%s\n" % (installed, ask, url))


def ftp_qvk(port, folder="", file="update.txt", installed="1.5"):
    return ("[program]\nCurrentVersion=%s\ncheckmethod=ftp\nprogname=Tarvel\nAskBeforeCheck=0\n"
            "[ftp]\nsite=127.0.0.1:%d\ndir=%s\nversionfile=%s\n" % (installed, port, folder, file))


def a_newer_version_over_http_is_offered_and_its_page_opened(opts, scratch):
    server = VersionServer()
    try:
        updater = Updater(opts, scratch, http_qvk(server.url("/new.txt")))
        code, seen = updater.run("yes,yes")
    finally:
        server.close()
    assert code == 0, seen
    assert seen["boxes"] == [("Search for Update", QUESTION), ("New Version available!", new_version_text(opts))], seen
    assert seen["opened"] == ["http://tarvel.example/dl"], seen
    assert not updater.got_exists()
    assert server.requests == [b"GET /new.txt HTTP/1.0\r\n"
                               b"Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n"
                               b"User-Agent: Mozilla/3.0 (compatible)\r\n" +
                               b"Host: 127.0.0.1:%d\r\n\r\n" % server.port], server.requests


def no_to_the_question_makes_no_connection_and_no_file(opts, scratch):
    server = VersionServer()
    ftp = FtpServer(opts, scratch)
    try:
        for qvk in (http_qvk(server.url("/new.txt")), ftp_qvk(ftp.port).replace("AskBeforeCheck=0", "AskBeforeCheck=1")):
            updater = Updater(opts, os.path.join(scratch, str(len(qvk))), qvk)
            code, seen = updater.run("no")
            assert code == 0
            assert [caption for caption, _ in seen["boxes"]] == ["Search for Update"], seen
            assert not updater.got_exists()
    finally:
        server.close()
        ftp.close()
    assert server.requests == [] and ftp.commands() == [], (server.requests, ftp.commands())


def http_failures_show_their_reason_then_the_could_not_connect_box(opts, scratch):
    server = VersionServer()
    closed = socket.socket()
    closed.bind(("127.0.0.1", 0))
    closed_port = closed.getsockname()[1]
    closed.close()
    cases = [(server.url("/missing.txt"), "Not Found"),
             ("http://%s/update.txt" % UNRESOLVABLE, "Host not found: " + UNRESOLVABLE[:64] + "..."),
             ("http://127.0.0.1:%d/update.txt" % closed_port, "Cannot connect to 127.0.0.1:%d" % closed_port)]
    try:
        for number, (url, reason) in enumerate(cases):
            updater = Updater(opts, os.path.join(scratch, str(number)), http_qvk(url, ask=0))
            code, seen = updater.run()
            assert code == 0, seen
            assert len(seen["boxes"]) == 2 and seen["boxes"][0][0] == "Error", seen
            assert seen["boxes"][0][1].startswith(reason), seen
            assert seen["boxes"][1] == ("Could not access Version file", NO_VERSION), seen
            assert not updater.got_exists()
    finally:
        server.close()


def the_ftp_check_with_and_without_a_folder(opts, scratch):
    ftp = FtpServer(opts, scratch)
    try:
        for folder in ("", "pub/v"):
            updater = Updater(opts, os.path.join(scratch, folder.replace("/", "-") or "root"), ftp_qvk(ftp.port, folder))
            code, seen = updater.run()
            assert code == 0, seen
            assert seen["boxes"] == [("No Update neccessary", LATEST)], seen
            assert not updater.got_exists()
        commands = ftp.commands()
    finally:
        ftp.close()
    assert commands.count("connect") == 2, commands
    assert "CWD pub/v" in commands and sum(line.startswith("CWD") for line in commands) == 1, commands
    assert "USER anonymous" in commands and "TYPE I" in commands and "RETR update.txt" in commands, commands


def ftp_failures_end_the_check_with_the_servers_text(opts, scratch):
    cases = [({}, ftp_qvk, {"file": "gone.txt"}, "550 "),
             ({"no_anonymous": True}, ftp_qvk, {}, "530 "),
             ({"silent_retr": True}, ftp_qvk, {}, "426 Timeout")]
    for number, (server_options, make_qvk, qvk_options, text) in enumerate(cases):
        ftp = FtpServer(opts, os.path.join(scratch, str(number)), **server_options)
        try:
            updater = Updater(opts, os.path.join(scratch, str(number)), make_qvk(ftp.port, **qvk_options))
            start = time.time()
            code, seen = updater.run(extra_env={"TARVEL_UPDATER_TIMEOUT": "2"})
            took = time.time() - start
        finally:
            ftp.close()
        assert code == 0, seen
        assert len(seen["boxes"]) == 1 and seen["boxes"][0][0] == "Error", seen
        assert seen["boxes"][0][1].startswith(text), (text, seen)
        if text == "426 Timeout":
            assert seen["boxes"][0][1] == text and took >= 2, (seen, took)


HTTP_200 = b"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n"
TOO_LARGE = "The version file is too large: more than 1048576 bytes"
BAD_ANSWER = "Bad answer from the server"


def run_against_hostile(opts, folder, make_server, make_qvk):
    """One limited run, with the time without data at 2 seconds (4 for a whole fetch), against a server
    made for it and closed after it; returns (exit code, what the program showed, the server)."""
    server = make_server()
    try:
        updater = Updater(opts, folder, make_qvk(server))
        start = time.time()
        code, seen = updater.run(extra_env={"TARVEL_UPDATER_TIMEOUT": "2"}, timeout=90, limited=True)
        print(f"    {os.path.basename(folder)}: {time.time() - start:.1f} s, peak {updater.peak_mib:.0f} MiB")
    finally:
        server.close()
    return code, seen, updater


def hostile_http_servers_end_in_the_error_box_and_nothing_reads_as_a_version(opts, scratch):
    digits = b"9" * 65536
    chunked = b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
    redirect = b"HTTP/1.0 302 Found\r\nLocation: http://127.0.0.1:1/\r\n\r\n88.8\r\n"
    cases = [("a body that never ends", lambda: Streamer(HTTP_200, digits), TOO_LARGE),
             ("chunks that never end", lambda: Streamer(chunked, b"10000\r\n" + digits + b"\r\n"), TOO_LARGE),
             ("a length beyond the bound",
              lambda: Streamer(b"HTTP/1.0 200 OK\r\nContent-Length: 3000000\r\n\r\n", digits), TOO_LARGE),
             ("a byte every half second", lambda: Streamer(HTTP_200, b"9", drip=0.5),
              "Timeout: the version file did not come whole within 4 seconds"),
             ("a redirect with a version in its body", lambda: Streamer(redirect, b"88.8\r\n", drip=0.5), "Found"),
             # 64 KiB a millisecond at most: the server never runs out of what it may send (and closes)
             # before the whole fetch's bound, however fast the machine.
             ("a chunk extension that never ends", lambda: Streamer(chunked + b"4;x=", b"a" * 65536, drip=0.001),
              BAD_ANSWER),
             ("a trailer that never ends",
              lambda: Streamer(chunked + b"4\r\n9.99\r\n0\r\n", (b"X-Trailer: " + b"t" * 100 + b"\r\n") * 577,
                               drip=0.001), BAD_ANSWER)]
    for what, make_server, reason in cases:
        code, seen, updater = run_against_hostile(opts, os.path.join(scratch, what), make_server,
                                                  lambda server: http_qvk(server.url(), ask=0))
        assert code == 0, (what, code, seen)
        assert seen["boxes"] == [("Error", reason), ("Could not access Version file", NO_VERSION)], (what, seen)
        assert not updater.got_exists(), what


def hostile_ftp_servers_end_in_the_error_box(opts, scratch):
    cases = [("a greeting that never ends",
              lambda: Streamer(b"", b"220-" + b"x" * 100 + b"\r\n", waits_for_request=False),
              "Bad reply from the server: a reply of more than 65536 bytes"),
             ("a greeting line every half second",
              lambda: Streamer(b"", b"220-\r\n", drip=0.5, waits_for_request=False),
              "426 Timeout: the download did not end within 4 seconds"),
             ("a version file of 3 MiB",
              lambda: FtpServer(opts, os.path.join(scratch, "big"), files={"big.txt": b"9" * (3 << 20)}),
              "The file big.txt is larger than 1048576 bytes")]
    for what, make_server, message in cases:
        code, seen, updater = run_against_hostile(opts, os.path.join(scratch, what), make_server,
                                                  lambda server: ftp_qvk(server.port, file="big.txt"))
        assert code == 0, (what, code, seen)
        assert seen["boxes"] == [("Error", message)], (what, seen)
        got = os.path.join(updater.folder, "update.got")
        # A failed FTP fetch leaves the file as it was left, never beyond the bound.
        assert not os.path.exists(got) or os.path.getsize(got) <= VERSION_FILE_LIMIT, (what, os.path.getsize(got))


def png_size(path):
    with open(path, "rb") as png:
        head = png.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", head
    return struct.unpack(">II", head[16:24])


def the_status_box_shows_while_a_slow_server_holds_the_fetch(opts, scratch):
    server = VersionServer(hold_seconds=8)
    try:
        updater = Updater(opts, scratch, http_qvk(server.url("/slow.txt"), installed="9.9", ask=0))
        process = updater.start()
        # The box shows its state once the answer has begun; the probe then waits for the box itself.
        assert server.first_byte_sent.wait(60), "no request came"
        if os.path.exists(opts.image):
            os.remove(opts.image)
        probe = subprocess.run([opts.wine, opts.probe, "Update-Check", "Z:" + opts.image.replace("/", "\\"), "20"],
                               capture_output=True, text=True, timeout=120)
        _, err = process.communicate(timeout=120)
    finally:
        server.close()
    assert "saved" in probe.stdout, probe.stdout + probe.stderr
    assert png_size(opts.image) == (268, 52)
    seen = parse_stderr(err)
    assert seen["boxes"] == [("No Update neccessary", LATEST)], seen


def options():
    parser = argparse.ArgumentParser()
    parser.add_argument("--updater", required=True)
    parser.add_argument("--ftp-python", required=True)
    parser.add_argument("--wine", default="")
    parser.add_argument("--probe", default="")
    parser.add_argument("--image", default="")
    parser.add_argument("--report", default="")
    return parser.parse_args()


if __name__ == "__main__":
    opts = options()
    opts.sanitized = sanitized(opts)
    opts.windows_32_bit = windows_32_bit(opts.updater)
    cases = [a_newer_version_over_http_is_offered_and_its_page_opened, the_ftp_check_with_and_without_a_folder,
             hostile_http_servers_end_in_the_error_box_and_nothing_reads_as_a_version,
             hostile_ftp_servers_end_in_the_error_box]
    if opts.wine:
        cases.append(the_status_box_shows_while_a_slow_server_holds_the_fetch)
    else:
        cases += [no_to_the_question_makes_no_connection_and_no_file,
                  http_failures_show_their_reason_then_the_could_not_connect_box,
                  ftp_failures_end_the_check_with_the_servers_text]
    run_cases(cases, opts)
