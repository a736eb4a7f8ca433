"""The script engine shared by the modes.

A script file holds a JSON object {"connections": [SCRIPT, ...]}: the n-th
accepted connection runs the n-th script, and the last one runs for every
connection after it. A SCRIPT is a list of actions, each a JSON object with
one key:

  {"send": "text"}        send bytes (the text's characters as Latin-1)
  {"sendhex": "0a0b"}     send bytes given in hex
  {"sendsplit": ["a", "b"], "gap": ms}  send pieces with a pause between
  {"recv": n}             receive exactly n bytes (fails the script at a close)
  {"recvuntil": "text"}   receive until the text has arrived
  {"drain": ms}           receive until the client closes or ms pass
  {"drain": true}         receive until the client closes (IDLE_SECONDS at most)
  {"sleep": ms}           pause (the connection stays open and unread)
  {"stall": true}         neither read nor close until the peer ends
  {"shutdown": "wr"}      half-close our side
  {"close": true}         close normally
  {"rst": true}           close with a reset (SO_LINGER 0)
  {"echo": true}          send back whatever arrives, until the client closes
  {"waitfor": "name"}     wait until the test has made the file DIR/name
                          (PythonPeer::Release in tests/net/NetPeer.h): the
                          test, not a clock, says when the script goes on

Every byte received is captured; when --capture is set, connection n writes
DIR/conn<n>.json with {"received": hex, "events": [...]} when it ends, and
DIR/accepts holds the number of connections accepted so far.
"""
import json
import os
import select
import socket
import struct
import sys
import threading
import time


class ScriptError(Exception):
    pass


# How long a connection waits for its client to send, or for the test to
# release it: far longer than any client of a test takes on a loaded machine.
IDLE_SECONDS = 120.0

# Connections that may wait to be accepted: a test may start a thousand users
# at once (the kernel caps this at net.core.somaxconn).
BACKLOG = 4096


class Connection:
    """One accepted connection and what it captured."""

    def __init__(self, sock, index, capture_dir):
        self.sock = sock
        self.index = index
        self.capture_dir = capture_dir
        self.received = bytearray()
        self.pending = bytearray()  # received but not yet consumed by an action
        self.events = []

    def fill(self, timeout=IDLE_SECONDS):
        ready, _, _ = select.select([self.sock], [], [], timeout)
        if not ready:
            raise ScriptError("receive timed out")
        data = self.sock.recv(65536)
        if not data:
            raise ScriptError("peer closed")
        self.received += data
        self.pending += data
        return data

    def take(self, n):
        while len(self.pending) < n:
            self.fill()
        out = bytes(self.pending[:n])
        del self.pending[:n]
        return out

    def take_until(self, marker):
        while marker not in self.pending:
            self.fill()
        end = self.pending.index(marker) + len(marker)
        out = bytes(self.pending[:end])
        del self.pending[:end]
        return out

    def event(self, text):
        self.events.append(text)

    def write_capture(self):
        if not self.capture_dir:
            return
        path = os.path.join(self.capture_dir, "conn%d.json" % self.index)
        capture = {"received": self.received.hex(), "events": self.events}
        write_file(path, json.dumps(capture).encode())


def write_file(path, data):
    """Writes data (bytes) to path in one step: a reader sees all or nothing."""
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def text_bytes(text):
    return text.encode("latin-1")


def do_drain(conn, ms):
    if ms is True:
        ms = IDLE_SECONDS * 1000.0  # the client closes first; fill ends at silence
    deadline = time.monotonic() + float(ms) / 1000.0
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            return
        try:
            conn.fill(left)
        except ScriptError:
            return


def do_echo(conn):
    if conn.pending:
        conn.sock.sendall(bytes(conn.pending))
        conn.pending.clear()
    while True:
        try:
            data = conn.fill()
        except (ScriptError, OSError):
            return
        conn.sock.sendall(data)
        conn.pending.clear()


def do_waitfor(conn, name):
    """Waits until the test makes the file `name` in the capture directory."""
    if not conn.capture_dir:
        raise ScriptError("waitfor needs --capture")
    path = os.path.join(conn.capture_dir, os.path.basename(name))
    deadline = time.monotonic() + IDLE_SECONDS
    while not os.path.exists(path):
        if time.monotonic() >= deadline:
            raise ScriptError("not released: " + name)
        time.sleep(0.005)
    conn.event("released " + name)


def do_rst(conn):
    conn.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    conn.sock.close()
    conn.event("rst")


BASE_ACTIONS = {
    "send": lambda c, v: c.sock.sendall(text_bytes(v)),
    "sendhex": lambda c, v: c.sock.sendall(bytes.fromhex(v)),
    "recv": lambda c, v: c.take(int(v)),
    "recvuntil": lambda c, v: c.take_until(text_bytes(v)),
    "drain": lambda c, v: do_drain(c, v),
    "sleep": lambda c, v: time.sleep(float(v) / 1000.0),
    "stall": lambda c, v: threading.Event().wait(),  # the peer's end ends it
    "shutdown": lambda c, v: c.sock.shutdown(socket.SHUT_WR),
    "close": lambda c, v: (c.sock.close(), c.event("close")),
    "rst": lambda c, v: do_rst(c),
    "echo": lambda c, v: do_echo(c),
    "waitfor": lambda c, v: do_waitfor(c, str(v)),
}


def do_sendsplit(conn, action):
    gap = float(action.get("gap", 50)) / 1000.0
    for i, piece in enumerate(action["sendsplit"]):
        if i:
            time.sleep(gap)
        conn.sock.sendall(text_bytes(piece))


def run_script(conn, script, actions):
    for action in script:
        if "sendsplit" in action:
            do_sendsplit(conn, action)
            continue
        (name, value), = [(k, v) for k, v in action.items() if k != "gap"]
        handler = actions.get(name)
        if handler is None:
            raise ScriptError("unknown action " + name)
        handler(conn, value)


def load_scripts(args, default):
    if not args.script:
        return default
    with open(args.script) as f:
        return json.load(f)["connections"]


def listen(backlog=BACKLOG):
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(backlog)
    return server


def announce(server):
    print("PORT %d" % server.getsockname()[1], flush=True)


class Lifetime:
    """How long the peer lives: until the test stops it (SIGTERM), until the
    process that started it is gone, or, with --lifetime, until that many
    seconds have passed."""

    def __init__(self, args):
        self.parent = os.getppid()
        seconds = getattr(args, "lifetime", None)
        self.deadline = None if not seconds else time.monotonic() + seconds

    def alive(self):
        if self.deadline is not None and time.monotonic() >= self.deadline:
            return False
        return os.getppid() == self.parent

    def wait(self):
        while self.alive():
            time.sleep(0.2)


def accept_loop(args, on_connection):
    """Listens, announces the port and accepts connections for the peer's
    lifetime, calling on_connection(sock, index) for each."""
    server = listen()
    announce(server)
    lifetime = Lifetime(args)
    index = 0
    while lifetime.alive():
        ready, _, _ = select.select([server], [], [], 0.2)
        if not ready:
            continue
        sock, _ = server.accept()
        if args.capture:
            write_file(os.path.join(args.capture, "accepts"), str(index + 1).encode())
        on_connection(sock, index)
        index += 1
    return 0


def serve(args, actions, default_script, wrap=None):
    """Accepts connections for the peer's lifetime; each runs in a thread."""
    scripts = load_scripts(args, default_script)

    def start(sock, index):
        script = scripts[min(index, len(scripts) - 1)]
        conn = Connection(sock, index, args.capture)
        threading.Thread(target=handle, args=(conn, script, actions, wrap), daemon=True).start()

    return accept_loop(args, start)


def handle(conn, script, actions, wrap):
    try:
        if wrap is not None:
            wrap(conn)
        run_script(conn, script, actions)
    except (ScriptError, OSError) as e:
        conn.event("error: %s" % e)
    finally:
        conn.write_capture()
        try:
            conn.sock.close()
        except OSError:
            pass
        sys.stdout.flush()
