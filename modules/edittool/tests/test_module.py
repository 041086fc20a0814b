"""The PyEditToolkit object: its loaders in the real staged tree and in
copies with stand-in engines, and Uninitialize."""

import textwrap

import pytest

from conftest import E_FAIL, E_POINTER, UNUSED_TOOL_LINES

LOADED = "load Yoska.so\nload Panorama.so\nload Faryn.so\n"
CLOSED = "unload Panorama.so\nunload Yoska.so\nunload Faryn.so\n"


def test_objects_made_and_destroyed_in_turn_with_the_staged_plugins(et, capfd):
    # The real engines: each object opens and closes them all (in the
    # leak-checked pass a library that loses memory when it is unmapped is
    # reported here).
    for _ in range(2):
        obj = et.new_PyEditToolkit()
        assert et.BufferAllocatorLoader_GetBufferAllocator(obj) is not None
        assert et.AmbrelLoader_GetAmbrelHandle(obj) is not None
        assert et.AmbrelLoader_GetAmbrelInstance(obj) is not None
        assert et.PanoramaLoader_GetPanoramaHandle(obj) is not None
        assert et.PanoramaLoader_GetPanoramaInstance(obj) is None
        assert et.FarynLoader_GetFarynHandle(obj) is not None
        et.delete_PyEditToolkit(obj)
    assert capfd.readouterr().out == UNUSED_TOOL_LINES * 2


def test_all_present(tree):
    out = tree.run("""
        obj = et.new_PyEditToolkit()
        for get in (et.BufferAllocatorLoader_GetBufferAllocator, et.AmbrelLoader_GetAmbrelHandle,
                    et.AmbrelLoader_GetAmbrelInstance, et.PanoramaLoader_GetPanoramaHandle,
                    et.YoskaLoader_GetYoskaHandle, et.FarynLoader_GetFarynHandle):
            assert get(obj) is not None, get
        print("uninit", et.PyEditToolkit_Uninitialize(obj))
        assert et.AmbrelLoader_GetAmbrelHandle(obj) is None
        assert et.BufferAllocatorLoader_GetBufferAllocator(obj) is None
        print("delete")
        et.delete_PyEditToolkit(obj)
    """)
    # Uninitialize closes every library; the destructor's finds nothing to
    # close and prints the fill and HDR lines again.
    assert out == UNUSED_TOOL_LINES + "uninit 0\ndelete\n" + UNUSED_TOOL_LINES
    assert tree.log == LOADED + CLOSED


@pytest.mark.parametrize("missing, result, code", [
    ("ambrel", E_POINTER, """
        assert et.AmbrelLoader_GetAmbrelHandle(obj) is None
        assert et.AmbrelLoader_GetAmbrelInstance(obj) is None
        print(et.AmbrelLoader_LoadAmbrel(obj))
        assert et.BufferAllocatorLoader_GetBufferAllocator(obj) is not None
    """),
    ("allocator", E_FAIL, """
        assert et.BufferAllocatorLoader_GetBufferAllocator(obj) is None
        print(et.BufferAllocatorLoader_LoadBufferAllocator(obj))
        assert et.AmbrelLoader_GetAmbrelInstance(obj) is not None
    """),
    ("yoska", E_POINTER, """
        assert et.YoskaLoader_GetYoskaHandle(obj) is None
        print(et.YoskaLoader_LoadYoska(obj))
    """),
], ids=["ambrel", "allocator", "yoska"])
def test_missing_plugin_leaves_a_usable_object(tree, missing, result, code):
    # The object is made all the same; the loader's own load reports the
    # failure and the other plug-ins are there.
    tree.remove(missing)
    out = tree.run("obj = et.new_PyEditToolkit()\n" + textwrap.dedent(code) + "et.delete_PyEditToolkit(obj)\n")
    assert out == f"{result}\n" + UNUSED_TOOL_LINES


def test_ambrel_loads_once_and_again_after_free(tree):
    tree.run("""
        obj = et.new_PyEditToolkit()
        first = et.AmbrelLoader_GetAmbrelInstance(obj)
        assert et.AmbrelLoader_LoadAmbrel(obj) == 0
        assert et.AmbrelLoader_LoadAmbrel(obj) == 0
        assert et.AmbrelLoader_GetAmbrelInstance(obj) == first
        assert et.AmbrelLoader_FreeAmbrel(obj) == 0
        assert et.AmbrelLoader_GetAmbrelHandle(obj) is None
        assert et.AmbrelLoader_LoadAmbrel(obj) == 0
        assert et.AmbrelLoader_GetAmbrelInstance(obj) is not None
        et.delete_PyEditToolkit(obj)
    """)


def test_loader_made_alone_opens_its_own_library(tree):
    tree.run("""
        loader = et.new_PanoramaLoader()
        assert et.PanoramaLoader_GetPanoramaHandle(loader) is None
        assert et.PanoramaLoader_LoadPanorama(loader) == 0
        assert et.PanoramaLoader_GetPanoramaHandle(loader) is not None
        assert et.PanoramaLoader_FreePanorama(loader) == 0
        et.delete_PanoramaLoader(loader)
    """)
    assert tree.log == "load Panorama.so\nunload Panorama.so\n"


def test_debug_log_names_each_load(tree):
    tree.remove("panorama")
    tree.run("""
        obj = et.new_PyEditToolkit()
        et.AmbrelLoader_LoadAmbrel(obj)
        et.delete_PyEditToolkit(obj)
    """, debug=True)
    panorama = tree.root / "Modules" / ".." / "Kernel" / "Photo" / "Panorama.so"
    assert tree.debug_lines == [
        "FUNCTION : CloneWrapper::CloneWrapper() entry",
        "FUNCTION : CloneWrapper::CloneWrapper() end",
        "FUNCTION : PyEditToolkit::PyEditToolkit() entry",
        "Buffer Allocator Load Successfully",
        "Ambrel Load Successfully",
        "Yoska Load Successfully",
        f"Load Panorama Fail, path:{panorama}",
        "Faryn Load Successfully",
        "FUNCTION : PyEditToolkit::PyEditToolkit() end",
        "Ambrel library exist!!",
        "FUNCTION : CAFWrapper::ReleaseFillImage() entry",
        "FUNCTION : CAFWrapper::ReleaseFillImage() end",
        "FUNCTION : MHDR::ReleaseMutiFrameHDR() entry",
        "FUNCTION : MHDR::ReleaseMutiFrameHDR() end",
        "free BufferAllocator",
        "FUNCTION : CloneWrapper::~CloneWrapper() entry",
        "FUNCTION : CloneWrapper::~CloneWrapper() end",
    ]
