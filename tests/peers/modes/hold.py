"""A listener whose backlog is full: it never accepts, and holds one
connection of its own in the queue, so that every further connect hangs
until the peer ends."""
import socket
import time

from modes import base


def run(args):
    server = base.listen(backlog=0)
    port = server.getsockname()[1]
    held = []
    # One completed connection fills a queue of backlog 0; a second is
    # attempted in case the kernel counts one more.
    for _ in range(2):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.setblocking(False)
        try:
            s.connect(("127.0.0.1", port))
        except BlockingIOError:
            pass
        held.append(s)
        time.sleep(0.1)
    base.announce(server)
    base.Lifetime(args).wait()
    return 0
