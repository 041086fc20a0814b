"""The transform tool's portable members against the reference model: the
written pixel of every (Cs, Cb) pair of the separable modes 14 to 24 and of
2 million random pixel pairs of the colour modes 11 to 13, 22, 25 and 26,
over opaque targets at 100 %. The probe program is built beside the layer
tests; the test runs in the build folder."""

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
