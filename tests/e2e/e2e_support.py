"""What the end-to-end tests share: a stand-in player run as a child process (natively or under Wine),
a real HTTP client on 127.0.0.1, and a report that the test summary counts case by case."""
import argparse
import http.client
import os
import queue
import random
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import xml.etree.ElementTree as ET


def ephemeral_ports():
    """The range the system takes the local ports of outgoing connections from."""
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            low, high = (int(n) for n in f.read().split())
            return low, high
    except (OSError, ValueError):
        return 32768, 60999


def free_port():
    """A port that no program listens on now, below the range of outgoing connections' local ports: a
    port the system handed out for a listener of a moment can be the local port of any client's
    connection a moment later, and a server that the test then starts on it finds it taken."""
    low, _ = ephemeral_ports()
    while True:
        port = random.randrange(max(1024, low - 12000), low)
        with socket.socket() as s:
            try:
                s.bind(("127.0.0.1", port))
            except OSError:
                continue
            return port


def empty_library(scratch):
    """An empty media folder inside the test's own folder, as the plug-in's Windows path."""
    folder = os.path.join(scratch, "library")
    os.makedirs(folder, exist_ok=True)
    return "Z:" + folder.replace("/", "\\") + "\\"


PAGE_FRAGMENTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "testdata", "pages")


def _expanded_fragment(name):
    with open(os.path.join(PAGE_FRAGMENTS, name + ".html"), "rb") as f:
        text = f.read().decode("latin-1")
    return re.sub(r"@([a-z_]+)@", lambda mark: _expanded_fragment(mark.group(1)), text)


def fragment(name, **values):
    """A page fragment of tests/testdata/pages, which the plug-in's C++ tests read too: as the browser
    receives it with the settings' defaults. Its marks "@name@" in small letters stand for the fragments
    of those names, and its marks "@NAME@" in capitals for the values given; none may be left."""
    text = _expanded_fragment(name)
    for key, value in values.items():
        text = text.replace("@%s@" % key, str(value))
    left = re.findall(r"@[A-Z_]+@", text)
    assert not left, (name, left)
    return text


def fragment_pattern(name, **patterns):
    """A regular expression that matches a page fragment with its marks "@NAME@" in capitals matched by the
    patterns given: each mark is the group of its name, and where it comes again it matches the same text."""
    pattern, seen = "", set()
    for i, part in enumerate(re.split(r"@([A-Z_]+)@", _expanded_fragment(name))):
        if i % 2 == 0:
            pattern += re.escape(part)
        elif part in seen:
            pattern += "(?P=%s)" % part
        else:
            pattern += "(?P<%s>%s)" % (part, patterns[part])
            seen.add(part)
    return pattern


# How every page begins while the media database is being built, whatever it has found so far.
BUILDING = _expanded_fragment("building").partition("@COUNT@")[0].encode("latin-1")


def eventually(condition, timeout=20.0, poll=0.02):
    """True once the condition holds, asked every poll seconds; False if it still does not hold once the
    time has passed (it is asked once more then). Every test that waits for something waits this way:
    the time is generous, as it only matters when what is awaited never comes. A condition may do work
    of its own, such as asking for a page or reading what came."""
    end = time.monotonic() + timeout
    while not condition():
        if time.monotonic() >= end:
            return False
        time.sleep(poll)
    return True


def wait_for_port(port, timeout=30.0):
    def answers():
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return True
        except OSError:
            return False
    return eventually(answers, timeout, poll=0.1)


def http_get(port, path, cookie=None, method="GET", timeout=10):
    """One request; returns (status, headers as a list, body bytes)."""
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    headers = {"Cookie": "IDHTTPSESSIONID=" + cookie} if cookie else {}
    connection.request(method, path, headers=headers)
    response = connection.getresponse()
    body = response.read()
    connection.close()
    return response.status, response.getheaders(), body


def session_cookie(headers):
    for name, value in headers:
        if name.lower() == "set-cookie" and value.startswith("IDHTTPSESSIONID="):
            return value.split(";")[0].split("=", 1)[1]
    return None


class Player:
    """tarvel-host with the plug-in, in a player folder of its own, fed commands on standard input."""

    def __init__(self, options, winamp_dir, extra_env=None, preexec=None, installed=False):
        """installed: the plug-in lies in the player's folder already, as a package put it there."""
        self.winamp_dir = winamp_dir
        env = dict(os.environ, TARVEL_HTTP_BIND="127.0.0.1", TARVEL_MESSAGEBOX="stderr", TARVEL_DIALOG="close")
        env.update(extra_env or {})
        plugins = os.path.join(winamp_dir, "Plugins")
        os.makedirs(plugins, exist_ok=True)
        if options.wine:
            # The real layout: the player's program beside its Plugins folder.
            shutil.copy(options.host, os.path.join(winamp_dir, "tarvel-host.exe"))
            if not installed:
                shutil.copy(options.plugin, os.path.join(plugins, "gen_tarvel.dll"))
            command = [options.wine, os.path.join(winamp_dir, "tarvel-host.exe")]
        else:
            link = os.path.join(plugins, "gen_tarvel.so")
            if not os.path.lexists(link):  # a player started again in the same folder
                os.symlink(options.plugin, link)
            command = [options.host, "--winamp-dir", winamp_dir]
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, env=env, text=True, preexec_fn=preexec)
        self.lines = queue.Queue()
        self.stderr_text = []
        threading.Thread(target=self._read, args=(self.process.stdout, self.lines), daemon=True).start()
        threading.Thread(target=self._collect, daemon=True).start()

    @staticmethod
    def _read(stream, sink):
        for line in stream:
            sink.put(line.rstrip("\r\n"))

    def _collect(self):
        # Read as bytes: a Windows program's text output doubles the CR of a CR LF written as text.
        for line in self.process.stderr.buffer:
            self.stderr_text.append(re.sub(r"\r+\n", "\n", line.decode("latin-1")))

    def expect(self, text, timeout=60.0):
        """Waits for a line of standard output that holds the text."""
        end = time.time() + timeout
        seen = []
        while time.time() < end:
            try:
                line = self.lines.get(timeout=max(0.1, end - time.time()))
            except queue.Empty:
                break
            seen.append(line)
            if text in line:
                return line
        raise AssertionError(f"no line with {text!r}; saw {seen}; stderr {''.join(self.stderr_text)}")

    def send(self, command):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()

    def stderr(self):
        return "".join(self.stderr_text)

    def expect_stderr(self, text, timeout=30.0):
        """Waits until the error output holds the text: it is read by a thread of its own, so it may
        come in after a line of standard output written later."""
        eventually(lambda: text in self.stderr(), timeout)
        return self.stderr()

    def quit(self, timeout=60.0):
        if self.process.poll() is None:
            try:
                self.send("quit")
            except (BrokenPipeError, OSError):
                pass
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise AssertionError("the player did not quit in time")

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


# Tarvel.ini's keys in the file's order, with the values the tests start from.
SETTINGS_KEYS = (("MediaPath", ""), ("ServerPort", 80), ("LatestCount", 20), ("EnableDownloads", 0),
                 ("Font", "Arial, Helvetica, sans-serif"), ("MaxRandom", 10), ("BGColour", "#FFFFFF"),
                 ("TextColour", "#000000"), ("LinkColour", "#0000FF"), ("VLinkColour", "#0080FF"), ("Username", ""),
                 ("Password", ""), ("EnableDaisy", 0), ("DaisyHost", ""), ("DaisyPort", 80))


def settings_text(**values):
    """Tarvel.ini as the configuration dialog writes it, with the values given in place of the others."""
    return "[Config]\r\n" + "".join("%s=%s\r\n" % (key, values.get(key, default)) for key, default in SETTINGS_KEYS)


def start_plugin(opts, winamp, users, media=None, kofter="", extra_env=None, preexec=None, installed=False,
                 port=None, **settings):
    """The stand-in player in its folder with the plug-in's settings and users files, Kofter (a program
    to copy in as Kofter.exe) when given, serving at the port given or a free one: the player, the port
    and the plug-in's data folder, which may be there already. preexec runs in the player's process
    before it starts (limits); installed, the plug-in is in the folder already (Player)."""
    port = port or free_port()
    folder = os.path.join(winamp, "Plugins", "Tarvel")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "Tarvel.ini"), "wb") as f:
        f.write(settings_text(MediaPath=media or empty_library(winamp), ServerPort=port, **settings).encode())
    with open(os.path.join(folder, "Tarvel_users.txt"), "wb") as f:
        f.write(users.encode())
    if kofter:
        shutil.copy(kofter, os.path.join(folder, "Kofter.exe"))
    player = Player(opts, winamp, extra_env, preexec, installed)
    player.expect("init returned 0")
    assert wait_for_port(port)
    return player, port, folder


def options():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--plugin", required=True)
    parser.add_argument("--wine", default="")
    parser.add_argument("--report", default="")
    # Kofter of this build, and the stand-in that misbehaves on purpose (tests/plugin/kofter_stand_in).
    parser.add_argument("--kofter", default="")
    parser.add_argument("--kofter-stand-in", default="")
    return parser.parse_args()


def resident_kib(pid):
    """The resident size of a native process, in KiB."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS for %d" % pid)


def child_states(pid):
    """The children of a native process by number, with their state letters ("Z": ended, not reaped)."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                text = f.read()
        except OSError:
            continue
        # "pid (name) state ppid ...": the name may hold blanks and parentheses.
        fields = text[text.rfind(")") + 2:].split()
        if len(fields) > 1 and int(fields[1]) == pid:
            children[int(entry)] = fields[0]
    return children


def file_size_limit(size):
    """A preexec for a player facing a hostile peer: it may write no file past the size."""
    import resource
    import signal

    def limit():
        resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))
        # A write past the limit then fails with EFBIG instead of ending the process.
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    return limit


def without_overriding_permissions():
    """A preexec that makes the program meet a folder's permission bits even when the tests run as root:
    the capabilities that pass over them leave its bounding set before it starts, so it never has them.
    Where that is refused, every write of more than nothing fails for it instead (a file-size limit of
    0)."""
    import ctypes
    import resource
    import signal
    libc = ctypes.CDLL(None, use_errno=True)
    pr_capbset_drop, cap_dac_override, cap_dac_read_search = 24, 1, 2
    dropped = all(libc.prctl(pr_capbset_drop, cap, 0, 0, 0) == 0 for cap in (cap_dac_override, cap_dac_read_search))
    if os.geteuid() == 0 and not dropped:
        resource.setrlimit(resource.RLIMIT_FSIZE, (0, 0))
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)


class Skip(Exception):
    """Raised by a case that cannot run here; its message says why."""


def run_cases(cases, opts):
    """Runs each case(opts, scratch folder) and writes a JUnit-style report; exit code 1 on any failure.
    A case that raises Skip is reported as skipped and counts neither way."""
    suite = ET.Element("testsuite", name=os.path.basename(sys.argv[0]))
    failures = 0
    for case in cases:
        element = ET.SubElement(suite, "testcase", name=case.__name__)
        scratch = tempfile.mkdtemp(prefix="tarvel-e2e-")
        start = time.time()
        try:
            case(opts, scratch)
            print(f"[ OK ] {case.__name__} ({time.time() - start:.1f} s)")
        except Skip as reason:
            element.set("result", "skipped")
            print(f"[SKIP] {case.__name__}: {reason}")
        except Exception:
            failures += 1
            text = traceback.format_exc()
            ET.SubElement(element, "failure", message="failed").text = text
            print(f"[FAIL] {case.__name__}\n{text}")
        finally:
            shutil.rmtree(scratch, ignore_errors=True)
    if opts.report:
        ET.ElementTree(suite).write(opts.report)
    sys.exit(1 if failures else 0)
