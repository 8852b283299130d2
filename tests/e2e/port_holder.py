#!/usr/bin/env python3
"""Holds a UDP port with address reuse, as the system's DHCP client holds port 68, run in the
client namespace.

    port_holder.py --port 68 --log HELD.jsonl

Binds 0.0.0.0:PORT with SO_REUSEADDR, prints "ready", and records every datagram that
reaches it as one JSON line (time, source, size); stops on SIGTERM.
"""

import argparse
import json
import signal
import socket
import sys
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--log", required=True)
    args = parser.parse_args()
    holder = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    holder.bind(("0.0.0.0", args.port))
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    print("ready", flush=True)
    with open(args.log, "a", encoding="utf-8") as log:
        while True:
            data, source = holder.recvfrom(65535)
            log.write(json.dumps({"time": time.time(), "source": source[0],
                                  "size": len(data)}) + "\n")
            log.flush()


if __name__ == "__main__":
    main()
