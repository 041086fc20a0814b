"""The lens correction's plain path against a NumPy model, on small 16-bit
ramps, for a table of settings: the manual distortion, the automatic
(profile) distortion, the colour-fringe correction (manual and profile) and
the vignetting correction, alone and together, with one and two profiles and
a sensor ratio below 1.

Each output pixel (x, y) is moved by the profile distortion (x <- c + (x - c)
T(|x - c|) from the inverse table), then by the manual backward radial
mapping (s = a r^3 + b r^2 + c r + d over r = |p - c| / R), giving the green
source g. A g one pixel or more outside is grey 0x8000 with alpha 0;
otherwise alpha is the nearest input alpha. Without fringe correction blue,
green and red are one bicubic sample (tension 0.5, bilinear in 8-bit weights
near the border) at the clamped g. With it, green is sampled alone at g and
blue and red each at their own position: g scaled by the channel's profile
table at |g - c|, then the channel's manual radial mapping and a clamp to the
picture (without the manual mapping the position is not clamped and a sample
one pixel outside is 0x8000). The vignetting gain, the forward table at
|g - c|, multiplies blue, green and red, clamped and rounded. Within 1 in 16
bits, or the gain's integer part plus 1 where a gain applies (the samples
are rounded before it)."""

import math
import os
import subprocess

import numpy as np
import pytest

TOOL = os.path.join("retouch", "effect", "geometry", "lens_render_tool")
FILL = 0x8000

# (name, setting line for the tool, whether some source lies one pixel or
# more outside: the fill). Profile sets are p1,p2,p3,scale,weight.
CASES = [
    ("manual distortion -40", "dist=-40", False),
    ("manual distortion 35", "dist=35", True),
    ("manual distortion 100", "dist=100", True),
    # Root ratios below 1 (normalised at min(cx, cy)) and above 1 (by the
    # largest entry).
    ("profile distortion, ratios below 1", "1.dist=0.12,0.03,0,1,0.5", False),
    ("profile distortion, ratios above 1", "1.dist=-0.15,0.02,-0.004,1,0.5", False),
    ("profile distortion, two profiles, sensor 0.6",
     "1.dist=0.1,0.02,0,1,0.7 2.dist=-0.05,0.1,0.01,1,0.3 1.sensor=0.9,1.5", False),
    ("profiles with no scale are off", "1.dist=0.12,0,0,0,0.5 1.vig=0.5,0,0,-1,0.5", False),
    ("manual fringes", "red=-300 blue=250", False),
    ("profile fringes", "1.red=0.004,0.001,0,1,0.5 1.blue=-0.003,0,0.0005,1,0.5", False),
    ("profile and manual fringes, two profiles",
     "1.red=0.004,0,0,1,0.6 2.red=0.002,0.003,0,1,0.4 1.blue=-0.002,0,0,1,0.5 red=200 blue=-150", False),
    ("vignetting", "1.vig=0.8,-0.1,0.05,1,0.5", False),
    ("vignetting, two profiles, sensor 0.5",
     "1.vig=0.6,0,0,1,0.5 2.vig=0.2,0.3,0,1,0.5 1.sensor=1,2", False),
    # Sources outside (the fill), less than a pixel outside (green read at
    # the edge) and channel positions clamped to the picture.
    ("everything", "dist=60 red=120 blue=-90 1.dist=0.1,0.02,0,1,0.5 1.red=0.003,0,0,1,0.5 "
     "1.blue=-0.002,0.001,0,1,0.5 1.vig=0.7,0,-0.1,1,0.5 1.sensor=1,1.25", True),
    ("everything, portrait", "size=40,56 dist=-30 red=-200 blue=180 1.dist=-0.1,0,0,1,0.5 "
     "1.red=0.003,0,0,1,0.5 1.blue=-0.002,0,0,1,0.5 1.vig=0.5,0,0,1,0.5", False),
]


# --- the setting ------------------------------------------------------------

def parse(line):
    size, manual, profiles = (64, 48), {}, ({}, {})
    for word in line.split():
        key, value = word.split("=")
        numbers = [float(v) for v in value.split(",")]
        if key == "size":
            size = tuple(int(v) for v in numbers)
        elif "." in key:
            profiles[int(key[0]) - 1][key[2:]] = numbers
        else:
            manual[key] = int(numbers[0])
    return size, manual, profiles


def sensor_ratio(profiles):
    src, dst = profiles[0].get("sensor", (1.0, 1.0))
    return min(max(src / dst, 0.0), 1.0)


def profile_sets(profiles, kind):
    """The first profile's set when it is active, with the second's when its
    coefficients are not all 0; None when the stage is off."""
    first, second = profiles[0].get(kind), profiles[1].get(kind)
    if first is None or not any(first[:3]) or first[3] <= 0:
        return None
    sets = [first]
    if second is not None and any(second[:3]):
        sets.append(second)
    return sets


# --- the tables ---------------------------------------------------------------

def poly(p, u):
    return 1 + p[0] * u ** 2 + p[1] * u ** 4 + p[2] * u ** 6


def blend(sets, value_of):
    if len(sets) == 1:
        return value_of(sets[0])
    return sets[0][4] * value_of(sets[0]) + sets[1][4] * value_of(sets[1])


def resample(table, s):
    if s >= 1:
        return table
    out = np.empty_like(table)
    for i in range(len(table)):
        j = int(i * s)
        out[i] = table[j] + (table[j + 1] - table[j]) * (i * s - j)
    return out


def forward_table(R, sets, s):
    n = int(2.5 + R)
    return resample(np.array([blend(sets, lambda p: poly(p, i / R)) for i in range(n)]), s)


def root_table(R, n, p):
    """x / (k / R) for the root of x + p1 x^3 + p2 x^5 + p3 x^7 = k / R, by
    Newton from the previous radius's root."""
    out, x = np.empty(n), 1 / R
    for k in range(1, n):
        target = k / R
        for _ in range(10000):
            slope = 1 + 3 * p[0] * x ** 2 + 5 * p[1] * x ** 4 + 7 * p[2] * x ** 6
            if slope == 0:
                break
            step = x - (x + p[0] * x ** 3 + p[1] * x ** 5 + p[2] * x ** 7 - target) / slope
            done = abs(x) * 1e-8 > abs(x - step)
            x = step
            if done:
                break
        out[k] = x / target
    out[0] = out[1]
    return out


def inverse_table(R, Rn, sets, s):
    n = int(2.5 + R)
    table = resample(blend(sets, lambda p: root_table(R, n, p)), s)
    if table.max() > 1:
        return table / table.max()
    divisor = table[int(Rn)]
    out = table / divisor
    for k in range(2, n):
        if out[k] > out[k - 1]:
            out[k] = 2 * out[k - 1] - out[k - 2]
    return out


def lookup(table, R, rho):
    i = min(int(rho), int(R))
    return table[i] + (table[i + 1] - table[i]) * (rho - i)


# --- the manual radial settings -------------------------------------------------

def radial(v, factor, sign):
    """(a, b, c, d) with a = b = c = sign k and d = 1 - 3 sign k, k = v factor."""
    k = v * factor * sign
    return (k, k, k, 1 - 3 * k)


def radial_backward(x, y, coeffs, cx, cy, R):
    xn, yn = (x - cx) / R, (y - cy) / R
    q = xn * xn + yn * yn
    if not 0 < q < 1.000001:
        return x, y
    r = math.sqrt(q)
    a, b, c, d = coeffs
    s = a * r ** 3 + b * r ** 2 + c * r + d
    return cx + xn * s * R, cy + yn * s * R


# --- the samplers -----------------------------------------------------------------

def cubic(p0, p1, p2, p3, t):
    e = 0.25
    h00, h10 = 1 - (3 * t * t - 2 * t ** 3), t ** 3 - 2 * t * t + t
    h01, h11 = 3 * t * t - 2 * t ** 3, t ** 3 - t * t
    return h00 * p1 + h10 * e * (p2 - p0) + h01 * p2 + h11 * e * (p3 - p1)


def bilinear(plane, x, y):
    """8-bit weights from the truncated fractions; the right and lower
    neighbours clamped to the last column and row. A position between -1
    and 0 reads the first column (row), never extrapolating. plane is
    H x W x C."""
    H, W = plane.shape[:2]
    ix, iy = math.trunc(x), math.trunc(y)
    fx, fy = math.trunc(max(x - ix, 0) * 256), math.trunc(max(y - iy, 0) * 256)
    x1, y1 = min(ix + 1, W - 1), min(iy + 1, H - 1)
    p = plane.astype(np.int64)
    total = (((256 - fx) * p[iy, ix] + fx * p[iy, x1]) * (256 - fy)
             + ((256 - fx) * p[y1, ix] + fx * p[y1, x1]) * fy)
    return total // 65536


def bicubic(plane, x, y):
    H, W = plane.shape[:2]
    ix, iy = math.trunc(x), math.trunc(y)
    if not (1 <= ix <= W - 3 and 1 <= iy <= H - 3):
        return bilinear(plane, x, y)
    fx, fy = x - ix, y - iy
    block = plane[iy - 1:iy + 3, ix - 1:ix + 3].astype(np.float64)
    rows = [cubic(block[j, 0], block[j, 1], block[j, 2], block[j, 3], fx) for j in range(4)]
    v = cubic(rows[0], rows[1], rows[2], rows[3], fy)
    return np.floor(np.clip(v, 0, 65535) + 0.5).astype(np.int64)


def bicubic_channel(plane, x, y):
    """One channel, any position: a sample one pixel or more outside is 0x8000."""
    H, W = plane.shape[:2]
    if x <= -1 or x >= W or y <= -1 or y >= H:
        return FILL
    return int(bicubic(plane[..., None], x, y)[0])


def clamp(x, y, W, H):
    return min(max(x, 0.0), W - 1), min(max(y, 0.0), H - 1)


# --- the render ---------------------------------------------------------------------

def model(img, line):
    (W, H), manual, profiles = parse(line)
    assert img.shape == (H, W, 4)
    cx, cy = (W + 1) * 0.5 - 1, (H + 1) * 0.5 - 1
    R, Rn = math.hypot(cx, cy), min(cx, cy)
    s = sensor_ratio(profiles)

    def table(kind, build):
        sets = profile_sets(profiles, kind)
        return None if sets is None else build(sets)

    distort = table("dist", lambda sets: inverse_table(R, Rn, sets, s))
    red_table = table("red", lambda sets: inverse_table(R, Rn, sets, s))
    blue_table = table("blue", lambda sets: inverse_table(R, Rn, sets, s))
    vignette = table("vig", lambda sets: forward_table(R, sets, s))
    v = manual.get("dist", 0)
    warp = radial(v, 0.0016, -1) if v else None
    red = radial(manual["red"], 0.00002, 1) if manual.get("red") else None
    blue = radial(manual["blue"], 0.00002, -1) if manual.get("blue") else None
    fringes = red is not None or blue is not None or red_table is not None or blue_table is not None

    def scaled(tab, x, y, rho):
        f = lookup(tab, R, rho)
        return cx + (x - cx) * f, cy + (y - cy) * f

    out = np.zeros_like(img, dtype=np.int64)
    tolerance = np.ones_like(out)
    for y in range(H):
        for x in range(W):
            gx, gy = float(x), float(y)
            if distort is not None:
                gx, gy = scaled(distort, gx, gy, math.hypot(gx - cx, gy - cy))
            if warp is not None:
                gx, gy = radial_backward(gx, gy, warp, cx, cy, R)
            if gx <= -1 or gx >= W or gy <= -1 or gy >= H:
                out[y, x] = (FILL, FILL, FILL, 0)
                continue
            ax = min(max(int(gx + 0.5), 0), W - 1)
            ay = min(max(int(gy + 0.5), 0), H - 1)
            out[y, x, 3] = img[ay, ax, 3]
            if not fringes:
                out[y, x, :3] = bicubic(img[..., :3], *clamp(gx, gy, W, H))
            else:
                rho = math.hypot(gx - cx, gy - cy)
                out[y, x, 1] = bicubic_channel(img[..., 1], gx, gy)
                for channel, tab, coeffs in ((0, blue_table, blue), (2, red_table, red)):
                    px, py = (gx, gy) if tab is None else scaled(tab, gx, gy, rho)
                    if coeffs is not None:
                        px, py = clamp(*radial_backward(px, py, coeffs, cx, cy, R), W, H)
                    out[y, x, channel] = bicubic_channel(img[..., channel], px, py)
            if vignette is not None:
                gain = lookup(vignette, R, math.hypot(gx - cx, gy - cy))
                out[y, x, :3] = np.floor(np.clip(out[y, x, :3] * gain, 0, 65535) + 0.5)
                # The samples are rounded before the gain: a one-level
                # difference there becomes the gain's.
                tolerance[y, x, :3] = math.floor(gain) + 1
    return out, tolerance


@pytest.fixture(scope="module")
def renders():
    if not os.path.exists(TOOL):
        pytest.fail(f"{TOOL} is not built")
    text = "".join(line + "\n" for _, line, _ in CASES)
    run = subprocess.run([TOOL], input=text, capture_output=True, text=True, check=True, timeout=60)
    lines = run.stdout.splitlines()
    assert len(lines) == 2 * len(CASES) and "fail" not in lines
    result = []
    for i, (_, line, _) in enumerate(CASES):
        W, H = parse(line)[0]
        result.append(tuple(np.array(lines[2 * i + j].split(), dtype=np.int64).reshape(H, W, 4) for j in (0, 1)))
    return result


@pytest.mark.parametrize("index", range(len(CASES)), ids=[case[0] for case in CASES])
def test_plain_path_matches_the_model(renders, index):
    img, out = renders[index]
    name, line, fills = CASES[index]
    expected, tolerance = model(img, line)
    excess = np.abs(out - expected) - tolerance
    worst = np.unravel_index(excess.argmax(), excess.shape)
    assert excess.max() <= 0, f"{name}: {out[worst]} against {expected[worst]} at (y, x, channel) {worst}"
    # Only the fill has alpha 0; every case but the inactive profiles moves
    # the picture.
    assert (out[..., 3] == 0).any() == fills
    assert (out != img).any() == ("off" not in name)
