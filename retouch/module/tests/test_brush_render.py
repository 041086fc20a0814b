"""A brushed adjustment renders where the stroke is and nowhere else, and the
mask overlay tints exactly the painted area."""

import math

from conftest import PY_SET_TONE, render_picture

W, H = 32, 24
PY_SET_BRUSH_POINT = 107
PY_SET_MASK_TONE = 99
PY_SET_SHOW_MASK = 18
MASK_BRUSH = 66
CX, CY = 12, 10
# One stamp without a feather band: inner and outer radius 6, so the stamp's
# radius is 6 and it is fully covered up to 5 pixels from its centre.
RADIUS, CORE = 6, 5
BRUSH = [(5, [(0, (5, (float(CX), float(CY)), 6.0, 6.0, 100.0, 0, 0, 1))])]


def grey_image():
    return bytes([90, 100, 110, 255]) * (W * H)


def render(rb, buffers, bridge, image, tasks, brush=True, picture=None, size=(W, H)):
    info = (PY_SET_BRUSH_POINT, BRUSH) if brush else None
    picture = grey_image() if picture is None else picture
    return render_picture(rb, buffers, bridge, image, picture, size[0], size[1], tasks, info)


def regions():
    core, outside = [], []
    for y in range(H):
        for x in range(W):
            d = math.hypot(x - CX, y - CY)
            if d <= CORE:
                core.append((x, y))
            elif d >= RADIUS:
                outside.append((x, y))
    return core, outside


def channel_gap(a, b, where):
    return max(abs(a[(y * W + x) * 4 + c] - b[(y * W + x) * 4 + c]) for x, y in where for c in range(3))


def test_a_brushed_exposure_renders_under_the_stroke_only(rb, buffers, bridge):
    masked = {"LstMaskPerCat": [{"MskID": 5, "MskTyp": MASK_BRUSH, "MskTnXpo": 1.0}]}
    brushed = render(rb, buffers, bridge, 1, [(PY_SET_MASK_TONE, masked)])
    whole = render(rb, buffers, bridge, 2, [(PY_SET_TONE, {"Xpo": 1.0})], brush=False)
    core, outside = regions()
    assert channel_gap(brushed, whole, core) <= 1
    assert channel_gap(brushed, grey_image(), outside) <= 1
    assert channel_gap(whole, grey_image(), core) > 20  # the stop is visible
    rb.PyRetouchBridge_ReleaseAllImage(bridge)


def test_the_overlay_tints_exactly_the_painted_area(rb, buffers, bridge):
    show = {"ShowMaskType": MASK_BRUSH, "ShowMaskID": 5, "ShowMaskColor": (65535, 0, 0)}
    tinted = render(rb, buffers, bridge, 1, [(PY_SET_SHOW_MASK, show)])
    grey = grey_image()
    core, outside = regions()
    assert channel_gap(tinted, grey, outside) == 0
    for x, y in core:
        b, g, r = tinted[(y * W + x) * 4:(y * W + x) * 4 + 3]
        assert r > 110 and g < 100 and b < 90, (x, y, b, g, r)
    rb.PyRetouchBridge_ReleaseAllImage(bridge)
