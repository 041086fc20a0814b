"""Fill light and recovery from a script: the tone record's amounts render
through the light-detail filter (the colours change, alpha stays); amounts
of 0 leave the picture as it is."""

import pytest

from conftest import INFO_OUTPUT_BUFFER, PY_SET_TONE
from test_render import H, W, prepare


def render(rb, buffers, bridge, record):
    src, reg, data = prepare(rb, buffers, bridge, 8)
    assert rb.PyRetouchBridge_Image_PushTask(bridge, 1, 2, PY_SET_TONE, record) == 0
    result = rb.PyRetouchBridge_Image_RunAllTask(bridge, 1, src, 2, reg, None, INFO_OUTPUT_BUFFER, W, H, 8)
    assert result["EditHResult"] == 0 and result["Output"] == 1
    handle = rb.PyRetouchBridge_GetOutputBuffer(bridge)
    out = buffers.pixels(handle)
    buffers.release(handle, src, reg)
    rb.PyRetouchBridge_ReleaseAllImage(bridge)
    return data, out


# 16-bit samples, B G R A, little-endian.
def alpha(b):
    return [b[i:i + 2] for i in range(6, len(b), 8)]


def colour(b):
    return [b[i:i + 6] for i in range(0, len(b), 8)]


@pytest.mark.parametrize("record", [{"Flt": 50}, {"Rcv": 60}, {"Flt": -40, "Rcv": 30}])
def test_fill_light_and_recovery_render(rb, buffers, bridge, record):
    data, out = render(rb, buffers, bridge, record)
    assert alpha(out) == alpha(data)
    changed = sum(a != b for a, b in zip(colour(out), colour(data)))
    assert changed > W * H // 4


def test_no_amounts_leave_the_picture(rb, buffers, bridge):
    data, out = render(rb, buffers, bridge, {"Flt": 0, "Rcv": 0})
    assert out == data
