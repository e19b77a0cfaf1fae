#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Packs the page's glyphs (a gzipped .hex file) into the smaller binary form the page unpacks.

The form, gzipped: the glyph count (4 bytes, little-endian); for each glyph, in code point order,
a variable-length number (7 bits a byte, low first) of (code point - previous - 1) * 2 + wide;
then the bitmaps in the same order: 16 bytes for a narrow glyph, 32 for a wide one, its 16 left
bytes before its 16 right bytes, which compresses better than the rows as the .hex file has them.
"""
import gzip
import sys


def varint(n):
    out = bytearray()
    while True:
        byte, n = n & 0x7F, n >> 7
        out.append(byte | (0x80 if n else 0))
        if not n:
            return bytes(out)


def main(source, target):
    glyphs = []
    for line in gzip.decompress(open(source, 'rb').read()).decode('ascii').splitlines():
        if line.strip():
            point, bits = line.strip().split(':')
            glyphs.append((int(point, 16), bytes.fromhex(bits)))
    glyphs.sort()
    head, bitmaps, previous = bytearray(len(glyphs).to_bytes(4, 'little')), bytearray(), -1
    for point, bits in glyphs:
        if len(bits) not in (16, 32) or point <= previous:
            sys.exit(f'{source}: glyph {point:04X} is neither 8 nor 16 pixels wide, or repeated')
        wide = len(bits) == 32
        head += varint((point - previous - 1) * 2 + wide)
        bitmaps += bits[0::2] + bits[1::2] if wide else bits
        previous = point
    with open(target, 'wb') as out:
        out.write(gzip.compress(bytes(head + bitmaps), 9, mtime=0))


if __name__ == '__main__':
    main(*sys.argv[1:])
