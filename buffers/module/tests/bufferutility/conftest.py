"""Fixtures of the buffer utility tests: the module object and helpers that
make buffers from known bytes and read their pixels back."""

import ctypes

import pytest


class Buffers:
    """Makes buffers through the module and releases every one at the end."""

    def __init__(self, mod, util):
        self.mod = mod
        self.util = util
        self.owned = []

    def keep(self, buf):
        if buf is not None:
            self.owned.append(buf)
        return buf

    def make(self, w, h, bpp, data=None):
        data = bytes(w * h * bpp) if data is None else bytes(data)
        assert len(data) == w * h * bpp
        return self.keep(self.util.CreateBufferFromRawData(data, w, h, bpp))

    def size(self, buf):
        m = self.mod
        return (m.IImageBuffer_GetWidth(buf), m.IImageBuffer_GetHeight(buf),
                m.IImageBuffer_GetBytesPerPixel(buf))

    def pixels(self, buf):
        w, h, bpp = self.size(buf)
        address = int(self.mod.CQELImageBuffer_GetData(buf))
        return ctypes.string_at(address, w * h * bpp) if w * h else b""

    def write(self, buf, data):
        address = int(self.mod.CQELImageBuffer_GetData(buf))
        ctypes.memmove(address, bytes(data), len(data))

    def refs(self, buf):
        return self.mod.CQELImageBuffer_GetRefCount(buf)

    def release_all(self):
        for buf in self.owned:
            self.mod.IImageBuffer_Release(buf)
        self.owned.clear()


@pytest.fixture(scope="module")
def mod(app_dir):
    import _PyQelBufferUtility
    return _PyQelBufferUtility


@pytest.fixture
def util(mod):
    import PyQelBufferUtility
    return PyQelBufferUtility.PyQelBufferUtility()


@pytest.fixture
def bufs(mod, util):
    b = Buffers(mod, util)
    yield b
    b.release_all()
