#!/usr/bin/env python3
"""Scriptable test peer on 127.0.0.1.

    peer.py MODE [--script FILE] [--capture DIR] [--lifetime SECONDS] [options]

Listens on a free loopback port, prints "PORT <n>" on a line of its own once
it accepts, and runs the script for every connection it accepts. Each mode
is a module in modes/ that adds its own actions to the script; see
modes/base.py for the script format. Only loopback addresses are ever used.
The peer lives until it is stopped (SIGTERM), until the process that started
it is gone, or, with --lifetime, for that many seconds.
"""
import argparse
import importlib
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)


def modes():
    """Every module in modes/ but base is a mode: a new mode is a new file."""
    names = []
    for entry in sorted(os.listdir(os.path.join(HERE, "modes"))):
        name, ext = os.path.splitext(entry)
        if ext == ".py" and name not in ("__init__", "base"):
            names.append(name)
    return names


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("mode", choices=modes())
    parser.add_argument("--script", help="JSON file with the connection scripts")
    parser.add_argument("--capture", help="directory for one capture file per connection")
    parser.add_argument("--lifetime", type=float, default=None)
    parser.add_argument("--cert", help="PEM certificate (tls mode)")
    parser.add_argument("--key", help="PEM private key (tls mode)")
    args = parser.parse_args()
    module = importlib.import_module("modes." + args.mode)
    return module.run(args)


if __name__ == "__main__":
    sys.exit(main() or 0)
