#!/usr/bin/env python3
"""The 32-bit plug-in library exports winampGetGeneralPurposePlugin, undecorated, at ordinal 1, and
nothing else; it is a 32-bit x86 DLL. The 32-bit notifier (--program) is a 32-bit x86 window program
(no console) that exports nothing."""
import re
import subprocess
import sys

from e2e_support import run_cases


def dump(path):
    return subprocess.run(["i686-w64-mingw32-objdump", "-p", path], check=True, capture_output=True,
                          text=True).stdout


def the_only_export_is_the_plugin_record_at_ordinal_1(opts, scratch):
    text = dump(opts.dll)
    table = text.split("[Ordinal/Name Pointer] Table", 1)[1].split("\n\n", 1)[0]
    exports = re.findall(r"\[\s*(\d+)\]\s+(\S+)", table)
    assert exports, text
    base = int(re.search(r"Ordinal Base\s+(\d+)", text).group(1))
    ordinals = [(int(index) + base, name) for index, name in exports]
    assert ordinals == [(1, "winampGetGeneralPurposePlugin")], ordinals


def it_is_a_32_bit_library(opts, scratch):
    text = dump(opts.dll)
    assert "file format pei-i386" in text, text.splitlines()[:3]


def the_notifier_is_a_32_bit_window_program_without_exports(opts, scratch):
    text = dump(opts.program)
    assert "file format pei-i386" in text, text.splitlines()[:3]
    assert re.search(r"^Subsystem\s+00000002\s+\(Windows GUI\)", text, re.M), text
    assert "[Ordinal/Name Pointer] Table" not in text, text


class Options:
    def __init__(self, argv):
        self.dll = argv[1]
        self.report = argv[argv.index("--report") + 1] if "--report" in argv else ""
        self.program = argv[argv.index("--program") + 1] if "--program" in argv else ""


if __name__ == "__main__":
    options = Options(sys.argv)
    cases = [the_only_export_is_the_plugin_record_at_ordinal_1, it_is_a_32_bit_library]
    if options.program:
        cases.append(the_notifier_is_a_32_bit_window_program_without_exports)
    run_cases(cases, options)
