"""Kofter end to end: the real program packs folders, natively or under Wine, and every archive it writes is
checked by unzip -t, Python's zipfile (the CRC of every entry), 7z t and zipcmp against the source folder."""
import argparse
import calendar
import glob
import io
import os
import re
import resource
import shutil
import signal
import struct
import subprocess
import sys
import zipfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import Skip, eventually, run_cases, without_overriding_permissions  # noqa: E402

EMPTY_ARCHIVE = b"PK\x05\x06" + bytes(18)


def options():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kofter", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--wine", default="")
    parser.add_argument("--report", default="")
    parser.add_argument("--big", nargs="?", const="some", choices=["some", "all"],
                        help="only entries of 2 GiB and more: some of them (the tests' choice) or all")
    return parser.parse_args()


def wine_prefix(opts):
    return os.path.join(os.path.dirname(opts.wine), "wineprefix")


def windows(opts, path, trailing=False):
    """The Windows form of a native path: a folder under the prefix's drive_c is C:, the rest Z:."""
    path = os.path.abspath(path)
    drive_c = os.path.join(wine_prefix(opts), "drive_c") if opts.wine else None
    if drive_c and path.startswith(drive_c + os.sep):
        text = "C:" + path[len(drive_c):]
    else:
        text = "Z:" + path
    text = text.replace("/", "\\")
    return text + "\\" if trailing else text


def environment(**extra):
    return dict(os.environ, TZ="UTC", TARVEL_MESSAGEBOX="stderr", **extra)


def command(opts, program, words):
    return ([opts.wine] if opts.wine else []) + [program] + words


def run_kofter(opts, words, cwd=None, env=None, preexec=None, timeout=600, temp=None):
    """With temp, that folder is the system's temporary folder of the run: natively by TMPDIR; under Wine,
    which gives its programs the prefix's own whatever their environment says, by a Windows shell that
    sets TMP and then starts Kofter (so the paths hold no blank)."""
    env = env or environment()
    program = [opts.kofter]
    if temp and opts.wine:
        # The "&" right behind the value, which would otherwise end in the blank before it.
        assert " " not in temp + opts.kofter, (temp, opts.kofter)
        program = ["cmd", "/c", "set", f"TMP={windows(opts, temp)}&{windows(opts, opts.kofter)}"]
    elif temp:
        env = dict(env, TMPDIR=temp)
    done = subprocess.run(command(opts, program[0], program[1:] + words), capture_output=True, env=env, cwd=cwd,
                          timeout=timeout, preexec_fn=preexec)
    # A Windows program's text output doubles the CR of a CR LF written as text.
    return done.returncode, re.sub(r"\r+\n", "\n", done.stderr.decode("latin-1"))


def pack_words(opts, name, output, source, *extra):
    return [f"zipname={name}", f"output={windows(opts, output, True)}", f"zipfolder={windows(opts, source, True)}",
            *extra]


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def make_tree(root):
    write(os.path.join(root, "a.txt"), b"alpha\n")
    write(os.path.join(root, "empty.dat"), b"")
    write(os.path.join(root, "sub", "b.bin"), os.urandom(300000))
    write(os.path.join(root, "sub", "deeper", "c.txt"), b"charlie" * 1000)


def stored_prefix(opts, folder):
    """What a recursive run stores in front of a file of the folder: its path without the drive."""
    text = windows(opts, folder)[2:].strip("\\")
    return text.replace("\\", "/")


def mirror(scratch, prefix, source):
    """A folder whose layout is the archive's names: the source folder linked in below the prefix."""
    root = os.path.join(scratch, "compare")
    shutil.rmtree(root, ignore_errors=True)
    shutil.copytree(source, os.path.join(root, prefix), copy_function=os.link)
    return root


def check_archive(path, compare_folder):
    """Every reader accepts the archive, every entry is stored with its CRC, and it holds the folder."""
    with open(path, "rb") as f:
        empty = f.read() == EMPTY_ARCHIVE
    unzip = subprocess.run(["unzip", "-t", "-q", path], capture_output=True, text=True)
    # unzip calls an archive without entries a warning.
    assert unzip.returncode == 0 or (empty and "empty" in unzip.stdout + unzip.stderr), unzip.stdout + unzip.stderr
    with zipfile.ZipFile(path) as archive:
        assert archive.testzip() is None
        for info in archive.infolist():
            data = archive.read(info)
            assert info.compress_type == zipfile.ZIP_STORED, info.filename
            assert zlib.crc32(data) == info.CRC, info.filename
            assert info.file_size == info.compress_size == len(data), info.filename
            with open(os.path.join(compare_folder, info.filename), "rb") as source:
                assert source.read() == data, info.filename
        names = archive.namelist()
    seven = subprocess.run(["7z", "t", path], capture_output=True, text=True)
    assert seven.returncode == 0, seven.stdout + seven.stderr
    compare = subprocess.run(["zipcmp", path, compare_folder], capture_output=True, text=True)
    assert compare.returncode == 0, compare.stdout + compare.stderr
    return sorted(names)


def test_names_beyond_ascii_read_back_as_they_are(opts, scratch):
    """Natively the names are UTF-8 and their entries say so (bit 11, in both headers); under Wine they
    go into the OEM code page as the system converts them, unflagged, and read back through it."""
    source, output = os.path.join(scratch, "Caf\u00e9"), os.path.join(scratch, "out")
    write(os.path.join(source, "01 - Ol\u00e9.mp3"), b"ole" * 100)
    write(os.path.join(source, "plain.txt"), b"plain")
    code, errors = run_kofter(opts, pack_words(opts, "Caf\u00e9", output, source, "recursive=0"))
    assert code == 0, errors
    archive_path = os.path.join(output, "Caf\u00e9.zip")
    assert check_archive(archive_path, source) == ["01 - Ol\u00e9.mp3", "plain.txt"]
    with open(archive_path, "rb") as f:
        data = f.read()
    with zipfile.ZipFile(archive_path) as archive:
        for info in archive.infolist():
            utf8 = not opts.wine and not info.filename.isascii()
            local_flags = struct.unpack_from("<H", data, info.header_offset + 6)[0]
            assert (info.flag_bits, local_flags) == ((0x800, 0x800) if utf8 else (0, 0)), (info.filename, info.flag_bits,
                                                                                         local_flags)


def leftovers(folder):
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else []


def test_a_folder_is_packed_recursively(opts, scratch):
    source, output = os.path.join(scratch, "src"), os.path.join(scratch, "out")
    make_tree(source)
    code, errors = run_kofter(opts, pack_words(opts, "Best Of", output, source, "recursive=1"))
    assert code == 0, errors
    assert leftovers(output) == ["Best Of.zip"], leftovers(output)
    prefix = stored_prefix(opts, source)
    names = check_archive(os.path.join(output, "Best Of.zip"), mirror(scratch, prefix, source))
    assert names == sorted(f"{prefix}/{n}" for n in ["a.txt", "empty.dat", "sub/b.bin", "sub/deeper/c.txt"]), names


def test_flat_runs_store_bare_names(opts, scratch):
    source, output = os.path.join(scratch, "src"), os.path.join(scratch, "out")
    make_tree(source)
    code, errors = run_kofter(opts, pack_words(opts, "flat", output, source, "recursive=0"))
    assert code == 0, errors
    flat = os.path.join(scratch, "flat-view")
    os.makedirs(flat)
    for name in ["a.txt", "empty.dat"]:
        os.link(os.path.join(source, name), os.path.join(flat, name))
    assert check_archive(os.path.join(output, "flat.zip"), flat) == ["a.txt", "empty.dat"]
    # A folder without subfolders is packed flat even when recursion is asked for.
    code, errors = run_kofter(opts, pack_words(opts, "leaves", output, os.path.join(source, "sub", "deeper"),
                                               "recursive=1"))
    assert code == 0, errors
    assert check_archive(os.path.join(output, "leaves.zip"), os.path.join(source, "sub", "deeper")) == ["c.txt"]


def test_an_empty_or_missing_folder_gives_the_empty_archive(opts, scratch):
    source, output = os.path.join(scratch, "src"), os.path.join(scratch, "out")
    os.makedirs(source)
    for folder in [source, os.path.join(scratch, "missing")]:
        code, errors = run_kofter(opts, pack_words(opts, "nothing", output, folder))
        assert code == 0, errors
        with open(os.path.join(output, "nothing.zip"), "rb") as f:
            assert f.read() == EMPTY_ARCHIVE
        check_archive(os.path.join(output, "nothing.zip"), source)
        assert leftovers(output) == ["nothing.zip"]


def test_an_existing_archive_is_replaced(opts, scratch):
    source, output = os.path.join(scratch, "src"), os.path.join(scratch, "out")
    write(os.path.join(source, "old.txt"), b"old")
    assert run_kofter(opts, pack_words(opts, "again", output, source))[0] == 0
    os.remove(os.path.join(source, "old.txt"))
    write(os.path.join(source, "new.txt"), b"new")
    code, errors = run_kofter(opts, pack_words(opts, "again", output, source))
    assert code == 0, errors
    assert check_archive(os.path.join(output, "again.zip"), source) == ["new.txt"]


def test_the_lock_file_lives_exactly_while_the_run_works(opts, scratch):
    source, output = os.path.join(scratch, "src"), os.path.join(scratch, "out")
    for i in range(12):
        path = os.path.join(source, f"track{i:02}.wav")
        write(path, b"RIFF")
        os.truncate(path, 25 * 1024 * 1024)
    lock, archive = os.path.join(output, "Big.lck"), os.path.join(output, "Big.zip")
    process = subprocess.Popen(command(opts, opts.kofter, pack_words(opts, "Big", output, source)),
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=environment())
    seen = {"lock": False, "gone": False, "archive before lock": False, "probe": None}

    def run_ended():
        """One look at the run: True once its lock file has gone, or the run has ended without one."""
        running = process.poll() is None
        present = os.path.exists(lock)
        if present and not seen["lock"]:
            seen["lock"] = True
            if opts.wine and running:
                # Another program of the same system sees the lock but cannot take it away.
                answer = subprocess.run(command(opts, opts.probe, ["delete", windows(opts, lock)]),
                                        capture_output=True, text=True, env=environment(), timeout=120)
                seen["probe"] = (answer.stdout.strip(), os.path.exists(lock), process.poll() is None)
        if not seen["lock"] and os.path.exists(archive):
            seen["archive before lock"] = True
        if seen["lock"] and not present:
            seen["gone"] = True
            # Once the lock has gone the archive is complete.
            with zipfile.ZipFile(archive) as complete:
                assert len(complete.namelist()) == 12
            return True
        return not running and not present
    eventually(run_ended, 600, poll=0.001)
    code = process.wait(timeout=600)
    assert code == 0, process.stderr.read()
    assert seen["lock"] and seen["gone"] and not seen["archive before lock"], seen
    probe_answer = seen["probe"]
    assert not os.path.exists(lock)
    if opts.wine:
        assert probe_answer is not None, "the run ended before the lock file could be tried"
        answer, still_there, still_running = probe_answer
        assert answer == "refused" and (still_there or not still_running), probe_answer
    check_archive(archive, source)


def test_the_output_folder_as_source_fails_and_cleans_up(opts, scratch):
    source = os.path.join(scratch, "src")
    write(os.path.join(source, "song.mp3"), b"tune")
    code, errors = run_kofter(opts, pack_words(opts, "Self", source, source))
    assert code == 1, errors
    assert "[message box] Application Error\nException EFOpenError in module Kofter" in errors, errors
    assert 'Cannot open file "' + windows(opts, os.path.join(source, "Self.lck")) + '"' in errors, errors
    assert leftovers(source) == ["song.mp3"], leftovers(source)


def test_a_source_file_held_open_for_writing_fails(opts, scratch):
    source, output = os.path.join(scratch, "src"), os.path.join(scratch, "out")
    write(os.path.join(source, "busy.txt"), b"being written")
    holder = subprocess.Popen(command(opts, opts.probe, ["hold", windows(opts, os.path.join(source, "busy.txt"))]),
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=environment(), text=True)
    try:
        assert holder.stdout.readline().strip() == "held"
        code, errors = run_kofter(opts, pack_words(opts, "Busy", output, source))
    finally:
        holder.communicate("\n", timeout=120)
    assert code == 1, errors
    assert "Cannot open file" in errors and "busy.txt" in errors, errors
    assert leftovers(output) == [], leftovers(output)


def test_missing_or_unusable_settings_make_nothing(opts, scratch):
    source, output = os.path.join(scratch, "src"), os.path.join(scratch, "out")
    write(os.path.join(source, "a.txt"), b"a")
    folder, out = f"zipfolder={windows(opts, source, True)}", f"output={windows(opts, output, True)}"
    for words in [[], ["just", "words"], ["zipname=", out, folder], ["zipname=x", out], ["zipname=..", out, folder],
                  ["zipname=a/b", out, folder], ["zipname=c:x", out, folder], ['zipname=a"b', out, folder]]:
        code, errors = run_kofter(opts, words)
        assert code == 0 and errors == "", (words, errors)
        assert not os.path.exists(output), words


def test_a_relative_output_folder_needs_a_full_path(opts, scratch):
    source = os.path.join(scratch, "src")
    write(os.path.join(source, "a.txt"), b"a")
    code, errors = run_kofter(opts, ["zipname=Rel", "output=relative", f"zipfolder={windows(opts, source, True)}"],
                              cwd=scratch)
    assert code == 1, errors
    assert "Exception EKfException in module" in errors and "\nFull Path Required.\n" in errors, errors
    assert leftovers(os.path.join(scratch, "relative")) == []


def test_a_fixture_archive_has_the_record_layout(opts, scratch):
    source, output = os.path.join(scratch, "src"), os.path.join(scratch, "out")
    write(os.path.join(source, "a.txt"), b"abc")
    stamp = 981173106  # 3 February 2001, 04:05:06 UTC
    os.utime(os.path.join(source, "a.txt"), (stamp, stamp))
    assert run_kofter(opts, pack_words(opts, "fixture", output, source))[0] == 0
    with open(os.path.join(output, "fixture.zip"), "rb") as f:
        data = f.read()
    dos_time, dos_date, crc = 0x20A3, 0x2A43, zlib.crc32(b"abc")
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 10, 0, 0, dos_time, dos_date, crc, 3, 3, 5, 0) + b"a.txt" + b"abc"
    made_by = struct.unpack_from("<H", data, len(local) + 4)[0]
    assert made_by in (0x0014, 0x0A14), hex(made_by)
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, made_by, 10, 0, 0, dos_time, dos_date, crc, 3, 3, 5, 0, 0,
                          0, 0, 0x20, 0) + b"a.txt"
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), len(local), 0)
    assert data == local + central + end, data
    check_archive(os.path.join(output, "fixture.zip"), source)


def write_sparse(path, size):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.truncate(size)


def readers_accept(path):
    """unzip -t, 7z t and zipfile's own CRC checks pass; gives the entries' bytes by name."""
    unzip = subprocess.run(["unzip", "-t", "-q", path], capture_output=True, text=True)
    assert unzip.returncode == 0, unzip.stdout + unzip.stderr
    seven = subprocess.run(["7z", "t", path], capture_output=True, text=True)
    assert seven.returncode == 0, seven.stdout + seven.stderr
    with zipfile.ZipFile(path) as archive:
        assert archive.testzip() is None
        return {info.filename: archive.read(info) for info in archive.infolist()}


class Unseekable(io.RawIOBase):
    """A file that can only be written forward, as a pipe: zipfile then writes data descriptors."""

    def __init__(self, target):
        self.target = target

    def writable(self):
        return True

    def write(self, data):
        return self.target.write(data)


def streamed_archives(folder, files):
    """Archives of the files made by writers that put sizes and CRC-32 after the data (bit 3)."""
    names = sorted(files)
    for name in names:
        write(os.path.join(folder, name), files[name])
    subprocess.run(["zip", "-q", "-fd", "-0", "stored-fd.zip"] + names, cwd=folder, check=True)
    subprocess.run(["zip", "-q", "-fd", "deflated-fd.zip"] + names, cwd=folder, check=True)
    # zip reading standard input, its archive written to a file straight and through a pipe.
    with open(os.path.join(folder, names[0]), "rb") as source:
        with open(os.path.join(folder, "stdin-to-file.zip"), "wb") as out:
            subprocess.run(["zip", "-q", "-", "-"], stdin=source, stdout=out, check=True)
        source.seek(0)
        piped = subprocess.Popen(["zip", "-q", "-", "-"], stdin=source, stdout=subprocess.PIPE)
        with open(os.path.join(folder, "stdin-piped.zip"), "wb") as out:
            shutil.copyfileobj(piped.stdout, out)
        assert piped.wait() == 0
    for method, name in [(zipfile.ZIP_STORED, "python-stored.zip"), (zipfile.ZIP_DEFLATED, "python-deflated.zip")]:
        with open(os.path.join(folder, name), "wb") as out:
            with zipfile.ZipFile(Unseekable(out), "w", compression=method) as archive:
                for n in names:
                    archive.write(os.path.join(folder, n), n)
    return {name: os.path.join(folder, name) for name in os.listdir(folder) if name.endswith(".zip")}


def test_archives_from_streaming_writers_stay_valid_when_a_file_is_added(opts, scratch):
    fixtures, extra = os.path.join(scratch, "fixtures"), os.path.join(scratch, "extra", "added.txt")
    files = {"one.txt": b"first entry\n" * 50, "two.bin": os.urandom(70000)}
    write(extra, b"added later")
    archives = streamed_archives(fixtures, files)
    with zipfile.ZipFile(archives["stored-fd.zip"]) as archive:
        assert all(info.flag_bits & 8 for info in archive.infolist())
    for name, path in sorted(archives.items()):
        before = readers_accept(path)
        answer = subprocess.run(command(opts, opts.probe, ["add", windows(opts, path), windows(opts, extra)]),
                                capture_output=True, text=True, env=environment(), timeout=120)
        assert answer.stdout.strip() == "saved", (name, answer.stdout, answer.stderr)
        after = readers_accept(path)
        assert after == dict(before, **{"added.txt": b"added later"}), (name, sorted(after))
        with zipfile.ZipFile(path) as archive:
            assert not any(info.flag_bits & 8 for info in archive.infolist()), name


def swap_files_of(pid):
    """The swap files that the process holds open: VMS<number>.TMP, named or already without a name."""
    found = []
    for fd in glob.glob(f"/proc/{pid}/fd/*"):
        try:
            target = os.readlink(fd)
        except OSError:
            continue
        if re.search(r"/VMS[0-9A-F]+\.TMP( \(deleted\))?$", target, re.IGNORECASE):
            found.append(target)
    return found


def test_a_killed_run_leaves_no_swap_file_and_no_archive(opts, scratch):
    source, output, temp = (os.path.join(scratch, n) for n in ["src", "out", "temp"])
    os.makedirs(temp)
    for i in range(4):
        write_sparse(os.path.join(source, f"track{i}.wav"), 64 * 1024 * 1024)
    # The native program's temporary folder is the test's own; Wine keeps its own files in TMPDIR and
    # gives its programs the prefix's temporary folder.
    env = environment() if opts.wine else environment(TMPDIR=temp)
    process = subprocess.Popen(command(opts, opts.kofter, pack_words(opts, "Killed", output, source)),
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
    try:
        swaps = []

        def swapping():
            swaps.extend(swap_files_of(process.pid))
            return swaps or process.poll() is not None
        eventually(swapping, 120, poll=0.01)
        assert swaps, "no swap file was seen while the run worked"
        assert not os.path.exists(os.path.join(output, "Killed.zip")), leftovers(output)
        if not opts.wine:
            # On POSIX the swap file loses its name right after it is opened (the watcher may look
            # between the two calls).
            assert eventually(lambda: all(s.endswith(" (deleted)") for s in swap_files_of(process.pid))), \
                swap_files_of(process.pid)
            assert os.listdir(temp) == [], os.listdir(temp)
    finally:
        # Under Wine the Windows program is the process that the loader became.
        process.send_signal(signal.SIGKILL)
        process.wait(timeout=60)
    paths = [s[:-len(" (deleted)")] if s.endswith(" (deleted)") else s for s in swaps]
    assert eventually(lambda: not any(os.path.exists(p) for p in paths), 30, poll=0.1), paths
    assert opts.wine or os.listdir(temp) == [], os.listdir(temp)
    assert "Killed.zip" not in leftovers(output), leftovers(output)
    # The next run makes the archive all the same.
    code, errors = run_kofter(opts, pack_words(opts, "Killed", output, source, "recursive=0"))
    assert code == 0, errors
    with zipfile.ZipFile(os.path.join(output, "Killed.zip")) as archive:
        assert sorted(archive.namelist()) == [f"track{i}.wav" for i in range(4)]


def test_only_regular_files_are_packed(opts, scratch):
    source, output = os.path.join(scratch, "src"), os.path.join(scratch, "out")
    write(os.path.join(source, "a.txt"), b"alpha")
    os.mkfifo(os.path.join(source, "pipe.mp3"))
    write(os.path.join(source, "sub", "b.txt"), b"bravo")
    os.mkfifo(os.path.join(source, "sub", "deeper.fifo"))
    code, errors = run_kofter(opts, pack_words(opts, "Regular", output, source, "recursive=1"))
    assert code == 0, errors
    prefix = stored_prefix(opts, source)
    compare = os.path.join(scratch, "regular-view")
    write(os.path.join(compare, prefix, "a.txt"), b"alpha")
    write(os.path.join(compare, prefix, "sub", "b.txt"), b"bravo")
    names = check_archive(os.path.join(output, "Regular.zip"), compare)
    assert names == [f"{prefix}/a.txt", f"{prefix}/sub/b.txt"], names


def evil_album(scratch):
    """An album folder as someone who may write into the media folder would leave it, beside the
    plug-in's folder with the users file: its folder, and the users file's bytes."""
    winamp = os.path.join(scratch, "winamp")
    secret = b"ann s3cr3t-password (ADMIN)\r\n"
    write(os.path.join(winamp, "Plugins", "Tarvel", "Tarvel_users.txt"), secret)
    album = os.path.join(winamp, "Music", "Evil")
    write(os.path.join(album, "01 - One.mp3"), b"one" * 100)
    write(os.path.join(album, "x", "02 - Two.mp3"), b"two" * 100)
    return album, secret


def check_only_the_album(opts, scratch, album, secret):
    """Kofter packs the album: its two files alone, under names without a "." or ".." part, and none
    of the users file's bytes."""
    output = os.path.join(scratch, "out")
    code, errors = run_kofter(opts, pack_words(opts, "Evil", output, album, "recursive=1"))
    assert code == 0, errors
    prefix = stored_prefix(opts, album)
    compare = os.path.join(scratch, "album-view")
    write(os.path.join(compare, prefix, "01 - One.mp3"), b"one" * 100)
    write(os.path.join(compare, prefix, "x", "02 - Two.mp3"), b"two" * 100)
    path = os.path.join(output, "Evil.zip")
    names = check_archive(path, compare)
    assert names == [f"{prefix}/01 - One.mp3", f"{prefix}/x/02 - Two.mp3"], names
    assert not any(part in (".", "..") for name in names for part in re.split(r"[/\\]", name)), names
    with open(path, "rb") as f:
        assert secret.strip() not in f.read()


def test_a_name_that_reads_as_a_way_out_of_the_album_is_not_packed(opts, scratch):
    """A folder whose name, read as a Windows path, climbs from the album to the users file's folder."""
    album, secret = evil_album(scratch)
    os.mkdir(os.path.join(album, "x\\..\\..\\..\\Plugins\\Tarvel"))
    assert os.path.samefile(os.path.join(album, "x", "..", "..", "..", "Plugins", "Tarvel"),
                            os.path.join(scratch, "winamp", "Plugins", "Tarvel"))
    check_only_the_album(opts, scratch, album, secret)


def test_file_links_are_not_packed(opts, scratch):
    """A link to the users file, and one to a file of the album."""
    album, secret = evil_album(scratch)
    os.symlink("../../Plugins/Tarvel/Tarvel_users.txt", os.path.join(album, "users.mp3"))
    os.symlink("01 - One.mp3", os.path.join(album, "same.mp3"))
    with open(os.path.join(album, "users.mp3"), "rb") as f:
        assert f.read() == secret
    check_only_the_album(opts, scratch, album, secret)


def test_files_under_long_paths_are_all_packed(opts, scratch):
    source, output = os.path.join(scratch, "src"), os.path.join(scratch, "out")
    deep = source
    expected = []
    for level in range(7):
        deep = os.path.join(deep, f"level {level} of a folder tree with rather long names")
        write(os.path.join(deep, f"file{level}.txt"), f"level {level}".encode())
        expected.append(os.path.relpath(os.path.join(deep, f"file{level}.txt"), source).replace(os.sep, "/"))
    assert len(windows(opts, deep)) > 300
    code, errors = run_kofter(opts, pack_words(opts, "Deep", output, source, "recursive=1"))
    assert code == 0, errors
    prefix = stored_prefix(opts, source)
    names = check_archive(os.path.join(output, "Deep.zip"), mirror(scratch, prefix, source))
    assert names == sorted(f"{prefix}/{n}" for n in expected), names


def test_an_unreadable_file_under_a_long_path_fails_the_run(opts, scratch):
    source, output = os.path.join(scratch, "src"), os.path.join(scratch, "out")
    deep = os.path.join(source, *[f"level {level} of a folder tree with rather long names" for level in range(6)])
    write(os.path.join(deep, "busy.txt"), b"being written")
    assert len(windows(opts, deep)) > 260
    holder = subprocess.Popen(command(opts, opts.probe, ["hold", windows(opts, os.path.join(deep, "busy.txt"))]),
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=environment(), text=True)
    try:
        assert holder.stdout.readline().strip() == "held"
        code, errors = run_kofter(opts, pack_words(opts, "Busy", output, source, "recursive=1"))
    finally:
        holder.communicate("\n", timeout=120)
    assert code == 1, errors
    assert "Cannot open file" in errors and "busy.txt" in errors, errors
    assert leftovers(output) == [], leftovers(output)


def test_an_output_folder_under_a_long_path_takes_the_archive(opts, scratch):
    source = os.path.join(scratch, "src")
    make_tree(source)
    output = os.path.join(scratch, *[f"output level {level} with a rather long folder name" for level in range(7)])
    os.makedirs(output)  # Kofter makes one level only
    assert len(windows(opts, output, True)) > 300
    code, errors = run_kofter(opts, pack_words(opts, "Far", output, source, "recursive=1"))
    assert code == 0, errors
    prefix = stored_prefix(opts, source)
    names = check_archive(os.path.join(output, "Far.zip"), mirror(scratch, prefix, source))
    assert names == [f"{prefix}/a.txt", f"{prefix}/empty.dat", f"{prefix}/sub/b.bin", f"{prefix}/sub/deeper/c.txt"], names
    assert leftovers(output) == ["Far.zip"], leftovers(output)


GIB = 1 << 30
AFTER = b"after the big one"
# What an archive of big.bin and after.txt holds besides the big file's bytes: two local headers with
# their names, the small file, two central headers with their names, the end record.
OVERHEAD = (30 + 46) * 2 + 2 * len("big.bin") + 2 * len("after.txt") + len(AFTER) + 22
# The largest entry whose archive still fits in 4 GiB less one byte, the most that the 32-bit offsets and
# sizes of a ZIP archive without Zip64 can describe.
LARGEST = 0xFFFFFFFF - OVERHEAD


def pack_big(opts, scratch, size):
    """A sparse file of the size and a small one, packed; the archive checked, then deleted at once."""
    free = shutil.disk_usage(scratch).free
    if free < 10 * GIB:
        raise Skip(f"{free / GIB:.1f} GiB free, about 10 needed")
    source, output = os.path.join(scratch, "src"), os.path.join(scratch, "out")
    write_sparse(os.path.join(source, "big.bin"), size)
    write(os.path.join(source, "after.txt"), AFTER)
    archive = os.path.join(output, "big.zip")
    try:
        code, errors = run_kofter(opts, pack_words(opts, "big", output, source, "recursive=0"))
        assert code == 0, errors
        assert leftovers(output) == ["big.zip"], leftovers(output)
        assert os.path.getsize(archive) == size + OVERHEAD
        # unzip -t checks every CRC while Python reads the bytes back, the big file's as zeros.
        unzip = subprocess.Popen(["unzip", "-t", "-q", archive], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                 text=True)
        zeros = bytes(1 << 20)
        with zipfile.ZipFile(archive) as opened:
            entries = {info.filename: info for info in opened.infolist()}
            assert sorted(entries) == ["after.txt", "big.bin"], sorted(entries)
            big = entries["big.bin"]
            assert (big.file_size, big.compress_size, big.compress_type) == (size, size, zipfile.ZIP_STORED)
            assert opened.read("after.txt") == AFTER
            read = 0
            with opened.open(big) as data:  # checks the CRC at its end
                while chunk := data.read(len(zeros)):
                    assert chunk == zeros[:len(chunk)], read
                    read += len(chunk)
            assert read == size
        report = unzip.communicate(timeout=600)[0]
        assert unzip.returncode == 0, report
    finally:
        shutil.rmtree(output, ignore_errors=True)


def test_an_entry_of_2_gib(opts, scratch):
    pack_big(opts, scratch, 2 * GIB)


def test_an_entry_of_3_gib(opts, scratch):
    pack_big(opts, scratch, 3 * GIB)


def test_the_largest_entry_that_fits(opts, scratch):
    pack_big(opts, scratch, LARGEST)


# Names that Windows reads as its devices in any folder, whatever extension or blanks follow them. A folder
# of a Linux or network file system can hold such files, and they are files like any other.
DEVICE_LIKE = ["NUL", "nul.mp3", "Nul.Txt", "nul .txt", "nul.tar.gz", "aux.txt", "com1.txt", "con.txt", "prn.txt",
               "lpt1.txt", "CON"]


def test_files_named_like_devices_are_packed_as_files(opts, scratch):
    """Each with its own bytes, flat and recursively, also below a folder named like a device. Opening the
    device in a file's place stored it empty or waited on it for ever, so every run has a bound."""
    source, output = os.path.join(scratch, "src"), os.path.join(scratch, "out")
    files = {name: f"{name} holds {i}\n".encode() * (i + 1) for i, name in enumerate(DEVICE_LIKE)}
    for name, data in files.items():
        write(os.path.join(source, name), data)
    below = {"aux/nul.txt": b"a file below a folder named like a device\n" * 6, "aux/com2.mp3": b"tune" * 60}
    for name, data in below.items():
        write(os.path.join(source, *name.split("/")), data)
    code, errors = run_kofter(opts, pack_words(opts, "Devices", output, source, "recursive=0"), timeout=300)
    assert code == 0, errors
    flat = os.path.join(scratch, "flat-view")
    for name, data in files.items():
        write(os.path.join(flat, name), data)
    assert check_archive(os.path.join(output, "Devices.zip"), flat) == sorted(files)
    code, errors = run_kofter(opts, pack_words(opts, "Devices", output, source, "recursive=1"), timeout=300)
    assert code == 0, errors
    prefix = stored_prefix(opts, source)
    names = check_archive(os.path.join(output, "Devices.zip"), mirror(scratch, prefix, source))
    assert names == sorted(f"{prefix}/{n}" for n in list(files) + list(below)), names
    assert leftovers(output) == ["Devices.zip"], leftovers(output)


def test_names_that_differ_only_in_letter_case_are_all_packed(opts, scratch):
    """A POSIX folder holds Song.mp3 beside song.mp3, and CD1 beside cd1: each file is an entry of its own."""
    source, output = os.path.join(scratch, "src"), os.path.join(scratch, "out")
    files = {"Song.mp3": b"upper" * 40, "song.mp3": b"lower" * 50, "CD1/01.mp3": b"first disc" * 30,
             "cd1/01.mp3": b"other disc" * 31}
    for name, data in files.items():
        write(os.path.join(source, *name.split("/")), data)
    code, errors = run_kofter(opts, pack_words(opts, "Cases", output, source, "recursive=1"))
    assert code == 0, errors
    prefix = stored_prefix(opts, source)
    names = check_archive(os.path.join(output, "Cases.zip"), mirror(scratch, prefix, source))
    assert names == sorted(f"{prefix}/{n}" for n in files), names
    code, errors = run_kofter(opts, pack_words(opts, "Flat cases", output, source, "recursive=0"))
    assert code == 0, errors
    flat = os.path.join(scratch, "flat-view")
    for name in ["Song.mp3", "song.mp3"]:
        write(os.path.join(flat, name), files[name])
    assert check_archive(os.path.join(output, "Flat cases.zip"), flat) == ["Song.mp3", "song.mp3"]


# Local times in New York on both sides of its daylight saving time, each with the UTC instant of a file.
NEW_YORK_TIMES = [
    ((2026, 7, 1, 8, 0, 0), (2026, 7, 1, 12, 0, 0)),  # summer time, UTC-4
    ((2026, 12, 1, 8, 0, 0), (2026, 12, 1, 13, 0, 0)),  # standard time, UTC-5
    ((2026, 3, 8, 1, 30, 0), (2026, 3, 8, 6, 30, 0)),  # the last half hour of standard time that spring
    ((2026, 3, 8, 3, 30, 0), (2026, 3, 8, 7, 30, 0)),  # the first hour of summer time
    ((2019, 7, 4, 20, 0, 0), (2019, 7, 5, 0, 0, 0)),  # summer of another year, the day before in local time
]


def test_each_file_keeps_the_local_hour_of_its_own_date(opts, scratch):
    """The DOS time of an entry is its file's local time at the file's own date: whichever half of the
    year the run falls in, a summer file keeps its summer hour and a winter file its winter hour."""
    source, output = os.path.join(scratch, "src"), os.path.join(scratch, "out")
    for i, (_, utc) in enumerate(NEW_YORK_TIMES):
        path = os.path.join(source, f"time{i}.txt")
        write(path, b"t" * (i + 1))
        stamp = calendar.timegm(utc)
        os.utime(path, (stamp, stamp))
    env = dict(environment(), TZ="America/New_York")
    code, errors = run_kofter(opts, pack_words(opts, "Hours", output, source, "recursive=0"), env=env)
    assert code == 0, errors
    archive = os.path.join(output, "Hours.zip")
    check_archive(archive, source)
    with zipfile.ZipFile(archive) as opened:
        stored = {info.filename: info.date_time for info in opened.infolist()}
    assert stored == {f"time{i}.txt": local for i, (local, _) in enumerate(NEW_YORK_TIMES)}, stored


def test_an_album_of_4_gib_is_refused_before_a_byte_is_read(opts, scratch):
    """Three sparse files of 1.5 GiB: their sizes alone refuse the album, with the message and exit code
    of a refusal after packing. The run is held to files of 64 MiB, far below what packing them writes to
    the swap files, so a run that had begun to pack would be ended by the system at its first large write
    instead; and its temporary folder must stay empty."""
    source, output, temp = (os.path.join(scratch, n) for n in ["src", "out", "temp"])
    os.makedirs(temp)
    for i in range(3):
        write_sparse(os.path.join(source, f"part{i}.wav"), 3 * GIB // 2)
    limit = 64 << 20

    def small_files_only():
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

    code, errors = run_kofter(opts, pack_words(opts, "Huge", output, source, "recursive=0"), temp=temp,
                              preexec=small_files_only)
    assert code == 1, (code, errors)
    assert "Exception EKfZipLimit in module Kofter" in errors, errors
    assert "\nCannot save archive - a ZIP archive must be smaller than 4 GiB.\n" in errors, errors
    assert leftovers(output) == [], leftovers(output)
    assert os.listdir(temp) == [], os.listdir(temp)


def test_an_output_folder_that_cannot_be_written_fails_with_the_reason(opts, scratch):
    source, output = os.path.join(scratch, "src"), os.path.join(scratch, "out")
    write(os.path.join(source, "a.txt"), b"alpha")
    os.makedirs(output)
    os.chmod(output, 0o555)
    try:
        code, errors = run_kofter(opts, pack_words(opts, "r", output, source), preexec=without_overriding_permissions)
    finally:
        os.chmod(output, 0o755)
    assert code == 1, (code, errors)
    archive = windows(opts, os.path.join(output, "r.zip"))
    assert f'\nCannot create file "{archive}". Access is denied.\n' in errors, errors
    assert leftovers(output) == [], leftovers(output)


def test_a_temporary_folder_beyond_max_path_takes_the_swap_files(opts, scratch):
    """An entry above 100 KiB goes through a swap file in the system's temporary folder, which may lie
    deeper than the 260 characters of the system's plain calls."""
    source, output = os.path.join(scratch, "src"), os.path.join(scratch, "out")
    temp = os.path.join(scratch, *[f"temporary-level-{level}-with-a-rather-long-folder-name" for level in range(6)])
    os.makedirs(temp)
    assert len(windows(opts, temp)) > 260
    write(os.path.join(source, "big.bin"), os.urandom(600000))
    write(os.path.join(source, "small.txt"), b"small")
    code, errors = run_kofter(opts, pack_words(opts, "Deep", output, source, "recursive=0"), temp=temp)
    assert code == 0, errors
    assert check_archive(os.path.join(output, "Deep.zip"), source) == ["big.bin", "small.txt"]
    assert os.listdir(temp) == [], os.listdir(temp)


def test_drive_c_paths_under_wine(opts, scratch):
    root = os.path.join(wine_prefix(opts), "drive_c", "tarvel-kofter-" + os.path.basename(scratch))
    try:
        source, output = os.path.join(root, "Best Of"), os.path.join(root, "out")
        make_tree(source)
        words = ["zipname=Best Of", f"output={windows(opts, output)}", f"zipfolder={windows(opts, source)}",
                 "recursive=1"]
        assert windows(opts, source).startswith("C:\\")
        code, errors = run_kofter(opts, words)
        assert code == 0, errors
        prefix = stored_prefix(opts, source)
        names = check_archive(os.path.join(output, "Best Of.zip"), mirror(scratch, prefix, source))
        assert names[0].startswith("tarvel-kofter-"), names
        assert leftovers(output) == ["Best Of.zip"]
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    opts = options()
    if opts.big:
        # Each takes half a minute or more (the data goes through the disk twice, unzip reads it all
        # again), the sanitizers' native build the longest: the tests run 2 GiB natively and the
        # largest under Wine; "all" runs every size.
        every = [test_an_entry_of_2_gib, test_an_entry_of_3_gib, test_the_largest_entry_that_fits]
        some = [test_the_largest_entry_that_fits] if opts.wine else [test_an_entry_of_2_gib]
        run_cases(every if opts.big == "all" else some, opts)
    # POSIX has the drive Z: only; a Windows folder cannot hold two names that differ only in letter case;
    # Wine's server opens the files for its programs with its own rights, and as root it may be another
    # test's, which passes over a folder's permission bits; Wine shows a POSIX link as the file it leads
    # to.
    wine_only = [test_drive_c_paths_under_wine] if opts.wine else []
    native_only = [] if opts.wine else [test_names_that_differ_only_in_letter_case_are_all_packed,
                                        test_an_output_folder_that_cannot_be_written_fails_with_the_reason,
                                        test_file_links_are_not_packed]
    run_cases([test_a_folder_is_packed_recursively, test_flat_runs_store_bare_names,
               test_an_empty_or_missing_folder_gives_the_empty_archive, test_an_existing_archive_is_replaced,
               test_the_lock_file_lives_exactly_while_the_run_works,
               test_the_output_folder_as_source_fails_and_cleans_up, test_a_source_file_held_open_for_writing_fails,
               test_missing_or_unusable_settings_make_nothing, test_a_relative_output_folder_needs_a_full_path,
               test_a_fixture_archive_has_the_record_layout,
               test_archives_from_streaming_writers_stay_valid_when_a_file_is_added,
               test_a_killed_run_leaves_no_swap_file_and_no_archive, test_only_regular_files_are_packed,
               test_files_under_long_paths_are_all_packed, test_an_unreadable_file_under_a_long_path_fails_the_run,
               test_names_beyond_ascii_read_back_as_they_are, test_an_output_folder_under_a_long_path_takes_the_archive,
               test_files_named_like_devices_are_packed_as_files, test_each_file_keeps_the_local_hour_of_its_own_date,
               test_an_album_of_4_gib_is_refused_before_a_byte_is_read,
               test_a_temporary_folder_beyond_max_path_takes_the_swap_files,
               test_a_name_that_reads_as_a_way_out_of_the_album_is_not_packed]
              + wine_only + native_only, opts)
