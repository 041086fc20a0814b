"""_PyQelBufferUtility as scripts use it: buffers in, buffers and codes out."""

import os
import struct
import subprocess
import sys
import threading

import numpy as np
import pytest

E_POINTER = -2147467261
E_FAIL = -2147483640
E_INVALIDARG = -2147024809
SIZES = (1, 2, 3, 4, 6, 8)


# ---- reference pixel conversion, written from the layout rules ----

def decode(px, bpp):
    """One pixel as (channels at 16-bit scale, is grey)."""
    if bpp == 1:
        return [px[0] << 8] * 3 + [0xFFFF], True
    if bpp == 2:
        return [min(struct.unpack("<H", px)[0] << 4, 0xFFFF)] * 3 + [0xFFFF], True
    if bpp in (3, 4):
        c = [v << 8 for v in px]
        return c + [0xFFFF] * (4 - len(c)), False
    c = list(struct.unpack("<%dH" % (bpp // 2), px))
    return c + [0xFFFF] * (4 - len(c)), False


def encode(c, grey, bpp):
    if grey and bpp in (4, 8):
        c = [0, 0, 0, c[0]]
    if bpp == 1:
        return bytes([c[0] >> 8])
    if bpp == 2:
        return struct.pack("<H", c[0] >> 4)
    if bpp in (3, 4):
        return bytes(v >> 8 for v in c[:bpp])
    return struct.pack("<%dH" % (bpp // 2), *c[:bpp // 2])


def convert(data, src, dst):
    if src == dst:
        return data
    out = b""
    for i in range(0, len(data), src):
        c, grey = decode(data[i:i + src], src)
        out += encode(c, grey, dst)
    return out


def test_conversion_between_every_pair_of_layouts(bufs, util):
    w, h = 3, 2
    for src in SIZES:
        data = bytes((i * 53 + 7) & 0xFF for i in range(w * h * src))
        buf = bufs.make(w, h, src, data)
        for dst in SIZES:
            out = bufs.keep(util.ConvertImageBufferColorDepth(buf, w, h, src, dst))
            assert out is not None, (src, dst)
            assert bufs.size(out) == (w, h, dst)
            assert bufs.pixels(out) == convert(data, src, dst), (src, dst)


def test_conversion_pinned_values_and_refusals(bufs, util):
    b4 = bufs.make(1, 1, 4, [10, 20, 30, 255])
    b8 = bufs.keep(util.ConvertImageBufferColorDepth(b4, 1, 1, 4, 8))
    assert struct.unpack("<4H", bufs.pixels(b8)) == (2560, 5120, 7680, 65280)
    back = bufs.keep(util.ConvertImageBufferColorDepth(b8, 1, 1, 8, 4))
    assert bufs.pixels(back) == bytes([10, 20, 30, 255])
    grey = bufs.make(1, 1, 1, [255])
    assert struct.unpack("<H", bufs.pixels(bufs.keep(
        util.ConvertImageBufferColorDepth(grey, 1, 1, 1, 2))))[0] == 4080
    # The result takes the caller's size; the source fills what it covers
    # (read by its own size and depth) and the rest is zero.
    src = bufs.make(2, 2, 4, range(1, 17))
    for w, h, expected in ((3, 1, bytes([1, 2, 3, 4, 5, 6, 7, 8]) + bytes(4)),
                           (1, 2, bytes([1, 2, 3, 4, 9, 10, 11, 12])),
                           (1, 3, bytes([1, 2, 3, 4, 9, 10, 11, 12, 0, 0, 0, 0])),
                           (0, 0, b"")):
        out = bufs.keep(util.ConvertImageBufferColorDepth(src, w, h, 1, 4))
        assert bufs.size(out) == (w, h, 4) and bufs.pixels(out) == expected, (w, h)
    big = bufs.keep(util.ConvertImageBufferColorDepth(b4, 100, 100, 1, 8))
    assert bufs.size(big) == (100, 100, 8)
    assert bufs.pixels(big)[:8] == struct.pack("<4H", 2560, 5120, 7680, 65280)
    assert not any(bufs.pixels(big)[8:])
    assert util.ConvertImageBufferColorDepth(b4, 1, 1, 4, 5) is None
    assert util.ConvertImageBufferColorDepth(None, 1, 1, 4, 8) is None


def test_bgr_bytes_to_bgra_checks_the_string(bufs, util):
    data = bytes([1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0])
    out = bufs.keep(util.ConvertBufferFromBGRtoBGRA_FromPyObject(data, 2, 2, 8))
    assert bufs.pixels(out) == bytes([1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255])
    # (h - 1) × stride + 3 × w bytes are needed: 14 here.
    assert util.ConvertBufferFromBGRtoBGRA_FromPyObject(data[:13], 2, 2, 8) is None
    assert bufs.keep(util.ConvertBufferFromBGRtoBGRA_FromPyObject(data[:14], 2, 2, 8)) is not None
    assert util.ConvertBufferFromBGRtoBGRA_FromPyObject("text", 1, 1, 3) is None
    assert util.ConvertBufferFromBGRtoBGRA_FromPyObject(data, 2, 2, -8) is None


def test_raw_data_alpha_mask_swap_and_layout(bufs, util):
    assert util.CreateBufferFromRawData(bytes(11), 2, 2, 3) is None
    assert util.GetLastErrorHr() == E_INVALIDARG
    util.Close()
    # None is the null address: no bytes to copy from, so only an empty
    # picture is made of it.
    assert util.CreateBufferFromRawData(None, 2, 2, 3) is None
    assert util.GetLastErrorHr() == E_INVALIDARG
    assert bufs.size(bufs.keep(util.CreateBufferFromRawData(None, 0, 5, 3))) == (0, 5, 3)
    util.Close()
    assert util.GetLastErrorHr() == 0

    b3 = bufs.make(1, 1, 3, [1, 2, 3])
    before = bufs.refs(b3)
    same = util.ReduceAlphaChannel(b3)
    assert bufs.refs(b3) == before + 1
    bufs.keep(same)
    b4 = bufs.make(1, 1, 4, [1, 2, 3, 4])
    assert bufs.pixels(bufs.keep(util.ReduceAlphaChannel(b4))) == bytes([1, 2, 3])
    m = bufs.keep(util.ImageBufferToMask(bufs.make(1, 1, 4, [7, 8, 9, 10])))
    assert bufs.size(m) == (1, 1, 1) and bufs.pixels(m) == bytes([7])
    assert util.ImageBufferToMask(b3) is None
    assert util.SwapRBChannel(b4) == 0 and bufs.pixels(b4) == bytes([3, 2, 1, 4])
    assert util.SwapRBChannel(None) == E_FAIL
    assert util.SwapRBChannel(bufs.make(1, 1, 1, [5])) == E_FAIL

    before = bufs.refs(b4)
    bufs.keep(util.ConvertImageBufferAllocateType(b4))
    assert bufs.refs(b4) == before + 1
    copy = bufs.keep(util.ConvertImageBufferAllocateType(b4, 0, False))
    assert copy is not None and bufs.pixels(copy) == bufs.pixels(b4)
    # No planar buffers are made on this platform: refused, not left empty.
    assert util.ConvertImageBufferAllocateType(b4, 2) is None


def test_empty_buffer_and_records(bufs, util, mod, capfd):
    for args in ((3, 2, 4), (3, 2, 4, True), (3, 2, 4, False)):
        buf = bufs.keep(util.GetEmptyBuffer(*args))
        assert bufs.size(buf) == (3, 2, 4) and bufs.pixels(buf) == bytes(24)
        assert mod.CQELImageBuffer_GetAllocateType(buf) == 0
    assert util.GetEmptyBuffer(-1, 4, 4) is None
    # A refused allocation names the call on standard output, debug log or not.
    capfd.readouterr()
    for flag, call in ((True, "allocateImageBuffer"), (False, "allocateFileMappingBuffer")):
        assert util.GetEmptyBuffer(2 ** 31 - 1, 2 ** 31 - 1, 8, flag) is None
        assert capfd.readouterr().out == (
            "[Assert] m_pBufferAllocator->%s(pBuffer, (uint)nWidth, (uint)nHeight, (uint)nBPP, 0) , "
            "Error! hr=82000002\n" % call)
    assert util.Reconstruct(buf, 1.0, 2.0, 3.0) is None
    info = mod.new_VxPixelInfo()
    with pytest.raises(OverflowError):
        mod.VxPixelInfo_nRed_set(info, 65536)
    rec = mod.new_ReconstructData()
    assert mod.ReconstructData_fYOffset_get(rec) == 0.0 and mod.ReconstructData_nEndY_get(rec) == 0
    assert util.Uninitialize() == 0 and util.Uninitialize() == 0
    assert util.GetEmptyBuffer(4, 4, 4) is None
    assert util.CopyImageBuffer(buf, buf) == E_POINTER


# ---- rotation and mirroring ----

def as_array(bufs, buf):
    w, h, bpp = bufs.size(buf)
    dtype = np.uint16 if bpp in (6, 8) else np.uint8
    ch = bpp // np.dtype(dtype).itemsize
    return np.frombuffer(bufs.pixels(buf), dtype=dtype).reshape(h, w, ch)


def from_array(bufs, a):
    h, w, ch = a.shape
    return bufs.make(w, h, ch * a.dtype.itemsize, a.tobytes())


def test_quarter_turns_and_direction(bufs, util):
    rng = np.random.default_rng(1)
    a = rng.integers(0, 256, (5, 7, 4), dtype=np.uint8)
    src = from_array(bufs, a)
    for angle, turns in ((90, 1), (180, 2), (270, 3), (-90, 3), (-270, 1)):
        h, w = (a.shape[0], a.shape[1]) if turns == 2 else (a.shape[1], a.shape[0])
        out = bufs.keep(util.Rotate(src, w, h, float(angle)))
        # Counter-clockwise on screen: np.rot90 with rows downwards.
        assert np.array_equal(as_array(bufs, out), np.rot90(a, turns)), angle
    before = bufs.refs(src)
    assert int(util.Rotate(src, 7, 5, 0.0).this) == int(src.this)
    assert bufs.refs(src) == before + 1
    bufs.keep(src)
    assert util.Rotate(bufs.make(2, 2, 3), 2, 2, 90.0) is None


def test_rotation_centred_in_a_larger_target_and_odd_angles(bufs, util):
    a = np.full((10, 6, 4), 200, dtype=np.uint8)
    a[0, :, :] = 50  # a marked top row
    src = from_array(bufs, a)
    # 90 degrees into a target 4 wider and 4 taller: the turned picture
    # sits in the middle and agrees with the plain quarter turn there.
    out = as_array(bufs, bufs.keep(util.Rotate(src, 14, 10, 90.0)))
    assert np.array_equal(out[2:8, 2:12], np.rot90(a, 1))
    assert not out[:2].any() and not out[:, :2].any()
    # 30 degrees: centre kept, corners zero, an outline of in-between values.
    big = from_array(bufs, np.full((20, 20, 4), 200, dtype=np.uint8))
    out = as_array(bufs, bufs.keep(util.Rotate(big, 40, 40, 30.0)))
    assert (out[20, 20] == 200).all()
    for y, x in ((0, 0), (0, 39), (39, 0), (39, 39)):
        assert not out[y, x].any()
    assert ((out[20, :, 3] > 0) & (out[20, :, 3] < 200)).sum() >= 2
    assert util.Rotate(None, 4, 4, 30.0) is None


def test_mirror_every_axis_and_depth(bufs, util):
    rng = np.random.default_rng(2)
    for bpp in (3, 4, 6, 8):
        dtype = np.uint16 if bpp > 4 else np.uint8
        ch = bpp // np.dtype(dtype).itemsize
        a = rng.integers(0, 60000 if bpp > 4 else 255, (3, 5, ch)).astype(dtype)
        src = from_array(bufs, a)
        for state, expected in ((1, a[:, ::-1]), (2, a[::-1]), (3, a[::-1, ::-1])):
            out = bufs.keep(util.Mirror(src, state))
            assert np.array_equal(as_array(bufs, out), expected), (bpp, state)
    before = bufs.refs(src)
    bufs.keep(util.Mirror(src, 0))
    assert bufs.refs(src) == before + 1
    assert util.Mirror(src, 4) is None and util.Mirror(src, -1) is None
    assert util.Mirror(bufs.make(2, 2, 1), 1) is None


@pytest.mark.parametrize("method", ["GetROI", "CropImageBufferToThumb"])
def test_regions(bufs, util, method):
    a = np.arange(6 * 4 * 4, dtype=np.uint8).reshape(4, 6, 4)
    src = from_array(bufs, a)
    fn = getattr(util, method)
    assert np.array_equal(as_array(bufs, bufs.keep(fn(src, 0, 0, 6, 4))), a)
    assert np.array_equal(as_array(bufs, bufs.keep(fn(src, 2, 1, 3, 2))), a[1:3, 2:5])
    big = 2 ** 31 - 1
    for region in ((1, 0, 6, 4), (-1, 0, 2, 2), (0, -1, 2, 2), (0, 0, 7, 1),
                   (2, 0, -1, 1), (big, 0, big, 1), (0, big, 1, big)):
        assert fn(src, *region) is None, region


# ---- composition ----

ORIENT = {1: lambda x, y, W, H: (x, y), 2: lambda x, y, W, H: (W - x, y),
          3: lambda x, y, W, H: (W - x, H - y), 4: lambda x, y, W, H: (x, H - y),
          5: lambda x, y, W, H: (y, x), 6: lambda x, y, W, H: (y, H - x),
          7: lambda x, y, W, H: (W - y, H - x), 8: lambda x, y, W, H: (W - y, x)}


def blend_reference(target, source, x0, y0, opacity, code, region=None):
    t = target.astype(np.int64).copy()
    H, W = t.shape[:2]
    sh, sw = source.shape[:2]
    if region:
        sw, sh = min(sw, region[0]), min(sh, region[1])
    k = int(min(max(opacity, 0.0), 1.0) * 255.0)
    for i in range(sh):
        for j in range(sw):
            tx, ty = ORIENT.get(code, ORIENT[1])(x0 + j, y0 + i, W, H)
            if not (0 <= tx < W and 0 <= ty < H):
                continue
            s = source[i, j].astype(np.int64)
            A = s[3]
            if A == 0:
                continue
            a = A if k == 255 else (k * A) >> 8
            p = t[ty, tx]
            p[:3] = (p[:3] * (255 - a) + s[:3] * a) >> 8
            if p[3] != 255:
                p[3] = a
    return t.astype(np.uint8)


def test_compose_every_orientation_against_numpy(bufs, util):
    rng = np.random.default_rng(3)
    src_a = rng.integers(0, 256, (3, 4, 4), dtype=np.uint8)
    src = from_array(bufs, src_a)
    for code in range(0, 10):
        for opacity in (1.0, 0.5, 1.7):
            dst_a = rng.integers(0, 256, (5, 6, 4), dtype=np.uint8)
            dst = from_array(bufs, dst_a)
            assert util.ComposeWithBuffer(dst, src, 1, -1, opacity, code) == 0
            assert np.array_equal(as_array(bufs, dst),
                                  blend_reference(dst_a, src_a, 1, -1, opacity, code)), (code, opacity)
    # The region form reads at most the source itself.
    dst_a = rng.integers(0, 256, (5, 6, 4), dtype=np.uint8)
    dst = from_array(bufs, dst_a)
    assert util.ComposeWithBuffer(dst, src, 0, 0, 1000, 1000, 1.0, 1) == 0
    assert np.array_equal(as_array(bufs, dst), blend_reference(dst_a, src_a, 0, 0, 1.0, 1))
    assert util.ComposeWithBuffer(dst, src, 0, 0, 0.0, 1) == 0
    assert util.ComposeWithBuffer(None, src, 0, 0, 1.0, 1) == E_POINTER


def test_compose_pinned_blend_and_frames(bufs, util):
    dst = bufs.make(1, 1, 4, [0, 0, 255, 255])
    util.ComposeWithBuffer(dst, bufs.make(1, 1, 4, [255, 0, 0, 255]), 0, 0, 1.0, 1)
    assert bufs.pixels(dst) == bytes([254, 0, 0, 255])
    white = bufs.make(1, 1, 4, [255] * 4)
    util.ComposeWithBuffer(white, bufs.make(1, 1, 4, [255] * 4), 0, 0, 0.3, 1)
    assert bufs.pixels(white) == bytes([254, 254, 254, 255])

    canvas = bufs.make(200, 100, 4, bytes(200 * 100 * 4))
    assert util.ComposeWithSetting(canvas, (10, 20, 100, 50, 0.0), 2, 3, 0xFF0000FF, 1.0, 0, 1) == 0
    a = as_array(bufs, canvas)
    drawn = a[:, :, 3] > 0
    expected = np.zeros_like(drawn)
    for x, y, w, h in ((12, 22, 96, 3), (12, 65, 96, 3), (12, 25, 3, 40), (105, 25, 3, 40)):
        expected[y:y + h, x:x + w] = True
    assert np.array_equal(drawn, expected)
    assert util.ComposeWithSetting(canvas, None, 0, 0, 0xFF0000FF, 1.0, 0, 1) == E_POINTER


NAN, INF = float("nan"), float("inf")


@pytest.mark.parametrize("value, acts_as", [(NAN, -1.0), (INF, 2.0), (-INF, -1.0)])
def test_non_finite_opacity_is_held_to_the_range(bufs, util, value, acts_as):
    # NaN blends as an opacity below the range, an infinity as one past the
    # end it lies beyond: both held to the range, with the same answer.
    src_px, dst_px = [255, 0, 0, 255] * 4, [0, 0, 255, 100] * 4
    calls = (
        lambda dst, src, a: util.ComposeWithBuffer(dst, src, 0, 0, a, 1),
        lambda dst, src, a: util.ComposeWithBuffer(dst, src, 0, 0, 2, 2, a, 3),
        lambda dst, src, a: util.ComposeWithSetting(dst, None, 0, 1, 0xFF0000FF, a, 1, 1),
        lambda dst, src, a: util.ComposeWithSetting(dst, (0, 0, 2, 2, 0.0), 0, 1, 0x800000FF, a, 0, 6, 1, 1),
    )
    for n, call in enumerate(calls):
        src = bufs.make(2, 2, 4, src_px)
        expected, got = bufs.make(2, 2, 4, dst_px), bufs.make(2, 2, 4, dst_px)
        assert call(expected, src, acts_as) == 0, n
        assert call(got, src, value) == 0, n
        assert bufs.pixels(got) == bufs.pixels(expected), n


def test_non_finite_angle_is_refused(bufs, util):
    src = bufs.make(3, 2, 4, range(24))
    for angle in (NAN, INF, -INF):
        assert util.Rotate(src, 2, 3, angle) is None, angle
    assert bufs.refs(src) == 1
    assert bufs.pixels(src) == bytes(range(24))


# ---- fill, copy, masks and probes ----

def test_clear_fill_and_copy(bufs, util):
    buf = bufs.make(10, 2, 4)
    assert util.ClearBuffer(buf, -5, 0, 10, 2, 0x1FF) == 0
    a = as_array(bufs, buf)
    assert (a[:, 9] == 255).all() and not a[:, :9].any()
    assert util.ClearBuffer(buf, 0, 0, 0, 2, 1) == E_INVALIDARG
    empty = bufs.keep(util.GetEmptyBuffer(0, 0, 4))
    assert util.ClearBuffer(empty, 0, 0, 4, 4, 1) == 0
    assert util.SetBufferColor(buf, 255, 10, 20, 30) == 0
    assert set(bufs.pixels(buf)[i:i + 4] for i in range(0, 80, 4)) == {bytes([30, 20, 10, 255])}
    assert util.SetBufferColor(bufs.make(1, 1, 3), 1, 2, 3, 4) == E_FAIL

    src_a = np.arange(5 * 2 * 4, dtype=np.uint8).reshape(2, 5, 4)
    src = from_array(bufs, src_a)
    dst = bufs.make(5, 2, 4)
    assert util.CopyBuffer(dst, src, 2, 0, 5, 2) == 0
    assert np.array_equal(as_array(bufs, dst)[:, :3], src_a[:, 2:])
    dst = bufs.make(5, 2, 4)
    assert util.CopyBuffer(dst, src, -2, 0, 5, 2) == 0
    assert np.array_equal(as_array(bufs, dst)[:, 2:], src_a[:, :3])
    assert not as_array(bufs, dst)[:, :2].any()
    assert util.CopyBuffer(dst, bufs.make(5, 2, 3), 0, 0, 5, 2) == E_INVALIDARG
    assert util.CopyBuffer(dst, src, 0, 0, 0, 2) == E_INVALIDARG

    a = bufs.make(4, 4, 4, bytes(range(64)))
    b = bufs.make(8, 2, 4)
    assert util.CopyImageBuffer(b, a) == 0 and bufs.pixels(b) == bytes(range(64))
    assert util.CopyImageBuffer(bufs.make(4, 4, 3), a) == E_FAIL
    c = bufs.make(8, 2, 4, bytes([9]) * 64)
    assert util.CopyImageBuffer(c, a, False) == 0 and bufs.pixels(a) == bytes([9]) * 64


def test_masks_and_probes(bufs, util):
    pic = bufs.make(2, 1, 4, [1, 2, 3, 200, 1, 2, 3, 0])
    mask = bufs.make(2, 1, 1, [128, 128])
    assert util.UpdateAlphaChannelByMask(pic, mask, 0, 0) == 0
    assert bufs.pixels(pic)[3] == 100 and bufs.pixels(pic)[7] == 0
    pic = bufs.make(1, 1, 4, [1, 2, 3, 200])
    assert util.UpdateAlphaChannelByMask(pic, bufs.make(1, 1, 1, [128]), 0, 0, True) == 0
    assert bufs.pixels(pic)[3] == 99
    assert util.UpdateAlphaChannelByMask(None, mask, 0, 0) == E_POINTER

    m = np.zeros((100, 200, 1), dtype=np.uint8)
    m[40, 150:161] = 1
    assert util.GetSelectionMaskBoundBox(from_array(bufs, m)) == (150, 40, 11, 1, 0.0)
    assert util.GetSelectionMaskBoundBox(bufs.make(3, 3, 1)) == (0, 0, 0, 0, 0.0)
    uv = bufs.make(3, 2, 4, b"\xff" * 24)
    assert util.GetUVMapBoundBox(uv) == (0, 0, 0, 0)
    bufs.write(uv, b"\xff" * 16 + b"\x00" * 4)
    assert util.GetUVMapBoundBox(uv) == (1, 1, 1, 1)
    assert util.GetUVMapBoundBox(bufs.make(3, 2, 1)) is None

    px = bufs.make(2, 2, 4, [1, 2, 3, 129, 4, 5, 6, 128] + [0] * 8)
    cells = util.GetPixelInfo(px, 0, 0, 3)
    assert len(cells) == 9
    assert [cells[i] for i in (0, 1, 2, 3, 6)] == [(255, 128, 128, 128)] * 5
    assert cells[4] == (129, 3, 2, 1)
    assert util.GetPixelInfo(px, 0, 0) == [(129, 3, 2, 1)]
    assert util.GetPixelInfo(px, 0, 0, 2) is None and util.GetPixelInfo(px, 2, 0) is None
    assert [util.HitTest(px, x, 0) for x in (0, 1, 2, -1)] == [1, 0, 0, 0]


# ---- the wrapper and the per-thread last error ----

def test_wrapper_type_errors(bufs, util, mod):
    with pytest.raises(TypeError, match=r"in method 'PyQelBufferUtility_Rotate', argument 2 of type 'CQELImageBuffer \*'"):
        mod.PyQelBufferUtility_Rotate(util, "not a buffer", 1, 1, 1.0)
    with pytest.raises(TypeError, match=r"argument 2 of type 'byte \*'"):
        mod.PyQelBufferUtility_CreateBufferFromRawData(util, 12, 1, 1, 1)
    with pytest.raises(TypeError, match=r"argument 2 of type 'HWND'"):
        mod.PyQelBufferUtility_CopyToClipboard(util, 5, None)
    with pytest.raises(OverflowError, match="argument 4"):
        mod.PyQelBufferUtility_Rotate(util, None, 1, 2 ** 31, 1.0)
    # A count no form takes names the forms; a value out of range names its argument.
    with pytest.raises(NotImplementedError) as refused:
        mod.PyQelBufferUtility_GetEmptyBuffer(util, 1, 1)
    assert str(refused.value) == (
        "Wrong number of arguments for overloaded function 'PyQelBufferUtility_GetEmptyBuffer'.\n"
        "  Possible C/C++ prototypes are:\n    GetEmptyBuffer(int,int,int,bool)\n    GetEmptyBuffer(int,int,int)\n")
    with pytest.raises(OverflowError, match="argument 4 of type 'int'"):
        mod.PyQelBufferUtility_GetEmptyBuffer(util, 1, 1, 2 ** 31)
    for name, args in (("ConvertImageBufferAllocateType", ()), ("ComposeWithBuffer", (None, None, 1, 1, 1.0)),
                       ("ComposeWithSetting", (None,) * 6), ("CopyImageBuffer", (None,)),
                       ("UpdateAlphaChannelByMask", (None, None, 1)), ("GetPixelInfo", (None, 1, 1, 1, 1))):
        with pytest.raises(NotImplementedError, match="overloaded function 'PyQelBufferUtility_%s'" % name):
            getattr(mod, "PyQelBufferUtility_" + name)(util, *args)


def test_last_error_is_per_thread(util):
    seen = {}

    def fail_then_read():
        assert util.CreateBufferFromRawData(b"", 4, 4, 4) is None
        seen["worker"] = util.GetLastErrorHr()
        util.Close()

    t = threading.Thread(target=fail_then_read)
    t.start()
    t.join()
    assert seen["worker"] == E_INVALIDARG
    assert util.GetLastErrorHr() == 0


def run_script(code, env=None):
    return subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True,
                          timeout=60)


def test_missing_allocator_stores_e_fail(app_copy):
    os.remove(app_copy / "Kernel" / "Photo" / "VxBufferAllocator.so")
    code = (
        "import sys, threading; sys.path.insert(0, %r)\n"
        "import PyQelBufferUtility as P\n"
        "u = P.PyQelBufferUtility()\n"
        "assert u.GetEmptyBuffer(4, 4, 4) is None and u.GetLastErrorHr() == 0\n"
        "assert u.CreateBufferFromRawData(bytes(4), 1, 1, 4) is None\n"
        "u.Close()\n"
        "assert u.CreateBufferFromRawData(None, 1, 1, 4) is None\n"   # the allocator is tested first
        "other = []\n"
        "t = threading.Thread(target=lambda: other.append(u.GetLastErrorHr())); t.start(); t.join()\n"
        "print(u.GetLastErrorHr(), other[0])\n" % str(app_copy / "Modules"))
    result = run_script(code)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split() == [str(E_FAIL), "0"]


# ---- the clipboard ----

def test_clipboard_copy_and_paste(app_dir, xvfb):
    code = (
        "import ctypes\n"
        "import PyQelBufferUtility as P, _PyQelBufferUtility as m\n"
        "u = P.PyQelBufferUtility()\n"
        "src = u.CreateBufferFromRawData(bytes([10, 20, 30, 40] * 4), 2, 2, 4)\n"
        "rgb = u.CreateBufferFromRawData(bytes(12), 2, 2, 3)\n"
        "assert u.CopyToClipboard(None, rgb) == 0\n"
        "assert u.CopyToClipboard(None, src) == 1\n"
        "out = u.PasteFromClipboard(None)\n"
        "assert (m.IImageBuffer_GetWidth(out), m.IImageBuffer_GetHeight(out), m.IImageBuffer_GetBytesPerPixel(out)) == (2, 2, 4)\n"
        "print(ctypes.string_at(int(m.CQELImageBuffer_GetData(out)), 16).hex())\n"
        "wide = u.CreateBufferFromRawData(bytes(range(64)), 2, 4, 8)\n"
        "assert u.CopyToClipboard(None, wide) == 1\n"
        "again = u.PasteFromClipboard(None)\n"
        "assert ctypes.string_at(int(m.CQELImageBuffer_GetData(again)), 64) == bytes(range(64))\n"
        "for b in (src, rgb, out, wide, again):\n"
        "    m.IImageBuffer_Release(b)\n")
    env = dict(os.environ, DISPLAY=xvfb, PYTHONPATH=os.path.join(app_dir, "Modules"))
    result = run_script(code, env)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == bytes([10, 20, 30, 40] * 4).hex()


def test_clipboard_without_display(app_dir):
    code = (
        "import PyQelBufferUtility as P, _PyQelBufferUtility as m\n"
        "u = P.PyQelBufferUtility()\n"
        "b = u.CreateBufferFromRawData(bytes(16), 2, 2, 4)\n"
        "print(u.CopyToClipboard(None, b), u.PasteFromClipboard(None))\n"
        "m.IImageBuffer_Release(b)\n")
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    env["PYTHONPATH"] = os.path.join(app_dir, "Modules")
    result = run_script(code, env)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split() == ["0", "None"]
    # An unreadable clipboard has no image; a refused write writes no line.
    assert "[Paste] no image on the pasteboard" in result.stderr
    assert "[Copy]" not in result.stderr
