#!/usr/bin/env python3
"""Brute-force model of the refinement's patch distances, written from their
description: the masked sums with their per-row early-out, the mean
distance, the boundary cost, the patch variance and the patch cost of every
method. Plain Python (no third-party module).

Input (text): a header "W H PS MS PAD propagateAll interior skipVariance",
three plane lines ((H + 2 PAD) x PS values each), the hole mask and the
reference mask lines ((H + 2 PAD) x MS values each), then one query a line:
"kind x y dx dy method bound tv". Output: one expected value a query line.
"""
import struct
import sys

SAT = 49939200
NO_MATCH = 99878400
PIXEL_MAX = 195075


def f32(v):
    return struct.unpack('f', struct.pack('f', v))[0]


def main(src, dst):
    lines = open(src).read().split('\n')
    W, H, PS, MS, P, prop_all, interior_flag, skip = map(int, lines[0].split())
    planes = [list(map(int, lines[1 + c].split())) for c in range(3)]
    hole = list(map(int, lines[4].split()))
    ref = list(map(int, lines[5].split()))

    def px(c, x, y):
        return planes[c][(y + P) * PS + x + P]

    def mk(m, x, y):
        return 0 if m is None else m[(y + P) * MS + x + P]

    def ssd(x, y, sx, sy, tm, rm, bound):
        limit = min(bound, NO_MATCH)
        s = 0
        for r in range(16):
            for k in range(16):
                m = mk(tm, x - 8 + k, y - 8 + r) | mk(rm, sx - 8 + k, sy - 8 + r)
                for c in range(3):
                    d = abs(px(c, x - 8 + k, y - 8 + r) - px(c, sx - 8 + k, sy - 8 + r)) | m
                    s += d * d
            if s > limit:
                return SAT
        return s

    def mean(x, y, sx, sy, tm, rm):
        s = n = 0
        for r in range(16):
            for k in range(16):
                if mk(tm, x - 8 + k, y - 8 + r):
                    continue
                n += 1
                h = mk(rm, sx - 8 + k, sy - 8 + r)
                for c in range(3):
                    d = px(c, x - 8 + k, y - 8 + r) - px(c, sx - 8 + k, sy - 8 + r)
                    s += max(d * d, h * h)
        return s // n if n else PIXEL_MAX

    def bcost(x, y, sx, sy, tm, rm):
        s = 0
        for r in range(16):
            for k in range(16):
                if mk(tm, x - 8 + k, y - 8 + r):
                    continue
                h = mk(rm, sx - 8 + k, sy - 8 + r)
                for c in range(3):
                    e = abs(px(c, x - 8 + k, y - 8 + r) - px(c, sx - 8 + k, sy - 8 + r)) | h
                    s += e * e
        return s

    # Variance of the patch of (x, y) with the mask window of (mx, my).
    def variance(x, y, m, mx, my):
        w = q = 0
        sums = [0, 0, 0]
        for r in range(16):
            for k in range(16):
                wt = 255 - mk(m, mx - 8 + k, my - 8 + r)
                w += wt
                for c in range(3):
                    v = px(c, x - 8 + k, y - 8 + r) & wt
                    sums[c] += v
                    q += v * v
        n = w // 255
        if n == 0:
            return -1
        fn = f32(n)
        means = 0.0
        for s in sums:
            mc = f32(f32(s) / fn)
            means = f32(means + f32(mc * mc))
        return int(round(f32(f32(f32(q) / fn) - means)))

    def dist(x, y, dx, dy, method, bound, tv):
        if bound == 0:
            return NO_MATCH
        sx, sy = x + dx, y + dy
        inner = interior_flag and 8 <= x and x + 8 < W and 8 <= y and y + 8 < H
        if method == 4:
            return mean(x, y, sx, sy, ref, hole)
        cand = hole if prop_all else ref
        limit = min(bound, NO_MATCH)
        s = 0
        for r in range(16):
            for k in range(16):
                m = mk(cand, sx - 8 + k, sy - 8 + r)
                if not inner:
                    m |= mk(ref, x - 8 + k, y - 8 + r)
                for c in range(3):
                    d = abs(px(c, x - 8 + k, y - 8 + r) - px(c, sx - 8 + k, sy - 8 + r)) | m
                    s += d * d
            if s > limit:
                s = SAT
                break
        if skip:
            return s
        v = SAT
        if s < bound:
            cv = variance(sx, sy, None if inner else ref, x, y)
            if tv != -1 and cv != -1:
                v = abs(tv - cv) << 8
        if method == 1:
            return s + v // 2
        if method == 2:
            return s + v
        if method == 3:
            return s + v + abs(dx) // 2 + abs(dy) // 2
        return s

    out = []
    for line in lines[6:]:
        if not line.strip():
            continue
        kind, x, y, dx, dy, method, bound, tv = line.split()
        x, y, dx, dy, method, bound, tv = map(int, (x, y, dx, dy, method, bound, tv))
        sx, sy = x + dx, y + dy
        if kind == 'ssd2':
            r = ssd(x, y, sx, sy, hole, ref, bound)
        elif kind == 'ssdsrc':
            r = ssd(x, y, sx, sy, hole, None, bound)
        elif kind == 'ssdref':
            r = ssd(x, y, sx, sy, None, ref, bound)
        elif kind == 'ssdno':
            r = ssd(x, y, sx, sy, None, None, bound)
        elif kind == 'mean':
            r = mean(x, y, sx, sy, ref, hole)
        elif kind == 'bcost':
            r = bcost(x, y, sx, sy, hole, ref)
        elif kind == 'var':
            r = variance(x, y, ref, x, y)
        elif kind == 'varno':
            r = variance(x, y, None, x, y)
        elif kind == 'dist':
            r = dist(x, y, dx, dy, method, bound, tv)
        else:
            raise SystemExit('unknown kind ' + kind)
        out.append(str(r))
    open(dst, 'w').write('\n'.join(out) + '\n')


if __name__ == '__main__':
    main(sys.argv[1], sys.argv[2])
