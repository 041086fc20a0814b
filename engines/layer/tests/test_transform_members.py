"""The transform tool's portable members against the reference model: the
written pixel of every (Cs, Cb) pair of the separable modes 14 to 24 and of
2 million random pixel pairs of the colour modes 11 to 13, 22, 25 and 26,
over opaque targets at 100 %. Modes 0 to 11 on both tables (the SSE4.1 one
where the processor allows it), in rows of 9 pixels (8 a group, the ninth a
single pixel): every (Cs, Cd) pair at alphas and opacities near the frame's
edges, every (As, Ad) pair over a fixed set of colours, and 2 million random
pairs in hue. The probe program is built beside the layer tests; the test
runs in the build folder."""

import os
import random
import subprocess
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import blend_reference_arrays as ref  # noqa: E402

PROBE = os.path.join("engines", "layer", "tests", "layer_transform_probe")
RANDOM_PAIRS = 2_000_000


def _all_pairs():
    """(cs, cs ^ 0x5A, 255 - cs, 255, cb, cb ^ 0xA5, 255 - cb, 255), cs outer."""
    cs, cb = (a.ravel() for a in np.meshgrid(np.arange(256), np.arange(256), indexing="ij"))
    full = np.full_like(cs, 255)
    rows = (cs, cs ^ 0x5A, 255 - cs, full, cb, cb ^ 0xA5, 255 - cb, full)
    return np.stack(rows, axis=1).astype(np.uint8).tobytes()


def _random_pairs(mode):
    rnd = random.Random(4130 + mode)
    out = np.frombuffer(rnd.randbytes(8 * RANDOM_PAIRS), dtype=np.uint8).reshape(-1, 8).copy()
    out[:, 3] = 255
    out[:, 7] = 255
    return out.tobytes()


def _check(mode, pairs):
    assert os.path.exists(PROBE), f"{PROBE} not built (run from the build folder)"
    done = subprocess.run([PROBE, str(mode)], input=pairs, capture_output=True, check=True)
    got = done.stdout
    assert len(got) == len(pairs) // 2
    sd = ref.pixels(pairs, 8)
    s, d = sd[:, :4], sd[:, 4:]
    # Where the reference writes nothing, the target keeps d.
    want = ref.plain(mode, s, d, 256)
    have = ref.pixels(got, 4)
    mismatches = [(tuple(s[i].tolist()), tuple(d[i].tolist()), tuple(have[i].tolist()), tuple(want[i].tolist()))
                  for i in np.flatnonzero((have != want).any(axis=1))]
    for m in mismatches[:20]:
        print("mode %d: s %s d %s gave %s, reference %s" % ((mode,) + m))
    assert not mismatches


def test_separable_modes_every_pair():
    pairs = _all_pairs()
    for mode in range(14, 25):
        if mode == 22:
            continue
        _check(mode, pairs)


def test_hue():
    _check(11, _random_pairs(11))


def test_saturation():
    _check(12, _random_pairs(12))


def test_lightness():
    _check(13, _random_pairs(13))


def test_colour():
    _check(22, _random_pairs(22))


def test_darker_colour():
    _check(25, _random_pairs(25))


def test_lighter_colour():
    _check(26, _random_pairs(26))


# ---- modes 0 to 11 on both tables ----

EDGE_ALPHAS = (0, 1, 127, 128, 254, 255)
OPACITIES = (0, 1, 2, 49, 50, 51, 99, 100)
ROW = 9  # pixels 0-7 of each row a group on the SSE4.1 table, pixel 8 alone


def _tables():
    """The tables this processor runs: the probe answers 3 for sse4 without it."""
    one = np.zeros(8, dtype=np.uint8).tobytes()
    done = subprocess.run([PROBE, "0", "sse4", "100"], input=one, capture_output=True)
    return ("portable", "sse4") if done.returncode == 0 else ("portable",)


def _colours(n):
    """(n, 8) pairs of distinct channels: every (Cs, Cd) pair, cs outer."""
    return np.frombuffer(_all_pairs(), dtype=np.uint8).reshape(-1, 8)[:n].copy()


def _grid_pairs(opacity_index):
    """Every (Cs, Cd) pair, each at one of the 36 (As, Ad) pairs of the edge
    alphas, the pair taken turn about so each opacity meets others; then
    every (As, Ad) pair over 64 fixed colour pairs."""
    every = _colours(65536)
    i = np.arange(65536)
    alphas = np.array(EDGE_ALPHAS)
    every[:, 3] = alphas[(i + opacity_index) % 6]
    every[:, 7] = alphas[(i // 6 + 5 * opacity_index) % 6]
    fixed = _colours(65536)[np.arange(64) * 1021 % 65536]
    a_s, a_d = (a.ravel() for a in np.meshgrid(np.arange(256), np.arange(256), indexing="ij"))
    alpha_grid = fixed[(a_s * 7 + a_d * 13 + opacity_index) % 64].copy()
    alpha_grid[:, 3] = a_s
    alpha_grid[:, 7] = a_d
    return np.concatenate((every, alpha_grid)).tobytes()


def _check_table(mode, table, percent, pairs):
    done = subprocess.run([PROBE, str(mode), table, str(percent), str(ROW)], input=pairs, capture_output=True,
                          check=True)
    sd = ref.pixels(pairs, 8)
    s, d = sd[:, :4], sd[:, 4:]
    op = percent * 256 // 100
    want = ref.plain(mode, s, d, op)
    if table == "sse4":
        # The probe pads a short last row to ROW pixels, so it has its group too.
        grouped = np.arange(len(s)) % ROW < 8
        want = np.where(grouped[:, None], ref.plain(mode, s, d, op, block=True), want)
    have = ref.pixels(done.stdout, 4)
    assert have.shape == want.shape
    bad = np.flatnonzero((have != want).any(axis=1))
    for k in bad[:20]:
        print("mode %d %s %d %%, pixel %d: s %s d %s gave %s, reference %s"
              % (mode, table, percent, k, s[k].tolist(), d[k].tolist(), have[k].tolist(), want[k].tolist()))
    assert len(bad) == 0


def _check_grid(modes):
    tables = _tables()
    for index, percent in enumerate(OPACITIES):
        pairs = _grid_pairs(index)
        for mode in modes:
            for table in tables:
                _check_table(mode, table, percent, pairs)


def test_grid_normal_to_screen():
    _check_grid(range(0, 6))


def test_grid_linear_dodge_to_exclusion():
    _check_grid(range(6, 11))


def test_grid_hue():
    _check_grid((11,))
    rnd = random.Random(447)
    per_opacity = RANDOM_PAIRS // len(OPACITIES) // ROW * ROW
    for table in _tables():
        for percent in OPACITIES:
            _check_table(11, table, percent, rnd.randbytes(8 * per_opacity))
