"""Film grain through a brush: the texture is the same on every render, the
grain's brush is drawn inverted (the stroke protects), and alpha stays."""

import math

from test_brush_render import BRUSH, CORE, CX, CY, H, RADIUS, W, channel_gap, grey_image, render

PY_SET_PEGRAIN = 143
GRAIN = {"PEGrainMskID": 5, "PEGrainAmount": 80.0}


def test_grain_renders_the_same_bytes_twice_and_spares_the_stroke(rb, buffers, bridge):
    first = render(rb, buffers, bridge, 1, [(PY_SET_PEGRAIN, GRAIN)])
    second = render(rb, buffers, bridge, 2, [(PY_SET_PEGRAIN, GRAIN)])
    assert first == second
    grey = grey_image()
    core = [(x, y) for y in range(H) for x in range(W) if math.hypot(x - CX, y - CY) <= CORE]
    outside = [(x, y) for y in range(H) for x in range(W) if math.hypot(x - CX, y - CY) >= RADIUS + 2]
    assert channel_gap(first, grey, core) <= 1
    assert channel_gap(first, grey, outside) > 3  # grain where the stroke is not
    assert all(first[i * 4 + 3] == 255 for i in range(W * H))
    rb.PyRetouchBridge_ReleaseAllImage(bridge)
