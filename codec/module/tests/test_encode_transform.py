"""Encoding to memory and to files, stretching and both rotations."""

import os

import pytest

from conftest import ENCODE_ERROR, FILE_NOT_FOUND, JPEG_PHOTO, image_size, pattern


def decode_file(cb, bridge, path, width, height, bpp, fmt=0):
    info = cb.PyCodecBridge_Decode(bridge, path, {"format": fmt, "width": width,
                                                  "height": height, "bpp": bpp})
    assert info is not None, cb.PyCodecBridge_GetLastErrorHr(bridge)
    buf = cb.DecodeInfo_pImageBuffer_get(info)
    cb.DecodeInfo_Release(info)
    return buf


def close(a, b, limit):
    return max(abs(x - y) for x, y in zip(a, b)) <= limit


def test_encode_to_memory_and_decode_again(cb, bridge, buffers):
    width, height = 64, 40
    src = buffers.make(width, height, 3, pattern(width, height, 3))
    # PNG with the defaults (3 bytes per pixel, level 0 means the default).
    png = cb.PyCodecBridge_EncodeToBuffer(bridge, src, 5, {})
    assert png is not None
    assert buffers.encoded_bytes(png)[:8] == b"\x89PNG\r\n\x1a\n"
    back = cb.PyCodecBridge_DecodeFromBuffer(bridge, png, 5, width, height, -1, 3)
    assert buffers.pixels(back) == buffers.pixels(src)
    jpeg = cb.PyCodecBridge_EncodeToBuffer(bridge, src, 1, {"Quality": 95, "ThreadCount": 2})
    assert buffers.encoded_bytes(jpeg)[:2] == b"\xff\xd8"
    again = cb.PyCodecBridge_DecodeFromBuffer(bridge, jpeg, 1, width, height, -1, 3)
    assert close(buffers.pixels(again), buffers.pixels(src), 12)
    buffers.release(src, back, again)
    for enc in (png, jpeg):
        assert cb.IEncodeBuffer_Release(enc) == 0


def test_encode_refusals_leave_the_last_error(cb, bridge, buffers):
    src = buffers.make(8, 8, 4, pattern(8, 8, 4))
    cb.PyCodecBridge_Decode(bridge, "/no/such.jpg", {})
    assert cb.PyCodecBridge_GetLastErrorHr(bridge) == FILE_NOT_FOUND
    for fmt in (2, 3, 6):
        assert cb.PyCodecBridge_EncodeToBuffer(bridge, src, fmt, {}) is None
    assert cb.PyCodecBridge_EncodeToBuffer(bridge, None, 1, {}) is None
    assert cb.PyCodecBridge_GetLastErrorHr(bridge) == FILE_NOT_FOUND
    buffers.release(src)


@pytest.mark.parametrize("bpp", [1, 3, 4, 8])
def test_encode_to_file_reads_the_buffers_own_layout(cb, bridge, buffers, tmp_path, bpp):
    width, height = 48, 32
    src = buffers.make(width, height, bpp, pattern(width, height, bpp))
    path = str(tmp_path / "out.jpg")
    cb.PyCodecBridge_EncodeToFile(bridge, src, path)
    assert cb.PyCodecBridge_GetLastErrorHr(bridge) == 0
    with open(path, "rb") as f:
        assert f.read(2) == b"\xff\xd8"
    assert image_size(path) == (width, height)
    back = decode_file(cb, bridge, path, width, height, bpp, fmt=1)
    ref = buffers.pixels(src)
    got = buffers.pixels(back)
    step = 2 if bpp == 8 else 1
    # The first channel (blue, or grey) survives: the rows were read right.
    assert close(got[step - 1::bpp][: width * 4], ref[step - 1::bpp][: width * 4], 16)
    buffers.release(src, back)


def test_encode_to_file_without_buffer_or_path_writes_nothing(cb, bridge, buffers, tmp_path):
    cb.PyCodecBridge_EncodeToFile(bridge)
    src = buffers.make(4, 4, 4, pattern(4, 4, 4))
    cb.PyCodecBridge_EncodeToFile(bridge, src)
    cb.PyCodecBridge_EncodeToFile(bridge, src, str(tmp_path / "no-such-dir" / "x.jpg"))
    assert cb.PyCodecBridge_GetLastErrorHr(bridge) < 0
    assert os.listdir(tmp_path) == []
    buffers.release(src)


def test_stretch(cb, bridge, buffers):
    width, height = image_size(JPEG_PHOTO)
    photo = decode_file(cb, bridge, JPEG_PHOTO, width, height, 4, fmt=1)
    whole = cb.PyCodecBridge_Stretch(bridge, photo, 200, 100)
    assert buffers.geometry(whole) == (200, 100, 4)
    part = cb.PyCodecBridge_Stretch(bridge, photo, 50, 40, 1, (10, 20, 50, 40), 0)
    # A same-size nearest-neighbour copy of the rectangle is the rectangle.
    src = buffers.pixels(photo)
    row = lambda y: src[((20 + y) * width + 10) * 4:((20 + y) * width + 60) * 4]
    got = buffers.pixels(part)
    assert got[:200] == row(0) and got[39 * 200:] == row(39)
    for method in (0, 2):
        out = cb.PyCodecBridge_Stretch(bridge, photo, 30, 30, method)
        assert out is not None
        buffers.release(out)
    assert cb.PyCodecBridge_Stretch(bridge, photo, 0, 100) is None
    assert cb.PyCodecBridge_GetLastErrorHr(bridge) == 0
    # A rectangle outside the source is the transform's refusal, recorded.
    assert cb.PyCodecBridge_Stretch(bridge, photo, 10, 10, 1, (width - 5, 0, 10, 10)) is None
    assert cb.PyCodecBridge_GetLastErrorHr(bridge) < 0
    assert cb.PyCodecBridge_Stretch(bridge, photo, 10, 10, 1, ("a", 0)) is None
    buffers.release(photo, whole, part)


def test_rotate_by_orientation(cb, bridge, buffers):
    import _PyCodecOrientationProbe as probe
    w, h = 40, 30
    src = buffers.make(w, h, 3, pattern(w, h, 3))
    upright = probe.new_orientation(1)
    same = cb.PyCodecBridge_RotateBuffer(bridge, src, upright)
    assert int(same) == int(src)
    assert cb.CQELImageBuffer_GetRefCount(src) == 2
    assert cb.IImageBuffer_Release(same) == 1  # releasing both frees it once

    clockwise, mirror = probe.new_orientation(6), probe.new_orientation(2)
    turned = cb.PyCodecBridge_RotateBuffer(bridge, src, clockwise)
    assert buffers.geometry(turned) == (h, w, 3)
    s, t = buffers.pixels(src), buffers.pixels(turned)
    # Clockwise: the source's bottom-left pixel lands at the top-left.
    assert t[:3] == s[(h - 1) * w * 3:(h - 1) * w * 3 + 3]
    mirrored = cb.PyCodecBridge_RotateBuffer(bridge, src, mirror)
    assert buffers.pixels(mirrored)[:3] == s[(w - 1) * 3:w * 3]
    with pytest.raises(TypeError):
        cb.PyCodecBridge_RotateBuffer(bridge, src, 6)
    buffers.release(turned, mirrored)
    assert cb.IImageBuffer_Release(src) == 0
    for orientation in (upright, clockwise, mirror):
        probe.delete_orientation(orientation)


def test_rotate_by_angle(cb, bridge, buffers):
    w, h = 40, 30
    src = buffers.make(w, h, 4, pattern(w, h, 4))
    same = cb.PyCodecBridge_RotateBuffer(bridge, src, w, h, 0.0)
    assert buffers.pixels(same) == buffers.pixels(src)
    quarter = cb.PyCodecBridge_RotateBuffer(bridge, src, h, w, 90.0)
    assert buffers.geometry(quarter) == (h, w, 4)
    assert cb.PyCodecBridge_RotateBuffer(bridge, src, 0, h, 5.0) is None
    # NaN passes the argument check here and is the transform's refusal.
    assert cb.PyCodecBridge_RotateBuffer(bridge, src, w, h, float("nan")) is None
    assert cb.PyCodecBridge_GetLastErrorHr(bridge) < 0
    buffers.release(same, quarter, src)
