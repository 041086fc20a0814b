"""The component modes' native colours, both arithmetics, against the
reference model on 2 million random layer and base pairs per mode (a fixed
seed). The probe program is built beside the layer tests; the test runs in
the build folder."""

import os
import random
import subprocess
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import blend_reference_arrays as ref  # noqa: E402

PAIRS = 2_000_000
PROBE = os.path.join("engines", "layer", "tests", "layer_component_probe")


def _pairs(mode):
    rnd = random.Random(4100 + mode)
    data = rnd.randbytes(6 * PAIRS)
    # A quarter of the layer and of the base pixels grey or nearly so, where
    # the modes branch: in every 24 bytes, the pixels at 0 and 15.
    out = np.frombuffer(data, dtype=np.uint8).reshape(-1, 24).astype(np.int16)
    for p in (0, 15):
        v = out[:, p].copy()
        out[:, p + 1] = np.minimum(255, v + (out[:, p + 2] & 3))
        out[:, p + 2] = v
    return out.astype(np.uint8).tobytes()


def _check(mode):
    assert os.path.exists(PROBE), f"{PROBE} not built (run from the build folder)"
    pairs = _pairs(mode)
    done = subprocess.run([PROBE, str(mode)], input=pairs, capture_output=True, check=True)
    has_block = done.stdout[0] == 1
    n = 3 * PAIRS
    results = [("portable", ref.PORTABLE, done.stdout[1:1 + n])]
    if has_block:
        results.append(("block", ref.BLOCK, done.stdout[1 + n:1 + 2 * n]))
    fn = ref.COMPONENT[mode]
    sd = ref.pixels(pairs, 6)
    s, d = sd[:, :3], sd[:, 3:]
    mismatches = []
    for name, arithmetic, got in results:
        assert len(got) == n, name
        want = fn(s, d, arithmetic)
        have = ref.pixels(got, 3)
        for i in np.flatnonzero((have != want).any(axis=1)):
            mismatches.append((name, tuple(s[i].tolist()), tuple(d[i].tolist()),
                               tuple(have[i].tolist()), tuple(want[i].tolist())))
    for m in mismatches:
        print("%s: s %s d %s gave %s, reference %s" % m)
    assert not mismatches


# One test a mode, so that the four run side by side.
def test_hue():
    _check(11)


def test_saturation():
    _check(12)


def test_lightness():
    _check(13)


def test_colour():
    _check(22)
