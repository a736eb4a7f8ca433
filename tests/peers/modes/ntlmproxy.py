"""NTLM proxy in front of an NTLM server, both played by one peer: a
request first needs an NTLM handshake with "Proxy-Authorization" (407 with
"Proxy-Authenticate"), then, on the same connection, one with
"Authorization" (401), then it gets 200. The script file, the checks and
the captures are those of the ntlm mode.
"""
from modes import ntlm


def run(args):
    return ntlm.serve(args, ["proxy", "server"])
