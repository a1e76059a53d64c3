#!/usr/bin/env python3
"""The access log in the stand-in player when the disk cannot take what it would write: a start beside
a log longer than the free space, and a file-size limit. Pages are answered, the log keeps whole lines
only, and the player lives on."""
import os
import subprocess

from e2e_support import Skip, http_get, options, run_cases, start_plugin

OLD_LINE = b"[1/1/2024 12:00:00 AM]\tanonymous\t127.0.0.1\tHOME\tGET /?old HTTP/1.1\r\n"


def plugin_folder(scratch):
    folder = os.path.join(scratch, "Plugins", "Tarvel")
    os.makedirs(folder)
    return folder


def write_old_log(folder, size):
    """Tarvel.log with whole lines of an earlier run, about the size given: its bytes."""
    text = OLD_LINE * (size // len(OLD_LINE))
    with open(os.path.join(folder, "Tarvel.log"), "wb") as f:
        f.write(text)
    return text


def read_log(folder):
    with open(os.path.join(folder, "Tarvel.log"), "rb") as f:
        return f.read()


def a_start_with_less_free_space_than_the_log_appends(opts, scratch):
    # A small file system of its own for the plug-in's folder; mounting one needs root.
    folder = plugin_folder(scratch)
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", folder], capture_output=True)
    if mounted.returncode != 0:
        raise Skip("no small file system can be mounted here: " + mounted.stderr.decode(errors="replace").strip())
    try:
        old = write_old_log(folder, 800 << 10)
        stats = os.statvfs(folder)
        free = stats.f_bavail * stats.f_frsize
        assert free < len(old), (free, len(old))
        player, port, _ = start_plugin(opts, scratch, "")
        try:
            statuses = [http_get(port, "/?n=%d" % n)[0] for n in range(20)]
            assert statuses == [200] * 20, statuses
            text = read_log(folder)
            assert text.startswith(old), text[:200]
            new = text[len(old):].split(b"\r\n")
            assert new[-1] == b"" and len(new) == 21, new
            assert [line.split(b"\t")[4] for line in new[:-1]] == [b"GET /?n=%d HTTP/1.1" % n for n in range(20)], new
        finally:
            assert player.quit() == 0
    finally:
        subprocess.run(["umount", folder], check=False)


def a_file_size_limit_fails_the_page_and_keeps_the_player(opts, scratch):
    if opts.wine:
        raise Skip("a POSIX signal")
    folder = plugin_folder(scratch)
    old = write_old_log(folder, 20000)
    limit = len(old) + 300  # room for three or four lines of the home page

    def limited():
        import resource
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))  # the signal as the system leaves it

    player, port, _ = start_plugin(opts, scratch, "", preexec=limited)
    try:
        answers = [http_get(port, "/?n=%d" % n) for n in range(12)]
        statuses = [status for status, _, _ in answers]
        taken = statuses.index(500)
        assert taken > 0 and statuses[taken:] == [500] * (12 - taken), statuses
        body = answers[taken][2].decode("latin-1")
        assert "The file size exceeds the limit allowed and cannot be saved." in body, body
        assert player.process.poll() is None, player.stderr()[-2000:]
        assert http_get(port, "/a?act=monitor")[0] == 200
        text = read_log(folder)
        assert text.startswith(old) and text.endswith(b"\r\n") and len(text) <= limit, text[len(old):]
        new = text[len(old):-2].split(b"\r\n")
        assert [line.split(b"\t")[4] for line in new] == [b"GET /?n=%d HTTP/1.1" % n for n in range(taken)], new
    finally:
        assert player.quit() == 0, player.stderr()[-2000:]


if __name__ == "__main__":
    run_cases([a_start_with_less_free_space_than_the_log_appends, a_file_size_limit_fails_the_page_and_keeps_the_player],
              options())
