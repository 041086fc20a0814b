"""The black-and-white mixer through the module and the real core: every
pixel of the output is grey, with the band sliders at rest and moved, in
8 and 16 bits per channel; alpha passes through."""

import pytest

from test_colour_render import render, samples

PY_SET_BLACK_WHITE = 3


@pytest.mark.parametrize("bpp", [4, 8])
@pytest.mark.parametrize("bands", [(0,) * 8, (60, -40, 20, 0, -100, 100, 30, -10)])
def test_every_pixel_is_grey(rb, buffers, bridge, bpp, bands):
    data, px = render(rb, buffers, bridge, bpp, PY_SET_BLACK_WHITE, {"BW": 1, "BW_L": bands})
    assert px != data
    v, source = samples(px, bpp), samples(data, bpp)
    for i in range(0, len(v), 4):
        b, g, r, a = v[i:i + 4]
        assert r == g == b, (i // 4, r, g, b)
        assert a == source[i + 3]
