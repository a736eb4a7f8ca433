"""NTLM server: answers 401 with "WWW-Authenticate: NTLM" until the client
completes an NTLM handshake on the same connection, then 200.

The handshake is checked by GSSAPI with the NTLMSSP mechanism (python3-gssapi
over gss-ntlmssp) as the accepting side: a Type 1 message gets a Type 2
challenge, a Type 3 message of a user in the peer's user table gets 200.
Anything else (a wrong password, an unknown user, a Type 3 without a Type 1
before it on this connection) starts over with a bare "NTLM" offer.

The script file holds {"users": PATH, "delay_ms": MS, "body": TEXT,
"offer": [VALUE, ...], "silent_at_type3": BOOL}: PATH is the user table
(lines "DOMAIN:user:password", given to gss-ntlmssp as NTLM_USER_FILE), MS
a pause before every reply. The offer is one authenticate header line per
VALUE (default "Negotiate" and "NTLM"); the challenge header is always the
last header line, after the offer's lines that are not NTLM ones, so the
client has to pick the NTLM one. With silent_at_type3 the peer takes a
Type 3 message and never answers it.

Captures as the http mode does (DIR/req<k>.bin, DIR/accepts). Each connection's events name what the peer saw ("type1",
"type3 DOMAIN\\user", "denied ...", "ok").
Needs Debian's python3 (/usr/bin/python3) for the gssapi module.
"""
import base64
import json
import os
import time

from modes import base, http

STAGES = {
    "server": ("Authorization", "WWW-Authenticate", "401 Unauthorized"),
    "proxy": ("Proxy-Authorization", "Proxy-Authenticate", "407 Proxy Authentication Required"),
}


def _mech():
    import gssapi
    return gssapi.OID.from_int_seq("1.3.6.1.4.1.311.2.2.10")


def _header(head, name):
    prefix = name.lower().encode() + b":"
    for line in head.split(b"\r\n")[1:]:
        if line.lower().startswith(prefix):
            return line.split(b":", 1)[1].strip().decode("latin-1")
    return None


def _reply(conn, status, headers, body, delay_ms):
    if delay_ms:
        time.sleep(delay_ms / 1000.0)
    text = "HTTP/1.1 %s\r\nContent-Length: %d\r\n" % (status, len(body))
    text += "".join(h + "\r\n" for h in headers) + "\r\n" + body
    conn.sock.sendall(text.encode("latin-1"))


class Handshake:
    """The accepting side of the stages of one connection, in order."""

    silent_at_type3 = False

    def __init__(self, stages, offer):
        self.stages = list(stages)
        self.offer = list(offer)
        self.done = 0
        self.context = None

    def answer(self, conn, head):
        """(status, headers) of the reply; status None when every stage is
        done."""
        import gssapi
        while self.done < len(self.stages):
            auth_name, challenge_name, status = STAGES[self.stages[self.done]]
            value = _header(head, auth_name)
            offer = ["%s: %s" % (challenge_name, v) for v in self.offer]
            others = [h for v, h in zip(self.offer, offer) if not v.upper().startswith("NTLM")]
            if value is None or not value.upper().startswith("NTLM "):
                self.context = None
                return status, offer
            try:
                token = base64.b64decode(value[5:].strip(), validate=True)
            except ValueError:
                conn.event("denied bad base64")
                return status, offer
            kind = token[8] if len(token) > 8 and token.startswith(b"NTLMSSP\0") else 0
            try:
                if kind == 1:
                    conn.event("type1")
                    creds = gssapi.Credentials(usage="accept", mechs=[_mech()])
                    self.context = gssapi.SecurityContext(creds=creds, usage="accept")
                    out = self.context.step(token)
                    return status, others + ["%s: NTLM %s" % (
                        challenge_name, base64.b64encode(out).decode())]
                if kind != 3 or self.context is None:
                    raise ValueError("message type %d out of turn" % kind)
                if self.silent_at_type3:
                    conn.event("type3 unanswered")
                    return "silent", []
                self.context.step(token)
                if not self.context.complete:
                    raise ValueError("context not complete")
                conn.event("type3 %s" % self.context.initiator_name)
            except Exception as e:  # noqa: BLE001 - every refusal starts over
                conn.event("denied %s" % type(e).__name__)
                self.context = None
                return status, offer
            self.context = None
            self.done += 1
        return None, []


def serve(args, stages):
    config = {}
    if args.script:
        with open(args.script) as f:
            config = json.load(f)
    if config.get("users"):
        os.environ["NTLM_USER_FILE"] = config["users"]
    delay_ms = float(config.get("delay_ms", 0))
    body = config.get("body", "authenticated")
    offer = config.get("offer", ["Negotiate", "NTLM"])
    Handshake.silent_at_type3 = bool(config.get("silent_at_type3", False))

    def make_handler():
        state = {"handshake": Handshake(stages, offer)}

        def handler(conn, raw, _path):
            head = raw.split(b"\r\n\r\n", 1)[0]
            status, headers = state["handshake"].answer(conn, head)
            if status == "silent":
                base.do_drain(conn, True)  # no answer; the client's close ends it
                return True
            if status is None:
                conn.event("ok")
                _reply(conn, "200 OK", [], body, delay_ms)
                state["handshake"] = Handshake(stages, offer)  # the next page authenticates anew
            else:
                _reply(conn, status, headers, "", delay_ms)
            return False

        return handler

    return http.serve_requests(args, make_handler)


def run(args):
    return serve(args, ["server"])
