"""Fixtures of the retouch module tests: the module, one object per test, and
buffers filled and read through the module's own buffer functions."""

import ctypes
import importlib.util
import os
import sys

import pytest

# A child interpreter that a test starts imports this file and not the
# tree's root conftest.py, which imports the outside libraries (NumPy) with
# the leak checker told to overlook what they keep: the root's import runs
# here too, once a process.
if "numpy" not in sys.modules and os.environ.get("VX_SOURCE_DIR"):
    _root = importlib.util.spec_from_file_location(
        "vx_root_conftest", os.path.join(os.environ["VX_SOURCE_DIR"], "conftest.py"))
    _root.loader.exec_module(importlib.util.module_from_spec(_root))

# Values as the scripts' shared constants give them.
INFO_OUTPUT_BUFFER = 1
INFO_HISTOGRAM = 2
INFO_SELECT_OUTPUT_BUFFER = 256
PY_SET_WB = 2
PY_SET_TONE = 4
PY_SET_CLARITY = 12
PY_SET_HSL = 14
PY_SET_VIGNETTE = 15
PY_SET_POSTCROP_VIGNETTE = 16
PY_SET_WRINKLE_SELECTION = 122
E_POINTER = -2147467261
E_INVALIDARG = -2147024809
E_NOTIMPL = -2147467263
OUT_OF_MEMORY = 0x82000002


@pytest.fixture(scope="session")
def rb(app_dir):
    import PyRetouchBridge  # noqa: F401  (registers the proxy classes)
    import _PyRetouchBridge
    return _PyRetouchBridge


class Buffers:
    def __init__(self, rb):
        self.rb = rb

    def make(self, width, height, bpp, data=None):
        rb = self.rb
        buf = rb.new_CQELImageBuffer()
        buf.disown()  # ended with IImageBuffer_Release
        assert rb.CQELImageBuffer_Allocate(buf, width, height, bpp)
        if data is not None:
            assert len(data) == width * height * bpp
            ctypes.memmove(int(rb.CQELImageBuffer_GetData(buf)), data, len(data))
        return buf

    def pixels(self, buf):
        rb = self.rb
        size = rb.IImageBuffer_GetWidth(buf) * rb.IImageBuffer_GetHeight(buf) * rb.IImageBuffer_GetBytesPerPixel(buf)
        return ctypes.string_at(int(rb.CQELImageBuffer_GetData(buf)), size)

    def fill(self, buf, byte):
        rb = self.rb
        size = rb.IImageBuffer_GetWidth(buf) * rb.IImageBuffer_GetHeight(buf) * rb.IImageBuffer_GetBytesPerPixel(buf)
        ctypes.memset(int(rb.CQELImageBuffer_GetData(buf)), byte, size)

    def release(self, *bufs):
        for buf in bufs:
            self.rb.IImageBuffer_Release(buf)


@pytest.fixture
def buffers(rb):
    return Buffers(rb)


@pytest.fixture
def bridge(rb):
    obj = rb.new_PyRetouchBridge()
    yield obj
    rb.PyRetouchBridge_Close(obj)
    rb.delete_PyRetouchBridge(obj)


@pytest.fixture
def rb_fresh(rb):
    """Makes more objects, each closed and deleted after the test."""
    made = []

    def make():
        made.append(rb.new_PyRetouchBridge())
        return made[-1]
    yield make
    for obj in made:
        rb.PyRetouchBridge_Close(obj)
        rb.delete_PyRetouchBridge(obj)


def pattern(width, height, bpp):
    """A pattern that differs in every channel and pixel."""
    out = bytearray()
    for y in range(height):
        for x in range(width):
            px = [(x * 4) & 255, (y * 5) & 255, (x * y + 7) & 255, 255]
            if bpp == 8:
                out += b"".join(int(v * 257).to_bytes(2, "little") for v in px)
            else:
                out += bytes(px[:bpp])
    return bytes(out)


def render_picture(rb, buffers, bridge, image, picture, width, height, tasks, info=None):
    """One render of `picture` (4 bytes a pixel) registered as buffer 2 of
    `image` with the tasks pushed (and effect information added first);
    answers the output's bytes."""
    src, reg = buffers.make(width, height, 4, picture), buffers.make(width, height, 4, picture)
    # The pictures are released also when the render fails (a test may
    # expect it to and go on in the same process).
    try:
        assert rb.PyRetouchBridge_SetImage(bridge, image, src) == 0
        assert rb.PyRetouchBridge_RegisterImageRatio(bridge, image, 2, {}, reg) == 0
        if info:
            assert rb.PyRetouchBridge_Image_AddEffectInfo(bridge, image, 2, *info) == 0
        for kind, record in tasks:
            assert rb.PyRetouchBridge_Image_PushTask(bridge, image, 2, kind, record) == 0
        result = rb.PyRetouchBridge_Image_RunAllTask(bridge, image, src, 2, reg, (0, 0, width, height, 0.0),
                                                     INFO_OUTPUT_BUFFER, width, height, 4)
        assert result["EditHResult"] == 0 and result["Output"]
        out = rb.PyRetouchBridge_GetOutputBuffer(bridge)
        pixels = buffers.pixels(out)
        buffers.release(out)
    finally:
        buffers.release(src, reg)
    return pixels
