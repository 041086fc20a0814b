"""The component modes' native colours, both arithmetics, against the
reference model on 2 million random layer and base pairs per mode (a fixed
seed). The probe program is built beside the layer tests; the test runs in
the build folder."""

import os
import random
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import blend_reference as ref  # noqa: E402

PAIRS = 2_000_000
PROBE = os.path.join("engines", "layer", "tests", "layer_component_probe")


def _pairs(mode):
    rnd = random.Random(4100 + mode)
    data = rnd.randbytes(6 * PAIRS)
    # A quarter of the layer and of the base pixels grey or nearly so, where
    # the modes branch.
    out = bytearray(data)
    for i in range(0, len(out), 24):
        for p in (i, i + 15):
            v = out[p]
            out[p + 1] = min(255, v + (out[p + 2] & 3))
            out[p + 2] = v
    return bytes(out)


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
    mismatches = []
    for name, arithmetic, got in results:
        assert len(got) == n, name
        for i in range(PAIRS):
            s, d = pairs[6 * i:6 * i + 3], pairs[6 * i + 3:6 * i + 6]
            want = fn(s, d, arithmetic)
            have = tuple(got[3 * i:3 * i + 3])
            if have != want:
                mismatches.append((name, tuple(s), tuple(d), have, want))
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
