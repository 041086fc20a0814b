"""The mesh field of the probe against a NumPy model of the same steps:
curve sampling of the column and row lines, the source map between
neighbouring lines, the composition on the input field and the changed
rectangle, on a 64 x 48 field."""
import os
import struct
import subprocess

import numpy as np
import pytest

PROBE = os.path.join("retouch", "effect", "geometry", "mesh_field_probe")

W, H = 64, 48
TOLERANCE = 1e-4


def cardinal(x, y, p):
    """Catmull-Rom (tension 0) segment between the middle two points."""
    if x[2] - x[0] == 0:
        return y[2]
    if x[3] - x[1] == 0:
        return y[3]
    if x[2] - x[1] == 0:
        return y[2]
    c = x[2] - x[1]
    t = (p - x[1]) / c
    m1 = (y[2] - y[0]) / (x[2] - x[0])
    m2 = (y[3] - y[1]) / (x[3] - x[1])
    return ((2 * t**3 - 3 * t**2 + 1) * y[1] + (t**3 - 2 * t**2 + t) * c * m1
            + (-2 * t**3 + 3 * t**2) * y[2] + (t**3 - t**2) * c * m2)


def four(index, xs, ys):
    n = len(xs)
    picks = [max(index - 1, 0), index, index + 1, index + 2 if index + 2 < n else index + 1]
    return [float(xs[k]) for k in picks], [float(ys[k]) for k in picks]


def sample(xs, ys, length, lo, hi):
    n = len(xs)
    table = np.zeros(length)
    seg = four(0, xs, ys)
    p0 = int(max(0.0, xs[0]))
    j = 0
    for p in range(p0, length):
        if j < n:
            if p >= xs[j]:
                if j < n - 1:
                    seg = four(j, xs, ys)
                j += 1
            value = cardinal(seg[0], seg[1], p)
        else:
            value = ys[n - 1]
        table[p] = min(max(value, lo), hi)
    return table


def fill(a, b, s0, s1, across, put):
    """Source coordinates between two neighbouring curves a and b."""
    hi = np.float32(across - 1)
    for t in range(len(a)):
        da, db = a[t], b[t]
        if db - da == 0:
            put(t, int(da + 0.5), min(max(np.float32(s0), np.float32(0)), hi))
            continue
        if db < da:
            continue
        for m in range(max(int(da + 0.5), 0), min(int(db + 0.5), across - 1) + 1):
            s = np.float32((m - da) / (db - da) * (s1 - s0) + s0)
            put(t, m, min(max(s, np.float32(0)), hi))


def model(points, field):
    rows, cols = points.shape[:2]
    col_x = [sample(points[:, c, 3], points[:, c, 2], H, 0, W - 1) for c in range(cols)]
    row_y = [sample(points[r, :, 2], points[r, :, 3], W, 0, H - 1) for r in range(rows)]
    ys, xs = np.mgrid[0:H, 0:W].astype(np.float32)
    ax = xs + field[:, :, 0]
    ay = ys + field[:, :, 1]
    sx = np.zeros((H, W), np.float32)
    sy = np.zeros((H, W), np.float32)

    def put_x(y, m, v):
        sx[y, m] = v

    def put_y(x, m, v):
        sy[m, x] = v

    for c in range(cols - 1):
        fill(col_x[c], col_x[c + 1], float(points[0, c, 0]), float(points[0, c + 1, 0]), W, put_x)
    for r in range(rows - 1):
        fill(row_y[r], row_y[r + 1], float(points[r, 0, 1]), float(points[r + 1, 0, 1]), H, put_y)

    i = sx.astype(np.int64)
    j = sy.astype(np.int64)
    wu = np.where(i < W - 1, sx - i, 0).astype(np.float32)
    wv = np.where(j < H - 1, sy - j, 0).astype(np.float32)
    i1 = np.minimum(i + 1, W - 1)
    j1 = np.minimum(j + 1, H - 1)
    out = np.empty_like(field)
    for k, a in enumerate((ax, ay)):
        top = a[j, i] * (1 - wu) + a[j, i1] * wu
        bottom = a[j1, i] * (1 - wu) + a[j1, i1] * wu
        value = top * (1 - wv) + bottom * wv
        out[:, :, k] = np.clip(value, 0, (W - 1, H - 1)[k]) - (xs, ys)[k]
    return out


def regular(cols, rows):
    pts = np.zeros((rows, cols, 4), np.int32)
    for r in range(rows):
        for c in range(cols):
            x = c * (W - 1) // (cols - 1)
            y = r * (H - 1) // (rows - 1)
            pts[r, c] = (x, y, x, y)
    return pts


def run(points, field):
    rows, cols = points.shape[:2]
    data = struct.pack('<4i', W, H, cols, rows) + points.astype('<i4').tobytes() + field.astype('<f4').tobytes()
    done = subprocess.run([PROBE], input=data, stdout=subprocess.PIPE, check=True, timeout=60)
    hr, = struct.unpack_from('<i', done.stdout, 0)
    rect = struct.unpack_from('<4q', done.stdout, 4)
    out = np.frombuffer(done.stdout[36:], '<f4').reshape(H, W, 2)
    return hr, rect, out


def changed_box(out, field):
    changed = (out[:, :, 0] != field[:, :, 0]) | (out[:, :, 1] != field[:, :, 1])
    if not changed.any():
        return (0, 0, 0, 0), changed
    ys, xs = np.nonzero(changed)
    return (xs.min(), ys.min(), xs.max() + 1, ys.max() + 1), changed


RNG = np.random.default_rng(7)
ZERO = np.zeros((H, W, 2), np.float32)
SMOOTH = np.stack(np.meshgrid(np.linspace(-1.5, 2.0, W), np.linspace(0.5, -1.0, H)), -1).astype(np.float32)


def one_point():
    pts = regular(5, 4)
    pts[1, 2, 2:] += (4, 3)
    return pts


def every_point():
    pts = regular(6, 5)
    for r in range(1, 4):
        for c in range(1, 5):
            pts[r, c, 2:] += RNG.integers(-3, 4, 2)
    return pts


def crossing():
    pts = regular(4, 3)
    pts[1, 1, 2] = pts[1, 2, 2] + 2  # column 1 passes column 2 on row 1
    return pts


def border():
    pts = regular(3, 3)
    pts[0, 1, 2:] = (40, 0)
    pts[2, 2, 2:] = (W - 1, H - 1)
    pts[1, 2, 2:] = (W - 1, 30)
    return pts


CASES = {
    "one interior point": (one_point, ZERO),
    "every interior point over a smooth field": (every_point, SMOOTH),
    "crossing columns": (crossing, ZERO),
    "points on the border over a smooth field": (border, SMOOTH),
}


@pytest.mark.parametrize("name", list(CASES))
def test_field_matches_the_model(name):
    make, field = CASES[name]
    points = make()
    hr, rect, out = run(points, field)
    assert hr == 0
    expected = model(points, field)
    np.testing.assert_allclose(out, expected, rtol=0, atol=TOLERANCE)
    box, _ = changed_box(out, field)
    assert tuple(rect) == tuple(int(v) for v in box)
    assert box != (0, 0, 0, 0)
