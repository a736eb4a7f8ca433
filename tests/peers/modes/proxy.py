"""Proxy replies: reads CONNECT and SOCKS4/5 requests, records what they
held, and answers with the bytes the script gives ("send"/"sendhex"), then
usually echoes. Extra actions:

  {"http_request": true}    read a request through its empty line
  {"socks4_request": true}  read a SOCKS4 request: 8 bytes and the user id
  {"socks5_greeting": true} read a SOCKS5 greeting and its methods
  {"socks5_auth": true}     read an RFC 1929 user name and password
  {"socks5_request": true}  read a SOCKS5 CONNECT request
"""
import socket
import struct

from modes import base


def http_request(conn, _):
    text = conn.take_until(b"\r\n\r\n")
    conn.event("request " + text.decode("latin-1"))


def socks4_request(conn, _):
    head = conn.take(8)
    user = conn.take_until(b"\x00")[:-1]
    version, command, port = struct.unpack("!BBH", head[:4])
    conn.event("socks4 version=%d command=%d port=%d address=%s user=%s" % (
        version, command, port, socket.inet_ntoa(head[4:8]), user.decode("latin-1")))


def socks5_greeting(conn, _):
    version, count = conn.take(2)
    methods = conn.take(count)
    conn.event("greeting version=%d methods=%s" % (version, methods.hex()))


def socks5_auth(conn, _):
    version, ulen = conn.take(2)
    user = conn.take(ulen)
    plen = conn.take(1)[0]
    password = conn.take(plen)
    conn.event("auth version=%d user=%s password=%s" % (
        version, user.decode("latin-1"), password.decode("latin-1")))


def socks5_request(conn, _):
    version, command, _, atyp = conn.take(4)
    if atyp == 1:
        address = socket.inet_ntoa(conn.take(4))
    elif atyp == 3:
        address = conn.take(conn.take(1)[0]).decode("latin-1")
    else:
        address = conn.take(16).hex()
    port = struct.unpack("!H", conn.take(2))[0]
    conn.event("socks5 version=%d command=%d atyp=%d address=%s port=%d" % (
        version, command, atyp, address, port))


ACTIONS = dict(base.BASE_ACTIONS)
ACTIONS.update({
    "http_request": http_request,
    "socks4_request": socks4_request,
    "socks5_greeting": socks5_greeting,
    "socks5_auth": socks5_auth,
    "socks5_request": socks5_request,
})

DEFAULT = [[{"http_request": True}, {"send": "HTTP/1.0 200 Connection established\r\n\r\n"},
            {"echo": True}]]


def run(args):
    return base.serve(args, ACTIONS, DEFAULT)
