"""The device-import module's own buffer operations, font list and
360-degree video probe (no access plug-in involved)."""
import ctypes
import os
import struct
import subprocess
import sys
import textwrap

import pytest

import _PyIngestBridge as ib

E_INVALIDARG = -2147024809  # 0x80070057 as a signed 32-bit value
E_FAIL = -2147483640  # 0x80000008
SPHERICAL = bytes.fromhex("ffcc8263f8554a938814587a02521fdd")


@pytest.fixture
def bridge():
    obj = ib.new_PyIngestBridge(b"none.so")  # the allocator alone
    yield obj
    ib.delete_PyIngestBridge(obj)


class Buffers:
    """Buffers of the test, released at its end."""

    def __init__(self):
        self.made = []

    def new(self, width, height, bpp, data=b""):
        buf = ib.new_CQELImageBuffer()
        assert ib.CQELImageBuffer_Allocate(buf, width, height, bpp)
        ctypes.memmove(int(ib.CQELImageBuffer_GetData(buf)), data, len(data))
        return self.keep(buf)

    def keep(self, buf):
        if buf is not None:
            self.made.append(buf)
        return buf


@pytest.fixture
def buffers():
    b = Buffers()
    yield b
    for buf in b.made:
        ib.delete_CQELImageBuffer(buf)


def pixels(buf, n):
    return ctypes.string_at(int(ib.CQELImageBuffer_GetData(buf)), n)


def set_space_type(buf, value):
    # nSpaceType follows two ints, a flag, an int, three doubles and three
    # vectors of the profile record.
    ctypes.c_int32.from_address(int(ib.CQELImageBuffer_GetProfileContext(buf)) + 112).value = value


@pytest.mark.parametrize("source, bpp_in, bpp_out, expected", [
    (bytes([0x34, 0x12]) * 8, 8, 4, bytes([0x12]) * 8),        # 16-bit channels: the high byte
    (bytes([0xAB]) * 8, 4, 8, bytes([0x00, 0xAB]) * 8),        # 8-bit channels: v x 256
    (bytes([0x55]) * 8, 4, 4, bytes(8)),                       # equal sizes: the allocator's content
    (bytes([0x55]) * 6, 3, 4, bytes(8)),                       # another pair: left as allocated
])
def test_depth_conversion(bridge, buffers, source, bpp_in, bpp_out, expected):
    src = buffers.new(2, 1, bpp_in, source)
    set_space_type(src, 2)
    out = buffers.keep(ib.PyIngestBridge_ConvertImageBufferColorDepth(bridge, src, 2, 1, bpp_in, bpp_out))
    assert out is not None
    assert (ib.IImageBuffer_GetBytesPerPixel(out), pixels(out, len(expected))) == (bpp_out, expected)
    assert ib.CQELImageBuffer_GetColorSpace(out) == 2
    assert ib.PyIngestBridge_GetLastErrorHr(bridge) == 0


def test_bgr_to_bgra(bridge, buffers):
    src = buffers.new(2, 1, 3, bytes([1, 2, 3, 4, 5, 6]))
    set_space_type(src, 2)
    out = buffers.keep(ib.PyIngestBridge_ConvertBufferFromBGRtoBGRA_FromCQEL(bridge, src, 2, 1))
    assert pixels(out, 8) == bytes([1, 2, 3, 255, 4, 5, 6, 255])
    assert ib.CQELImageBuffer_GetColorSpace(out) == 2
    # Rows 8 bytes apart: the two padding bytes are skipped; no profile.
    rows = bytes([1, 2, 3, 4, 5, 6, 0xEE, 0xEE, 7, 8, 9, 10, 11, 12])
    out = buffers.keep(ib.PyIngestBridge_ConvertBufferFromBGRtoBGRA_FromPyObject(bridge, rows, 2, 2, 8))
    assert pixels(out, 16) == bytes([1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255])
    assert ib.PyIngestBridge_ConvertBufferFromBGRtoBGRA_FromPyObject(bridge, "text", 2, 2, 8) is None
    assert ib.PyIngestBridge_ConvertBufferFromBGRtoBGRA_FromBYTE(bridge, None, 2, 2, 8) is None
    assert ib.PyIngestBridge_ConvertBufferFromBGRtoBGRA_FromCQEL(bridge, None, 2, 1) is None
    assert ib.PyIngestBridge_GetLastErrorHr(bridge) == 0


@pytest.mark.parametrize("call", [
    "ConvertImageBufferColorDepth(o, src3, 3, 1, 3, 4)",      # wider than the source
    "ConvertImageBufferColorDepth(o, src3, 2, 2, 3, 4)",      # taller than the source
    "ConvertImageBufferColorDepth(o, src3, 2, 1, 8, 4)",      # declared size not the source's
    "ConvertBufferFromBGRtoBGRA_FromCQEL(o, src3, 3, 1)",
    "ConvertBufferFromBGRtoBGRA_FromCQEL(o, src4, 2, 1)",     # not a 3-byte source
    "ConvertBufferFromBGRtoBGRA_FromPyObject(o, bytes(13), 2, 2, 8)",  # one byte short
    "ConvertBufferFromBGRtoBGRA_FromPyObject(o, bytes(16), 2, 2, 5)",  # stride below a row
    "ConvertBufferFromBGRtoBGRA_FromPyObject(o, bytes(16), 0, 2, 8)",
])
def test_conversions_refuse_what_the_source_does_not_hold(bridge, buffers, call):
    namespace = {"ib": ib, "o": bridge, "src3": buffers.new(2, 1, 3), "src4": buffers.new(2, 1, 4)}
    assert eval("ib.PyIngestBridge_" + call, namespace) is None
    assert ib.PyIngestBridge_GetLastErrorHr(bridge) == E_INVALIDARG
    ib.PyIngestBridge_Close(bridge)


def test_conversions_without_allocator(buffers, tmp_path):
    obj = ib.new_PyIngestBridge(b"none.so", b"none.so")
    try:
        src = buffers.new(2, 1, 3)
        assert ib.PyIngestBridge_ConvertBufferFromBGRtoBGRA_FromCQEL(obj, src, 2, 1) is None
        assert ib.PyIngestBridge_GetLastErrorHr(obj) == E_FAIL
        ib.PyIngestBridge_Close(obj)
        assert ib.PyIngestBridge_ConvertImageBufferColorDepth(obj, src, 2, 1, 3, 4) is None
        assert ib.PyIngestBridge_GetLastErrorHr(obj) == E_FAIL
        assert ib.PyIngestBridge_CropImageBufferToThumb(obj, src, 0, 0, 1, 1) is None
    finally:
        ib.PyIngestBridge_Close(obj)
        ib.delete_PyIngestBridge(obj)


def test_crop(bridge, buffers):
    source = bytes(range(48))  # 4 x 3 pixels of 4 bytes
    src = buffers.new(4, 3, 4, source)
    out = buffers.keep(ib.PyIngestBridge_CropImageBufferToThumb(bridge, src, 1, 1, 3, 2))
    assert (ib.IImageBuffer_GetWidth(out), ib.IImageBuffer_GetHeight(out)) == (3, 2)
    assert pixels(out, 24) == source[16 + 4:32] + source[32 + 4:48]
    assert ib.PyIngestBridge_CropImageBufferToThumb(bridge, src, 2, 1, 3, 2) is None
    assert ib.PyIngestBridge_CropImageBufferToThumb(bridge, src, 0, 2, 1, 2) is None
    assert ib.PyIngestBridge_CropImageBufferToThumb(bridge, src, -1, 0, 1, 1) is None
    assert ib.PyIngestBridge_CropImageBufferToThumb(bridge, None, 0, 0, 1, 1) is None
    # A 3-byte source is copied as well.
    src3 = buffers.new(2, 2, 3, bytes(range(12)))
    out = buffers.keep(ib.PyIngestBridge_CropImageBufferToThumb(bridge, src3, 1, 0, 1, 2))
    assert pixels(out, 6) == bytes([3, 4, 5, 9, 10, 11])


def test_font_families(tmp_path):
    fonts = tmp_path / "fonts"
    fonts.mkdir()
    for style in ("Regular", "Bold", "Italic", "BoldItalic"):
        os.symlink(f"/usr/share/fonts/truetype/liberation2/LiberationSans-{style}.ttf",
                   fonts / f"LiberationSans-{style}.ttf")
    config = tmp_path / "fonts.conf"
    config.write_text(f"<?xml version='1.0'?>\n<fontconfig><dir>{fonts}</dir>"
                      f"<cachedir>{tmp_path / 'cache'}</cachedir></fontconfig>\n")
    env = dict(os.environ, FONTCONFIG_FILE=str(config))
    outside = {k: v for k, v in env.items() if k != "LD_PRELOAD"}  # fc-list without the sanitizer runtime
    listed = subprocess.run(["fc-list", ":", "family"], env=outside, capture_output=True, text=True, check=True)
    script = textwrap.dedent("""
        import _PyIngestBridge as ib
        o = ib.new_PyIngestBridge(b"none.so", b"none.so")
        print(repr(ib.PyIngestBridge_EnumFonts(o)))
        ib.delete_PyIngestBridge(o)
    """)
    done = subprocess.run([sys.executable, "-c", script], env=dict(env, PYTHONPATH=os.path.dirname(ib.__file__)),
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    families, symbol, zeros, bold, italic, bold_italic = eval(done.stdout.strip().splitlines()[-1])
    assert families == [line for line in listed.stdout.splitlines() if line]
    assert families == ["Liberation Sans"]
    assert (symbol, zeros, bold, italic, bold_italic) == ([], [0], families, families, families)


def box(kind, payload=b""):
    return struct.pack(">I", 8 + len(payload)) + kind + payload


UUID_BOX = box(b"uuid", SPHERICAL + b"meta")


def large_moov(size_delta=0):
    """A moov box with a 64-bit size (size field 1) around trak > uuid."""
    inner = box(b"trak", UUID_BOX)
    return struct.pack(">I", 1) + b"moov" + struct.pack(">Q", 16 + len(inner) + size_delta) + inner


@pytest.mark.parametrize("content, found", [
    (box(b"ftyp", b"isom") + box(b"moov", box(b"mvhd", bytes(4)) + box(b"trak", box(b"tkhd") + UUID_BOX)), 1),
    (box(b"moov", box(b"udta", UUID_BOX)), 0),
    (box(b"free") + UUID_BOX, 1),                                  # top level
    (box(b"uuid", bytes(16)) + UUID_BOX, 1),                       # another uuid first
    (box(b"moov", struct.pack(">I", 0) + b"free" + UUID_BOX), 0),  # size 0 ends the walk
    *[(struct.pack(">I", size) + b"free" + bytes(8) + UUID_BOX, 0) for size in range(2, 8)],
    (large_moov(), 1),
    (large_moov(1), 0),                                            # past the end
    (large_moov(-1), 0),                                           # cuts its last child short
    (box(b"moov", box(b"trak", UUID_BOX[:20])), 0),                # cut short
])
def test_360_video_boxes(bridge, tmp_path, content, found):
    path = tmp_path / "v.mp4"
    path.write_bytes(content)
    assert ib.PyIngestBridge_Is360Video(bridge, str(path)) == found


def test_360_video_deep_nesting_and_missing_files(bridge, tmp_path):
    nested = UUID_BOX
    for _ in range(200):
        nested = box(b"moov", nested)
    (tmp_path / "deep.mp4").write_bytes(nested)
    assert ib.PyIngestBridge_Is360Video(bridge, str(tmp_path / "deep.mp4")) == 0
    assert ib.PyIngestBridge_Is360Video(bridge, str(tmp_path / "none.mp4")) == 0
    assert ib.PyIngestBridge_Is360Video(bridge, None) == 0
    (tmp_path / "empty.mp4").write_bytes(b"")
    assert ib.PyIngestBridge_Is360Video(bridge, str(tmp_path / "empty.mp4")) == 0


def test_buffer_of_another_module(bridge, buffers):
    import _PyQelBufferUtility as qb  # shares the registry of wrapped types
    src = qb.new_CQELImageBuffer()
    try:
        assert qb.CQELImageBuffer_Allocate(src, 1, 1, 3)
        ctypes.memmove(int(qb.CQELImageBuffer_GetData(src)), bytes([7, 8, 9]), 3)
        out = buffers.keep(ib.PyIngestBridge_ConvertBufferFromBGRtoBGRA_FromCQEL(bridge, src, 1, 1))
        assert pixels(out, 4) == bytes([7, 8, 9, 255])
    finally:
        qb.delete_CQELImageBuffer(src)
