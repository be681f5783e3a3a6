#!/usr/bin/env python3
"""Draws the program's pictures into resources/ with ImageMagick.

Run from anywhere: python3 tools/make_resources.py
Needs ImageMagick 6 (convert, identify) and the DejaVu fonts. The output is the same
byte for byte on every run: fixed geometry, fixed fonts, and no date chunks in the PNGs.
"""

import math
import os
import struct
import subprocess
import sys
import tempfile
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RES = os.path.join(ROOT, "resources")
FONT_DIR = "/usr/share/fonts/truetype/dejavu"
FONT_BOLD = os.path.join(FONT_DIR, "DejaVuSans-Bold.ttf")

NAVY_TOP = "#2c3f8c"
NAVY_BOTTOM = "#141d4a"
NAVY_TEXT = "#1b2760"
PINK = "#ff6fae"
PINK_DEEP = "#e4407f"
FIELD_TOP = "#f9d9e5"
FIELD_BOTTOM = "#fdf1f5"

# PNG chunks that carry the time of writing would make every run differ.
STABLE_PNG = ["-define", "png:exclude-chunks=date,time", "-strip"]

ICON_SIZES = (16, 32, 48, 64, 128, 256)


def convert(*args):
    subprocess.run(["convert", *args], check=True)


def write_plain_png(out_path, picture):
    """Writes picture as an 8-bit RGBA PNG whose rows are stored unfiltered.

    The windows decode the background at start-up: unfiltered rows decode in about half the
    time of ImageMagick's adaptive filters (which no -define or -quality of ImageMagick 6 turns
    off for RGBA), and at zlib's level 9 the file comes out smaller too.
    """
    w, h = image_size(picture)
    rgba = subprocess.run(["convert", picture, "-depth", "8", "rgba:-"], check=True,
                          capture_output=True).stdout
    row = w * 4
    rows = b"".join(b"\0" + rgba[y * row:(y + 1) * row] for y in range(h))

    def chunk(kind, data):
        crc = struct.pack(">I", zlib.crc32(kind + data))
        return struct.pack(">I", len(data)) + kind + data + crc

    with open(out_path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(rows, 9)))
        out.write(chunk(b"IEND", b""))


def image_size(path):
    out = subprocess.run(
        ["identify", "-format", "%w %h", path], check=True, capture_output=True, text=True
    ).stdout.split()
    return int(out[0]), int(out[1])


def fmt(v):
    return f"{v:.2f}".rstrip("0").rstrip(".")


# ---- Geometry of the mark, in a 256 x 256 box; shared by the SVG and the raster pictures.


def hexagon_path(cx=128.0, cy=128.0, radius=124.0, corner=22.0):
    """A pointy-top hexagon whose corners are rounded with quadratic curves."""
    vertices = [
        (cx + radius * math.cos(math.radians(a)), cy + radius * math.sin(math.radians(a)))
        for a in (-90, -30, 30, 90, 150, 210)
    ]
    parts = []
    for i, (vx, vy) in enumerate(vertices):
        px, py = vertices[i - 1]
        nx, ny = vertices[(i + 1) % 6]
        side = math.hypot(nx - vx, ny - vy)
        t = corner / side
        before = (vx + (px - vx) * t, vy + (py - vy) * t)
        after = (vx + (nx - vx) * t, vy + (ny - vy) * t)
        parts.append(("M" if i == 0 else "L") + f" {fmt(before[0])},{fmt(before[1])}")
        parts.append(f"Q {fmt(vx)},{fmt(vy)} {fmt(after[0])},{fmt(after[1])}")
    return " ".join(parts) + " Z"


def numeral_two_path():
    """Centre line of a geometric '2', drawn as a thick stroke with round ends."""
    cx, cy, r = 128.0, 102.0, 36.0

    def on_bowl(deg):
        return cx + r * math.cos(math.radians(deg)), cy - r * math.sin(math.radians(deg))

    sx, sy = on_bowl(160)
    ex, ey = on_bowl(-38)
    # The arc runs clockwise over the top; then a diagonal to the foot and the base line.
    return (
        f"M {fmt(sx)},{fmt(sy)} A {fmt(r)},{fmt(r)} 0 1 1 {fmt(ex)},{fmt(ey)} "
        f"L 88,184 L 170,184"
    )


NUMERAL_WIDTH = 30


SVG_HEAD = f"""<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">
  <defs>
    <linearGradient id="navy" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="{NAVY_TOP}"/>
      <stop offset="1" stop-color="{NAVY_BOTTOM}"/>
    </linearGradient>
  </defs>
"""


def mark_svg_body(indent="  "):
    return (
        f'{indent}<path d="{hexagon_path()}" fill="url(#navy)"/>\n'
        f'{indent}<path d="{hexagon_path(radius=112, corner=19)}" fill="none" stroke="#ffffff" stroke-opacity="0.16" stroke-width="3"/>\n'
        f'{indent}<path d="{numeral_two_path()}" fill="none" stroke="{PINK}" stroke-width="{NUMERAL_WIDTH}" stroke-linecap="round" stroke-linejoin="round"/>\n'
    )


def mark_svg():
    return SVG_HEAD + mark_svg_body() + "</svg>\n"


def draw_mark(out_path, size):
    """The mark at size x size, drawn large and scaled down for clean edges."""
    big = 1024
    s = big / 256.0
    mvg = (
        f"push graphic-context scale {s},{s} "
        f"push defs push gradient 'navy' linear 0,0 0,256 "
        f"stop-color '{NAVY_TOP}' 0 stop-color '{NAVY_BOTTOM}' 1 pop gradient pop defs "
        f"fill 'url(#navy)' stroke none path '{hexagon_path()}' "
        f"fill none stroke '#ffffff' stroke-opacity 0.16 stroke-width 3 "
        f"path '{hexagon_path(radius=112, corner=19)}' "
        f"stroke-opacity 1 stroke '{PINK}' stroke-width {NUMERAL_WIDTH} "
        f"stroke-linecap round stroke-linejoin round path '{numeral_two_path()}' "
        f"pop graphic-context"
    )
    args = ["-size", f"{big}x{big}", "xc:none", "-draw", mvg]
    if size != big:
        args += ["-filter", "Lanczos", "-resize", f"{size}x{size}"]
    if size <= 32:
        args += ["-unsharp", "0x0.6+0.6+0"]
    convert(*args, *STABLE_PNG, f"PNG32:{out_path}")


# ---- File-type icons: a sheet of paper with the mark on it; the archive's has a second sheet
# behind it. Geometry in the same 256 x 256 box.

PAPER = "#ffffff"
PAPER_BACK = "#dfe3ef"
PAPER_EDGE = "#7d86a6"
PAPER_FOLD = "#cdd2e2"
FOLD = 52


def sheet(left, top, right, bottom):
    """The outline of a sheet whose top right corner is folded, and the fold itself."""
    outline = (
        f"M {left},{top} L {right - FOLD},{top} L {right},{top + FOLD} "
        f"L {right},{bottom} L {left},{bottom} Z"
    )
    fold = f"M {right - FOLD},{top} L {right - FOLD},{top + FOLD} L {right},{top + FOLD} Z"
    return outline, fold


def file_type_layout(archive):
    """The sheets to draw, back to front, and the mark's box (left, top, size)."""
    if archive:
        sheets = [(PAPER_BACK, sheet(66, 6, 234, 222)), (PAPER, sheet(26, 34, 194, 250))]
        front = (26, 34, 194, 250)
    else:
        sheets = [(PAPER, sheet(44, 16, 212, 240))]
        front = (44, 16, 212, 240)
    left, top, right, bottom = front
    size = 120
    mark = ((left + right - size) // 2, bottom - size - 22, size)
    return sheets, mark


def file_type_svg(archive):
    sheets, (mx, my, size) = file_type_layout(archive)
    parts = [SVG_HEAD]
    for fill, (outline, fold) in sheets:
        parts.append(
            f'  <path d="{outline}" fill="{fill}" stroke="{PAPER_EDGE}" stroke-width="6" stroke-linejoin="round"/>\n'
            f'  <path d="{fold}" fill="{PAPER_FOLD}" stroke="{PAPER_EDGE}" stroke-width="6" stroke-linejoin="round"/>\n'
        )
    parts.append(f'  <g transform="translate({mx},{my}) scale({fmt(size / 256)})">\n')
    parts.append(mark_svg_body("    "))
    parts.append("  </g>\n</svg>\n")
    return "".join(parts)


def draw_file_type(out_path, size, archive, work):
    big = 1024
    s = big / 256.0
    sheets, (mx, my, mark_size) = file_type_layout(archive)
    mvg = [f"push graphic-context scale {s},{s} stroke '{PAPER_EDGE}' stroke-width 6 "
           "stroke-linejoin round"]
    for fill, (outline, fold) in sheets:
        mvg.append(f"fill '{fill}' path '{outline}' fill '{PAPER_FOLD}' path '{fold}'")
    mvg.append("pop graphic-context")
    mark = os.path.join(work, f"type-mark-{mark_size}.png")
    draw_mark(mark, int(mark_size * s))
    args = ["-size", f"{big}x{big}", "xc:none", "-draw", " ".join(mvg),
            mark, "-geometry", f"+{int(mx * s)}+{int(my * s)}", "-composite"]
    if size != big:
        args += ["-filter", "Lanczos", "-resize", f"{size}x{size}"]
    if size <= 32:
        args += ["-unsharp", "0x0.6+0.6+0"]
    convert(*args, *STABLE_PNG, f"PNG32:{out_path}")


# The icon names that the desktop derives from the two file types.
FILE_TYPES = (("application-x-vexlock-encrypted", False), ("application-x-vexlock-archive", True))


# ---- Background: a light pink field with the logo "Vexlock 2" in its top band.

# Windows draw the picture at (-45, -8): its visible part starts at (45, 8) and is 300 wide,
# and the window titles start at client y 96, that is picture y 104.
LOGO_CENTRE_X = 45 + 150
LOGO_CENTRE_Y = 56


def draw_background(out_path, scale, work):
    w, h = 388 * scale, 410 * scale
    word = os.path.join(work, f"word{scale}.png")
    convert(
        "-background", "none", "-fill", NAVY_TEXT, "-font", FONT_BOLD,
        "-pointsize", str(40 * scale), "-kerning", str(-1 * scale),
        "label:Vexlock", "-trim", "+repage", word,
    )
    badge = os.path.join(work, f"badge{scale}.png")
    draw_mark(badge, 54 * scale)

    word_w, word_h = image_size(word)
    badge_w, badge_h = image_size(badge)
    gap = 9 * scale
    total = word_w + gap + badge_w
    left = LOGO_CENTRE_X * scale - total // 2
    word_top = LOGO_CENTRE_Y * scale - word_h // 2
    badge_top = LOGO_CENTRE_Y * scale - badge_h // 2

    # A thin rule under the logo, fading out towards both sides.
    rule_y = (LOGO_CENTRE_Y + 33) * scale
    rule = os.path.join(work, f"rule{scale}.png")
    convert(
        "-size", f"{max(1, scale)}x{90 * scale}", f"gradient:{PINK_DEEP}00-{PINK_DEEP}90",
        "-rotate", "-90", "(", "+clone", "-flop", ")", "+append", "+repage", rule,
    )

    drawn = os.path.join(work, f"background{scale}.png")
    convert(
        "-size", f"{w}x{h}", f"gradient:{FIELD_TOP}-{FIELD_BOTTOM}",
        # A faint hexagon lattice keeps the field from looking flat without hurting contrast.
        "(", "-size", f"{w}x{h}", "xc:none", "-draw", lattice_mvg(w, h, scale), ")",
        "-composite",
        rule, "-geometry", f"+{LOGO_CENTRE_X * scale - 90 * scale}+{rule_y}", "-composite",
        word, "-geometry", f"+{left}+{word_top}", "-composite",
        badge, "-geometry", f"+{left + word_w + gap}+{badge_top}", "-composite",
        "-alpha", "on", *STABLE_PNG, f"PNG32:{drawn}",
    )
    write_plain_png(out_path, drawn)


def lattice_mvg(w, h, scale):
    r = 22 * scale
    dx = r * math.sqrt(3)
    dy = r * 1.5
    cmds = [f"fill none stroke '#ffffff' stroke-opacity 0.28 stroke-width {scale}"]
    row = 0
    y = -r
    while y < h + r:
        x = -dx + (dx / 2 if row % 2 else 0)
        while x < w + dx:
            pts = [
                (x + r * math.cos(math.radians(a)), y + r * math.sin(math.radians(a)))
                for a in (-90, -30, 30, 90, 150, 210)
            ]
            cmds.append("polygon " + " ".join(f"{fmt(px)},{fmt(py)}" for px, py in pts))
            x += dx
        y += dy
        row += 1
    return " ".join(cmds)


# ---- Button glyphs.


def draw_folder(out_path, scale):
    """A yellow open folder, 45 x 35, RGB with one transparent colour like a classic glyph."""
    w, h = 45 * scale, 35 * scale
    big = 8
    s = big * scale
    face = "#ececec"
    mvg = (
        f"push graphic-context scale {s},{s} stroke-linejoin round "
        # Back of the folder with its tab.
        "fill '#d99a1e' stroke '#8a5a0a' stroke-width 0.7 "
        "path 'M 5,8 L 5,29 L 37,29 L 37,10 L 19,10 L 16,6.5 L 8,6.5 Z' "
        # A sheet of paper standing in the folder.
        "fill '#ffffff' stroke '#9a9a9a' stroke-width 0.5 "
        "path 'M 9,12 L 33,12 L 33,25 L 9,25 Z' "
        "stroke '#c8c8c8' stroke-width 0.6 line 12,15 30,15 "
        # The open front flap.
        "push defs push gradient 'flap' linear 0,18 0,30 "
        "stop-color '#ffe27a' 0 stop-color '#f2b82a' 1 pop gradient pop defs "
        "fill 'url(#flap)' stroke '#8a5a0a' stroke-width 0.7 "
        "path 'M 5,29 L 12,18 L 42,18 L 36,29 Z' "
        "stroke '#fff3b8' stroke-width 0.6 line 12.8,19.2 40.4,19.2 "
        "pop graphic-context"
    )
    convert(
        "-size", f"{w * big}x{h * big}", f"xc:{face}", "-draw", mvg,
        "-filter", "Box", "-resize", f"{w}x{h}",
        "-transparent", face, *STABLE_PNG, f"PNG24:{out_path}",
    )


def draw_plus(out_path, scale):
    size = 32 * scale
    big = 16 * size
    s = big / 32.0
    mvg = (
        f"push graphic-context scale {s},{s} "
        "push defs push gradient 'g' linear 0,3 0,29 "
        "stop-color '#5fd35a' 0 stop-color '#1f8a2a' 1 pop gradient pop defs "
        "fill 'url(#g)' stroke '#17621e' stroke-width 1.1 stroke-linejoin round "
        "path 'M 12.5,3.5 L 19.5,3.5 L 19.5,12.5 L 28.5,12.5 L 28.5,19.5 L 19.5,19.5 "
        "L 19.5,28.5 L 12.5,28.5 L 12.5,19.5 L 3.5,19.5 L 3.5,12.5 L 12.5,12.5 Z' "
        "stroke '#b9f0b0' stroke-opacity 0.8 stroke-width 0.8 "
        "line 13.6,4.8 18.4,4.8 line 4.8,13.6 12.2,13.6 line 19.8,13.6 27.2,13.6 "
        "pop graphic-context"
    )
    convert(
        "-size", f"{big}x{big}", "xc:none", "-draw", mvg,
        "-filter", "Box", "-resize", f"{size}x{size}",
        *STABLE_PNG, f"PNG32:{out_path}",
    )


def draw_check(out_path, scale):
    size = 32 * scale
    big = 16 * size
    s = big / 32.0
    mvg = (
        f"push graphic-context scale {s},{s} "
        "stroke-linecap round stroke-linejoin round fill none "
        "stroke '#17621e' stroke-width 8.2 polyline 5,17 12.5,24.5 27,7.5 "
        "push defs push gradient 'g' linear 0,6 0,26 "
        "stop-color '#5fd35a' 0 stop-color '#22962e' 1 pop gradient pop defs "
        "stroke 'url(#g)' stroke-width 6 polyline 5,17 12.5,24.5 27,7.5 "
        "pop graphic-context"
    )
    convert(
        "-size", f"{big}x{big}", "xc:none", "-draw", mvg,
        "-filter", "Box", "-resize", f"{size}x{size}",
        *STABLE_PNG, f"PNG32:{out_path}",
    )


def write_ico(out_path, pngs):
    convert(*pngs, out_path)


def main():
    if not os.path.exists(FONT_BOLD):
        sys.exit(f"make_resources: font {FONT_BOLD} is missing (apt-get install fonts-dejavu-core)")
    images = os.path.join(RES, "images")
    icons = os.path.join(RES, "icons")
    os.makedirs(images, exist_ok=True)
    os.makedirs(icons, exist_ok=True)

    with tempfile.TemporaryDirectory() as work:
        icon_pngs = []
        for size in ICON_SIZES:
            path = os.path.join(icons, f"vexlock-{size}.png")
            draw_mark(path, size)
            icon_pngs.append(path)
        write_ico(os.path.join(icons, "vexlock.ico"), icon_pngs)
        with open(os.path.join(icons, "vexlock.svg"), "w", encoding="utf-8") as svg:
            svg.write(mark_svg())

        types = os.path.join(icons, "mimetypes")
        os.makedirs(types, exist_ok=True)
        for name, archive in FILE_TYPES:
            for size in ICON_SIZES:
                draw_file_type(os.path.join(types, f"{name}-{size}.png"), size, archive, work)
            with open(os.path.join(types, f"{name}.svg"), "w", encoding="utf-8") as svg:
                svg.write(file_type_svg(archive))

        for scale, suffix in ((1, ""), (2, "@2x")):
            draw_background(os.path.join(images, f"background{suffix}.png"), scale, work)
            draw_folder(os.path.join(images, f"folder{suffix}.png"), scale)
            draw_plus(os.path.join(images, f"plus{suffix}.png"), scale)
            draw_check(os.path.join(images, f"check{suffix}.png"), scale)


if __name__ == "__main__":
    main()
