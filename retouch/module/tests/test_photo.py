"""A real photo through the codec module and the retouch module: decoded,
rendered unchanged, encoded again; and the argument forms of the methods."""

import os

import pytest

from conftest import INFO_HISTOGRAM, INFO_OUTPUT_BUFFER, PY_SET_TONE

PHOTO = "/usr/share/backgrounds/mate/nature/GreenMeadow.jpg"


@pytest.mark.skipif(not os.path.exists(PHOTO), reason="mate-backgrounds is not installed")
def test_photo_decoded_rendered_encoded(rb, buffers, bridge):
    # The codec module with its classes beside this module's: the buffers it
    # makes are this module's buffers.
    import PyCodecBridge
    codec = PyCodecBridge.PyCodecBridge()
    info = codec.Decode(PHOTO, {"format": 1, "width": 1280, "height": 1024, "bpp": 4})
    assert info is not None
    src = info.pImageBuffer
    info.Release()
    w, h = src.GetWidth(), src.GetHeight()
    reg = buffers.make(w, h, 4, buffers.pixels(src))
    assert rb.PyRetouchBridge_SetImage(bridge, 7, src) == 0
    assert rb.PyRetouchBridge_RegisterImageRatio(bridge, 7, 1, {"ImageScale": 1.0}, reg) == 0
    assert rb.PyRetouchBridge_Image_PushTask(bridge, 7, 1, PY_SET_TONE, {}) == 0
    result = rb.PyRetouchBridge_Image_RunAllTask(bridge, 7, src, 1, reg, (0, 0, w, h, 0.0),
                                                 INFO_OUTPUT_BUFFER | INFO_HISTOGRAM, w, h, 4)
    assert result["EditHResult"] == 0 and result["Output"] == 1 and result["Histogram"] == 1
    out = rb.PyRetouchBridge_GetOutputBuffer(bridge)
    assert buffers.pixels(out) == buffers.pixels(src)
    png = codec.EncodeToBuffer(out, 5, {})
    assert png is not None
    back = codec.DecodeFromBuffer(png, 5, w, h, -1, 4)
    assert back is not None
    # PNG keeps the colour channels exactly.
    a, b = buffers.pixels(back), buffers.pixels(src)
    assert all(a[i::4] == b[i::4] for i in range(3))
    assert rb.PyRetouchBridge_ReleaseImage(bridge, 7) == 0
    buffers.release(out, back, src, reg)
    assert png.Release() == 0

def test_argument_forms(rb, bridge):
    # Six arguments: width and height 0, 8 bytes per pixel, and no buffers.
    result = rb.PyRetouchBridge_Image_RunAllTask(bridge, 1, None, 2, None, None, 0)
    assert result["EditHResult"] & 0xFFFFFFFF == 0x80004003
    with pytest.raises(TypeError, match="for overloaded function 'PyRetouchBridge_Image_RunAllTask'"):
        rb.PyRetouchBridge_Image_RunAllTask(bridge, 1, None, 2, None, None, 0, 1, 1, 8, 9)
    with pytest.raises(TypeError, match="PyRetouchBridge_SetImage', argument 3 of type 'CQELImageBuffer \\*'"):
        rb.PyRetouchBridge_SetImage(bridge, 1, "x")
    with pytest.raises(OverflowError):
        rb.PyRetouchBridge_Query_TATMapInfo(bridge, 1, 2, 2 ** 31, 0)
    with pytest.raises(TypeError):
        rb.PyRetouchBridge_ReleaseImage(bridge, 1.5)
    assert rb.PyRetouchBridge_Detect_AutoWB(bridge, 1, 2) is None
