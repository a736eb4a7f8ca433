"""HTTP server that answers once the header block has come, before the body.

The script file holds {"routes": {PATH: [REPLY, ...], ...}} as in the http
mode, and with "tls": true each connection is behind a server-side TLS
handshake as in the https mode. Each request's header block is read, and
its reply runs at once, whatever body the request announces: the body stays
unread, so a reply that ends with {"close": true} closes with unread bytes,
which the kernel answers with a reset. Nothing of a body is ever read.

With --capture DIR, each header block is written to DIR/req<k>.bin (k counts
all requests from 0) as the http mode writes its requests.
"""
import json
import os
import ssl
import tempfile
import threading

from modes import base, http, tls

_lock = threading.Lock()
_count = {"requests": 0}


def _answer_heads(conn, reply):
    """Reads header blocks one after another and replies to each, until the
    client closes or a reply ends the connection."""
    while True:
        try:
            head = conn.take_until(b"\r\n\r\n")
        except base.ScriptError:
            conn.event("client closed")
            return
        with _lock:
            k = _count["requests"]
            _count["requests"] = k + 1
        if conn.capture_dir:
            base.write_file(os.path.join(conn.capture_dir, "req%d.bin" % k), head)
        path = http._request_path(head)
        conn.event("request %s" % path)
        if reply(conn, head, path):
            return


def _tls_wrap(args):
    cert, key = args.cert, args.key
    if not cert:
        cert, key = tls.make_certificate(args.capture or tempfile.mkdtemp(prefix="peer-early-"))
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)

    def wrap(conn):
        conn.sock = context.wrap_socket(conn.sock, server_side=True)
        conn.event("handshake " + conn.sock.version())

    return wrap


def run(args):
    over_tls = False
    if args.script:
        with open(args.script) as f:
            over_tls = bool(json.load(f).get("tls", False))
    reply = http.route_reply(args)
    actions = {"answer_heads": lambda conn, _: _answer_heads(conn, reply)}
    # Every connection runs the one action; the routes are the script.
    args.script = None
    return base.serve(args, actions, [[{"answer_heads": True}]],
                      _tls_wrap(args) if over_tls else None)
