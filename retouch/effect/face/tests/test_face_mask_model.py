"""The face-thinning weight mask of the probe against a NumPy model: the
face frame (rotated ellipse through the ears and chin about the outer eye
corners' midpoint), the radial filter and the two protection curves, and
per pixel filter * chin curve * upper-face curve * border fade, truncated to
16 bits, over the part of the face's rectangle inside the picture. Weights
may differ by one unit where a product rounds the other way."""
import os
import struct
import subprocess

import numpy as np
import pytest

PROBE = os.path.join("retouch", "effect", "face", "face_mask_probe")


def profile(s):
    return ((np.cos(np.sqrt(s / 250) * 3.141592654) + 1) * 0.5) ** 0.7


def model(w, h, pts):
    pl, pr, lear, rear, chin, ml, mr, lip2, lip1 = (np.asarray(p, float) for p in pts)
    c = (pl + pr) / 2
    theta = np.arcsin((pl[1] - pr[1]) / np.hypot(*(pl - pr)))
    cs, sn = np.cos(theta), np.sin(theta)
    a = max(np.hypot(*(c - rear)), np.hypot(*(c - lear)))
    b = np.hypot(*(c - chin))

    def rot(x, y):
        dx, dy = x - c[0], y - c[1]
        return c[0] + dx * cs - dy * sn, c[1] + dx * sn + dy * cs

    def z(x, y):
        rx, ry = rot(x, y)
        return ((rx - c[0]) / a) ** 2 + ((ry - c[1]) / b) ** 2

    ext = max([0.0] + [z(*p) for p in (pl, pr, ml, mr, lip2)])
    e = (ext + 0.01) / 1.5
    inner, peak = e * 250, ((1 - e) * 0.4 + e) * 250
    i = np.arange(251.0)
    filt = np.where(inner > i, 0.0, np.where(peak > i, profile(peak + (peak - i) * ((1 - 0.4) / 0.4)), profile(i)))
    k = np.arange(101.0)
    upper, chinc = ((100 - k) / 100) ** 3, 1 - np.exp(-40 * (k / 100) ** 3 - 0.5)

    box = [np.trunc(c[0] - 1.5 * a + 0.5), np.trunc(c[1] - 1.5 * b + 0.5),
           np.trunc(c[0] + 1.5 * a + 0.5), np.trunc(c[1] + 1.5 * b + 0.5)]
    cx, cy = rot(np.array([box[0], box[2], box[0], box[2]]), np.array([box[1], box[1], box[3], box[3]]))
    rect = [int(np.trunc(v + 0.5)) for v in (cx.min(), cy.min(), cx.max(), cy.max())]
    # The mask is kept where the face's rectangle meets the picture (its
    # pixels outside weigh 0).
    left, top = min(max(rect[0], 0), w), min(max(rect[1], 0), h)
    rect = [left, top, min(max(rect[2], left), max(w, left)), min(max(rect[3], top), max(h, top))]

    rx, ry = rot(chin[0], lip1[1])
    hn, vn, band = abs(rx - c[0]) + 1.5 * a, 1.5 * b + abs(ry - c[1]), 0.2 * 1.5 * a
    ys, xs = np.mgrid[rect[1]:rect[3], rect[0]:rect[2]].astype(float)
    px, py = rot(xs, ys)
    zz = ((px - c[0]) / a) ** 2 + ((py - c[1]) / b) ** 2
    inside = zz < 1.5
    zs = np.where(inside, zz, 0)
    weight = filt[np.trunc(zs / 1.5 * 250 + 0.5).astype(int)]
    weight = weight * chinc[np.clip(np.trunc(np.abs(px - rx) / hn * 100 + 0.5), 0, 100).astype(int)]
    above = (py - ry) < 0
    kk = np.clip(np.trunc(0.5 - (py - ry) / vn * 100), 0, 100).astype(int)
    weight = np.where(above, weight * upper[kk], weight)
    fade = np.ones_like(xs)
    for cond, val in ((band > xs, xs / band), (band > ys, ys / band),
                      (band > w - xs, (w - xs - 1) / band), (band > h - ys, (h - ys - 1) / band)):
        fade = np.where(cond, np.minimum(fade, val), fade)
    fade = np.maximum(fade, 0)
    mask = np.where(inside, np.trunc(weight * fade * 65535), 0)
    return (c[0], c[1], a, b, theta, ext), rect, mask


def run(w, h, pts):
    data = struct.pack("<2i", w, h) + struct.pack("<18d", *[v for p in pts for v in p])
    out = subprocess.run([PROBE], input=data, stdout=subprocess.PIPE, check=True, timeout=60).stdout
    hr = struct.unpack_from("<i", out)[0]
    if hr != 0:
        return hr, None, None, None
    frame = struct.unpack_from("<6d", out, 4)
    rect = list(struct.unpack_from("<4q", out, 52))
    mask = np.frombuffer(out, "<u2", offset=84).reshape(rect[3] - rect[1], rect[2] - rect[0])
    return hr, frame, rect, mask


def face(cx, cy, tilt):
    return [(cx - 20, cy - tilt), (cx + 20, cy + tilt), (cx - 35, cy + 2), (cx + 36, cy + 1), (cx + 2, cy + 55),
            (cx - 10, cy + 35), (cx + 11, cy + 34), (cx + 1, cy + 40), (cx, cy + 32)]


FACES = {
    "upright": (96, 80, face(48, 30, 0.0)),
    "tilted": (96, 80, face(50, 28, 7.0)),
    "at the corner": (70, 61, face(58, 20, -4.0)),
}


@pytest.mark.parametrize("name", sorted(FACES))
def test_mask_matches_the_model(name):
    w, h, pts = FACES[name]
    hr, frame, rect, mask = run(w, h, pts)
    assert hr == 0
    want_frame, want_rect, want = model(w, h, pts)
    np.testing.assert_allclose(frame, want_frame, rtol=0, atol=1e-12)
    assert rect == want_rect
    assert np.abs(mask.astype(int) - want).max() <= 1
    assert (mask > 0).sum() > 1000


def test_a_mouth_corner_outside_the_face_is_refused():
    w, h, pts = FACES["upright"]
    pts = list(pts)
    pts[5] = (0.0, 65.0)
    assert run(w, h, pts)[0] == 0x81000101 - (1 << 32)
