#!/usr/bin/env python3
"""Models of two rules of the structure estimator, written from their
descriptions:

  poly W H x0 y0 x1 y1 ...
      the convex polygon scan: from the topmost vertex (the first of equal
      rows) one chain walks the vertices forward and one backward; a chain's
      edge runs from its last vertex on or above the row to the next vertex
      strictly below, with x in 16.16 fixed point starting at x1 * 65536 and
      stepping ((x2 - x1) * 131072 + (y2 - y1)) / (2 (y2 - y1)) per row
      (truncated toward zero); each row from max(0, top) to min(H - 1,
      bottom) is set from (xa + 32768) // 65536 to (xb + 32768) // 65536,
      the two chains' columns in either order, clipped to 0 ... W - 1.
      Answers the W x H map as a line of 0 and 1, row by row.

  threshold LARGEST v:count ...
      the pair threshold over a histogram: f = LARGEST, t = ceil(0.8 LARGEST);
      while t > 0: g = the mean of the values t ... LARGEST; stop when
      |g - f| < 0.1, else f = g and t = ceil(0.8 g), in single precision.
      Answers t.

  structure_model.py IN OUT: one case a line in IN, one answer a line in OUT.
"""
import sys

import numpy as np


def trunc_div(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def poly(w, h, pts):
    n = len(pts)
    top = min(range(n), key=lambda i: (pts[i][1], i))
    bottom = max(p[1] for p in pts)
    grid = [[0] * w for _ in range(h)]

    def chain_x(direction, row):
        at, steps = top, 0
        while steps < n - 1:
            nxt = (at + direction) % n
            if pts[nxt][1] > row or pts[nxt][1] < pts[at][1]:
                break
            at, steps = nxt, steps + 1
        x1, y1 = pts[at]
        nxt = (at + direction) % n
        if steps == n - 1 or pts[nxt][1] <= y1:
            return x1 * 65536
        x2, y2 = pts[nxt]
        step = trunc_div((x2 - x1) * 131072 + (y2 - y1), 2 * (y2 - y1))
        return x1 * 65536 + (row - y1) * step

    for row in range(max(0, pts[top][1]), min(h - 1, bottom) + 1):
        a = (chain_x(1, row) + 32768) // 65536
        b = (chain_x(-1, row) + 32768) // 65536
        for x in range(max(min(a, b), 0), min(max(a, b), w - 1) + 1):
            grid[row][x] = 1
    return "".join("".join(map(str, r)) for r in grid)


def threshold(largest, hist):
    f32 = np.float32
    share = f32(0.8)
    f = f32(largest)
    t = int(np.ceil(share * f32(largest)))
    while t > 0:
        s = sum(v * c for v, c in hist.items() if t <= v <= largest)
        c = sum(c for v, c in hist.items() if t <= v <= largest)
        g = f32(s) / f32(c)
        if abs(g - f) < f32(0.1):
            break
        f = g
        t = int(np.ceil(share * g))
    return t


def main():
    answers = []
    with open(sys.argv[1]) as cases:
        for line in cases:
            words = line.split()
            if words[0] == "poly":
                v = list(map(int, words[1:]))
                answers.append(poly(v[0], v[1], list(zip(v[2::2], v[3::2]))))
            else:
                hist = {}
                for item in words[2:]:
                    value, count = map(int, item.split(":"))
                    hist[value] = hist.get(value, 0) + count
                answers.append(str(threshold(int(words[1]), hist)))
    with open(sys.argv[2], "w") as out:
        out.write("\n".join(answers) + "\n")


main()
