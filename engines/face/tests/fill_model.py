#!/usr/bin/env python3
"""A port of the convex polygon fill's steps, in 16.16 fixed point:

  the top vertex is the first of the smallest y; nothing is drawn for fewer
  than 3 vertices, or when the polygon lies wholly left of, above, right of
  or below the image. Two walkers leave the top vertex, one to higher
  indices and one to lower, on one budget of `count` steps. On each line a
  walker whose edge ends there steps on (one step of the budget) while the
  vertex reached is not below the line and budget remains; one that stays on
  a vertex not below the line ends the fill. A new edge from x = xs to the
  vertex (xe, ye) starts at xs * 65536 and moves by
  ((xe - xs) * 131072 + (ye - y)) / (2 (ye - y)) a line (C division). Each
  line y >= 0 up to the last image row is filled from (left + 32768) >> 16
  to (right + 32768) >> 16, clipped to the image.

  fill_model.py WIDTH HEIGHT X0 Y0 X1 Y1 ...
      prints HEIGHT lines of WIDTH characters, "1" where the fill writes.
"""
import sys


def cdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def fill(width, height, pts):
    mask = [[0] * width for _ in range(height)]
    n = len(pts)
    if n < 3:
        return mask
    xs = [p[0] for p in pts]
    ys = [p[1] for p in pts]
    ymin, ymax, xmin, xmax = min(ys), max(ys), min(xs), max(xs)
    if ymax < 0 or xmax < 0 or xmin >= width or ymin >= height:
        return mask
    last = min(ymax, height - 1)
    top = ys.index(ymin)
    budget = [n]
    walkers = [{"dir": 1, "idx": top, "ye": ymin, "pos": 0, "inc": 0},
               {"dir": -1, "idx": top, "ye": ymin, "pos": 0, "inc": 0}]
    for y in range(ymin, last + 1):
        for w in walkers:
            if w["ye"] != y:
                continue
            left_vertex = w["idx"]
            while budget[0] > 0:
                left_vertex = w["idx"]
                w["idx"] = (w["idx"] + w["dir"]) % n
                budget[0] -= 1
                if ys[w["idx"]] > y:
                    break
            if ys[w["idx"]] <= y:
                return mask
            xs0, xe, ye = xs[left_vertex], xs[w["idx"]], ys[w["idx"]]
            w["ye"] = ye
            w["pos"] = xs0 * 65536
            w["inc"] = cdiv((xe - xs0) * 131072 + (ye - y), 2 * (ye - y))
        a, b = walkers[0]["pos"], walkers[1]["pos"]
        left, right = min(a, b), max(a, b)
        if y >= 0:
            x1 = (left + 32768) >> 16
            x2 = (right + 32768) >> 16
            if x2 >= 0 and x1 < width:
                for x in range(max(x1, 0), min(x2, width - 1) + 1):
                    mask[y][x] = 1
        for w in walkers:
            w["pos"] += w["inc"]
    return mask


def main():
    width, height = int(sys.argv[1]), int(sys.argv[2])
    values = [int(v) for v in sys.argv[3:]]
    pts = list(zip(values[0::2], values[1::2]))
    for row in fill(width, height, pts):
        print("".join(str(v) for v in row))


if __name__ == "__main__":
    main()
