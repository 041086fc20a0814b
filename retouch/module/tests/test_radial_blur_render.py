"""The blur tool's circular and zoom blur through the retouch module and the
staged photo engine: a uniform picture stays as it is, a striped one is
smeared where the blur crosses its stripes, and the focus circle stays
sharp."""

import math

import pytest

from conftest import render_picture

PY_SET_BLUR_TOOL = 145
PY_SET_BLUR_TOOL_CIRCLE_MASK = 147
BLUR_TYPE_CIRCULAR, BLUR_TYPE_ZOOM = 2, 3
MASK_CIRCLE = 1
W, H = 240, 160
CX, CY = W / 2, H / 2
CIRCLE = (PY_SET_BLUR_TOOL_CIRCLE_MASK,
          [{"BTCircleMskID": 1, "BTCircleMskCenterXY": (CX, CY), "BTCircleMskIRds": 20.0,
            "BTCircleMskORds": 50.0, "BTCircleMskAspRatio": 1.0}])


def radial(kind, level=50.0):
    return (PY_SET_BLUR_TOOL, {"BlurToolMskID": 1, "BlurToolBlurType": kind, "BlurToolMaskType": MASK_CIRCLE,
                               "BlurToolLevel": level, "BlurToolCenterXY": (CX, CY),
                               "BlurToolCircularDirection": 0.0, "BlurToolZoomDirection": 0.0})


def stripes():
    """Horizontal stripes four rows high, opaque."""
    dark, light = bytes([30, 50, 70, 255]), bytes([220, 200, 180, 255])
    return b"".join((light if (y // 4) % 2 else dark) * W for y in range(H))


def gap(a, b, x, y):
    i = (y * W + x) * 4
    return max(abs(a[i + c] - b[i + c]) for c in range(3))


@pytest.mark.parametrize("kind", [pytest.param(BLUR_TYPE_CIRCULAR, id="circular"),
                                  pytest.param(BLUR_TYPE_ZOOM, id="zoom")])
def test_uniform_picture_stays(rb, buffers, bridge, kind):
    grey = bytes([90, 120, 150, 255]) * (W * H)
    out = render_picture(rb, buffers, bridge, 1, grey, W, H, [radial(kind)], CIRCLE)
    assert max(abs(a - b) for a, b in zip(out, grey)) <= 3
    rb.PyRetouchBridge_ReleaseAllImage(bridge)


# (kind, where the blur crosses the stripes: far from the centre beside it
# for the circular blur, above and below it for the zoom blur)
@pytest.mark.parametrize("kind, crossing", [
    pytest.param(BLUR_TYPE_CIRCULAR, lambda x, y: abs(y - CY) < 10, id="circular"),
    pytest.param(BLUR_TYPE_ZOOM, lambda x, y: abs(x - CX) < 10, id="zoom"),
])
def test_stripes_are_smeared_away_from_the_centre(rb, buffers, bridge, kind, crossing):
    source = stripes()
    out = render_picture(rb, buffers, bridge, 1, source, W, H, [radial(kind)], CIRCLE)
    everywhere = [(x, y) for y in range(H) for x in range(W)]
    assert max(gap(out, source, x, y) for x, y in everywhere if math.hypot(x - CX, y - CY) <= 12) <= 2
    away = sorted(gap(out, source, x, y) for x, y in everywhere
                  if math.hypot(x - CX, y - CY) >= 60 and crossing(x, y))
    assert away[len(away) // 2] > 60
    assert all(out[i * 4 + 3] == 255 for i in range(W * H))
    rb.PyRetouchBridge_ReleaseAllImage(bridge)
