"""The blur tool's lens blur through the staged photo engine: a bokeh disc
through a circle or a linear focus mask blurs what the mask leaves out and
keeps the focus area sharp."""

import math

import pytest

from conftest import render_picture

PY_SET_BLUR_TOOL = 145
PY_SET_BLUR_TOOL_CIRCLE_MASK = 147
PY_SET_BLUR_TOOL_LINEAR_MASK = 148
BLUR_TYPE_BOKEH = 1
MASK_CIRCLE, MASK_LINEAR = 1, 2
W, H = 240, 160
CX, CY = W / 2, H / 2


def checks():
    """Four-pixel checks of two colours, opaque: every blur shows."""
    dark, light = bytes([30, 50, 70, 255]), bytes([220, 200, 180, 255])
    return b"".join(light if (x // 4 + y // 4) % 2 else dark for y in range(H) for x in range(W))


def lens_blur(kind, mask_id, level=50.0, shape=0):
    return (PY_SET_BLUR_TOOL, {"BlurToolMskID": mask_id, "BlurToolBlurType": BLUR_TYPE_BOKEH,
                               "BlurToolMaskType": kind, "BlurToolLevel": level,
                               "BlurToolBokehShapeType": shape, "BlurToolBokehProcessingMode": 0})


CIRCLE = (PY_SET_BLUR_TOOL_CIRCLE_MASK,
          [{"BTCircleMskID": 1, "BTCircleMskCenterXY": (CX, CY), "BTCircleMskIRds": 20.0,
            "BTCircleMskORds": 50.0, "BTCircleMskAspRatio": 1.0}])
# A horizontal band through the middle: sharp within 15 rows of it, fully
# blurred from 40 rows on.
LINEAR = (PY_SET_BLUR_TOOL_LINEAR_MASK,
          [{"BTLinearMskID": 2, "BTLinearMskCenterXY": (CX, CY), "BTLinearMskAngle": 0.0,
            "BTLinearMskIDist": 15.0, "BTLinearMskODist": 40.0}])

# (mask kind, mask id, mask information, in-focus test, fully blurred test)
CASES = [
    pytest.param(MASK_CIRCLE, 1, CIRCLE, lambda x, y: math.hypot(x - CX, y - CY) <= 12,
                 lambda x, y: math.hypot(x - CX, y - CY) >= 60, id="circle"),
    pytest.param(MASK_LINEAR, 2, LINEAR, lambda x, y: abs(y - CY) <= 8,
                 lambda x, y: abs(y - CY) >= 50, id="linear"),
]


def gap(a, b, x, y):
    i = (y * W + x) * 4
    return max(abs(a[i + c] - b[i + c]) for c in range(3))


@pytest.mark.parametrize("kind, mask_id, info, sharp, blurred", CASES)
def test_lens_blur_keeps_the_focus_area_and_blurs_the_rest(rb, buffers, bridge, kind, mask_id, info, sharp,
                                                           blurred):
    source = checks()
    out = render_picture(rb, buffers, bridge, 1, source, W, H, [lens_blur(kind, mask_id)], info)
    everywhere = [(x, y) for y in range(H) for x in range(W)]
    focus = [(x, y) for x, y in everywhere if sharp(x, y)]
    away = [(x, y) for x, y in everywhere if blurred(x, y)]
    assert max(gap(out, source, x, y) for x, y in focus) <= 2
    # The checks' contrast (190 levels) is mostly gone where the blur is
    # full: the disc spans many checks, so the mean grey stays.
    moved = sorted(gap(out, source, x, y) for x, y in away)
    assert moved[len(moved) // 2] > 60
    # The picture's edge rows and columns repeat outward, so the disc (4
    # pixels in radius at level 50 on this size) mixes fewer checks there.
    inner = [(x, y) for x, y in away if 8 <= x < W - 8 and 8 <= y < H - 8]
    spread = [out[(y * W + x) * 4 + 1] for x, y in inner]
    assert max(spread) - min(spread) < 40
    assert all(out[i * 4 + 3] == 255 for i in range(W * H))
    rb.PyRetouchBridge_ReleaseAllImage(bridge)


def test_bokeh_leaves_a_uniform_picture_and_spreads_a_point(rb, buffers, bridge):
    grey = bytes([90, 120, 150, 255]) * (W * H)
    out = render_picture(rb, buffers, bridge, 1, grey, W, H, [lens_blur(MASK_CIRCLE, 1, 100.0)], CIRCLE)
    assert max(abs(a - b) for a, b in zip(out, grey)) <= 1

    # One white pixel at a corner, far outside the focus circle, becomes a
    # disc: its neighbours brighten, the pixel itself dims.
    dark = bytearray(bytes([0, 0, 0, 255]) * (W * H))
    px, py = 30, 30
    dark[(py * W + px) * 4:(py * W + px) * 4 + 3] = b"\xff\xff\xff"
    out = render_picture(rb, buffers, bridge, 2, bytes(dark), W, H, [lens_blur(MASK_CIRCLE, 1, 100.0)], CIRCLE)
    assert out[(py * W + px) * 4] < 255
    lit = [(x, y) for y in range(H) for x in range(W) if out[(y * W + x) * 4] > 0]
    assert len(lit) > 9
    assert all(math.hypot(x - px, y - py) < 40 for x, y in lit)
    rb.PyRetouchBridge_ReleaseAllImage(bridge)
