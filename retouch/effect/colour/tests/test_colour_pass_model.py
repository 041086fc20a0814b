"""The white-balance passes over a photo against NumPy models of them: the
3x3 matrix on (R, G, B), rounding and clamping, then the hue-keeping
mapping through the tone-correction curve (version 3) or blue through the
highlight table (version 4). Every channel within 1."""

import os
import subprocess

import numpy as np
import pytest

PHOTO = "/usr/share/backgrounds/mate/nature/Garden.jpg"
TOOL = os.path.join("retouch", "effect", "colour", "colour_pass_tool")
N = 65535


def render(tmp_path, *version4):
    if not os.path.exists(PHOTO):
        pytest.skip("mate-backgrounds is not installed")
    prefix = str(tmp_path / "wb")
    done = subprocess.run([TOOL, PHOTO, prefix, *map(str, version4)], capture_output=True, text=True, check=True)
    w, h, gain = done.stdout.split()
    w, h = int(w), int(h)
    read = lambda ext: np.fromfile(prefix + ext, dtype=np.uint16).reshape(h, w, 4).astype(np.int64)
    matrix = np.fromfile(prefix + ".matrix", dtype=np.float64).reshape(3, 3)
    table = np.fromfile(prefix + ".table", dtype=np.uint16 if version4 else np.int32).astype(np.int64)
    return read(".in"), read(".out"), matrix, table, float(gain)


def cdiv(a, b):
    """Integer division cut towards zero."""
    q = np.abs(a) // b
    return np.where(a < 0, -q, q)


def model(src, m, T):
    rgb = src[..., [2, 1, 0]].astype(np.float64)
    val = np.clip(np.trunc(rgb @ m.T + 0.5), 0, N).astype(np.int64)  # R, G, B
    c = val[..., [2, 1, 0]]  # B, G, R
    c0, c1, c2 = c[..., 0], c[..., 1], c[..., 2]
    mx = np.where((c0 >= c1) & (c0 >= c2), 0, np.where((c1 >= c0) & (c1 >= c2), 1, 2))
    a = np.where(mx == 0, 1, 0)
    b = 3 - mx - a
    ca, cb = np.take_along_axis(c, a[..., None], -1)[..., 0], np.take_along_axis(c, b[..., None], -1)[..., 0]
    mn = np.where(ca <= cb, a, b)
    md = 3 - mx - mn
    pick = lambda i: np.take_along_axis(c, i[..., None], -1)[..., 0]
    vmax, vmin, vmid = pick(mx), pick(mn), pick(md)
    Tmax, Tmin, Tmid = T[vmax], T[vmin], T[vmid]
    r = vmax - vmin
    rr = np.where(r == 0, 1, r)
    share = np.trunc(((Tmax - Tmin) * (vmid - vmin) + rr // 2) / rr).astype(np.int64)
    L = np.where(r == 0, Tmid, Tmin + share)
    full = np.nonzero(T == N)[0]
    zero = np.nonzero(T == 0)[0]
    n_max = full[0] if len(full) else N
    n_min = zero[-1] if len(zero) else 0
    half = (N + 1) // 2
    up = (Tmid >= vmid) & (vmax > n_max)
    down = ~up & (Tmid < vmid) & (vmin < n_min)
    L = np.where(up, L + cdiv((N - (Tmax - Tmin)) * (Tmid - L) + half, N), L)
    L = np.where(down, Tmid + cdiv((Tmax - Tmin) * (L - Tmid) + half, N), L)
    mid = np.where(Tmid >= vmid, np.where(L >= Tmid, Tmid, np.where(L >= vmid, L, vmid)),
                   np.where(L <= Tmid, Tmid, np.where(L <= vmid, L, vmid)))
    out = src.copy()
    for role, value in ((mx, Tmax), (mn, Tmin), (md, mid)):
        for e in range(3):
            out[..., e] = np.where(role == e, value, out[..., e])
    return out


def test_pass_matches_the_model(tmp_path):
    src, out, m, T, gain = render(tmp_path)
    assert gain > 1, "the setting must exercise the curve"
    assert T[0] == 0 and T[N] == N
    expected = model(src, m, T)
    assert np.array_equal(out[..., 3], 0 * out[..., 3]), "alpha is never written"
    diff = np.abs(out[..., :3] - expected[..., :3])
    assert diff.max() <= 1, f"{np.count_nonzero(diff > 1)} samples beyond 1, largest {diff.max()}"
    assert np.count_nonzero(out[..., :3] != src[..., :3]) > out[..., :3].size // 2, "the pass changes the photo"


def model4(src, m, blue):
    rgb = src[..., [2, 1, 0]].astype(np.float64)
    val = np.clip(np.trunc(rgb @ m.T + 0.5), 0, N).astype(np.int64)  # R, G, B
    out = src.copy()
    out[..., 0] = blue[val[..., 2]]
    out[..., 1] = val[..., 1]
    out[..., 2] = val[..., 0]
    return out


# 3500 K warms nothing away from blue (the identity table); 9000 K against
# the 5000 K white point attenuates blue and lifts it back in the highlights.
@pytest.mark.parametrize("temperature,tint,lifted", [(3500, 0, False), (9000, -40, True)])
def test_version4_pass_matches_the_model(tmp_path, temperature, tint, lifted):
    src, out, m, blue, _ = render(tmp_path, 4, temperature, tint)
    assert blue[0] == 0 and blue.max() <= N
    assert lifted == (not np.array_equal(blue, np.arange(N + 1)))
    expected = model4(src, m, blue)
    assert np.array_equal(out[..., 3], 0 * out[..., 3]), "alpha is never written"
    diff = np.abs(out[..., :3] - expected[..., :3])
    assert diff.max() <= 1, f"{np.count_nonzero(diff > 1)} samples beyond 1, largest {diff.max()}"
    assert np.count_nonzero(out[..., :3] != src[..., :3]) > out[..., :3].size // 2, "the pass changes the photo"
