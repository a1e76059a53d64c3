#!/usr/bin/env python3
"""scripts/demo as a newcomer runs it, on a free port given by TARVEL_DEMO_PORT: it builds (already
built here), answers on 127.0.0.1 only with Tarvel's own page and its accounts, keeps its build log
under build/, and stops on Ctrl-C. A port that another program holds, or no port at all, is said so."""
import argparse
import http.server
import os
import queue
import signal
import subprocess
import threading
import time
import urllib.parse

from e2e_support import fragment, free_port, http_get, run_cases

ANSWERS = "demo: Tarvel answers at http://127.0.0.1:%d/"


class Demo:
    """scripts/demo in a process group of its own, its output read line by line."""

    def __init__(self, opts, port):
        env = dict(os.environ, TARVEL_DEMO_PORT=str(port))
        env.pop("TARVEL_DEMO_BIND", None)
        self.process = subprocess.Popen(["bash", opts.demo], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, env=env, text=True, start_new_session=True)
        self.lines = queue.Queue()
        self.seen = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def expect(self, text, timeout):
        end = time.time() + timeout
        while time.time() < end:
            try:
                line = self.lines.get(timeout=max(0.1, end - time.time()))
            except queue.Empty:
                break
            if line is None:
                break
            self.seen.append(line)
            if text in line:
                return line
        raise AssertionError("no line with %r; saw %s" % (text, "\n".join(self.seen[-40:])))

    def interrupt(self, timeout=60):
        """Ctrl-C, as the terminal sends it to the whole group; the demo's exit code."""
        os.killpg(self.process.pid, signal.SIGINT)
        return self.process.wait(timeout=timeout)

    def finish(self):
        if self.process.poll() is None:
            try:
                os.killpg(self.process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.process.wait()


def listeners(port):
    """The local addresses that listen on the port, from the kernel's socket tables."""
    found = []
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                rows = f.read().splitlines()[1:]
        except OSError:
            continue
        for row in rows:
            fields = row.split()
            address, local_port = fields[1].split(":")
            if fields[3] == "0A" and int(local_port, 16) == port:  # LISTEN
                found.append(address)
    return found


def the_demo_answers_on_loopback_at_the_port_it_is_given(opts, scratch):
    port = free_port()
    root = os.path.dirname(os.path.dirname(opts.demo))
    root_logs = dict((n, os.path.getmtime(os.path.join(root, n))) for n in os.listdir(root) if n.endswith(".log"))
    demo = Demo(opts, port)
    try:
        demo.expect("demo: built 100%", timeout=600)
        demo.expect(ANSWERS % port, timeout=120)
        addresses = listeners(port)
        assert addresses and all(a == "0100007F" for a in addresses), addresses  # 127.0.0.1 only
        status, _, body = http_get(port, "/")
        assert status == 200 and fragment("title").encode() in body, body[:300]
        # The two accounts: the administrator may rebuild, the user may not.
        for name, admin in (("admin", True), ("user", False)):
            form = urllib.parse.urlencode({"uname": name, "pword": name})
            status, _, page = http_get(port, "/login?" + form)
            assert status == 200 and b"<strong>%s</strong>" % name.encode() in page, page[-500:]
            assert (b"-Rebuild Database-" in page) == admin and b"-All - Alphabetical-" in page, page[-800:]
        assert os.path.getsize(os.path.join(root, "build", "demo-build.log")) > 0
        now_logs = dict((n, os.path.getmtime(os.path.join(root, n))) for n in os.listdir(root) if n.endswith(".log"))
        assert now_logs == root_logs, "the demo wrote a log beside the sources: %s" % now_logs
        assert demo.interrupt() == 0, demo.seen
        assert not listeners(port), "the player still listens after Ctrl-C"
    finally:
        demo.finish()


class Other(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = b"<html><title>something else</title></html>"
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def a_port_that_another_program_holds_or_no_port_is_said_so(opts, scratch):
    other = http.server.HTTPServer(("127.0.0.1", 0), Other)
    threading.Thread(target=other.serve_forever, daemon=True).start()
    try:
        port = other.server_address[1]
        demo = Demo(opts, port)
        try:
            demo.expect("another program already listens on port %d" % port, timeout=60)
            assert demo.process.wait(timeout=60) == 1
            assert not any("Tarvel answers" in line for line in demo.seen), demo.seen
        finally:
            demo.finish()
    finally:
        other.shutdown()
        other.server_close()
    for wrong in ("0", "65536", "80a"):
        demo = Demo(opts, wrong)
        try:
            demo.expect("TARVEL_DEMO_PORT must be a port number", timeout=60)
            assert demo.process.wait(timeout=60) == 2
        finally:
            demo.finish()


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--demo", required=True)
    parser.add_argument("--report", default="")
    run_cases([the_demo_answers_on_loopback_at_the_port_it_is_given,
               a_port_that_another_program_holds_or_no_port_is_said_so], parser.parse_args())
