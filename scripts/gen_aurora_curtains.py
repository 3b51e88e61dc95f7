#!/usr/bin/env python3
"""Draws the aurora skin's picture (skins/aurora/curtains.png): 1200 × 504 pixels with
transparency, curtains of mint green, cyan and lavender with vertical streaks, at most about
0.15 alpha and clear elsewhere. Deterministic: the same file on every run. No dependencies
beyond the Python standard library.

    python3 scripts/gen_aurora_curtains.py skins/aurora/curtains.png
"""
import math
import struct
import sys
import zlib

W, H = 1200, 504


def noise1(x, seed):
    """Smooth value noise in one dimension."""
    i = math.floor(x)
    f = x - i
    def h(n):
        n = (n * 374761393 + seed * 668265263) & 0xFFFFFFFF
        n = ((n ^ (n >> 13)) * 1274126177) & 0xFFFFFFFF
        return ((n ^ (n >> 16)) & 0xFFFF) / 65535.0
    s = f * f * (3 - 2 * f)
    return h(i) * (1 - s) + h(i + 1) * s


# Three curtains: (colour, base height as a fraction of H, wave amplitude, wave length, seed, strength)
CURTAINS = [
    ((95, 240, 176), 0.42, 0.10, 520.0, 1, 1.00),   # mint
    ((80, 214, 240), 0.30, 0.08, 380.0, 2, 0.70),   # cyan
    ((176, 150, 255), 0.22, 0.07, 300.0, 3, 0.55),  # lavender
]
MAX_ALPHA = 0.15


def pixel_rows():
    for y in range(H):
        row = bytearray([0])  # filter: none
        fy = y / H
        for x in range(W):
            r = g = b = a = 0.0
            for (cr, cg, cb), base, amp, wl, seed, strength in CURTAINS:
                # the curtain's lower edge waves across the width
                edge = base + amp * (math.sin(x / wl * 2 * math.pi + seed) * 0.6 + (noise1(x / 90.0, seed) - 0.5))
                top = edge - 0.30
                if fy > edge + 0.04 or fy < top:
                    continue
                # bright at the lower edge, fading up the curtain
                if fy > edge:
                    v = 1 - (fy - edge) / 0.04
                else:
                    v = ((fy - top) / (edge - top)) ** 2.2
                streak = 0.55 + 0.45 * noise1(x / 6.0, seed + 10) * noise1(x / 23.0, seed + 20)
                across = 0.35 + 0.65 * noise1(x / 160.0, seed + 30)
                w = max(0.0, v) * streak * across * strength
                a2 = w * MAX_ALPHA
                # "over" compositing of the curtains
                na = a2 + a * (1 - a2)
                if na > 0:
                    r = (cr * a2 + r * a * (1 - a2)) / na
                    g = (cg * a2 + g * a * (1 - a2)) / na
                    b = (cb * a2 + b * a * (1 - a2)) / na
                a = na
            row += bytes((int(r + 0.5), int(g + 0.5), int(b + 0.5), min(255, int(a * 255 + 0.5))))
        yield bytes(row)


def chunk(kind, data):
    c = struct.pack(">I", len(data)) + kind + data
    return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "skins/aurora/curtains.png"
    raw = b"".join(pixel_rows())
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(out, "wb") as f:
        f.write(png)
    print("wrote", out, len(png), "bytes")


if __name__ == "__main__":
    main()
