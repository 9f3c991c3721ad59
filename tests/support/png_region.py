#!/usr/bin/python3
"""Decodes PNG files with python3-png (not the program's own reader) and compares pictures.

  png_region.py size <file>                          prints "width height"
  png_region.py same <file> <screenshot> <x> <y>     exit 0 when <file> equals the screenshot's
                                                     region of the same size at (x, y), as RGB
  png_region.py equal <a> <b>                        exit 0 when both have the same size and pixels
  png_region.py look <file> <query>...               answers each query, then a line "--":
                                                     "s" the size "width height"; "p x y" the
                                                     pixel's "rrggbb"; "m x y w h rrggbb" the
                                                     region as rows of "#" (that colour) and "."
"""
import sys

import png


def rgb_rows(path):
    """Rows of R, G, B bytes; an alpha channel (the screenshots have one) is dropped."""
    width, height, rows, info = png.Reader(filename=path).asRGBA8()
    out = []
    for row in rows:
        rgba = bytes(row)
        rgb = bytearray(3 * width)
        for channel in range(3):
            rgb[channel::3] = rgba[channel::4]
        out.append(bytes(rgb))
    return width, height, out


def hex_at(rows, x, y):
    return rows[y][3 * x:3 * x + 3].hex()


def main():
    if sys.argv[1] == "size":
        width, height, _ = rgb_rows(sys.argv[2])
        print(width, height)
        return 0
    if sys.argv[1] == "same":
        w, h, rows = rgb_rows(sys.argv[2])
        sw, sh, shot = rgb_rows(sys.argv[3])
        x, y = int(sys.argv[4]), int(sys.argv[5])
        if x < 0 or y < 0 or x + w > sw or y + h > sh:
            print("region outside the screenshot", file=sys.stderr)
            return 1
        for r in range(h):
            if rows[r] != shot[y + r][3 * x:3 * (x + w)]:
                print(f"row {r} differs", file=sys.stderr)
                return 1
        return 0
    if sys.argv[1] == "equal":
        a, b = rgb_rows(sys.argv[2]), rgb_rows(sys.argv[3])
        return 0 if a == b else 1
    if sys.argv[1] == "look":
        width, height, rows = rgb_rows(sys.argv[2])
        for query in sys.argv[3:]:
            words = query.split()
            if words[0] == "s":
                print(width, height)
            elif words[0] == "p":
                print(hex_at(rows, int(words[1]), int(words[2])))
            elif words[0] == "m":
                x, y, w, h = (int(v) for v in words[1:5])
                for r in range(y, y + h):
                    print("".join("#" if hex_at(rows, c, r) == words[5].lower() else "." for c in range(x, x + w)))
            print("--")
        return 0
    return 2


sys.exit(main())
