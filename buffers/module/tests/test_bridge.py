"""_PyBufferBridge: its objects keep the allocator plug-in loaded."""

import os
import shutil
import subprocess
import sys
import textwrap

import pytest

import _PyBufferBridge as bridge

PLUGIN = "VxBufferAllocator.so"


def mapped_plugins():
    """Paths of the allocator plug-in mapped into this process."""
    with open("/proc/self/maps") as maps:
        return {line.split()[-1] for line in maps if line.rstrip().endswith(PLUGIN)}


def run_in(contents, code):
    """Runs `code` in a fresh interpreter that imports the modules of the
    tree at `contents`; returns its standard output."""
    script = f"import sys\nsys.path.insert(0, {str(contents / 'Modules')!r})\n" + textwrap.dedent(code)
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    return done.stdout


def test_object_loads_the_plugin_beside_the_module(app_dir):
    obj = bridge.new_PyBufferBridge()
    expected = os.path.realpath(os.path.join(app_dir, "Kernel", "Photo", PLUGIN))
    assert expected in {os.path.realpath(p) for p in mapped_plugins()}
    second = bridge.new_PyBufferBridge()  # a second handle and allocator of its own
    assert bridge.delete_PyBufferBridge(obj) is None
    assert bridge.delete_PyBufferBridge(second) is None


def test_delete_checks_its_argument():
    import _PyLevelCache  # a module with wrapped classes of its own

    assert bridge.delete_PyBufferBridge(None) is None
    other = _PyLevelCache.new_BlockInfo()
    for wrong in (5, "PyBufferBridge", object(), other):
        with pytest.raises(TypeError) as err:
            bridge.delete_PyBufferBridge(wrong)
        assert str(err.value) == "in method 'delete_PyBufferBridge', argument 1 of type 'PyBufferBridge *'"
    _PyLevelCache.delete_BlockInfo(other)


def test_deleted_object_is_not_deleted_twice():
    obj = bridge.new_PyBufferBridge()
    bridge.delete_PyBufferBridge(obj)
    assert not obj.own()  # the pointer object gave up its ownership
    del obj


def break_plugin(photo, how):
    target = photo / PLUGIN
    target.unlink()
    if how == "not a library":
        target.write_bytes(b"not an ELF file")
    elif how == "no factory":
        # A loadable library without the allocator's exports.
        shutil.copy(photo.parent.parent / "Modules" / "_PyBufferBridge.so", target)


@pytest.mark.parametrize("how", ["absent", "not a library", "no factory"])
def test_object_without_allocator_still_works(app_copy, how):
    break_plugin(app_copy / "Kernel" / "Photo", how)
    out = run_in(app_copy, """
        import _PyBufferBridge as bridge
        obj = bridge.new_PyBufferBridge()
        print(type(obj).__name__, bridge.delete_PyBufferBridge(obj))
        print(sum(line.rstrip().endswith("VxBufferAllocator.so") for line in open("/proc/self/maps")))
    """)
    kind, mapped = out.splitlines()
    assert kind == "SwigPyObject None"
    if how == "absent":
        assert mapped == "0"
