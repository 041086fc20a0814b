"""The sharpen task through the module and the real core: amount zero leaves
the picture as it was, a positive amount changes it and keeps alpha."""

import pytest

from conftest import INFO_OUTPUT_BUFFER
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


@pytest.mark.parametrize("setting", [{"SrpAmt": 101}, {"SrpAmt": 151, "SrpRds": 2.0}, {"SrpAmt": 50, "SrpDtl": -1},
                                     {"SrpAmt": 50, "SrpMsk": 101}])
def test_a_value_out_of_range_fails_the_render(rb, buffers, bridge, setting):
    """The core refuses a sharpen record out of its ranges when the task
    runs: the render answers the failure and makes no output."""
    W, H = 16, 8
    src = buffers.make(W, H, 4, bytes(range(256)) * (W * H * 4 // 256))
    reg = buffers.make(W, H, 4, buffers.pixels(src))
    assert rb.PyRetouchBridge_SetImage(bridge, 1, src) == 0
    assert rb.PyRetouchBridge_RegisterImageRatio(bridge, 1, 2, {"ImageScale": 1.0}, reg) == 0
    assert rb.PyRetouchBridge_Image_PushTask(bridge, 1, 2, PY_SET_SHARPNESS, setting) == 0
    result = rb.PyRetouchBridge_Image_RunAllTask(bridge, 1, src, 2, reg, None, INFO_OUTPUT_BUFFER, W, H, 4)
    assert (result["EditHResult"], result["Output"]) == (0x80000008, 0)
    assert rb.PyRetouchBridge_GetOutputBuffer(bridge) is None
    rb.PyRetouchBridge_ReleaseAllImage(bridge)
    buffers.release(src, reg)
