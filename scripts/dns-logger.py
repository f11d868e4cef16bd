#!/usr/bin/env python3
"""dns-logger.py LOG [READY]: a DNS server on 127.0.0.1:53 (UDP) that answers every query with
"no such name" and writes each name asked for, with its type, as one line to LOG. Touches READY
once it listens."""
import socket
import struct
import sys


def question(packet):
    """The name and type of the first question, and where the question ends."""
    labels, at = [], 12
    while at < len(packet) and packet[at] != 0:
        length = packet[at]
        labels.append(packet[at + 1 : at + 1 + length].decode("ascii", "replace"))
        at += 1 + length
    qtype = struct.unpack("!H", packet[at + 1 : at + 3])[0] if at + 3 <= len(packet) else 0
    return ".".join(labels), qtype, at + 5


def main():
    log = open(sys.argv[1], "a", buffering=1)
    server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    server.bind(("127.0.0.1", 53))
    if len(sys.argv) > 2:
        open(sys.argv[2], "w").close()
    while True:
        packet, peer = server.recvfrom(4096)
        if len(packet) < 12:
            continue
        name, qtype, end = question(packet)
        log.write(f"{name} type {qtype}\n")
        # The same id and question; a response with recursion available and NXDOMAIN.
        flags = 0x8000 | (struct.unpack("!H", packet[2:4])[0] & 0x0100) | 0x0080 | 3
        answer = packet[:2] + struct.pack("!HHHHH", flags, 1, 0, 0, 0) + packet[12:end]
        server.sendto(answer, peer)


if __name__ == "__main__":
    main()
