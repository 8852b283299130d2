#!/usr/bin/env python3
"""Sends one DHCPINFORM and prints what the server answers, run in the client namespace.

    dhcp_probe.py --address 10.77.0.2 --mac 02:00:00:00:00:02 [--timeout 3]

It checks the test network itself, apart from the module: the suite asks it whether
dnsmasq answers an INFORM for the client's static address, and with which option 252.
Prints one JSON object: {"answered": bool, "message_type": N, "wpad": TEXT or null}.
"""

import argparse
import json
import os
import select
import socket
import struct
import time

COOKIE = bytes([99, 130, 83, 99])


def inform(address, mac, xid):
    header = struct.pack(
        "!BBBBIHH4s4s4s4s16s64s128s",
        1, 1, 6, 0, xid, 0, 0,
        socket.inet_aton(address), bytes(4), bytes(4), bytes(4),
        bytes.fromhex(mac.replace(":", "")).ljust(16, b"\0"), bytes(64), bytes(128))
    options = bytes([53, 1, 8, 55, 2, 252, 1, 255])
    return header + COOKIE + options


def read_options(reply):
    options, at = {}, 240
    while at < len(reply):
        code = reply[at]
        if code == 255:
            break
        if code == 0:
            at += 1
            continue
        size = reply[at + 1]
        options[code] = reply[at + 2:at + 2 + size]
        at += 2 + size
    return options


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--address", required=True)
    parser.add_argument("--mac", required=True)
    parser.add_argument("--timeout", type=float, default=3.0)
    args = parser.parse_args()
    xid = struct.unpack("!I", os.urandom(4))[0]
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("0.0.0.0", 68))
    sock.sendto(inform(args.address, args.mac, xid), ("255.255.255.255", 67))
    deadline = time.monotonic() + args.timeout
    result = {"answered": False, "message_type": None, "wpad": None}
    while time.monotonic() < deadline:
        ready, _, _ = select.select([sock], [], [], deadline - time.monotonic())
        if not ready:
            break
        reply = sock.recv(4096)
        ours = len(reply) >= 240 and struct.unpack("!I", reply[4:8])[0] == xid
        if not ours or reply[236:240] != COOKIE:
            continue
        options = read_options(reply)
        result["answered"] = True
        result["message_type"] = options.get(53, b"\0")[0]
        if 252 in options:
            result["wpad"] = options[252].rstrip(b"\0").decode("ascii", "replace")
        break
    print(json.dumps(result), flush=True)


if __name__ == "__main__":
    main()
