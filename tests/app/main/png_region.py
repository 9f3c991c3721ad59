#!/usr/bin/python3
"""Decodes PNG files with python3-png (not the program's own reader) and compares pictures.

  png_region.py size <file>                          prints "width height"
  png_region.py same <file> <screenshot> <x> <y>     exit 0 when <file> equals the screenshot's
                                                     region of the same size at (x, y), as RGB
"""
import sys

import png


def rgb_rows(path):
    """Rows of R, G, B bytes; an alpha channel (the screenshots have one) is dropped."""
    width, height, rows, info = png.Reader(filename=path).asRGBA8()
    out = []
    for row in rows:
        rgba = bytes(row)
        out.append(bytes(b for i, b in enumerate(rgba) if i % 4 != 3))
    return width, height, out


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
    return 2


sys.exit(main())
