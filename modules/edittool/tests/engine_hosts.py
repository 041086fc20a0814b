"""Script-side hosts of the tools over the panorama engine: frames served
through the size and buffer callables, notifications collected, buffers
read back, and the engine stand-in's steering."""

import ctypes
import os
import subprocess
import textwrap
import threading

import _PyCodecBridge as cb


TESTS = os.path.dirname(os.path.abspath(__file__))
E_FAIL, E_POINTER, E_INVALIDARG = -0x7FFFFFF8, -0x7FFFBFFD, -0x7FF8FFA9


def run_fake(tree, code, debug=False):
    """`code` run by `tree` (conftest's Tree) with the engine's stand-in as
    Panorama.so, a module object `kit`, the stand-in's steering `fake` and
    these helpers."""
    return tree.run(f"import sys\nsys.path.insert(0, {TESTS!r})\nfrom engine_hosts import *\n"
                    "kit = et.new_PyEditToolkit()\nfake = FakeEngine(et)\n"
                    + textwrap.dedent(code) + "et.delete_PyEditToolkit(kit)\n", debug)


def new_buffer(width, height, bpp, data):
    """A new image buffer holding `data`, its one reference the pointer
    object's: given back by delete_CQELImageBuffer (the flat module knows no
    destructor for an object that is merely collected) or by hand_over."""
    buf = cb.new_CQELImageBuffer()
    assert cb.CQELImageBuffer_Allocate(buf, width, height, bpp)
    ctypes.memmove(int(cb.CQELImageBuffer_GetData(buf)), data, len(data))
    return buf


def hand_over(buf):
    """The address a buffer callable answers: the pointer object's
    reference goes to the callback, which gives it back."""
    buf.disown()
    return int(buf)


def pixels_of(buf):
    """(width, height, bytes per pixel, packed bytes) of a buffer."""
    width, height = cb.IImageBuffer_GetWidth(buf), cb.IImageBuffer_GetHeight(buf)
    bpp = cb.IImageBuffer_GetBytesPerPixel(buf)
    return width, height, bpp, ctypes.string_at(int(cb.CQELImageBuffer_GetData(buf)), width * height * bpp)


def take_pixels(buf):
    """pixels_of a buffer handed out by a tool, whose reference is then given back."""
    assert buf is not None
    try:
        return pixels_of(buf)
    finally:
        cb.IImageBuffer_Release(buf)


class FrameServer:
    """The frames a folder of edittool_photo_frames output holds, served by
    name: `size` and `buffer` are the tools' callables."""

    def __init__(self, kind, folder):
        program = os.path.join(os.environ["VX_BINARY_DIR"], "modules", "edittool", "tests", "edittool_photo_frames")
        subprocess.run([program, kind, str(folder)], check=True)
        self.frames, self.base = {}, None
        with open(os.path.join(folder, "frames.txt")) as lines:
            for line in lines:
                words = line.split()
                if words[0] == "base":
                    self.base = (int(words[1]), tuple(int(w) for w in words[2:]))
                else:
                    self.frames[words[0]] = (int(words[1]), int(words[2]), os.path.join(folder, words[0] + ".bgr"))
        self.names = list(self.frames)
        self.asked = []

    def size(self, path):
        self.asked.append(("size", path))
        return self.frames[path][:2]

    def buffer(self, path):
        self.asked.append(("buffer", path))
        width, height, file = self.frames[path]
        with open(file, "rb") as data:
            return hand_over(new_buffer(width, height, 3, data.read()))


class Notes:
    """A notification or progress callable that keeps what it was given."""

    def __init__(self):
        self.items = []
        self._changed = threading.Condition()

    def __call__(self, *args):
        with self._changed:
            self.items.append(args[0] if len(args) == 1 else args)
            self._changed.notify_all()

    def wait(self, count, timeout=100):
        """The count-th item, once it came."""
        with self._changed:
            assert self._changed.wait_for(lambda: len(self.items) >= count, timeout), self.items
            return self.items[count - 1]


class FakeEngine:
    """The stand-in that serves as Panorama.so beside the module `et`."""

    def __init__(self, et):
        path = os.path.join(os.path.dirname(et.__file__), "..", "Kernel", "Photo", "Panorama.so")
        self._lib = ctypes.CDLL(path)
        self._lib.FakePanorama_Log.restype = ctypes.c_char_p

    def command(self, line):
        self._lib.FakePanorama_Command(line.encode())

    def log(self):
        """The lines the engine logged since the last call."""
        return self._lib.FakePanorama_Log().decode().splitlines()


def render_bytes(width, height, stride):
    """The stand-in's render rows."""
    return bytes((7 * y + 3 * (b // 3) + b % 3) & 255 if b < 3 * width else 0xEE
                 for y in range(height) for b in range(stride))


def with_alpha(width, height, stride, rows):
    """Rows of 3-byte pixels as packed 4-byte pixels ending in 255."""
    out = bytearray()
    for y in range(height):
        for x in range(width):
            out += rows[y * stride + 3 * x:y * stride + 3 * x + 3] + b"\xff"
    return bytes(out)
