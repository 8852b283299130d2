#!/usr/bin/env python3
"""Gives the process a host name of its own, then runs a command in its place.

    unshare --uts -- client_exec.py --hostname pc1.sales.corp.test -- COMMAND ARGS...

Run inside a fresh UTS namespace, so the machine's own host name never changes.
"""

import os
import socket
import sys


def main():
    argv = sys.argv[1:]
    if len(argv) < 4 or argv[0] != "--hostname" or argv[2] != "--":
        sys.exit("usage: client_exec.py --hostname NAME -- COMMAND [ARGS...]")
    socket.sethostname(argv[1])
    os.execvp(argv[3], argv[3:])


if __name__ == "__main__":
    main()
