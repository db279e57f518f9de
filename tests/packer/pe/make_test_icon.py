#!/usr/bin/env python3
"""Writes an .ico file for the tests of --icon: a round, soft-edged picture in
32-bit colour (alpha channel and AND mask), at the sizes given, as bitmaps.
With --noise the pixels are random, which no compressor shrinks.

Usage: make_test_icon.py OUTPUT.ico [--noise] [SIZE...]   (default sizes: 16 32 48)
"""
import math
import random
import struct
import sys


def image(size, noise):
    rng = random.Random(size)
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            r = math.hypot(x - size / 2 + 0.5, y - size / 2 + 0.5) / (size / 2)
            alpha = 255 if r < 0.9 else (0 if r > 1 else int(255 * (1 - r) / 0.1))
            if noise:
                row.append((rng.randrange(256), rng.randrange(256), rng.randrange(256), rng.randrange(1, 256)))
            else:
                row.append((255 * x // size, 255 * y // size, 128 + int(127 * math.sin(x * 0.3)), alpha))
        rows.append(row)
    stride, mask_stride = size * 4, (size + 31) // 32 * 4
    header = struct.pack('<IiiHHIIiiII', 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0)
    colour, mask = b'', b''
    for row in reversed(rows):  # bottom-up
        colour += b''.join(bytes((b, g, r, a)) for (r, g, b, a) in row).ljust(stride, b'\0')
        bits = 0
        for (_, _, _, a) in row:
            bits = (bits << 1) | (1 if a == 0 else 0)
        mask += bits.to_bytes((size + 7) // 8, 'big').ljust(mask_stride, b'\0')
    return header + colour + mask


def main():
    args = sys.argv[1:]
    out = args.pop(0)
    noise = '--noise' in args
    sizes = [int(a) for a in args if a != '--noise'] or [16, 32, 48]
    blobs = [(s, image(s, noise)) for s in sizes]
    data = struct.pack('<HHH', 0, 1, len(blobs))
    offset = 6 + 16 * len(blobs)
    for s, blob in blobs:
        data += struct.pack('<BBBBHHII', s % 256, s % 256, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
    with open(out, 'wb') as f:
        f.write(data + b''.join(blob for _, blob in blobs))


if __name__ == '__main__':
    main()
