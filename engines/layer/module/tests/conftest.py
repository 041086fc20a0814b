"""Fixtures of the layer module tests: the staged module, and private
application trees with the plug-ins chosen (the staged engine and
allocator, their stand-ins, or none)."""

import os
import shutil
import struct
import subprocess
import sys
import textwrap

import pytest

E_FAIL = -2147483640
E_POINTER = -2147467261

ASSERT_ENGINE = "[Assert]FUNCTION : file:  , Null Pointer : m_pIDorvik"


def f32(value):
    """A number rounded to single precision, as a float."""
    return struct.unpack("f", struct.pack("f", value))[0]


def this(obj):
    """The wrapped pointer of a proxy instance, or the object itself."""
    return getattr(obj, "this", obj)


def raised(call):
    """(exception class, text) of what `call` raised, or None."""
    try:
        call()
    except Exception as error:  # noqa: BLE001 - the caller names the class
        return type(error), str(error)
    return None


@pytest.fixture(scope="session")
def cs(app_dir):
    import PyCanvasStack  # noqa: F401  (registers the proxy classes and their destroy functions)
    import _PyCanvasStack
    return _PyCanvasStack


def plugin_dir(app_dir):
    """The test stand-ins, staged beside the application tree."""
    return os.path.realpath(os.path.join(app_dir, "..", "..", "test-plugins"))


class Tree:
    """A private tree <tmp>/Contents with Modules/ (the layer module and the
    codec module, whose buffer functions read the layers) and Kernel/Photo/
    holding the engine and allocator chosen; run(code) runs `code` in a fresh
    interpreter with the layer module imported as `cs` (and `cb` the codec
    module, `FAKE` the engine stand-in through ctypes when it is in) and
    gives (stdout, stderr). The stand-ins' lifecycle lines go to
    `self.life` (a file)."""

    def __init__(self, root, app_dir, engine, allocator):
        self.root = root
        self.modules = root / "Modules"
        self.kernel = root / "Kernel" / "Photo"
        self.modules.mkdir(parents=True)
        self.kernel.mkdir(parents=True)
        self.life = root.parent / "life.log"
        for name in ("_PyCanvasStack.so", "PyCanvasStack.py", "_PyCodecBridge.so", "PyCodecBridge.py"):
            shutil.copy(os.path.join(app_dir, "Modules", name), self.modules / name)
        stand_ins = plugin_dir(app_dir)
        for name, source in (("Dorvik.so", engine), ("VxBufferAllocator.so", allocator)):
            if source is None:
                continue
            real = os.path.join(app_dir, "Kernel", "Photo", source)
            shutil.copy(real if os.path.exists(real) else os.path.join(stand_ins, source), self.kernel / name)
        self.fake_engine = engine == "fake_dorvik.so"

    def run(self, code, **env):
        prelude = (f"import sys\nsys.path.insert(0, {str(self.modules)!r})\n"
                   "import _PyCanvasStack as cs\nimport _PyCodecBridge as cb\n")
        if self.fake_engine:
            prelude += ("import ctypes\n"
                        f"FAKE = ctypes.CDLL({str(self.kernel / 'Dorvik.so')!r})\n"
                        "FAKE.FakeDorvik_Log.restype = ctypes.c_char_p\n"
                        "def fake_log():\n    return FAKE.FakeDorvik_Log().decode().splitlines()\n")
        # An empty working folder: the loader looks there first.
        work = self.root.parent / "work"
        work.mkdir(exist_ok=True)
        done = subprocess.run([sys.executable, "-c", prelude + textwrap.dedent(code)], capture_output=True,
                              text=True, timeout=120, cwd=work,
                              env=dict(os.environ, PYTHONUNBUFFERED="1", VX_LAYER_FAKE_LOG=str(self.life), **env))
        assert done.returncode == 0, done.stdout + done.stderr
        return done.stdout, done.stderr

    def life_lines(self):
        return self.life.read_text().splitlines() if self.life.exists() else []


@pytest.fixture
def tree(tmp_path, app_dir):
    """tree(engine=<file or None>, allocator=<file or None>) -> Tree; a file
    is looked up in the staged Kernel/Photo first, then among the
    stand-ins."""
    def make(engine="Dorvik.so", allocator="VxBufferAllocator.so"):
        return Tree(tmp_path / "Contents", app_dir, engine, allocator)
    return make
