#!/usr/bin/env python3
"""Fails on an #include that goes up a layer.

The layers are the table under "## Layers" in docs/design.md: each row names
a folder (or one file) in backticks and, in its last cell, the folders it may
include, also in backticks. A folder may include itself, the folders its row
names and, through them, everything they may include; a row whose cell says
"only" gets no more than it names, and one that says "every folder" may
include anything. Folders not in the table are not checked.

    check_includes.py SOURCE_ROOT
"""
import os
import re
import sys

from source_tree import files_under, report

ROW = re.compile(r"^\|\s*`([^`]+)`\s*\|.*\|([^|]*)\|\s*$")
NAME = re.compile(r"`([^`]+)`")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp")


def read_table(path):
    rules = {}
    in_layers = False
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("## "):
                in_layers = line.strip() == "## Layers"
                continue
            m = ROW.match(line) if in_layers else None
            if m is None:
                continue
            name = m.group(1).strip("/")
            cell = m.group(2)
            uses = [n.strip("/") for n in NAME.findall(cell)]
            rules[name] = {
                "uses": uses,
                "only": "only" in cell,
                "all": "every folder" in cell,
            }
    return rules


def allowed(rules, name, seen=None):
    """The folders `name` may include."""
    seen = set() if seen is None else seen
    if name in seen:
        return set()
    seen.add(name)
    rule = rules[name]
    out = {name} | set(rule["uses"])
    if not rule["only"]:
        for used in rule["uses"]:
            if used in rules:
                out |= allowed(rules, used, seen)
    return out


def layer_of(rules, path):
    """The table's row for a path (a file row first, then the longest folder)."""
    if path in rules:
        return path
    best = None
    for name in rules:
        if path.startswith(name + "/") and (best is None or len(name) > len(best)):
            best = name
    return best


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "."
    rules = read_table(os.path.join(root, "docs", "design.md"))
    if not rules:
        print("no layer table found in docs/design.md")
        return 1
    faults = []
    checked = 0
    for name in sorted(rules):
        for rel in files_under(root, name, SUFFIXES):
            layer = layer_of(rules, rel)
            if layer is None:
                continue
            may = None if rules[layer]["all"] else allowed(rules, layer)
            checked += 1
            with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if m is None or "/" not in m.group(1) or may is None:
                        continue
                    target = layer_of(rules, m.group(1))
                    if target is not None and target not in may:
                        faults.append(f"{rel}:{number}: {layer} includes {m.group(1)}"
                                      f" ({target} is not below it)")
    return report(faults, f"{checked} files checked, {len(faults)} includes go up a layer")


if __name__ == "__main__":
    sys.exit(main())
