"""TLS over a MemoryBIO, so the script decides what reaches the wire:

  {"tls_handshake": true}        complete the server handshake
  {"tls_handshake_close": true}  read the ClientHello, then close
  {"tls_handshake_stall": ms}    read the ClientHello, then stall (true:
                                 until the peer ends)
  {"tls_send": "text"}           send application data
  {"tls_recvuntil": "text"}      read application data until the text
  {"tls_close_notify": true}     send our close_notify
  {"tls_truncated": "text"}      send a record cut short, then close
  {"tls_fatal_alert": true}      send a fatal alert (bad_record_mac), as
                                 the session's records go: our side is fed
                                 a record it cannot read, and its OpenSSL
                                 answers so
  {"tls_handshake_alert": n}     read the ClientHello, answer with the fatal
                                 alert n as a plaintext record, then close
  {"tls_wait_close": true}       read until the client's close_notify
                                 (event "close_notify") or a bare close
                                 (event "eof")

With no --cert/--key, a self-signed certificate is made with openssl.
"""
import os
import select
import ssl
import subprocess
import tempfile
import threading
import time

from modes import base


class TlsState:
    def __init__(self, context, conn):
        self.incoming = ssl.MemoryBIO()
        self.outgoing = ssl.MemoryBIO()
        self.obj = context.wrap_bio(self.incoming, self.outgoing, server_side=True)
        self.conn = conn
        self.plain = bytearray()

    def flush(self):
        data = self.outgoing.read()
        if data:
            self.conn.sock.sendall(data)

    def feed(self, timeout=30.0):
        ready, _, _ = select.select([self.conn.sock], [], [], timeout)
        if not ready:
            raise base.ScriptError("receive timed out")
        data = self.conn.sock.recv(65536)
        if not data:
            self.incoming.write_eof()
            return False
        self.conn.received += data
        self.incoming.write(data)
        return True


def state(conn):
    return conn.tls


def tls_handshake(conn, _):
    t = state(conn)
    for _ in range(100):
        try:
            t.obj.do_handshake()
            t.flush()
            conn.event("handshake " + t.obj.version())
            return
        except ssl.SSLWantReadError:
            t.flush()
            if not t.feed():
                raise base.ScriptError("closed during handshake")
    raise base.ScriptError("handshake did not finish")


def read_client_hello(conn):
    t = state(conn)
    if not t.feed():
        raise base.ScriptError("no ClientHello")


def tls_handshake_close(conn, _):
    read_client_hello(conn)
    conn.sock.close()
    conn.event("close")


def tls_handshake_stall(conn, ms):
    read_client_hello(conn)
    if ms is True:
        threading.Event().wait()  # the peer's end ends it
    else:
        time.sleep(float(ms) / 1000.0)


def tls_send(conn, text):
    t = state(conn)
    t.obj.write(base.text_bytes(text))
    t.flush()


def tls_recvuntil(conn, text):
    t = state(conn)
    marker = base.text_bytes(text)
    while marker not in t.plain:
        try:
            data = t.obj.read(65536)
            if not data:
                raise base.ScriptError("close_notify before the text")
            t.plain += data
            continue
        except ssl.SSLWantReadError:
            pass
        if not t.feed():
            raise base.ScriptError("closed before the text")
    conn.event("plain " + bytes(t.plain).decode("latin-1"))


def tls_close_notify(conn, _):
    t = state(conn)
    try:
        t.obj.unwrap()
    except (ssl.SSLWantReadError, ssl.SSLError):
        pass
    t.flush()


def tls_truncated(conn, text):
    t = state(conn)
    t.obj.write(base.text_bytes(text))
    record = t.outgoing.read()
    conn.sock.sendall(record[:-5])
    conn.sock.close()
    conn.event("truncated")


# A record of application data whose bytes no key decrypts.
JUNK_RECORD = bytes.fromhex("1703030020") + bytes(32)


def tls_fatal_alert(conn, _):
    t = state(conn)
    t.incoming.write(JUNK_RECORD)
    try:
        t.obj.read(65536)
        raise base.ScriptError("a junk record was read")
    except ssl.SSLError as e:
        conn.event("alert after " + str(getattr(e, "reason", e)))
    t.flush()


def tls_handshake_alert(conn, number):
    read_client_hello(conn)
    # Content type 21 (alert), TLS 1.2, two bytes: level 2 (fatal), the code.
    conn.sock.sendall(bytes([21, 3, 3, 0, 2, 2, int(number)]))
    conn.sock.close()
    conn.event("close")


def tls_wait_close(conn, _):
    t = state(conn)
    deadline = time.monotonic() + 30
    eof_fed = False
    while time.monotonic() < deadline:
        try:
            data = t.obj.read(65536)
            if not data:  # a read after the peer's close_notify
                conn.event("close_notify")
                return
            t.plain += data
            continue
        except ssl.SSLZeroReturnError:
            conn.event("close_notify")
            return
        except ssl.SSLWantReadError:
            if eof_fed:
                conn.event("eof")
                return
        except ssl.SSLEOFError:
            conn.event("eof")
            return
        except ssl.SSLError as e:
            # OpenSSL 3 reports a bare close as a plain error with this reason.
            if getattr(e, "reason", "") == "UNEXPECTED_EOF_WHILE_READING":
                conn.event("eof")
            else:
                conn.event("tls error " + str(e))
            return
        try:
            if not t.feed(deadline - time.monotonic()):
                eof_fed = True
        except (base.ScriptError, OSError):
            conn.event("eof")
            return
    conn.event("timeout")


ACTIONS = dict(base.BASE_ACTIONS)
ACTIONS.update({
    "tls_handshake": tls_handshake,
    "tls_handshake_close": tls_handshake_close,
    "tls_handshake_stall": tls_handshake_stall,
    "tls_send": tls_send,
    "tls_recvuntil": tls_recvuntil,
    "tls_close_notify": tls_close_notify,
    "tls_truncated": tls_truncated,
    "tls_fatal_alert": tls_fatal_alert,
    "tls_handshake_alert": tls_handshake_alert,
    "tls_wait_close": tls_wait_close,
})

DEFAULT = [[{"tls_handshake": True}, {"tls_recvuntil": "\r\n\r\n"},
            {"tls_send": "HTTP/1.0 200 ok\r\n\r\nhello"}, {"tls_close_notify": True},
            {"close": True}]]


def make_certificate(directory):
    cert = os.path.join(directory, "peer-cert.pem")
    key = os.path.join(directory, "peer-key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", "/CN=127.0.0.1", "-keyout", key, "-out", cert],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cert, key


def run(args):
    cert, key = args.cert, args.key
    if not cert:
        cert, key = make_certificate(args.capture or tempfile.mkdtemp(prefix="peer-tls-"))
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    # A bare close must not pass for a close_notify: the tests tell them apart.
    context.options &= ~getattr(ssl, "OP_IGNORE_UNEXPECTED_EOF", 0)

    def wrap(conn):
        conn.tls = TlsState(context, conn)

    return base.serve(args, ACTIONS, DEFAULT, wrap)
