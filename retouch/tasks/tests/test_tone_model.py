"""Levels and the tone curve rendered through the retouch pipeline on a
photo, against a NumPy model of their formulas: the control points, the
cardinal and natural cubic curves, the merge of the partial curves and the
hue-keeping mapping. Every channel within 1 of the model in 16 bits."""

import os
import subprocess

import numpy as np
import pytest

PHOTO = "/usr/share/backgrounds/mate/nature/Garden.jpg"
TOOL = os.path.join("retouch", "tasks", "tone_render_tool")
N = 65535


def render(task, tmp_path):
    if not os.path.exists(PHOTO):
        pytest.skip("mate-backgrounds is not installed")
    prefix = str(tmp_path / task)
    done = subprocess.run([TOOL, PHOTO, prefix, task], capture_output=True, text=True, check=True)
    w, h = map(int, done.stdout.split())
    read = lambda ext: np.fromfile(prefix + ext, dtype=np.uint16).reshape(h, w, 4).astype(np.int64)
    return read(".in"), read(".out")


def to_entry(f, n=N):
    """A curve value to a table entry: rounded, held within 0 .. n."""
    v = np.asarray(f, dtype=np.float64) + 0.5
    return np.where(v >= 0, np.minimum(np.floor(np.where(v >= 0, v, 0)), n), 0).astype(np.int64)


def cardinal_table(X, Y, n=N):
    """The cardinal curve through the points (tension 0): per segment a
    Hermite curve whose slopes are the chords of the neighbouring points."""
    X = np.asarray(X, float)
    Y = np.asarray(Y, float)
    k = len(X)
    x = np.arange(n + 1, dtype=float)
    j = np.clip(np.searchsorted(X, x, side="right") - 1, 0, k - 2)
    i0, i3 = np.maximum(j - 1, 0), np.where(j + 2 < k, j + 2, j + 1)
    x0, x1, x2, x3 = X[i0], X[j], X[j + 1], X[i3]
    y0, y1, y2, y3 = Y[i0], Y[j], Y[j + 1], Y[i3]
    m1, m2 = (y2 - y0) / (x2 - x0), (y3 - y1) / (x3 - x1)
    d = x2 - x1
    t = (x - x1) / d
    f = (2 * t**3 - 3 * t**2 + 1) * y1 + (t**3 - 2 * t**2 + t) * d * m1 + (3 * t**2 - 2 * t**3) * y2 + (
        t**3 - t**2) * d * m2
    f = np.where(x >= X[-1], Y[-1], f)
    table = to_entry(f, n)
    table[x < X[0]] = 0
    return table


def cubic_table(X, Y, n=N):
    """The natural cubic spline through the points, flat outside them."""
    X = np.asarray(X, float)
    Y = np.asarray(Y, float)
    k = len(X)
    A = np.zeros((k, k))
    r = np.zeros(k)
    A[0, 0] = A[-1, -1] = 1
    for i in range(k - 2):
        h0, h1 = X[i + 1] - X[i], X[i + 2] - X[i + 1]
        A[i + 1, i:i + 3] = h0, 2 * (h0 + h1), h1
        r[i + 1] = 6 * ((Y[i + 2] - Y[i + 1]) / h1 - (Y[i + 1] - Y[i]) / h0)
    M = np.linalg.solve(A, r)
    x = np.arange(n + 1, dtype=float)
    s = np.clip(np.searchsorted(X, x, side="left") - 1, 0, k - 2)
    h = X[s + 1] - X[s]
    a = (M[s + 1] - M[s]) / (6 * h)
    b = M[s] / 2
    c = (Y[s + 1] - Y[s]) / h - h * M[s] / 3 - h * M[s + 1] / 6
    u = x - X[s]
    f = ((a * u + b) * u + c) * u + Y[s]
    f = np.where(x < X[0], Y[0], np.where(x > X[-1], Y[-1], f))
    return to_entry(f, n)


def levels_model(src):
    def linear(v):
        return int(65535 * (v / 255) ** 1.8 + 0.5)

    x = [[0, 128, 255], [10, 100, 245], [0, 64, 255]]  # red, green, blue
    y = [[0, 160, 255], [0, 128, 255], [20, 50, 235]]
    tables = [cardinal_table([linear(v) for v in x[c]], [linear(v) for v in y[c]]) for c in range(3)]
    out = src.copy()
    for element, channel in ((0, 2), (1, 1), (2, 0)):  # blue, green, red elements
        out[..., element] = tables[channel][src[..., element]]
    return out


def curve_model(src):
    f32 = np.float32
    n32 = f32(N)
    # Gamma tables for the free curve on linear data.
    i = np.arange(N + 1) / N
    to_linear = (N * i ** float(f32(1.8)) + 0.5).astype(np.int64)
    to_gamma = (N * i ** float(f32(0.555555)) + 0.5).astype(np.int64)
    fx, fy = [0.0, 0.3, 0.7, 1.0], [0.02, 0.36, 0.74, 0.97]
    nx = [int(float(f32(v) * n32) + 0.5) for v in fx]
    ny = [int(float(f32(v) * n32) + 0.5) for v in fy]
    free = cubic_table(nx, ny)
    free = to_linear[np.clip(free[to_gamma], 0, N)]
    # Shadows +35 with the default splits, aligned with the 1.8 power.
    q1, q2 = f32(0.25), f32(0.5)
    a = f32(35 / 100.0)
    f = f32(f32(2) * q1) / f32(3)
    g = f - f32(0.02)
    X = [f32(0), f, (q1 + q2) / f32(2), q2, f32(1)]
    Y = [f32(0), f + g * a, (q1 + q2) / f32(2) + (g / f32(5)) * a, q2, f32(1)]
    align = lambda v: int(f32(np.power(f32(v), f32(1.8)) * n32 + f32(0.5)))
    sx, sy = [align(v) for v in X], [align(v) for v in Y]
    shadow = cubic_table(sx, sy)
    shadow[sx[3]:] = np.arange(sx[3], N + 1)
    merged = free[np.clip(shadow, 0, N)]
    # Largest and smallest channel through the table, the middle one on the
    # line between them.
    bgr = src[..., :3]
    vmax, vmin = bgr.max(axis=-1), bgr.min(axis=-1)
    tmax, tmin = merged[vmax], merged[vmin]
    r = vmax - vmin
    out = src.copy()
    for e in range(3):
        v = bgr[..., e]
        rr = np.where(r == 0, 1, r)
        up = tmin + ((tmax - tmin) * (v - vmin) + rr // 2) // rr
        down = tmin - ((tmin - tmax) * (v - vmin) + rr // 2) // rr
        mid = np.where(r == 0, merged[v], np.where(tmax >= tmin, up, down))
        out[..., e] = np.where(v == vmax, tmax, np.where(v == vmin, tmin, mid))
    return out


@pytest.mark.parametrize("task, model", [("levels", levels_model), ("curve", curve_model)])
def test_pipeline_render_matches_the_model(task, model, tmp_path):
    src, out = render(task, tmp_path)
    expected = model(src)
    assert np.array_equal(out[..., 3], src[..., 3]), "alpha is never written"
    diff = np.abs(out[..., :3] - expected[..., :3])
    assert diff.max() <= 1, f"{task}: {np.count_nonzero(diff > 1)} samples beyond 1, largest {diff.max()}"
    assert np.count_nonzero(out[..., :3] != src[..., :3]) > out[..., :3].size // 2, "the task changes the photo"
