"""Fixtures of the template module's tests: the staged module (with the
codec module, which registers the shared buffer class) and the template
object's engine slots through ctypes."""

import ctypes
import os
import shutil
import struct
import subprocess
import sys
import textwrap

import pytest

# The shared script helpers (image_buffer).
sys.path.insert(0, os.path.join(os.environ["VX_SOURCE_DIR"], "tests", "harness"))


@pytest.fixture(scope="module")
def jt(app_dir):
    sys.path.insert(0, os.path.join(app_dir, "Modules"))
    import _PyCodecBridge  # noqa: F401
    import _PyJexTemplate
    return _PyJexTemplate


@pytest.fixture(autouse=True)
def freed_records(jt, monkeypatch):
    """The records a test makes are freed after it (the module's record
    objects own their records but are not freed by collection)."""
    made = []
    for cls in ("FontStyle", "FaceAttr", "BorderAttr", "ShadowAttr"):
        def new(*args, _cls=cls, _make=getattr(jt, "new_" + cls)):
            rec = _make(*args)
            made.append((_cls, rec))
            return rec
        monkeypatch.setattr(jt, "new_" + cls, new)
    yield
    for cls, rec in made:
        getattr(jt, "delete_" + cls)(rec)


class Engine:
    """Reads of the engine's current records at their interface positions."""

    def __init__(self, jt, obj):
        self.jt = jt
        self.address = int(jt.Qel_JexTemplate_GetHost(obj))
        self.slots = ctypes.cast(ctypes.c_void_p.from_address(self.address).value, ctypes.POINTER(ctypes.c_void_p))

    def call(self, slot, *args, restype=ctypes.c_int32):
        types = [ctypes.c_void_p] + [type(a) if isinstance(a, ctypes._SimpleCData) else ctypes.c_void_p for a in args]
        fn = ctypes.CFUNCTYPE(restype, *types)(self.slots[slot])
        return fn(self.address, *args)

    def record(self, slot, cls, string=0, index=0):
        """A record class instance filled by GetCurrent<record>(string, index)."""
        rec = getattr(self.jt, "new_" + cls)()
        assert self.call(slot, ctypes.c_int32(string), ctypes.c_int32(index), ctypes.c_void_p(int(rec))) == 0
        return rec

    def face(self, string=0, index=0):
        return self.record(22, "FaceAttr", string, index)

    def border(self, string=0, index=0):
        return self.record(23, "BorderAttr", string, index)

    def shadow(self, string=0, index=0):
        return self.record(24, "ShadowAttr", string, index)

    def char_scale(self, string=0, index=0):
        raw = ctypes.create_string_buffer(12)
        assert self.call(25, ctypes.c_int32(string), ctypes.c_int32(index), ctypes.cast(raw, ctypes.c_void_p)) == 0
        return struct.unpack_from("<f", raw.raw, 0)[0]

    def title(self):
        """(canvasWidth, canvasHeight, stride, widthRatio, heightRatio) of the title attributes."""
        raw = ctypes.create_string_buffer(152)
        assert self.call(28, ctypes.cast(raw, ctypes.c_void_p)) == 0
        return struct.unpack_from("<iiiff", raw.raw, 24)

    def path_keyframes(self, string=0):
        return self.call(51, ctypes.c_int32(string))


@pytest.fixture
def template(jt):
    """template() -> (object, Engine); the objects are deleted afterwards."""
    made = []

    def make(*args):
        obj = jt.new_Qel_JexTemplate(*args)
        made.append(obj)
        return obj, Engine(jt, obj)
    yield make
    for obj in made:
        jt.delete_Qel_JexTemplate(obj)


@pytest.fixture
def private_tree(tmp_path, app_dir):
    """run(script) in a fresh interpreter of a tree holding only the
    template module (no allocator plug-in); returns stdout."""
    modules = tmp_path / "Contents" / "Modules"
    modules.mkdir(parents=True)
    for name in ("_PyJexTemplate.so", "PyJexTemplate.py"):
        shutil.copy(os.path.join(app_dir, "Modules", name), modules / name)

    def go(script):
        prelude = f"import sys\nsys.path.insert(0, {str(modules)!r})\nimport _PyJexTemplate as jt\n"
        done = subprocess.run([sys.executable, "-c", prelude + textwrap.dedent(script)],
                              capture_output=True, text=True, timeout=120)
        assert done.returncode == 0, done.stderr
        return done.stdout
    return go
