"""The colour splash through the module and the real core: the analysis of
the picked colour runs over the whole image before the splash renders; a
tolerance of 0 keeps no colour, a wide one around the picked red keeps the
reddest pixels and greys the others; after a warp or a lens correction the
kept pixels are those of the moved picture."""

import pytest

from conftest import render_picture
from test_colour_render import render

PY_SET_PESPLASH = 153
MASK_BRUSH = 66


def splash(tolerance, rgb=(65535, 0, 0)):
    return {"LstMaskPerCat": [{"PESplashMskType": MASK_BRUSH, "PESplashMskID": 1, "PESplashEnable": 1,
                               "PESplashRGB": rgb, "PESplashTolerance": tolerance, "PESplashHueShift": 0.0}]}


def greys(px):
    return [px[i] == px[i + 1] == px[i + 2] for i in range(0, len(px), 4)]


def test_tolerance_zero_greys_every_pixel(rb, buffers, bridge):
    data, px = render(rb, buffers, bridge, 4, PY_SET_PESPLASH, splash(0.0))
    assert px != data
    assert all(greys(px))
    assert px[3::4] == data[3::4]


def test_the_picked_colour_keeps_its_pixels(rb, buffers, bridge):
    data, px = render(rb, buffers, bridge, 4, PY_SET_PESPLASH, splash(0.3))
    kept = [i // 4 for i in range(0, len(px), 4) if px[i:i + 3] == data[i:i + 3] and len(set(data[i:i + 3])) > 1]
    grey = greys(px)
    assert kept and not all(grey) and any(grey)
    for n in kept:
        b, g, r = data[4 * n:4 * n + 3]
        assert r >= g and r >= b, (n, r, g, b)


# ---------------------------------------------------------------------------
# After steps that move pixels, the dropper mask follows the moved picture.

PY_SET_LENS_CORRECTION = 24
PY_SET_MESH = 135
PY_SET_MESH_DATA = 136
MESHMODE_REGULAR_UPDATE = 0x11
SW, SH = 400, 300


def red_disc_on_green(cx, cy, r):
    return bytes(v for y in range(SH) for x in range(SW)
                 for v in ((0, 0, 255, 255) if (x - cx) ** 2 + (y - cy) ** 2 <= r * r else (0, 200, 0, 255)))


def coloured(px):
    """The pixels that kept a colour, as (reddish, greenish) counts."""
    red = green = 0
    for i in range(0, len(px), 4):
        b, g, r = px[i:i + 3]
        if not b == g == r:
            red += r > g
            green += g >= r
    return red, green


def reds(px):
    return sum(1 for i in range(0, len(px), 4) if px[i + 2] > px[i + 1])


@pytest.mark.parametrize("name,disc,tasks,info", [
    # The middle of a 3 x 3 mesh dragged 60 right and 40 up carries the disc along.
    ("mesh warp", (200, 150), [(PY_SET_MESH, {"TupMeshWarpSetting": (3,)})],
     (PY_SET_MESH_DATA, (0, MESHMODE_REGULAR_UPDATE, 3, 3, 3, 0, ((200, 150, 260, 110),)))),
    # Away from the centre the correction moves and bends the disc.
    ("lens correction", (330, 240), [(PY_SET_LENS_CORRECTION, {"LCDist": -60})], None),
])
def test_after_geometry_the_splash_keeps_the_moved_colour(rb, buffers, bridge, name, disc, tasks, info):
    picture = red_disc_on_green(disc[0], disc[1], 30)
    moved = render_picture(rb, buffers, bridge, 1, picture, SW, SH, tasks, info)
    rb.PyRetouchBridge_ReleaseAllImage(bridge)
    assert moved != picture
    out = render_picture(rb, buffers, bridge, 1, picture, SW, SH, tasks + [(PY_SET_PESPLASH, splash(0.3))], info)
    rb.PyRetouchBridge_ReleaseAllImage(bridge)
    red, green = coloured(out)
    # The disc's edge pixels, mixed with green, may fall outside the tolerance.
    assert red >= 0.95 * reds(moved), (name, red, reds(moved))
    assert green == 0, (name, green)
