"""The blur tool's motion blur through the staged photo engine: a bright
point leaves a trail along the direction of motion, a uniform picture stays
as it is, and the focus circle stays sharp."""

import math

import pytest

from conftest import render_picture
from test_lens_blur_render import CIRCLE, CX, CY, H, W, checks, gap

PY_SET_BLUR_TOOL = 145
BLUR_TYPE_MOTION = 4
MASK_CIRCLE = 1


def motion(level, direction):
    return (PY_SET_BLUR_TOOL, {"BlurToolMskID": 1, "BlurToolBlurType": BLUR_TYPE_MOTION,
                               "BlurToolMaskType": MASK_CIRCLE, "BlurToolLevel": level,
                               "BlurToolMotionDirection": direction})


def lit_pixels(out):
    return [(x, y) for y in range(H) for x in range(W) if out[(y * W + x) * 4] > 0]


# (direction in degrees, the trail's line through the point)
@pytest.mark.parametrize("direction, on_line", [
    pytest.param(0.0, lambda x, y, px, py: y == py, id="along-the-row"),
    pytest.param(90.0, lambda x, y, px, py: x == px, id="along-the-column"),
])
def test_a_point_leaves_a_trail_along_the_motion(rb, buffers, bridge, direction, on_line):
    # One white pixel far outside the focus circle, on black.
    dark = bytearray(bytes([0, 0, 0, 255]) * (W * H))
    px, py = 30, 30
    dark[(py * W + px) * 4:(py * W + px) * 4 + 3] = b"\xff\xff\xff"
    out = render_picture(rb, buffers, bridge, 1, bytes(dark), W, H, [motion(10.0, direction)], CIRCLE)
    lit = lit_pixels(out)
    assert out[(py * W + px) * 4] < 255
    assert len(lit) >= 5
    assert all(on_line(x, y, px, py) for x, y in lit)
    rb.PyRetouchBridge_ReleaseAllImage(bridge)


def test_uniform_picture_stays_and_the_focus_area_keeps_sharp(rb, buffers, bridge):
    grey = bytes([90, 120, 150, 255]) * (W * H)
    out = render_picture(rb, buffers, bridge, 1, grey, W, H, [motion(50.0, 0.0)], CIRCLE)
    assert max(abs(a - b) for a, b in zip(out, grey)) <= 3
    rb.PyRetouchBridge_ReleaseAllImage(bridge)

    source = checks()
    out = render_picture(rb, buffers, bridge, 2, source, W, H, [motion(50.0, 30.0)], CIRCLE)
    everywhere = [(x, y) for y in range(H) for x in range(W)]
    assert max(gap(out, source, x, y) for x, y in everywhere if math.hypot(x - CX, y - CY) <= 12) <= 2
    away = sorted(gap(out, source, x, y) for x, y in everywhere if math.hypot(x - CX, y - CY) >= 60)
    assert away[len(away) // 2] > 60
    assert all(out[i * 4 + 3] == 255 for i in range(W * H))
    rb.PyRetouchBridge_ReleaseAllImage(bridge)
