"""HTTP server with scripted replies per path.

The script file holds {"routes": {PATH: [REPLY, ...], ...}}. A REPLY is a
list of base actions (send, sendsplit with gap, sleep, close, rst, drain, ...)
run after a request for PATH has been read whole (head and Content-Length
body); the n-th request for a path gets the n-th reply and the last reply
serves every later one. PATH "*" serves paths without a route of their own.
The path is the request target up to "?", or the absolute form's path.
After a reply the connection reads the next request (keep-alive) until the
client closes or a reply closes it.

With --capture DIR, every request is written at once to DIR/req<k>.bin
(k counts all requests from 0, raw bytes) and its path to DIR/req<k>.path;
DIR/accepts holds the number of connections accepted so far (modes/base.py).
"""
import json
import os
import re
import threading

from modes import base

_lock = threading.Lock()
_state = {"requests": 0, "per_path": {}}


def _request_path(head):
    first = head.split(b"\r\n", 1)[0].decode("latin-1")
    parts = first.split(" ")
    target = parts[1] if len(parts) > 1 else "/"
    m = re.match(r"^[a-zA-Z]+://[^/]*(/.*)?$", target)
    if m:
        target = m.group(1) or "/"
    return target.split("?", 1)[0]


def _read_request(conn):
    """One request, or None when the client closed before sending one."""
    try:
        head = conn.take_until(b"\r\n\r\n")
    except base.ScriptError:
        return None
    length = 0
    for line in head.split(b"\r\n"):
        if line.lower().startswith(b"content-length:"):
            try:
                length = int(line.split(b":", 1)[1].strip())
            except ValueError:
                length = 0
    body = conn.take(length) if length > 0 else b""
    return head + body, _request_path(head)


def _pick_reply(routes, path):
    replies = routes.get(path) or routes.get("*") or [[{"send": "HTTP/1.1 404 Not Found\r\n"
                                                                 "Content-Length: 0\r\n\r\n"}]]
    with _lock:
        n = _state["per_path"].get(path, 0)
        _state["per_path"][path] = n + 1
    return replies[min(n, len(replies) - 1)]


def _serve_connection(conn, handler, capture):
    while True:
        got = _read_request(conn)
        if got is None:
            conn.event("client closed")
            return
        raw, path = got
        with _lock:
            k = _state["requests"]
            _state["requests"] = k + 1
        if capture:
            base.write_file(os.path.join(capture, "req%d.bin" % k), raw)
            base.write_file(os.path.join(capture, "req%d.path" % k), path.encode("latin-1"))
        conn.event("request %s" % path)
        if handler(conn, raw, path):
            return


def _handle(conn, handler, capture, wrap):
    try:
        if wrap is not None:
            wrap(conn)
        _serve_connection(conn, handler, capture)
    except (base.ScriptError, OSError) as e:
        conn.event("error: %s" % e)
    finally:
        conn.write_capture()
        try:
            conn.sock.close()
        except OSError:
            pass


def serve_requests(args, make_handler, wrap=None):
    """Accepts connections for the peer's lifetime. Each connection reads
    requests one after another, captures them, and hands each to its own
    handler, made by make_handler(): handler(conn, raw, path) replies and
    returns True to end the connection. wrap(conn), when given, runs first
    on the connection's own thread (a TLS handshake, say)."""

    def start(sock, index):
        conn = base.Connection(sock, index, args.capture)
        threading.Thread(target=_handle, args=(conn, make_handler(), args.capture, wrap),
                         daemon=True).start()

    return base.accept_loop(args, start)


def route_reply(args):
    """The handler that answers each path from the script's routes."""
    routes = {}
    if args.script:
        with open(args.script) as f:
            routes = json.load(f).get("routes", {})

    def reply(conn, raw, path):
        actions = _pick_reply(routes, path)
        base.run_script(conn, actions, base.BASE_ACTIONS)
        return any(("close" in a) or ("rst" in a) for a in actions)

    return reply


def run(args, wrap=None):
    reply = route_reply(args)
    return serve_requests(args, lambda: reply, wrap)
