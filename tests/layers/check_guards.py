#!/usr/bin/env python3
"""Fails on a header without the project's include guard.

Every header of the sources and tests opens with its guard,

    #ifndef DULP_PATH_H
    #define DULP_PATH_H

PATH being its path from the source root in capitals, with "/" and "." as
"_", and closes with "#endif  // DULP_PATH_H". A fragment that another
file's text takes in where it stands (FRAGMENTS) has none.

    check_guards.py SOURCE_ROOT
"""
import os
import re
import sys

from source_tree import files_under, report

# include/ is the hosts' C header, whose guard is theirs to rely on.
FOLDERS = ("engine", "exports", "foundation", "host", "net", "patterns", "platform", "run",
           "script", "scriptengines", "testlang", "tests", "vuser")
# Appended by the build to the script engine's own configuration header.
FRAGMENTS = {"scriptengines/jscript/duk_config_additions.h"}
DIRECTIVE = re.compile(r"^\s*#")


def guard_of(rel):
    return "DULP_" + re.sub(r"[/.]", "_", rel).upper()


def fault_of(path, rel):
    """What is wrong with the header's guard, or None."""
    guard = guard_of(rel)
    with open(path, encoding="utf-8", errors="replace") as f:
        lines = [line.rstrip("\n") for line in f]
    directives = [line.strip() for line in lines if DIRECTIVE.match(line)]
    if directives[:2] != [f"#ifndef {guard}", f"#define {guard}"]:
        return f"does not open with #ifndef {guard} / #define {guard}"
    if not directives or directives[-1] != f"#endif  // {guard}":
        return f"does not close with #endif  // {guard}"
    return None


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "."
    faults = []
    checked = 0
    for folder in FOLDERS:
        for rel in files_under(root, folder, ".h"):
            if rel in FRAGMENTS:
                continue
            checked += 1
            fault = fault_of(os.path.join(root, rel), rel)
            if fault is not None:
                faults.append(f"{rel}: {fault}")
    return report(faults, f"{checked} headers checked, {len(faults)} without the guard")


if __name__ == "__main__":
    sys.exit(main())
