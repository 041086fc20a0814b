"""The fixed-point HSL steps on a photo crop against a NumPy model of their
formulas (bands and weights in 1/1024, the luminance and saturation steps,
the hue map and the softened decrease), given the control's own tables.
Every H, S and V exact."""

import os
import subprocess

import numpy as np
import pytest

PHOTO = "/usr/share/backgrounds/mate/nature/Garden.jpg"
TOOL = os.path.join("retouch", "effect", "colour", "hsl_model_tool")
M = 32640
CENTRE = np.array([0, 3000, 5500, 9500, 16000, 23000, 27500, 33000])
WIDTH = np.array([3000, 2500, 4000, 6500, 7000, 4500, 5500, 3000])


def back(x):
    return (x + 512) >> 10


def tdiv(a, b):
    """Integer division truncating toward zero."""
    q = np.abs(a) // np.abs(b)
    return np.where((a < 0) != (b < 0), -q, q)


def weights(h):
    b1 = np.searchsorted(CENTRE, h, side="right") - 1
    b2 = (b1 + 1) % 8
    last = b1 == 7
    nxt = np.where(last, 35999, CENTRE[np.minimum(b1 + 1, 7)])
    w1 = tdiv((nxt - h) * 1024, np.where(last, 2999, WIDTH[b1]))
    w2 = tdiv((h - CENTRE[b1]) * 1024, WIDTH[b1])
    return b1, b2, w1, w2


def luminance(c, b1, b2, w1, w2, s, v, sw, vw):
    low, cross = c[:, 0], c[:, 2]
    t = back((low[b1, v] - v) * w1) + back((low[b2, v] - v) * w2)
    u = back((cross[b1, s] - s) * w1) + back((cross[b2, s] - s) * w2)
    v1 = v + back(t * sw[s])
    s1 = s + back(u * vw[v])
    return np.clip(s1, 0, M), np.clip(v1, 0, M)


def saturation(c, b1, b2, w1, w2, s, v, pw):
    low, high, cross = c[:, 0], c[:, 1], c[:, 2]
    s_1 = tdiv((M - v) * low[b1, s] + v * high[b1, s], M)
    s_2 = tdiv((M - v) * low[b2, s] + v * high[b2, s], M)
    d = back((s_1 - s) * w1) + back((s_2 - s) * w2)
    row = tdiv(16 * v, M)
    col = tdiv(np.maximum(-d, 0) * 4096, np.maximum(s, 1))
    p = pw[row * 4097 + np.minimum(col, 4096)]
    dec = s - (s.astype(np.float32) * p + np.float32(0.5)).astype(np.int64)
    s1 = np.where(d >= 0, s + d, dec)
    u = back((cross[b1, v] - v) * w1) + back((cross[b2, v] - v) * w2)
    v1 = v + tdiv(u * s, M)
    return np.clip(s1, 0, M), np.clip(v1, 0, M)


def test_fixed_point_steps_match_the_model(tmp_path):
    if not os.path.exists(PHOTO):
        pytest.skip("mate-backgrounds is not installed")
    prefix = str(tmp_path / "hsl")
    subprocess.run([TOOL, PHOTO, prefix], capture_output=True, text=True, check=True)
    rd = lambda ext, t=np.int32: np.fromfile(prefix + ext, dtype=t)
    hin = rd(".in").reshape(-1, 3).astype(np.int64)
    hout = rd(".out").reshape(-1, 3).astype(np.int64)
    curves = rd(".curves").astype(np.int64).reshape(3, 8, 3, M + 1)
    hue, sw, vw = rd(".hue").astype(np.int64), rd(".sw").astype(np.int64), rd(".vw").astype(np.int64)
    pw = rd(".pow", np.float32)

    h, s, v = hin[:, 0], hin[:, 1], hin[:, 2]
    coloured = s > 0
    assert coloured.mean() > 0.5
    b1, b2, w1, w2 = weights(np.where(coloured, h, 0))
    s1, v1 = luminance(curves[1], b1, b2, w1, w2, s, v, sw, vw)
    s1, v1 = saturation(curves[0], b1, b2, w1, w2, s1, v1, pw)
    h1 = hue[np.where(coloured, h, 0)]
    s1, v1 = saturation(curves[2], b1, b2, w1, w2, s1, v1, pw)
    expected = np.where(coloured[:, None], np.stack([h1, s1, v1], axis=1), hin)
    assert np.array_equal(expected, hout), np.argwhere(expected != hout)[:5]
