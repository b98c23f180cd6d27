#!/usr/bin/env python3
"""Writes sample.bin: a little-endian collection of three blocks (ids 100,
200 and 300 holding 5, 0 and 20 bytes), each block padded to four bytes."""
import os
import struct

blocks = [(100, b"hello"), (200, b""), (300, bytes(range(20)))]
n = len(blocks)
total = 16 + 8 * n + sum(len(data) for _, data in blocks)
out = bytearray(b"\x5a\x5a\x02\x00")
out += struct.pack("<I", n)
out += bytes([0, 0, 0, 0])          # byte order 0 (little-endian), flags 0
out += struct.pack("<I", total)
out += b"".join(struct.pack("<I", len(data)) for _, data in blocks)
out += b"".join(struct.pack("<I", ident) for ident, _ in blocks)
for _, data in blocks:
    out += data + bytes(-len(data) % 4)
path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "sample.bin")
with open(path, "wb") as f:
    f.write(out)
