#!/usr/bin/env python3
"""Writes the four 81 x 81 aperture tables of the bokeh kernel.

    make_tables.py           write engines/photo/blur/tables/*.inc
    make_tables.py --check   exit 1 when a written file is not current

Circle and heart are drawn from their row half-widths. Cross and star are
rasterised from their geometry, their telling rows are written as they must
read, and the remaining grey values are then nudged (in whole symmetry
orbits) until the counts and sums hold. Every value is a multiple of 1/255.
"""
import os
import sys

import numpy as np

N = 81
C = 40
HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, '..', '..', 'engines', 'photo', 'blur', 'tables')

# Circle: half-width by distance from the centre row.
CIRCLE_W = ([38] * 9 + [37] * 3 + [36] * 3 + [35] * 2 + [34] * 2 + [33] * 2 + [32] * 2 +
            [31, 30, 29, 28, 28, 27, 25, 24, 23, 22, 20, 18, 16, 14, 11, 8])


def circle():
    k = np.zeros((N, N), dtype=np.int64)
    for d, w in enumerate(CIRCLE_W):
        for r in (C - d, C + d):
            k[r, C - w:C + w + 1] = 255
    return k


def heart():
    widths = {r: r - 1 for r in range(1, 15)}
    rows = [(15, 15), (16, 16), (17, 18), (18, 20), (19, 22), (20, 24), (21, 26), (22, 28),
            (23, 29), (24, 31), (25, 32), (26, 33), (27, 34), (28, 35), (29, 36), (30, 36),
            (31, 37), (32, 37), (33, 38), (34, 38), (35, 39), (36, 39), (37, 39)]
    widths.update(dict(rows))
    widths.update({r: 40 for r in range(38, 52)})
    widths.update({52: 39, 53: 39, 54: 39, 55: 38, 56: 38, 57: 37, 58: 37, 59: 36, 60: 35,
                   61: 34, 62: 33, 63: 32, 64: 31, 65: 30, 66: 29, 67: 27, 68: 25})
    k = np.zeros((N, N), dtype=np.int64)
    for r, w in widths.items():
        k[r, C - w:C + w + 1] = 255
    for r in range(56, 69):
        n = r - 56 if r <= 66 else (12 if r == 67 else 14)
        k[r, C - n:C + n + 1] = 0
    return k


def coverage(inside, sub=8):
    """Mean of inside(x, y) over sub x sub points of every pixel."""
    o = (np.arange(sub) + 0.5) / sub - 0.5
    px, py = np.meshgrid(np.arange(N), np.arange(N))
    acc = np.zeros((N, N))
    for dy in o:
        for dx in o:
            acc += inside(px + dx, py + dy)
    return acc / (sub * sub)


def cross_raster(scale):
    def bar(x, y, x0, y0, x1, y1):
        ax, ay = x1 - x0, y1 - y0
        length = np.hypot(ax, ay)
        t = ((x - x0) * ax + (y - y0) * ay) / length
        d = np.abs((x - x0) * ay - (y - y0) * ax) / length
        u = np.abs(t - length / 2) / (length / 2)  # 0 at the centre, 1 at a tip
        half = scale * (3.5 - 1.5 * u)
        return (t >= -0.5) & (t <= length + 0.5) & (d <= half)

    return coverage(lambda x, y: bar(x, y, 8, 8, 72, 72) | bar(x, y, 72, 8, 8, 72))


def star_raster(scale):
    outer, inner = 42.0 * scale, 0.38 * 42.0 * scale
    pts = []
    for i in range(10):
        a = np.deg2rad(90 + 36 * i)
        r = outer if i % 2 == 0 else inner
        pts.append((C + r * np.cos(a), 39 + r * np.sin(a)))

    def inside(x, y):
        res = np.zeros(x.shape, dtype=bool)
        for i in range(10):
            x0, y0 = pts[i]
            x1, y1 = pts[(i + 1) % 10]
            crosses = (y0 > y) != (y1 > y)
            xi = x0 + (y - y0) * (x1 - x0) / np.where(y1 == y0, 1, y1 - y0)
            res ^= crosses & (x < xi)
        return res

    return coverage(inside)


def fit(raster, target):
    """The raster whose plain sum is closest to target, by bisecting its scale."""
    lo, hi = 0.8, 1.3
    for _ in range(30):
        mid = (lo + hi) / 2
        if raster(mid).sum() < target:
            lo = mid
        else:
            hi = mid
    return raster((lo + hi) / 2)


def orbits(images):
    """Cells grouped by the symmetry maps (functions of (r, c) to (r, c))."""
    seen = set()
    out = []
    for r in range(N):
        for c in range(N):
            if (r, c) in seen:
                continue
            orb = {(r, c)}
            grow = True
            while grow:
                grow = False
                for cell in list(orb):
                    for f in images:
                        m = f(*cell)
                        if m not in orb:
                            orb.add(m)
                            grow = True
            seen |= orb
            out.append(sorted(orb))
    return out


def set_orbit(k, orb, v):
    for r, c in orb:
        k[r, c] = v


def adjust(k, cov, orbs, frozen, groups):
    """Meets every (members, count, sum) target of groups in turn.

    members selects the orbits a group may change; count is the number of
    non-zero cells wanted among the group's cells (None: leave), sum the
    wanted total of the whole table in 1/255 units (None: leave). Frozen
    cells are never changed."""
    def free(o):
        return not any(frozen[r, c] for r, c in o)

    def edge(o):
        r, c = o[0]
        nb = [(r + dr, c + dc) for dr, dc in ((1, 0), (-1, 0), (0, 1), (0, -1))]
        return any(0 <= a < N and 0 <= b < N and k[a, b] != 0 for a, b in nb)

    for members, count, total in groups:
        mine = [o for o in orbs if members(o) and free(o)]
        if count is not None:
            cells = lambda: sum(len(o) for o in orbs if members(o) and k[o[0]] != 0)
            while cells() != count:
                diff = count - cells()
                if diff > 0:
                    cand = [o for o in mine if k[o[0]] == 0 and len(o) <= diff and edge(o)]
                    cand.sort(key=lambda o: -cov[o[0]])
                    set_orbit(k, cand[0], 1)
                else:
                    cand = [o for o in mine if 0 < k[o[0]] < 255 and len(o) <= -diff]
                    cand.sort(key=lambda o: k[o[0]])
                    set_orbit(k, cand[0], 0)
        if total is not None:
            grey = [o for o in mine if 0 < k[o[0]] < 255]
            grey.sort(key=lambda o: (-len(o), -abs(int(k[o[0]]) - 128)))
            while int(k.sum()) != total:
                diff = total - int(k.sum())
                step = 1 if diff > 0 else -1
                moved = False
                for o in grey:
                    if len(o) <= abs(diff):
                        v = int(k[o[0]]) + step
                        if 1 <= v <= 254:
                            set_orbit(k, o, v)
                            moved = True
                            diff -= step * len(o)
                if not moved:
                    break
    last = [t for _, _, t in groups if t is not None][-1]
    if int(k.sum()) != last:
        raise SystemExit('cannot meet sum %d' % last)
    return k


def telling_row(k, frozen, r, first, values):
    """Row r holds values from column first and 0 elsewhere, frozen."""
    k[r, :] = 0
    k[r, first:first + len(values)] = values
    frozen[r, :] = True


def cross():
    cov = fit(cross_raster, 954.02)
    images = [lambda r, c: (r, N - 1 - c), lambda r, c: (N - 1 - r, c), lambda r, c: (c, r)]
    cov = (cov + cov[:, ::-1]) / 2
    cov = (cov + cov[::-1, :]) / 2
    cov = (cov + cov.T) / 2
    k = np.rint(cov * 255).astype(np.int64)
    frozen = np.zeros((N, N), dtype=bool)

    row = lambda *a: telling_row(k, frozen, *a)
    row(40, 34, [48, 250] + [255] * 9 + [250, 48])
    row(34, 29, [68] + [255] * 9 + [202, 48, 202] + [255] * 9 + [68])
    row(8, 8, [122, 177, 167, 23] + [0] * 57 + [23, 167, 177, 122])
    for r in (40, 34, 8):  # the images of the telling rows
        for a, b in ((N - 1 - r, None), (None, r), (None, N - 1 - r)):
            if a is not None:
                k[a, :] = k[r, :]
                frozen[a, :] = True
            else:
                k[:, b] = k[r, :]
                frozen[:, b] = True
    # Nothing beyond the tips.
    k[:8, :] = k[73:, :] = k[:, :8] = k[:, 73:] = 0
    frozen[:8, :] = frozen[73:, :] = frozen[:, :8] = frozen[:, 73:] = True
    orbs = orbits(images)
    return adjust(k, cov, orbs, frozen, [(lambda o: True, 1129, 243275)])


def star():
    cov = fit(star_raster, 2050.95)
    cov = (cov + cov[:, ::-1]) / 2
    k = np.rint(cov * 255).astype(np.int64)
    frozen = np.zeros((N, N), dtype=bool)

    row = lambda *a: telling_row(k, frozen, *a)
    row(80, 39, [51, 255, 51])
    row(52, 0, [107, 249] + [255] * 77 + [249, 107])
    row(22, 20, [9, 246] + [255] * 16 + [223, 77, 0, 77, 223] + [255] * 16 + [246, 9])
    orbs = orbits([lambda r, c: (r, N - 1 - c)])
    middle = lambda o: len(o) == 1
    return adjust(k, cov, orbs, frozen,
                  [(middle, 58, None), (lambda o: not middle(o), 2180 - 58, None),
                   (lambda o: not middle(o), None, 522992), (middle, None, 522992)])


def check(name, k, ones=None, nonzero=None, total=None):
    assert k.min() >= 0 and k.max() <= 255, name
    if ones is not None:
        assert int((k == 255).sum()) == ones and int((k != 0).sum()) == ones, name
    if nonzero is not None:
        assert int((k != 0).sum()) == nonzero, (name, int((k != 0).sum()))
    if total is not None:
        assert abs(k.sum() / 255 - total) <= 0.005, (name, k.sum() / 255)


def render(name, k):
    lines = ['// Generated by tools/bokeh/make_tables.py; do not edit.',
             '// %s: 81 rows of 81 values, each a multiple of 1/255.' % name]
    for r in range(N):
        vals = []
        for v in k[r]:
            v = int(v)
            vals.append('0.0f' if v == 0 else ('1.0f' if v == 255 else '%d / 255.0f' % v))
        lines.append(', '.join(vals) + ',')
    return '\n'.join(lines) + '\n'


def main():
    tables = {'circle': circle(), 'heart': heart(), 'cross': cross(), 'star': star()}
    check('circle', tables['circle'], ones=4733)
    check('heart', tables['heart'], ones=3757)
    check('cross', tables['cross'], nonzero=1129, total=954.02)
    check('star', tables['star'], nonzero=2180, total=2050.95)
    stale = []
    for name, k in tables.items():
        path = os.path.join(OUT, 'base_%s_kernel.inc' % name)
        text = render(name, k)
        if '--check' in sys.argv[1:]:
            try:
                with open(path) as f:
                    if f.read() != text:
                        stale.append(path)
            except OSError:
                stale.append(path)
        else:
            os.makedirs(OUT, exist_ok=True)
            with open(path, 'w') as f:
                f.write(text)
    if stale:
        print('not current (run tools/bokeh/make_tables.py):', *stale, sep='\n  ')
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
