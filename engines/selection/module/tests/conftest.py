"""Fixtures of the selection module tests: the module, one object per test,
buffers made and read through the codec module's buffer functions (the
modules share one buffer type), and private application trees."""

import ctypes
import os
import shutil
import subprocess
import sys
import textwrap

import pytest

E_FAIL = -0x7FFFFFF8
E_POINTER = -0x7FFFBFFD
OUT_OF_MEMORY = -0x7DFFFFFE  # 0x82000002 as the signed code scripts see


@pytest.fixture(scope="session")
def sk(app_dir):
    import PySelectionKit  # noqa: F401  (registers the proxy class)
    import _PySelectionKit
    return _PySelectionKit


@pytest.fixture(scope="session")
def cb(app_dir):
    import _PyCodecBridge
    return _PyCodecBridge


@pytest.fixture
def kit(sk):
    obj = sk.new_PySelectionKit()
    sk.PySelectionKit_Close(obj)
    yield obj
    sk.PySelectionKit_Close(obj)
    sk.delete_PySelectionKit(obj)


class Buffers:
    """Masks as the allocator makes them (zero-filled, through the module's
    own DeCompressMask), their bytes reached through the codec module's
    buffer functions."""

    def __init__(self, sk, kit, cb):
        self.sk, self.kit, self.cb = sk, kit, cb

    def geometry(self, buf):
        get = self.cb
        return get.IImageBuffer_GetWidth(buf), get.IImageBuffer_GetHeight(buf), get.IImageBuffer_GetBytesPerPixel(buf)

    def address(self, buf):
        return int(self.cb.CQELImageBuffer_GetData(buf))

    def pixels(self, buf):
        w, h, b = self.geometry(buf)
        return ctypes.string_at(self.address(buf), w * h * b)

    def make(self, width, height, data):
        buf = self.sk.PySelectionKit_DeCompressMask(self.kit, b"", width, height, 1, 1)
        ctypes.memmove(self.address(buf), bytes(data), width * height)
        return buf

    def release(self, *bufs):
        for buf in bufs:
            self.cb.IImageBuffer_Release(buf)


@pytest.fixture
def buffers(sk, kit, cb):
    return Buffers(sk, kit, cb)


def plugin_dir(app_dir):
    """The test stand-ins, staged beside the application tree."""
    return os.path.realpath(os.path.join(app_dir, "..", "..", "test-plugins"))


@pytest.fixture
def tree(tmp_path, app_dir):
    """Makes a private tree with the module and the plug-ins chosen:
    tree(allocator=<file or None>, kelto=<file or None>) -> run(code), which
    runs `code` in a fresh interpreter importing that tree's module and
    returns (stdout, stderr)."""
    def make(allocator="VxBufferAllocator.so", kelto="Kelto.so"):
        dest = tmp_path / "Contents"
        modules = dest / "Modules"
        modules.mkdir(parents=True)
        for name in ("_PySelectionKit.so", "PySelectionKit.py", "_PyCodecBridge.so", "PyCodecBridge.py"):
            shutil.copy(os.path.join(app_dir, "Modules", name), modules / name)
        stand_ins = plugin_dir(app_dir)
        for folder, name, source in (("Kernel/Photo", "VxBufferAllocator.so", allocator),
                                     ("Kernel/ImageRetouch", "Kelto.so", kelto)):
            if source is None:
                continue
            (dest / folder).mkdir(parents=True, exist_ok=True)
            real = os.path.join(app_dir, folder, source)
            shutil.copy(real if os.path.exists(real) else os.path.join(stand_ins, source), dest / folder / name)

        def run(code):
            script = (f"import sys\nsys.path.insert(0, {str(modules)!r})\n"
                      "import _PySelectionKit as sk\n" + textwrap.dedent(code))
            # The script's lines and the module's "[Assert]" lines (the C
            # library's, flushed as written) keep their order on the pipe
            # only when the interpreter writes its own unbuffered too.
            done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120,
                                  env=dict(os.environ, PYTHONUNBUFFERED="1"))
            assert done.returncode == 0, done.stdout + done.stderr
            return done.stdout
        return run
    return make
