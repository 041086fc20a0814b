"""Clarity and sharpening through a gradient mask: the covered side of a
striped picture gains contrast, the uncovered side stays as it was. The
shorter side is 64 pixels, the least at which clarity's blur has a radius."""

import pytest

from conftest import render_picture
from test_shape_mask_render import MASK_GRADIENT, PY_SET_GRADIENT_MASK

PY_SET_MASK_CLARITY = 100
PY_SET_MASK_SHARP = 105
W, H = 128, 64
# Full below x = 56, nothing beyond x = 72.
GRADIENT = [{"GMMskID": 1, "GMCntXY": (64.0, 32.0), "GMDist": 8.0, "GMAgl": 0.0}]


def stripes():
    return b"".join(bytes([70, 90, 110, 255]) if (x // 3) % 2 else bytes([150, 140, 130, 255])
                    for y in range(H) for x in range(W))


def gap(a, b, where):
    return max(abs(a[(y * W + x) * 4 + c] - b[(y * W + x) * 4 + c]) for x, y in where for c in range(3))


@pytest.mark.parametrize("kind, key", [(PY_SET_MASK_CLARITY, "MskClr"), (PY_SET_MASK_SHARP, "MskSrpAmt")])
def test_only_the_covered_side_changes(rb, buffers, bridge, kind, key):
    task = (kind, {"LstMaskPerCat": [{"MskID": 1, "MskTyp": MASK_GRADIENT, key: 100}]})
    source = stripes()
    out = render_picture(rb, buffers, bridge, 1, source, W, H, [task], (PY_SET_GRADIENT_MASK, GRADIENT))
    covered = [(x, y) for y in range(H) for x in range(W) if x < 50]
    uncovered = [(x, y) for y in range(H) for x in range(W) if x > 78]
    assert gap(out, source, covered) > 4
    assert gap(out, source, uncovered) <= 1
    assert all(out[i * 4 + 3] == 255 for i in range(W * H))
    rb.PyRetouchBridge_ReleaseAllImage(bridge)
