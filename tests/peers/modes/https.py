"""The http mode over TLS: the same routes per path and the same captures
(the plain text of each request), each connection behind a server-side TLS
handshake. With no --cert/--key, a self-signed certificate is made as the
tls mode makes it.
"""
import ssl
import tempfile

from modes import http, tls


def run(args):
    cert, key = args.cert, args.key
    if not cert:
        cert, key = tls.make_certificate(args.capture or tempfile.mkdtemp(prefix="peer-https-"))
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)

    def wrap(conn):
        # OpenSSL reads one record at a time here (no read-ahead), so the
        # socket's readiness still tells when more of a request is there.
        conn.sock = context.wrap_socket(conn.sock, server_side=True)
        conn.event("handshake " + conn.sock.version())

    return http.run(args, wrap)
