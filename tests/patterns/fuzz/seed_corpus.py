#!/usr/bin/env python3
"""Writes seed corpora for the pattern fuzzers from the unit tables.

usage: seed_corpus.py TESTS_PATTERNS_DIR OUT_DIR
Makes OUT_DIR/regex and OUT_DIR/wildcard, one file per case: a flags byte,
the pattern, a NUL and the subject.
"""
import os
import re
import sys


def unescape(s):
    return re.sub(r"\\x([0-9A-Fa-f]{2})", lambda m: chr(int(m.group(1), 16)), s)


def c_strings(path):
    # The first two string literals of every table row of a test source.
    rows = []
    lit = r'"((?:[^"\\]|\\.)*)"'
    for line in open(path, encoding="latin-1"):
        found = re.findall(lit, line)
        if len(found) >= 2:
            rows.append([bytes(f, "latin-1").decode("unicode_escape") for f in found[:2]])
    return rows


def write(directory, name, data):
    with open(os.path.join(directory, name), "wb") as f:
        f.write(data)


def main():
    src, out = sys.argv[1], sys.argv[2]
    rx = os.path.join(out, "regex")
    wc = os.path.join(out, "wildcard")
    os.makedirs(rx, exist_ok=True)
    os.makedirs(wc, exist_ok=True)
    n = 0
    for line in open(os.path.join(src, "regex_cases.txt"), encoding="latin-1"):
        if line.startswith("#") or "\t" not in line:
            continue
        pattern, subject = line.rstrip("\n").split("\t", 1)
        data = b"\x30" + pattern.encode("latin-1") + b"\0" + unescape(subject).encode("latin-1")
        write(rx, "case%04d" % n, data)
        n += 1
    for name in ("RegexMatchTest.cpp", "RegexCompileTest.cpp"):
        for pattern, subject in c_strings(os.path.join(src, name)):
            if pattern.startswith("/"):
                data = b"\x30" + pattern.encode("latin-1") + b"\0" + subject.encode("latin-1")
                write(rx, "case%04d" % n, data)
                n += 1
    m = 0
    for text, pattern in c_strings(os.path.join(src, "WildcardTest.cpp")):
        for cs in (b"\0", b"\1"):
            write(wc, "case%04d" % m, cs + pattern.encode("latin-1") + b"\0" + text.encode("latin-1"))
            m += 1
    print("regex seeds: %d, wildcard seeds: %d" % (n, m))


if __name__ == "__main__":
    main()
