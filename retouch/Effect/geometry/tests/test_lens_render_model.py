"""The lens correction's plain path against a NumPy model on a 64 x 48 ramp
with a manual distortion alone: each output pixel reads the backward radial
mapping of its position (s = a r^3 + b r^2 + c r + d with a = b = c = -k,
d = 1 + 3k, k = 0.0016 v, r the radius over the half-diagonal); a source one
pixel or more outside is grey 0x8000 with alpha 0, otherwise alpha is the
nearest input alpha and blue, green, red are the bicubic sample (tension 0.5,
bilinear in 8-bit weights near the border) at the clamped position. Within
1 in 16 bits."""

import os
import subprocess

import numpy as np
import pytest

TOOL = os.path.join("retouch", "Effect", "geometry", "lens_render_tool")
W, H = 64, 48
CASES = [-40, 35, 100]


def bilinear(img, x, y):
    ix, iy = int(x), int(y)
    fx, fy = int((x - ix) * 256), int((y - iy) * 256)
    x1, y1 = min(ix + 1, W - 1), min(iy + 1, H - 1)
    s = ((256 - fx) * (256 - fy) * img[iy, ix, :3].astype(np.int64) + fx * (256 - fy) * img[iy, x1, :3]
         + (256 - fx) * fy * img[y1, ix, :3] + fx * fy * img[y1, x1, :3])
    return s // 65536


def cubic(p0, p1, p2, p3, t):
    e = 0.25
    h00, h10 = 1 - (3 * t * t - 2 * t ** 3), t ** 3 - 2 * t * t + t
    h01, h11 = 3 * t * t - 2 * t ** 3, t ** 3 - t * t
    return h00 * p1 + h10 * e * (p2 - p0) + h01 * p2 + h11 * e * (p3 - p1)


def bicubic(img, x, y):
    ix, iy = int(x), int(y)
    if not (1 <= ix <= W - 3 and 1 <= iy <= H - 3):
        return bilinear(img, x, y)
    fx, fy = x - ix, y - iy
    block = img[iy - 1:iy + 3, ix - 1:ix + 3, :3].astype(np.float64)
    rows = [cubic(block[j, 0], block[j, 1], block[j, 2], block[j, 3], fx) for j in range(4)]
    v = cubic(rows[0], rows[1], rows[2], rows[3], fy)
    return np.floor(np.clip(v, 0, 65535) + 0.5).astype(np.int64)


def model(img, v):
    cx, cy = (W - 1) / 2, (H - 1) / 2
    R = np.hypot(cx, cy)
    k = v * 0.0016
    a = b = c = -k
    d = 1 + 3 * k
    out = np.zeros_like(img, dtype=np.int64)
    for y in range(H):
        for x in range(W):
            xn, yn = (x - cx) / R, (y - cy) / R
            q = xn * xn + yn * yn
            gx, gy = float(x), float(y)
            if 0 < q < 1.000001:
                r = np.sqrt(q)
                s = a * r ** 3 + b * r ** 2 + c * r + d
                gx, gy = cx + xn * s * R, cy + yn * s * R
            if gx <= -1 or gx >= W or gy <= -1 or gy >= H:
                out[y, x] = (0x8000, 0x8000, 0x8000, 0)
                continue
            ax = min(max(int(gx + 0.5), 0), W - 1)
            ay = min(max(int(gy + 0.5), 0), H - 1)
            out[y, x, 3] = img[ay, ax, 3]
            out[y, x, :3] = bicubic(img, min(max(gx, 0.0), W - 1), min(max(gy, 0.0), H - 1))
    return out


@pytest.fixture(scope="module")
def renders():
    if not os.path.exists(TOOL):
        pytest.fail(f"{TOOL} is not built")
    text = "".join("%d\n" % v for v in CASES)
    run = subprocess.run([TOOL], input=text, capture_output=True, text=True, check=True, timeout=60)
    lines = run.stdout.splitlines()
    assert len(lines) == 2 * len(CASES) and "fail" not in lines
    shape = (H, W, 4)
    return [(np.array(lines[2 * i].split(), dtype=np.int64).reshape(shape),
             np.array(lines[2 * i + 1].split(), dtype=np.int64).reshape(shape)) for i in range(len(CASES))]


@pytest.mark.parametrize("index", range(len(CASES)))
def test_plain_path_matches_the_model(renders, index):
    img, out = renders[index]
    expected = model(img, CASES[index])
    assert np.abs(out - expected).max() <= 1
    # Positive distortion reads outside in the middle of the edges (the
    # fill); every case moves the picture.
    assert (out[..., 3] == 0).any() == (CASES[index] > 0)
    assert (out != img).any()
