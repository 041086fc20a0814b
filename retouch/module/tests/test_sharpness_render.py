"""The sharpen task through the module and the real core: amount zero leaves
the picture as it was, a positive amount changes it and keeps alpha."""

import pytest

from test_colour_render import render

# Task number of the shared constants.
PY_SET_SHARPNESS = 9


@pytest.mark.parametrize("bpp", [4, 8])
def test_zero_amount_is_an_identity_render(rb, buffers, bridge, bpp):
    data, px = render(rb, buffers, bridge, bpp, PY_SET_SHARPNESS, {"SrpAmt": 0})
    assert px == data


@pytest.mark.parametrize("bpp", [4, 8])
def test_sharpening_changes_colour_and_keeps_alpha(rb, buffers, bridge, bpp):
    data, px = render(rb, buffers, bridge, bpp, PY_SET_SHARPNESS, {"SrpAmt": 100, "SrpRds": 2.0})
    assert px != data
    step = 2 if bpp == 8 else 1
    alpha = slice(3 * step, 4 * step)
    for i in range(0, len(px), 4 * step):
        assert px[i:i + 4 * step][alpha] == data[i:i + 4 * step][alpha], i
