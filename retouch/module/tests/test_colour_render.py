"""The saturation and HSL tasks through the module and the real core: sliders
at zero leave the picture as it was, the lowest saturation leaves greys."""

import pytest

from conftest import INFO_OUTPUT_BUFFER, pattern

# Task numbers of the shared constants.
PY_SET_SATURATION = 19
PY_SET_HSL_VIB = 20
W, H = 40, 30


def render(rb, buffers, bridge, bpp, task, setting):
    data = pattern(W, H, bpp)
    src = buffers.make(W, H, bpp, data)
    reg = buffers.make(W, H, bpp, data)
    assert rb.PyRetouchBridge_SetImage(bridge, 1, src) == 0
    assert rb.PyRetouchBridge_RegisterImageRatio(bridge, 1, 2, {"ImageScale": 1.0}, reg) == 0
    assert rb.PyRetouchBridge_Image_ClearTask(bridge, 1, 2) == 0
    assert rb.PyRetouchBridge_Image_PushTask(bridge, 1, 2, task, setting) == 0
    result = rb.PyRetouchBridge_Image_RunAllTask(bridge, 1, src, 2, reg, None, INFO_OUTPUT_BUFFER, W, H, bpp)
    assert result["EditHResult"] == 0 and result["Output"] == 1
    out = rb.PyRetouchBridge_GetOutputBuffer(bridge)
    px = buffers.pixels(out)
    buffers.release(out, src, reg)
    rb.PyRetouchBridge_ReleaseAllImage(bridge)
    return data, px


ZERO_HSL = {"HSL_H": (0,) * 8, "HSL_S": (0,) * 8, "HSL_L": (0,) * 8, "Vib": 0}


@pytest.mark.parametrize("bpp", [4, 8])
@pytest.mark.parametrize("task,setting", [(PY_SET_SATURATION, {"Sat": 0}), (PY_SET_HSL_VIB, ZERO_HSL)])
def test_zero_sliders_are_identity_renders(rb, buffers, bridge, bpp, task, setting):
    data, px = render(rb, buffers, bridge, bpp, task, setting)
    assert px == data


def samples(px, bpp):
    if bpp == 8:
        return [int.from_bytes(px[i:i + 2], "little") for i in range(0, len(px), 2)]
    return list(px)


@pytest.mark.parametrize("bpp", [4, 8])
def test_lowest_saturation_leaves_greys(rb, buffers, bridge, bpp):
    data, px = render(rb, buffers, bridge, bpp, PY_SET_SATURATION, {"Sat": -100})
    assert px != data
    v = samples(px, bpp)
    # One unit of the output's scale for the round trip through the working
    # space.
    unit = 257 if bpp == 8 else 1
    for i in range(0, len(v), 4):
        b, g, r, a = v[i:i + 4]
        assert abs(r - g) <= unit and abs(g - b) <= unit, (i // 4, r, g, b)
        assert a == samples(data, bpp)[i + 3]
