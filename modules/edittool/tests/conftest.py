"""Fixtures of the edit tool module tests: the module from the staged tree,
and private copies of that tree whose engines are counting stand-ins."""

import os
import shutil
import subprocess
import sys
import textwrap

import pytest

E_FAIL = -0x7FFFFFF8
E_POINTER = -0x7FFFBFFD
E_INVALIDARG = -0x7FF8FFA9
PY_E_INVALID_ARGUMENT = -0x7C000000
PY_E_OUT_OF_MEMORY = -0x7DFFFFFE

# Helpers of the scripts a Tree runs: buffers of _PyCodecBridge filled and
# read through their addresses, and the fake photo engine's probes (when the
# tree has it) as `fake`.
SCRIPT_HELPERS = """
import ctypes
import _PyCodecBridge as cb

def make(width, height, bpp, data=b""):
    buf = cb.new_CQELImageBuffer()
    buf.disown()  # given back with IImageBuffer_Release
    assert cb.CQELImageBuffer_Allocate(buf, width, height, bpp)
    ctypes.memmove(int(cb.CQELImageBuffer_GetData(buf)), data, len(data))
    return buf

def pixels(buf):
    size = cb.IImageBuffer_GetWidth(buf) * cb.IImageBuffer_GetHeight(buf) * cb.IImageBuffer_GetBytesPerPixel(buf)
    return ctypes.string_at(int(cb.CQELImageBuffer_GetData(buf)), size)

def release(*bufs):
    for buf in bufs:
        cb.IImageBuffer_Release(buf)

class Fake:
    def __init__(self, path):
        self.lib = ctypes.CDLL(path)
        self.lib.FakeAmbrel_TakeCalls.restype = ctypes.c_char_p

    def calls(self):
        # Read and cleared at once: an engine thread's call that lands
        # between a read and a clear would be lost to a script waiting for it.
        return self.lib.FakeAmbrel_TakeCalls().decode()

    def __getattr__(self, name):
        return getattr(self.lib, "FakeAmbrel_" + name)
"""

# The Uninitialize lines of an object whose fill and HDR tools were never used.
UNUSED_TOOL_LINES = (
    "[Assert]FUNCTION : file:  , Null Pointer : m_pContentAwareFill\n"
    "[Assert] ReleaseFillImage() , Error! hr=80004003\n"
    "[Assert]FUNCTION : file:  , Null Pointer : m_pMultiFrameHDR\n"
    "[Assert] ReleaseMutiFrameHDR() , Error! hr=80004003\n")

PLUGINS = {
    "allocator": "Kernel/Photo/VxBufferAllocator.so",
    "ambrel": "Kernel/ImageRetouch/Ambrel5.so",
    "panorama": "Kernel/Photo/Panorama.so",
    "yoska": "Kernel/Photo/Yoska.so",
    "faryn": "Kernel/Photo/Faryn.so",
}


@pytest.fixture(scope="session")
def et(app_dir):
    import _PyEditToolkit
    return _PyEditToolkit


def plugin_dir(app_dir):
    """The test stand-ins, staged beside the application tree."""
    return os.path.realpath(os.path.join(app_dir, "..", "..", "test-plugins"))


class Tree:
    """A copy of the staged tree with the real allocator and photo engine and
    the counting stand-in as Panorama.so, Yoska.so and Faryn.so. run(code)
    runs `code` in a fresh interpreter that imports the copy's module as
    `et` (with the debug log on when `debug`); it returns the standard
    output and keeps the debug log's lines (text after the time stamp and
    process) in `debug_lines`; `log` holds the stand-ins' lines."""

    def __init__(self, root, app_dir):
        self.root = root
        self.log_path = root.parent / "plugins.log"
        self.plugins = plugin_dir(app_dir)
        self.prelude = ""
        fake = os.path.join(self.plugins, "fake_edittool_plugin.so")
        for name in ("panorama", "yoska", "faryn"):
            shutil.copy(fake, root / PLUGINS[name])

    def remove(self, name):
        os.remove(self.root / PLUGINS[name])

    def use_fake_ambrel(self):
        """The counting photo-engine stand-in as Ambrel5.so, reached in the
        scripts as `fake`."""
        shutil.copy(os.path.join(self.plugins, "fake_ambrel5.so"), self.root / PLUGINS["ambrel"])
        self.prelude = f"fake = Fake({str(self.root / PLUGINS['ambrel'])!r})\n"

    @property
    def log(self):
        return self.log_path.read_text() if self.log_path.exists() else ""

    def run(self, code, debug=False):
        modules = str(self.root / "Modules")
        script = (f"import sys\nsys.path.insert(0, {modules!r})\n"
                  "import _PyEditToolkit as et\n" + SCRIPT_HELPERS + self.prelude + textwrap.dedent(code))
        # The script's lines and the module's "[Assert]" lines (the C
        # library's, flushed as written) keep their order on the pipe only
        # when the interpreter writes its own unbuffered too.
        env = dict(os.environ, VX_FAKE_PLUGIN_LOG=str(self.log_path), QEL_DumpMsg="1" if debug else "0",
                   PYTHONUNBUFFERED="1")
        done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                              timeout=120, env=env)
        assert done.returncode == 0, done.stdout + done.stderr
        self.debug_lines = [line.split("] ", 1)[1] for line in done.stderr.splitlines() if "] " in line]
        return done.stdout


@pytest.fixture
def tree(app_copy, app_dir):
    return Tree(app_copy, app_dir)


PHOTO = "/usr/share/backgrounds/mate/nature/Dune.jpg"


@pytest.fixture(scope="session")
def photo_crop(tmp_path_factory):
    """make_photo(width, height, bpp) in a script: a crop of a real photo,
    BGRA of 8 bits, decoded by the imaging library in an interpreter of its
    own (what it keeps until exit is not this module's)."""
    if not os.path.exists(PHOTO):
        pytest.skip("no mate-backgrounds photo")
    path = tmp_path_factory.mktemp("photo") / "crop.bgra"
    env = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "PYTHONMALLOC")}
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(f"""
        from PIL import Image
        image = Image.open({PHOTO!r}).convert("RGB")
        rgb = image.crop((1200, 900, 1328, 996)).resize((128, 96)).tobytes()
        bgra = bytearray()
        for i in range(0, len(rgb), 3):
            bgra += bytes((rgb[i + 2], rgb[i + 1], rgb[i], 255))
        open({str(path)!r}, "wb").write(bgra)
    """)], env=env, capture_output=True, text=True, timeout=120)
    if "No module named 'PIL'" in done.stderr:
        pytest.skip("no imaging library")
    assert done.returncode == 0, done.stderr
    # The helper crops the 128 x 96 picture to the size asked for.
    return textwrap.dedent(f"""
        def make_photo(width, height):
            data = open({str(path)!r}, "rb").read()
            rows = [data[y * 512:y * 512 + width * 4] for y in range(height)]
            return make(width, height, 4, b"".join(rows)), b"".join(rows)
    """)


def script(*parts):
    """One script of parts each indented in its own way."""
    return "".join(textwrap.dedent(part) for part in parts)


@pytest.fixture
def fake_tree(tree, app_dir):
    """A private tree whose Panorama.so is the panorama engine's stand-in."""
    shutil.copy(os.path.join(plugin_dir(app_dir), "fake_panorama_engine.so"), tree.root / PLUGINS["panorama"])
    return tree
