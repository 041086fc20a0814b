"""Clarity from a script: an amount of 0 renders the picture unchanged; so
does any amount on a picture whose shorter side is under 64 pixels, as its
blur radius is 0."""

import pytest

from conftest import INFO_OUTPUT_BUFFER, PY_SET_CLARITY
from test_render import H, W, prepare


@pytest.mark.parametrize("amount", [0, 100])
def test_clarity_render_is_identity(rb, buffers, bridge, amount):
    assert min(W, H) < 64
    src, reg, data = prepare(rb, buffers, bridge, 8)
    assert rb.PyRetouchBridge_Image_PushTask(bridge, 1, 2, PY_SET_CLARITY, {"Clr": amount}) == 0
    result = rb.PyRetouchBridge_Image_RunAllTask(bridge, 1, src, 2, reg, None, INFO_OUTPUT_BUFFER, W, H, 8)
    assert result["EditHResult"] == 0 and result["Output"] == 1
    out = rb.PyRetouchBridge_GetOutputBuffer(bridge)
    assert buffers.pixels(out) == data
    buffers.release(out, src, reg)
    rb.PyRetouchBridge_ReleaseAllImage(bridge)
