"""Dehaze from a script: an amount changes the colours of a 16-bit picture
and keeps its alpha; an amount of 0 leaves the picture as it is."""

import pytest

from conftest import INFO_OUTPUT_BUFFER
from test_render import H, W, prepare

PY_SET_DEHAZE = 32


@pytest.mark.parametrize("amount", [0, 50])
def test_dehaze_render_changes_colour_and_keeps_alpha(rb, buffers, bridge, amount):
    src, reg, data = prepare(rb, buffers, bridge, 8)
    assert rb.PyRetouchBridge_Image_PushTask(bridge, 1, 2, PY_SET_DEHAZE, {"DhzAmt": amount}) == 0
    result = rb.PyRetouchBridge_Image_RunAllTask(bridge, 1, src, 2, reg, None, INFO_OUTPUT_BUFFER, W, H, 8)
    assert result["EditHResult"] == 0 and result["Output"] == 1
    handle = rb.PyRetouchBridge_GetOutputBuffer(bridge)
    out = buffers.pixels(handle)
    # 16-bit samples, B G R A, little-endian.
    alpha = lambda b: [b[i:i + 2] for i in range(6, len(b), 8)]
    colour = lambda b: [b[i:i + 6] for i in range(0, len(b), 8)]
    assert alpha(out) == alpha(data)
    assert (colour(out) != colour(data)) == (amount != 0)
    buffers.release(handle, src, reg)
    rb.PyRetouchBridge_ReleaseAllImage(bridge)
