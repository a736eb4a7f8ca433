"""Plain TCP: the base actions only (splits, delays, stalls, close and RST)."""
from modes import base


def run(args):
    return base.serve(args, base.BASE_ACTIONS, [[{"echo": True}]])
