"""Fixtures of the layer module tests: the staged module, and private
application trees with the plug-ins chosen (the staged engine and
allocator, their stand-ins, or none)."""

import ctypes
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


# Defines run(label, call) in a tree's code: the call's result and the
# engine stand-in's log lines of it, one "ROW" line (read by row_lines).
ROW_RUNNER = """
def run(label, call):
    FAKE.FakeDorvik_Clear()
    result = call()
    print("ROW", label, "@@", repr(result), "@@", " || ".join(fake_log()))
"""


def row_lines(out):
    """label -> (result text, the engine's log lines)."""
    rows = {}
    for line in out.splitlines():
        if line.startswith("ROW "):
            label, result, log = (part.strip() for part in line[4:].split("@@"))
            rows[label] = (result, [entry for entry in log.split(" || ") if entry])
    return rows


def fake_rows(tree, prelude, calls, after="", **env):
    """Each (label, call) of `calls` run as "cs.PyCanvasStack_" + call against
    the engine stand-in after `prelude`, which makes the object `o`; then
    `after`, and `o` deleted: label -> (result text, the engine's log
    lines)."""
    code = "import PyCanvasStack\n" + prelude + ROW_RUNNER
    code += "".join(f"run({label!r}, lambda: cs.PyCanvasStack_{call})\n" for label, call in calls)
    out, _ = tree(engine="fake_dorvik.so").run(code + after + "cs.delete_PyCanvasStack(o)\n", **env)
    return row_lines(out)


def pixel_layer(cs, width, height):
    """(the pixels' array, a BufferData over them, their address): width x
    height BGRA pixels of zero. The array must outlive the record's use."""
    pixels = cs.new_FloatArray(width * height)
    data = cs.new_BufferData()
    cs.BufferData_pBuffer_set(data, cs.FloatArray_cast(pixels))
    for field, value in (("nWidth", width), ("nHeight", height), ("nStride", 4 * width)):
        getattr(cs, f"BufferData_{field}_set")(data, value)
    address = int(this(cs.FloatArray_cast(pixels)))
    ctypes.memset(address, 0, 4 * width * height)
    return pixels, data, address


def raised_on_object(cs, call):
    """raised() of "cs.PyCanvasStack_" + call with `o` a fresh object."""
    o = cs.new_PyCanvasStack()
    try:
        return raised(lambda: eval(f"cs.PyCanvasStack_{call}", {"cs": cs, "o": o}))
    finally:
        cs.delete_PyCanvasStack(o)


@pytest.fixture
def editor(cs):
    """A fresh object of the staged engine, and a glyph record in Arial."""
    o = cs.new_PyCanvasStack()
    glyph = cs.new_GlyphAttributes()
    cs.GlyphAttributes_name_set(glyph, "Arial")
    yield o, glyph
    cs.delete_PyCanvasStack(o)


def method(cs, name, *args):
    """cs.PyCanvasStack_<name>(*args)."""
    return getattr(cs, f"PyCanvasStack_{name}")(*args)


@pytest.fixture(scope="session")
def cs(app_dir):
    import PyCanvasStack  # noqa: F401  (registers the proxy classes and their destroy functions)
    import _PyCanvasStack
    return _PyCanvasStack


def plugin_dir(app_dir):
    """The test stand-ins, staged beside the application tree."""
    return os.path.realpath(os.path.join(app_dir, "..", "..", "test-plugins"))


class Tree:
    """A private tree <tmp>/Contents with Modules/ (the layer module, the codec
    module, whose buffer functions read the layers, and the buffer utility's)
    and Kernel/Photo/ holding the engine and allocator chosen; run(code) runs
    `code` in a fresh interpreter with the layer module imported as `cs` (and
    `cb` the codec module, `FAKE` the engine stand-in through ctypes when it is
    in) and gives (stdout, stderr). The stand-ins' lifecycle lines go to
    `self.life` (a file)."""

    def __init__(self, root, app_dir, engine, allocator):
        self.root = root
        self.modules = root / "Modules"
        self.kernel = root / "Kernel" / "Photo"
        self.modules.mkdir(parents=True)
        self.kernel.mkdir(parents=True)
        self.life = root.parent / "life.log"
        # The buffer utility's module beside them: the layer module's proxy
        # imports it for the buffer classes.
        for name in ("_PyCanvasStack.so", "PyCanvasStack.py", "_PyCodecBridge.so", "PyCodecBridge.py",
                     "_PyQelBufferUtility.so", "PyQelBufferUtility.py"):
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
