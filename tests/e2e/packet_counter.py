#!/usr/bin/env python3
"""Records the DHCP and DNS packets that reach one interface, run in the server namespace.

    packet_counter.py --interface NAME --log PACKETS.jsonl

Every IPv4 packet arriving on the interface for UDP port 67 (DHCP) or UDP or TCP port 53
(DNS) becomes one JSON line: the time, "dhcp" or "dns", the source, and for DNS over UDP the
queried name. A packet socket sees them whether or not a server answers. Prints "ready"
once it is bound; stops on SIGTERM.
"""

import argparse
import json
import signal
import socket
import struct
import sys
import time

ETH_P_ALL = 0x0003
ETH_P_IP = 0x0800
PACKET_OUTGOING = 4


def dns_query_name(payload):
    labels, at = [], 12
    while at < len(payload):
        size = payload[at]
        if size == 0 or size & 0xC0:
            break
        labels.append(payload[at + 1:at + 1 + size].decode("ascii", "replace"))
        at += 1 + size
    return ".".join(labels)


def classify(frame):
    if len(frame) < 34 or struct.unpack("!H", frame[12:14])[0] != ETH_P_IP:
        return None
    ip = frame[14:]
    header = (ip[0] & 0x0F) * 4
    protocol = ip[9]
    if protocol not in (socket.IPPROTO_UDP, socket.IPPROTO_TCP) or len(ip) < header + 8:
        return None
    source = socket.inet_ntoa(ip[12:16])
    port = struct.unpack("!H", ip[header + 2:header + 4])[0]
    if protocol == socket.IPPROTO_UDP and port == 67:
        return {"kind": "dhcp", "source": source}
    if port == 53:
        record = {"kind": "dns", "source": source}
        if protocol == socket.IPPROTO_UDP:
            record["name"] = dns_query_name(ip[header + 8:])
        return record
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--interface", required=True)
    parser.add_argument("--log", required=True)
    args = parser.parse_args()
    sniffer = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(ETH_P_ALL))
    sniffer.bind((args.interface, 0))
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    print("ready", flush=True)
    with open(args.log, "a", encoding="utf-8") as log:
        while True:
            frame, address = sniffer.recvfrom(65535)
            if address[2] == PACKET_OUTGOING:
                continue
            record = classify(frame)
            if record:
                record["time"] = time.time()
                log.write(json.dumps(record) + "\n")
                log.flush()


if __name__ == "__main__":
    main()
