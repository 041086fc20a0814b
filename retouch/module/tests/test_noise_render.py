"""Noise reduction through the staged photo engine: the grain of a noisy
picture goes, its mean and alpha stay."""

import random
import statistics

from conftest import render_picture

PY_SET_NOISE = 22
W, H = 160, 120


def noisy():
    """A flat colour with strong noise in its first channel, opaque."""
    rng = random.Random(1)
    return bytes(b for _ in range(W * H)
                 for b in (max(0, min(255, 120 + rng.randint(-30, 30))), 128, 130, 255))


def test_noise_reduction_smooths_the_grain_and_keeps_the_mean(rb, buffers, bridge):
    source = noisy()
    record = {"LNsAmnt": 80, "LNsDtl": 50, "LNsCtr": 0, "CNsAmt": 50, "CNsDtl": 50}
    out = render_picture(rb, buffers, bridge, 1, source, W, H, [(PY_SET_NOISE, record)])
    before = [source[i * 4] for i in range(W * H)]
    after = [out[i * 4] for i in range(W * H)]
    assert statistics.pstdev(after) < statistics.pstdev(before) / 5
    assert abs(statistics.mean(after) - statistics.mean(before)) < 2
    assert all(out[i * 4 + 3] == 255 for i in range(W * H))
    rb.PyRetouchBridge_ReleaseAllImage(bridge)
