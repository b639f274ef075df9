#!/usr/bin/env python3
"""Turns a terminal screen captured with `tmux capture-pane -p -e` (text with
24-bit colour escapes) into an SVG picture of that screen, cell by cell.
   screen_to_svg.py < screen.txt > screen.svg"""
import re
import sys
from xml.sax.saxutils import escape

CELL_W, CELL_H, FONT = 8.4, 18, 14
DEFAULT_FG, DEFAULT_BG = "#d4d4d4", "#1e1e1e"
SGR = re.compile(r"\x1b\[([0-9;]*)m")


def cells(line):
    """(char, fg, bg, bold) for each cell of one captured line."""
    fg, bg, bold = None, None, False
    out, pos = [], 0
    for m in list(SGR.finditer(line)) + [None]:
        end = m.start() if m else len(line)
        for ch in line[pos:end]:
            out.append((ch, fg, bg, bold))
        if not m:
            break
        pos = m.end()
        codes = [int(c) if c else 0 for c in m.group(1).split(";")]
        i = 0
        while i < len(codes):
            c = codes[i]
            if c == 0:
                fg, bg, bold = None, None, False
            elif c == 1:
                bold = True
            elif c == 22:
                bold = False
            elif c in (38, 48) and i + 4 < len(codes) and codes[i + 1] == 2:
                colour = "#%02x%02x%02x" % tuple(codes[i + 2:i + 5])
                if c == 38:
                    fg = colour
                else:
                    bg = colour
                i += 4
            elif c == 39:
                fg = None
            elif c == 49:
                bg = None
            i += 1
    return out


def main():
    lines = sys.stdin.read().rstrip("\n").split("\n")
    rows = [cells(l) for l in lines]
    width = max(len(r) for r in rows)
    w, h = width * CELL_W + 16, len(rows) * CELL_H + 16
    svg = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d">' % (w, h),
           '<rect width="100%%" height="100%%" fill="%s"/>' % DEFAULT_BG,
           '<g font-family="DejaVu Sans Mono, monospace" font-size="%d">' % FONT]
    for y, row in enumerate(rows):
        top = 8 + y * CELL_H
        for x, (ch, fg, bg, bold) in enumerate(row):
            left = 8 + x * CELL_W
            if bg:
                svg.append('<rect x="%.1f" y="%d" width="%.1f" height="%d" fill="%s"/>' % (left, top, CELL_W + 0.3, CELL_H, bg))
            if ch != " ":
                weight = ' font-weight="bold"' if bold else ""
                svg.append('<text x="%.1f" y="%d" fill="%s"%s>%s</text>' % (left, top + 14, fg or DEFAULT_FG, weight, escape(ch)))
    svg += ["</g>", "</svg>"]
    print("\n".join(svg))


if __name__ == "__main__":
    main()
