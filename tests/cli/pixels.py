#!/usr/bin/env python3
"""Compares a Ghostscript render of a written EPS with the pixels of the picture it came from.

Usage: pixels.py rgb|cmyk SOURCE RENDER COMPOSITE TOLERANCE [round|trunc]

SOURCE is decoded by ImageMagick at 16 bits a sample (with its alpha for rgb). Each sample is
brought to 8 bits by rounding (v * 255 / 65535), or by dropping the low byte with trunc (what
libtiff's RGBA reading does to 16-bit grey and to colour maps); alpha is composited over white with 8-bit
samples (COMPOSITE 8: c * a / 255 + 255 - a, rounded) or before the rounding with the 16-bit
ones (COMPOSITE 16), as the readers do. RENDER is decoded by ImageMagick at 8 bits. Every
sample must agree within TOLERANCE levels; prints what differs and exits 1 otherwise."""
import subprocess
import sys

mode, source, render, composite, tolerance = sys.argv[1:6]
composite, tolerance = int(composite), int(tolerance)
trunc = len(sys.argv) > 6 and sys.argv[6] == 'trunc'


def samples(name, fmt, depth):
    data = subprocess.run(['convert', name, '-depth', str(depth), '-endian', 'LSB', fmt + ':-'],
                          check=True, capture_output=True).stdout
    if depth == 8:
        return list(data)
    return [data[i] | data[i + 1] << 8 for i in range(0, len(data), 2)]


def to8(v):
    return v >> 8 if trunc else (v * 255 + 32767) // 65535


if mode == 'rgb':
    src = samples(source, 'rgba', 16)
    want = []
    for i in range(0, len(src), 4):
        a = src[i + 3]
        for c in src[i:i + 3]:
            if composite == 16:
                want.append(to8((c * a + 65535 * (65535 - a) + 32767) // 65535))
            else:
                c8, a8 = to8(c), to8(a)
                want.append((c8 * a8 + 127) // 255 + 255 - a8)
    got = samples(render, 'rgb', 8)
else:
    want = [to8(v) for v in samples(source, 'cmyk', 16)]
    got = samples(render, 'cmyk', 8)

if len(got) != len(want):
    print(f'{len(got)} samples rendered, {len(want)} in the picture')
    sys.exit(1)
bad = [i for i, (g, w) in enumerate(zip(got, want)) if abs(g - w) > tolerance]
if bad:
    i = bad[0]
    print(f'{len(bad)} of {len(want)} samples differ by more than {tolerance}; '
          f'sample {i}: rendered {got[i]}, picture {want[i]}')
    sys.exit(1)
