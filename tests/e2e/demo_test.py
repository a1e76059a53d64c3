#!/usr/bin/env python3
"""scripts/demo as a newcomer runs it, on a free port given by TARVEL_DEMO_PORT, from a copy of the
source tree without its builds (so that it never rebuilds the tree that the other tests run from): it
builds from scratch, answers on 127.0.0.1 only with Tarvel's own page and its accounts, keeps its build log
under build/, and stops on Ctrl-C. Its build's progress comes as make goes and ends at 100 % only once
everything is built. An album added to its library as docs/using-tarvel.md says is still listed after a
restart. A port that another program holds, or no port at all, is said so."""
import argparse
import http.server
import os
import queue
import select
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import urllib.parse

from e2e_support import BUILDING, eventually, fragment, free_port, http_get, run_cases, session_cookie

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


def stamps(folder):
    """The modification time of each file that lies directly in the folder."""
    if not os.path.isdir(folder):
        return {}
    return {n: os.path.getmtime(os.path.join(folder, n)) for n in os.listdir(folder)
            if os.path.isfile(os.path.join(folder, n))}


def the_demo_answers_on_loopback_at_the_port_it_is_given(opts, scratch):
    port = free_port()
    root = os.path.dirname(os.path.dirname(opts.demo))
    root_logs = dict((n, os.path.getmtime(os.path.join(root, n))) for n in os.listdir(root) if n.endswith(".log"))
    # The tree that the other tests run from: its build's log, cache and make files stay as they are.
    source_builds = [os.path.join(opts.source, "build"), os.path.join(opts.source, "build", "native")]
    source_stamps = [stamps(folder) for folder in source_builds]
    demo = Demo(opts, port)
    try:
        demo.expect("demo: built 100%", timeout=900)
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
        assert [stamps(folder) for folder in source_builds] == source_stamps, "the demo built the tests' tree"
        assert demo.interrupt() == 0, demo.seen
        assert not listeners(port), "the player still listens after Ctrl-C"
    finally:
        demo.finish()


ADDED = "Zz Demo Test - Added Album"


def admin_listing(port):
    """The administrator's alphabetical listing, logged in afresh."""
    _, headers, _ = http_get(port, "/login?uname=admin&pword=admin")
    cookie = session_cookie(headers)
    return cookie, lambda: http_get(port, "/a?s=*", cookie)[2]


def rebuilt(port, cookie, listing, holds):
    """-Rebuild Database- as the administrator, until the listing (no longer the page that asks to wait
    for the rebuild) holds the added album, or no longer does."""
    assert http_get(port, "/a?act=rebuild", cookie)[0] == 200

    def done():
        page = listing()
        return not page.startswith(BUILDING) and (ADDED.encode() in page) == holds
    return eventually(done, timeout=60)


def an_album_added_as_the_readme_says_is_listed_after_a_restart(opts, scratch):
    """A folder with a playlist in the demo's library, then -Rebuild Database-: the album is listed, and
    still is after Ctrl-C and a new start on another port. Then it goes again, rebuilt away."""
    root = os.path.dirname(os.path.dirname(opts.demo))
    album = os.path.join(root, "build", "native", "demo", "library", ADDED)
    demo = None
    try:
        port = free_port()
        demo = Demo(opts, port)
        demo.expect(ANSWERS % port, timeout=720)
        os.makedirs(album)
        with open(os.path.join(album, "01 - Added.mp3"), "wb") as track:
            track.write(bytes(4096))
        with open(os.path.join(album, ADDED + ".m3u"), "wb") as playlist:
            playlist.write(b"#EXTM3U\r\n01 - Added.mp3\r\n")
        cookie, listing = admin_listing(port)
        assert ADDED.encode() not in listing(), "listed before the rebuild"
        assert rebuilt(port, cookie, listing, True), listing()[-800:]
        assert demo.interrupt() == 0, demo.seen

        port = free_port()
        demo = Demo(opts, port)
        demo.expect(ANSWERS % port, timeout=120)
        cookie, listing = admin_listing(port)
        assert ADDED.encode() in listing(), listing()[-800:]
        shutil.rmtree(album)
        assert rebuilt(port, cookie, listing, False), listing()[-800:]
        assert demo.interrupt() == 0, demo.seen
    finally:
        shutil.rmtree(album, ignore_errors=True)
        if demo:
            demo.finish()


def the_progress_comes_line_by_line_and_says_100_only_once_all_is_built(opts, scratch):
    """make's lines go into the demo's progress one at a time: each new percentage comes out before the
    next line goes in, not in a burst at the end, and 100 % only once make says the whole target is
    built, not as the last program begins to be linked."""
    progress = subprocess.Popen(["bash", os.path.join(os.path.dirname(opts.demo), "demo-progress")],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        for line, said in (("[  5%] Building CXX object host/CMakeFiles/tarvel-host.dir/main.cpp.o", "  5%"),
                           ("Scanning dependencies of target gen_tarvel", None),
                           ("[ 42%] Built target tarvel-host", " 42%"),
                           ("[ 42%] Building CXX object plugin/CMakeFiles/gen_tarvel.dir/entry/plugin_entry.cpp.o", None),
                           ("[100%] Linking CXX executable Kofter", " 99%"),
                           ("[100%] Built target Kofter", None),
                           ("[100%] Built target demo", "100%")):
            progress.stdin.write(line + "\n")
            progress.stdin.flush()
            if said:
                ready, _, _ = select.select([progress.stdout], [], [], 30)
                assert ready, "nothing said after %r" % line
                assert progress.stdout.readline() == "demo: built %s\n" % said, line
        progress.stdin.close()
        assert progress.wait(timeout=30) == 0
        assert progress.stdout.read() == ""
    finally:
        if progress.poll() is None:
            progress.kill()
            progress.wait()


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


def copy_of_the_sources(source, scratch):
    """The source tree as a person has it, without its builds and its repository."""
    def left_out(folder, names):
        top = os.path.samefile(folder, source)
        return [n for n in names if n == "__pycache__" or (top and n in ("build", ".git"))]
    tree = os.path.join(scratch, "tarvel")
    shutil.copytree(source, tree, symlinks=True, ignore=left_out)
    return tree


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True, help="the source tree, which the test copies")
    parser.add_argument("--report", default="")
    opts = parser.parse_args()
    copy = tempfile.mkdtemp(prefix="tarvel-demo-")
    try:
        opts.demo = os.path.join(copy_of_the_sources(opts.source, copy), "scripts", "demo")
        run_cases([the_demo_answers_on_loopback_at_the_port_it_is_given,
                   the_progress_comes_line_by_line_and_says_100_only_once_all_is_built,
                   an_album_added_as_the_readme_says_is_listed_after_a_restart,
                   a_port_that_another_program_holds_or_no_port_is_said_so], opts)
    finally:
        shutil.rmtree(copy, ignore_errors=True)
