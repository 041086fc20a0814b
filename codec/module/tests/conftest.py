"""Fixtures of the codec module tests: the module, one codec object per test,
and helpers that read and fill buffers and make test files."""

import ctypes
import os
import struct
import sys

import pytest

if os.environ.get("VX_TEST_MODULES_DIR"):
    sys.path.insert(0, os.environ["VX_TEST_MODULES_DIR"])

PHOTOS = "/usr/share/backgrounds/mate"
JPEG_PHOTO = os.path.join(PHOTOS, "nature", "FreshFlower.jpg")
PNG_PHOTO = os.path.join(PHOTOS, "desktop", "Float-into-MATE.png")

# The module's codes as scripts read them: signed 32-bit.
def signed(code):
    return code - (1 << 32) if code & 0x80000000 else code

FILE_NOT_FOUND = signed(0x81000000)
DECODE_ERROR = signed(0x82000000)
ENCODE_ERROR = signed(0x82000001)
HALF_DECODE_ERROR = signed(0x82000003)
DECODE_CANCEL = signed(0x82000004)
E_FAIL = signed(0x80000008)


@pytest.fixture(scope="session")
def cb(app_dir):
    import _PyCodecBridge
    return _PyCodecBridge


@pytest.fixture
def bridge(cb):
    obj = cb.new_PyCodecBridge()
    cb.PyCodecBridge_Close(obj)  # a clean last error for the test
    yield obj
    cb.PyCodecBridge_Close(obj)
    cb.delete_PyCodecBridge(obj)


def tool_env():
    """The environment for an outside program (exiftool): without the
    sanitizer runtimes a sanitizer build preloads for our modules, whose
    leak check would judge that program instead."""
    return {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}


def image_size(path):
    """Width and height from a JPEG's frame header or a PNG's IHDR."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] == b"\x89PNG\r\n\x1a\n":
        return struct.unpack(">II", data[16:24])
    pos = 2
    while pos < len(data):
        marker, length = data[pos + 1], struct.unpack(">H", data[pos + 2:pos + 4])[0]
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            height, width = struct.unpack(">HH", data[pos + 5:pos + 9])
            return width, height
        pos += 2 + length
    raise ValueError("no frame header in " + path)


class Buffers:
    """Reads and fills buffers through the module's own functions."""

    def __init__(self, cb):
        self.cb = cb

    def geometry(self, buf):
        cb = self.cb
        return (cb.IImageBuffer_GetWidth(buf), cb.IImageBuffer_GetHeight(buf),
                cb.IImageBuffer_GetBytesPerPixel(buf))

    def pixels(self, buf):
        w, h, bpp = self.geometry(buf)
        return ctypes.string_at(int(self.cb.CQELImageBuffer_GetData(buf)), w * h * bpp)

    def make(self, width, height, bpp, data):
        """A buffer of the module's own build holding `data`."""
        cb = self.cb
        buf = cb.new_CQELImageBuffer()
        buf.disown()  # ended with IImageBuffer_Release, like every other buffer
        assert cb.CQELImageBuffer_Allocate(buf, width, height, bpp)
        assert len(data) == width * height * bpp
        ctypes.memmove(int(cb.CQELImageBuffer_GetData(buf)), data, len(data))
        return buf

    def encoded(self, data):
        cb = self.cb
        enc = cb.CreateEncodeBuffer(len(data))
        ctypes.memmove(int(cb.IEncodeBuffer_GetBuffer(enc)), data, len(data))
        return enc

    def encoded_bytes(self, enc):
        cb = self.cb
        return ctypes.string_at(int(cb.IEncodeBuffer_GetBuffer(enc)), cb.IEncodeBuffer_GetSize(enc))

    def release(self, *bufs):
        for buf in bufs:
            self.cb.IImageBuffer_Release(buf)


@pytest.fixture
def buffers(cb):
    return Buffers(cb)


def pattern(width, height, bpp):
    """Smooth gradients that survive JPEG, one byte pattern per channel."""
    out = bytearray()
    for y in range(height):
        for x in range(width):
            px = [(x * 255) // max(1, width - 1), (y * 255) // max(1, height - 1),
                  ((x + y) * 127) // max(1, width + height - 2), 255]
            out += bytes(px[:bpp]) if bpp <= 4 else b"".join(
                struct.pack("<H", v * 257) for v in px[:bpp // 2])
    return bytes(out)


def write_dng(path, width, height):
    """A CFA DNG of a soft gradient with an as-shot neutral (16-bit, RGGB)."""
    entries = []
    extra = bytearray()

    def entry(tag, typ, values):
        entries.append((tag, typ, values))

    entry(254, 4, [0])
    entry(256, 4, [width])
    entry(257, 4, [height])
    entry(258, 3, [16])
    entry(259, 3, [1])
    entry(262, 3, [32803])
    entry(271, 2, b"Testmaker\0")
    entry(272, 2, b"Bayer 1\0")
    entry(273, 4, [0])  # strip offset, filled below
    entry(277, 3, [1])
    entry(278, 4, [height])
    entry(279, 4, [width * height * 2])
    entry(284, 3, [1])
    entry(33421, 3, [2, 2])
    entry(33422, 1, bytes([0, 1, 1, 2]))
    entry(50706, 1, bytes([1, 4, 0, 0]))
    entry(50707, 1, bytes([1, 4, 0, 0]))
    entry(50708, 2, b"Testmaker Bayer 1\0")
    entry(50717, 4, [16383])
    entry(50721, 10, [0.8, -0.2, -0.1, -0.3, 1.2, 0.1, 0.0, 0.1, 0.6])
    entry(50728, 5, [0.5, 1.0, 0.7])
    entry(50778, 3, [21])
    entries.sort()

    ifd_size = 2 + 12 * len(entries) + 4
    extra_start = 8 + ifd_size

    def encode(typ, values):
        if typ in (1, 2):
            return bytes(values)
        if typ == 3:
            return struct.pack("<%dH" % len(values), *values)
        if typ == 4:
            return struct.pack("<%dI" % len(values), *values)
        fmt = "<ii" if typ == 10 else "<II"
        return b"".join(struct.pack(fmt, int(round(v * 10000)), 10000) for v in values)

    blobs = []
    for tag, typ, values in entries:
        blobs.append(encode(typ, values))
    total_extra = sum(len(b) + (len(b) & 1) for b in blobs if len(b) > 4)
    strip_offset = extra_start + total_extra
    ifd = bytearray(struct.pack("<H", len(entries)))
    for (tag, typ, values), blob in zip(entries, blobs):
        if tag == 273:
            blob = struct.pack("<I", strip_offset)
        count = len(values)
        if len(blob) <= 4:
            ifd += struct.pack("<HHI", tag, typ, count) + blob.ljust(4, b"\0")
        else:
            ifd += struct.pack("<HHII", tag, typ, count, extra_start + len(extra))
            extra += blob + (b"\0" if len(blob) & 1 else b"")
    ifd += struct.pack("<I", 0)
    rows = bytearray()
    for y in range(height):
        row = []
        for x in range(width):
            c = (y % 2) * 2 + (x % 2)
            base = 0.25 if c == 0 else 0.18 if c == 3 else 0.4
            row.append(int(16383 * base * (0.5 + 0.5 * x / width)))
        rows += struct.pack("<%dH" % width, *row)
    with open(path, "wb") as f:
        f.write(b"II*\0" + struct.pack("<I", 8) + bytes(ifd) + bytes(extra) + bytes(rows))
    return path
