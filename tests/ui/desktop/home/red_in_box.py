"""red_in_box.py PNG X Y W H: exits 0 when the box of the screenshot holds a flag-red pixel (the
red of the round flags of Japan and Germany); the PNG is 8-bit RGB or RGBA, as Qt saves one."""
import struct
import sys
import zlib


def rows(path, last):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise SystemExit("not a PNG")
    i, idat = 8, b""
    while i < len(data):
        n, kind = struct.unpack(">I4s", data[i:i + 8])
        body = data[i + 8:i + 8 + n]
        i += 12 + n
        if kind == b"IHDR":
            w, h, depth, ctype, _, _, inter = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
    if depth != 8 or inter != 0 or ctype not in (2, 6):
        raise SystemExit("unexpected PNG format")
    bpp = 3 if ctype == 2 else 4
    raw, stride, prev, at = zlib.decompress(idat), w * bpp, bytearray(w * bpp), 0
    for _ in range(min(h, last + 1)):
        f, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for x in range(stride):
            a = line[x - bpp] if x >= bpp else 0
            b = prev[x]
            c = prev[x - bpp] if x >= bpp else 0
            if f == 1:
                line[x] = (line[x] + a) & 255
            elif f == 2:
                line[x] = (line[x] + b) & 255
            elif f == 3:
                line[x] = (line[x] + ((a + b) >> 1)) & 255
            elif f == 4:
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        yield line, bpp
        prev = line


path, x0, y0, bw, bh = sys.argv[1], *map(int, sys.argv[2:6])
for y, (line, bpp) in enumerate(rows(path, y0 + bh)):
    if y < y0:
        continue
    for x in range(max(0, x0), x0 + bw):
        r, g, b = line[x * bpp:x * bpp + 3]
        if r > 150 and g < 80 and b < 110:
            sys.exit(0)
sys.exit(1)
