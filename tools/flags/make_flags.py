#!/usr/bin/env python3
"""Draws Zorel's round flag badges: one 512 x 512 SVG per country, cropped to a circle.

The artwork is our own: each flag is put together here from stripes, crosses, discs and stars,
simplified so that it reads at badge size (11 to 40 px). Run it to rewrite assets/flags/:

    python3 tools/flags/make_flags.py assets/flags
"""
import math
import os
import sys

S = 512
C = S / 2

RED = "#d52b1e"
WHITE = "#ffffff"
BLUE = "#1d3f8f"
NAVY = "#0b2a66"
GREEN = "#1f8a3b"
YELLOW = "#ffcd00"
GOLD = "#f0b400"
BLACK = "#1a1a1a"
ORANGE = "#f47c20"
SKY = "#58b6e6"
MAROON = "#8a1538"


def rect(x, y, w, h, fill):
    return f'<rect x="{x:g}" y="{y:g}" width="{w:g}" height="{h:g}" fill="{fill}"/>'


def circle(cx, cy, r, fill, extra=""):
    return f'<circle cx="{cx:g}" cy="{cy:g}" r="{r:g}" fill="{fill}"{extra}/>'


def poly(points, fill):
    pts = " ".join(f"{x:.1f},{y:.1f}" for x, y in points)
    return f'<polygon points="{pts}" fill="{fill}"/>'


def star(cx, cy, r, fill, points=5, inner=0.382, turn=-90):
    pts = []
    for i in range(points * 2):
        rr = r if i % 2 == 0 else r * inner
        a = math.radians(turn + i * 180 / points)
        pts.append((cx + rr * math.cos(a), cy + rr * math.sin(a)))
    return poly(pts, fill)


def hstripes(colours, weights=None):
    weights = weights or [1] * len(colours)
    total = sum(weights)
    out, y = [], 0.0
    for c, w in zip(colours, weights):
        h = S * w / total
        out.append(rect(0, y, S, h + 0.5, c))
        y += h
    return out


def vstripes(colours, weights=None):
    weights = weights or [1] * len(colours)
    total = sum(weights)
    out, x = [], 0.0
    for c, w in zip(colours, weights):
        wd = S * w / total
        out.append(rect(x, 0, wd + 0.5, S, c))
        x += wd
    return out


def nordic(field, cross, inner=None, x=190, width=80, border=24):
    out = [rect(0, 0, S, S, field)]
    if inner:
        out += [rect(x - border, 0, width + 2 * border, S, cross), rect(0, C - width / 2 - border, S, width + 2 * border, cross)]
        out += [rect(x, 0, width, S, inner), rect(0, C - width / 2, S, width, inner)]
    else:
        out += [rect(x, 0, width, S, cross), rect(0, C - width / 2, S, width, cross)]
    return out


def crescent(cx, cy, r, fill, bg, dx, scale=0.8):
    return [circle(cx, cy, r, fill), circle(cx + dx, cy, r * scale, bg)]


def union(x, y, w, h):
    """A simplified union flag filling the box (for gb and the cantons of au and nz), drawn
    with shapes that stay inside the box (the window's SVG renderer has no clipping)."""
    t = min(w, h) * 0.2

    def band(a, red):
        # A diagonal band from corner to corner, a wide at each end, kept inside the box.
        first = [(x, y), (x + a, y), (x + w, y + h - a), (x + w, y + h), (x + w - a, y + h), (x, y + a)]
        second = [(x + w, y), (x + w, y + a), (x + a, y + h), (x, y + h), (x, y + h - a), (x + w - a, y)]
        return [poly(first, red), poly(second, red)]

    out = [rect(x, y, w, h, NAVY)]
    out += band(t * 0.75, WHITE)
    out += band(t * 0.25, RED)
    out.append(rect(x + w / 2 - t * 0.85, y, t * 1.7, h, WHITE))
    out.append(rect(x, y + h / 2 - t * 0.85, w, t * 1.7, WHITE))
    out.append(rect(x + w / 2 - t * 0.5, y, t, h, RED))
    out.append(rect(x, y + h / 2 - t * 0.5, w, t, RED))
    return "".join(out)


def flag(code):
    if code == "ae":
        return hstripes([GREEN, WHITE, BLACK]) + [rect(0, 0, 150, S, RED)]
    if code == "ar":
        return hstripes([SKY, WHITE, SKY]) + [circle(C, C, 46, GOLD)]
    if code == "at":
        return hstripes([RED, WHITE, RED])
    if code == "au":
        return [rect(0, 0, S, S, NAVY), union(0, 0, 256, 256), star(150, 390, 52, WHITE, 7, 0.45),
                star(380, 150, 22, WHITE, 7, 0.45), star(320, 260, 22, WHITE, 7, 0.45), star(440, 240, 22, WHITE, 7, 0.45),
                star(385, 400, 24, WHITE, 7, 0.45)]
    if code == "bd":
        return [rect(0, 0, S, S, "#006a4e"), circle(230, C, 120, "#f42a41")]
    if code == "be":
        return vstripes([BLACK, "#fdda24", "#ef3340"])
    if code == "br":
        return [rect(0, 0, S, S, "#009c3b"), poly([(C, 60), (470, C), (C, 452), (42, C)], "#ffdf00"),
                circle(C, C, 108, "#002776"), f'<path d="M150,240 Q256,200 362,270" stroke="{WHITE}" stroke-width="18" fill="none"/>']
    if code == "ca":
        leaf = [(256, 120), (282, 176), (316, 160), (302, 238), (352, 196), (362, 222), (400, 214), (384, 256), (404, 268),
                (330, 326), (340, 352), (266, 342), (266, 420), (246, 420), (246, 342), (172, 352), (182, 326), (108, 268),
                (128, 256), (112, 214), (150, 222), (160, 196), (210, 238), (196, 160), (230, 176)]
        return vstripes([RED, WHITE, RED], [1, 2, 1]) + [poly(leaf, RED)]
    if code == "ch":
        return [rect(0, 0, S, S, "#da291c"), rect(206, 110, 100, 292, WHITE), rect(110, 206, 292, 100, WHITE)]
    if code == "cl":
        return hstripes([WHITE, RED]) + [rect(0, 0, 220, C, "#0039a6"), star(110, 128, 56, WHITE)]
    if code == "cn":
        return [rect(0, 0, S, S, "#de2910"), star(170, 190, 80, "#ffde00"), star(290, 110, 24, "#ffde00", turn=-60),
                star(330, 160, 24, "#ffde00", turn=-75), star(330, 230, 24, "#ffde00", turn=-90),
                star(290, 280, 24, "#ffde00", turn=-110)]
    if code == "co":
        return hstripes([YELLOW, "#003893", "#ce1126"], [2, 1, 1])
    if code == "cz":
        return hstripes([WHITE, "#d7141a"]) + [poly([(0, 0), (280, C), (0, S)], "#11457e")]
    if code == "de":
        return hstripes([BLACK, "#dd0000", "#ffce00"])
    if code == "dk":
        return nordic("#c8102e", WHITE)
    if code == "eg":
        return hstripes(["#ce1126", WHITE, BLACK]) + [circle(C, C, 44, "#c09300")]
    if code == "es":
        return hstripes(["#aa151b", "#f1bf00", "#aa151b"], [1, 2, 1]) + [rect(150, 200, 70, 100, "#aa151b")]
    if code == "fi":
        return nordic(WHITE, "#002f6c")
    if code == "fr":
        return vstripes(["#0055a4", WHITE, "#ef4135"])
    if code == "gb":
        return [union(0, 0, S, S)]
    if code == "hk":
        petals = []
        for i in range(5):
            a = -90 + i * 72
            petals.append(f'<ellipse cx="{C}" cy="{C - 70}" rx="42" ry="78" fill="{WHITE}" transform="rotate({a + 90} {C} {C})"/>')
        return [rect(0, 0, S, S, "#de2910")] + petals + [circle(C, C, 20, "#de2910")]
    if code == "hu":
        return hstripes(["#cd2a3e", WHITE, "#436f4d"])
    if code == "id":
        return hstripes(["#ce1126", WHITE])
    if code == "ie":
        return vstripes(["#169b62", WHITE, "#ff883e"])
    if code == "il":
        tri = lambda turn: [(C + 100 * math.cos(math.radians(turn + k * 120)), C + 100 * math.sin(math.radians(turn + k * 120))) for k in range(3)]
        def outline(pts):
            p = " ".join(f"{x:.1f},{y:.1f}" for x, y in pts)
            return f'<polygon points="{p}" fill="none" stroke="#0038b8" stroke-width="20"/>'
        return [rect(0, 0, S, S, WHITE), rect(0, 70, S, 56, "#0038b8"), rect(0, 386, S, 56, "#0038b8"),
                outline(tri(-90)), outline(tri(90))]
    if code == "in":
        spokes = "".join(
            f'<line x1="{C}" y1="{C}" x2="{C + 52 * math.cos(math.radians(k * 15)):.1f}" y2="{C + 52 * math.sin(math.radians(k * 15)):.1f}" stroke="#06038d" stroke-width="4"/>'
            for k in range(24))
        return hstripes(["#ff9933", WHITE, "#138808"]) + [circle(C, C, 56, "none", ' stroke="#06038d" stroke-width="10"'), spokes]
    if code == "it":
        return vstripes(["#009246", WHITE, "#ce2b37"])
    if code == "jp":
        return [rect(0, 0, S, S, WHITE), circle(C, C, 130, "#bc002d")]
    if code == "ke":
        return hstripes([BLACK, WHITE, "#bb0000", WHITE, "#006600"], [6, 1, 6, 1, 6]) + [
            f'<ellipse cx="{C}" cy="{C}" rx="62" ry="130" fill="#bb0000" stroke="{BLACK}" stroke-width="14"/>',
            f'<ellipse cx="{C}" cy="{C}" rx="18" ry="40" fill="{WHITE}"/>']
    if code == "kh":
        temple = [rect(150, 290, 212, 34, WHITE), rect(176, 230, 160, 60, WHITE), rect(232, 170, 48, 60, WHITE),
                  poly([(232, 170), (256, 120), (280, 170)], WHITE), poly([(176, 230), (196, 190), (216, 230)], WHITE),
                  poly([(296, 230), (316, 190), (336, 230)], WHITE)]
        return hstripes(["#032ea1", "#e00025", "#032ea1"], [1, 2, 1]) + temple
    if code == "kr":
        bars = []
        for ang, pattern in ((-33.7, "111"), (33.7, "101"), (146.3, "010"), (213.7, "000")):
            g = []
            for k, solid in enumerate(pattern):
                y = -44 + k * 34
                if solid == "1":
                    g.append(rect(-60, y, 120, 22, BLACK))
                else:
                    g += [rect(-60, y, 54, 22, BLACK), rect(6, y, 54, 22, BLACK)]
            bars.append(f'<g transform="translate({C} {C}) rotate({ang + 90}) translate(0 -175)">' + "".join(g) + "</g>")
        taegeuk = [circle(C, C, 100, "#cd2e3a"),
                   f'<path d="M{C - 100},{C} A100,100 0 0 0 {C + 100},{C} A50,50 0 0 0 {C},{C} A50,50 0 0 1 {C - 100},{C} Z" fill="#0047a0"/>']
        return [rect(0, 0, S, S, WHITE)] + taegeuk + bars
    if code == "kz":
        rays = "".join(
            f'<line x1="{C + 70 * math.cos(math.radians(k * 11.25)):.1f}" y1="{C - 40 + 70 * math.sin(math.radians(k * 11.25)):.1f}" x2="{C + 100 * math.cos(math.radians(k * 11.25)):.1f}" y2="{C - 40 + 100 * math.sin(math.radians(k * 11.25)):.1f}" stroke="#ffe700" stroke-width="8"/>'
            for k in range(32))
        return [rect(0, 0, S, S, "#00afca"), circle(C, C - 40, 56, "#ffe700"), rays,
                f'<path d="M120,340 Q256,270 392,340 Q256,310 120,340 Z" fill="#ffe700"/>']
    if code == "mm":
        return hstripes(["#fecb00", "#34b233", "#ea2839"]) + [star(C, C + 10, 150, WHITE)]
    if code == "mn":
        return vstripes(["#c4272f", "#015197", "#c4272f"]) + [circle(85, 190, 26, "#f9cf02"), rect(65, 230, 40, 16, "#f9cf02"),
                                                               rect(65, 256, 40, 90, "#f9cf02"), rect(65, 356, 40, 16, "#f9cf02")]
    if code == "mo":
        lotus = [f'<path d="M170,300 Q256,170 342,300 Z" fill="{WHITE}"/>', f'<path d="M210,300 Q256,200 302,300 Z" fill="#00785e"/>',
                 f'<path d="M150,330 Q256,370 362,330" stroke="{WHITE}" stroke-width="14" fill="none"/>']
        stars = [star(C, 140, 30, YELLOW)] + [star(C + dx, 180 + dy, 16, YELLOW) for dx, dy in ((-80, 10), (-45, -20), (45, -20), (80, 10))]
        return [rect(0, 0, S, S, "#00785e")] + lotus + stars
    if code == "mx":
        return vstripes(["#006847", WHITE, "#ce1126"]) + [circle(C, C, 56, "#8c5a2b"), circle(C, C + 20, 30, "#4e8f3a")]
    if code == "my":
        stripes = hstripes(["#cc0001", WHITE] * 7)
        return stripes + [rect(0, 0, 280, 292, "#010066")] + crescent(120, 146, 80, "#ffcc00", "#010066", 22, 0.82) + [
            star(205, 146, 46, "#ffcc00", 14, 0.5)]
    if code == "ng":
        return vstripes(["#008751", WHITE, "#008751"])
    if code == "nl":
        return hstripes(["#ae1c28", WHITE, "#21468b"])
    if code == "no":
        return nordic("#ba0c2f", WHITE, "#00205b", width=56, border=22)
    if code == "nz":
        def red_star(x, y, r):
            return [star(x, y, r + 8, WHITE), star(x, y, r, "#c8102e")]
        return [rect(0, 0, S, S, NAVY), union(0, 0, 256, 256)] + red_star(390, 130, 32) + red_star(330, 250, 30) + red_star(440, 240, 26) + red_star(390, 400, 36)
    if code == "pe":
        return vstripes(["#d91023", WHITE, "#d91023"])
    if code == "ph":
        sun = [circle(130, C, 40, "#fcd116")] + [
            f'<line x1="130" y1="{C}" x2="{130 + 70 * math.cos(math.radians(k * 45)):.1f}" y2="{C + 70 * math.sin(math.radians(k * 45)):.1f}" stroke="#fcd116" stroke-width="12"/>'
            for k in range(8)]
        return hstripes(["#0038a8", "#ce1126"]) + [poly([(0, 0), (300, C), (0, S)], WHITE)] + sun + [
            star(40, 70, 20, "#fcd116"), star(40, 442, 20, "#fcd116"), star(250, C, 20, "#fcd116")]
    if code == "pk":
        g = "#01411c"
        return [rect(0, 0, S, S, g), rect(0, 0, 128, S, WHITE)] + crescent(320, 270, 120, WHITE, g, 34, 0.86) + [
            star(380, 200, 36, WHITE, turn=-50)]
    if code == "pl":
        return hstripes([WHITE, "#dc143c"])
    if code == "pt":
        return vstripes(["#006600", "#ff0000"], [2, 3]) + [circle(205, C, 86, "#ffcc00"), circle(205, C, 50, WHITE),
                                                          rect(180, 220, 50, 70, "#ff0000")]
    if code == "qa":
        pts = [(0, 0), (180, 0)]
        n = 9
        for k in range(n):
            y0 = S * k / n
            pts += [(240, y0 + S / n / 2), (180, y0 + S / n)]
        pts += [(0, S)]
        return [rect(0, 0, S, S, MAROON), poly(pts, WHITE)]
    if code == "ro":
        return vstripes(["#002b7f", "#fcd116", "#ce1126"])
    if code == "ru":
        return hstripes([WHITE, "#0039a6", "#d52b1e"])
    if code == "sa":
        g = "#006c35"
        return [rect(0, 0, S, S, g), f'<path d="M140,220 q30,-40 60,0 q30,-40 60,0 q30,-40 60,0 q30,-40 60,0" stroke="{WHITE}" stroke-width="16" fill="none"/>',
                rect(140, 300, 240, 14, WHITE), poly([(380, 292), (410, 307), (380, 322)], WHITE)]
    if code == "se":
        return nordic("#006aa7", "#fecc02")
    if code == "sg":
        red = "#ef3340"
        stars = [star(215 + 40 * math.cos(math.radians(-90 + k * 72)), 140 + 40 * math.sin(math.radians(-90 + k * 72)), 16, WHITE) for k in range(5)]
        return hstripes([red, WHITE]) + crescent(150, 140, 80, WHITE, red, 30, 0.85) + stars
    if code == "th":
        return hstripes(["#a51931", WHITE, "#2d2a4a", WHITE, "#a51931"], [1, 1, 2, 1, 1])
    if code == "tr":
        red = "#e30a17"
        return [rect(0, 0, S, S, red)] + crescent(220, C, 120, WHITE, red, 32, 0.8) + [star(340, C, 48, WHITE, turn=180)]
    if code == "tw":
        sun_rays = star(128, 128, 86, WHITE, 12, 0.6)
        return [rect(0, 0, S, S, "#fe0000"), rect(0, 0, 256, 256, "#000095"), sun_rays, circle(128, 128, 44, "#000095"), circle(128, 128, 36, WHITE)]
    if code == "ua":
        return hstripes(["#0057b7", "#ffd700"])
    if code == "us":
        stripes = hstripes(["#b22234", WHITE] * 6 + ["#b22234"])
        canton = [rect(0, 0, 256, 276, "#3c3b6e")]
        dots = [star(26 + 41 * i + (20 if j % 2 else 0), 26 + 31 * j, 11, WHITE) for j in range(9) for i in range(6 if j % 2 == 0 else 5)]
        return stripes + canton + dots
    if code == "vn":
        return [rect(0, 0, S, S, "#da251d"), star(C, C + 8, 150, "#ffff00")]
    if code == "za":
        return [rect(0, 0, S, S, "#007a4d"), rect(0, 0, S, 180, "#de3831"), rect(0, 332, S, 180, "#002395"),
                poly([(0, 0), (100, 0), (300, 200), (S, 200), (S, 312), (300, 312), (100, S), (0, S)], WHITE),
                poly([(0, 40), (40, 0), (60, 0), (280, 218), (S, 218), (S, 294), (280, 294), (60, S), (40, S), (0, 472)], "#007a4d"),
                poly([(0, 70), (186, C), (0, 442)], "#ffb612"), poly([(0, 110), (150, C), (0, 402)], BLACK)]
    raise KeyError(code)


CODES = ("ae ar at au bd be br ca ch cl cn co cz de dk eg es fi fr gb hk hu id ie il in it jp ke kh kr kz mm mn mo mx my "
         "ng nl no nz pe ph pk pl pt qa ro ru sa se sg th tr tw ua us vn za").split()


def svg(code):
    body = "".join(flag(code))
    return (f'<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 {S} {S}" width="{S}" height="{S}">'
            f'<defs><clipPath id="round"><circle cx="{C:g}" cy="{C:g}" r="{C:g}"/></clipPath></defs>'
            f'<g clip-path="url(#round)">{body}</g></svg>\n')


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "assets/flags"
    os.makedirs(out, exist_ok=True)
    assert len(CODES) == 59
    for code in CODES:
        with open(os.path.join(out, code + ".svg"), "w") as f:
            f.write(svg(code))


if __name__ == "__main__":
    main()
