"""The colour splash through the module and the real core: the analysis of
the picked colour runs over the whole image before the splash renders; a
tolerance of 0 keeps no colour, a wide one around the picked red keeps the
reddest pixels and greys the others."""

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
