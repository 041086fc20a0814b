"""The skin-retouch tool: against a logging stand-in engine in a private
tree (its calls read back from its log), its argument counts, and the real
staged engine on a portrait."""

import ctypes
import os
import shutil
import sys
import textwrap

import pytest

from conftest import E_FAIL, PLUGINS, UNUSED_TOOL_LINES, plugin_dir

sys.path.insert(0, os.path.join(os.environ["VX_SOURCE_DIR"], "tests", "harness"))
import skin_portrait  # noqa: E402

# Buffers through the codec module (one buffer type for all modules) and one
# module object with the engine made.
PRELUDE = """
import PyCodecBridge  # the buffer class, so a dropped buffer is released
import _PyCodecBridge as cb
def image(w=64, h=48, bpp=8):
    buf = cb.new_CQELImageBuffer()
    assert cb.CQELImageBuffer_Allocate(buf, w, h, bpp)
    return buf
kit = et.new_PyEditToolkit()
print("init", et.SkinBeautifyWrapper_InitialSkinBeautify(kit))
"""

LANDMARKS = [(float(i), float(2 * i)) for i in range(43)]  # the stand-in's points


class SkinTree:
    """A private tree whose Faryn.so is the logging stand-in; run(code)
    runs PRELUDE and `code` in a fresh interpreter and gives its output
    after the prelude's line; `calls` are the stand-in's log lines."""

    def __init__(self, tree, app_dir, log_path):
        shutil.copy(os.path.join(plugin_dir(app_dir), "fake_faryn.so"), tree.root / PLUGINS["faryn"])
        self.tree, self.log_path = tree, log_path

    def remove_models(self):
        for name in ("Selvan.cade", "Faryn.regressor"):
            os.remove(self.tree.root / "Kernel/Photo" / name)

    @property
    def calls(self):
        return self.log_path.read_text().splitlines() if self.log_path.exists() else []

    def named(self, prefix):
        return [line for line in self.calls if line.split(" ")[0] == prefix]

    def run(self, code):
        out = self.tree.run(PRELUDE + textwrap.dedent(code) + "\net.delete_PyEditToolkit(kit)\n")
        first, _, rest = out.partition("\n")
        assert first == "init 0"
        assert rest.endswith(UNUSED_TOOL_LINES)
        return rest[:-len(UNUSED_TOOL_LINES)]


@pytest.fixture
def skin(tree, app_dir, tmp_path, monkeypatch):
    log_path = tmp_path / "faryn.log"
    monkeypatch.setenv("VX_FAKE_FARYN_LOG", str(log_path))
    return SkinTree(tree, app_dir, log_path)


def test_engine_made_once_and_pointed_at_the_models_beside_the_module(skin):
    out = skin.run("print(et.SkinBeautifyWrapper_InitialSkinBeautify(kit))")
    assert out == "0\n"
    photo = str(skin.tree.root / "Modules") + "/../Kernel/Photo/"
    assert skin.named("CreateFarynObject") == ["CreateFarynObject"]
    assert skin.named("SetInternalModelPaths") == [
        f"SetInternalModelPaths {photo}Selvan.cade {photo}Faryn.regressor"] * 2


@pytest.mark.parametrize("flags, analysed", [((), "0 1"), ((True,), "1 1"), ((1, False), "1 0")])
def test_faces_of_a_buffer_with_their_landmarks(skin, flags, analysed):
    out = skin.run(f"print(et.SkinBeautifyWrapper_GetFaceData(kit, image(), None, *{flags!r}))")
    assert eval(out) == [((10, 20, 30, 40), LANDMARKS), ((50, 60, 70, 80), LANDMARKS)]
    assert skin.named("AnalyzeImage") == [f"AnalyzeImage 64 48 512 0 {analysed}"]
    assert skin.named("GetFaceInfos") == ["GetFaceInfos 2"]
    assert skin.named("GetFaceAlignmentData") == ["GetFaceAlignmentData 10 20 30 40",
                                                  "GetFaceAlignmentData 50 60 70 80"]


@pytest.mark.parametrize("rect, asked", [
    ((1, 2, 3, 4), (1, 2, 3, 4)),
    ((1, 2, 3), (0, 0, 0, 0)),
    ([1, 2, 3, 4], (0, 0, 0, 0)),
    ((1, 2, 3, "4"), (0, 0, 0, 0)),
    ((1, 2, 3, 2**31), (0, 0, 0, 0)),
])
def test_landmarks_of_a_rectangle_without_a_buffer(skin, rect, asked):
    out = skin.run(f"print(et.SkinBeautifyWrapper_GetFaceData(kit, None, {rect!r}))")
    assert eval(out) == [(asked, LANDMARKS)]
    assert skin.named("GetFaceAlignmentData") == ["GetFaceAlignmentData %d %d %d %d" % asked]
    assert skin.named("AnalyzeImage") == []


def test_no_faces_asked_for_before_the_models_load(skin):
    skin.remove_models()
    out = skin.run("""
        print(et.SkinBeautifyWrapper_GetFaceData(kit, image(), None))
        print(et.SkinBeautifyWrapper_GetFaceData(kit, None, (1, 2, 3, 4)))
        print(et.SkinBeautifyWrapper_GetFaceData(kit, None, None))
    """)
    assert out == "None\n[]\nNone\n"
    assert [c.split(" ")[0] for c in skin.calls] == [
        "CreateFarynObject", "SetInternalModelPaths", "ReleaseFarynObject", "unload"]


@pytest.mark.parametrize("count", [50, 10])
def test_init_beautify_takes_at_most_43_points(skin, count):
    points = [(i + 0.5, 100.0 + i) for i in range(count)]
    out = skin.run(f"print(et.SkinBeautifyWrapper_InitBeautify(kit, image(), (1, 2, 3, 4), {points!r}))")
    assert out == "0\n"
    [line] = skin.named("InitBeautify")
    words = line.split(" ")
    assert words[1:8] == ["64", "48", "512", "1", "2", "3", "4"]
    given = [tuple(map(float, w.split(","))) for w in words[8:]]
    assert given == points[:43] + [(0.0, 0.0)] * (43 - min(count, 43))


@pytest.mark.parametrize("call, result", [
    ("image(bpp=4), (1, 2, 3, 4), []", 0),  # nothing to do: the buffer is not even looked at
    ("image(), (1, 2, 3, 4), None", E_FAIL),
    ("image(), (1, 2, 3, 4), 5", E_FAIL),
    ("None, (1, 2, 3, 4), [(1, 2)]", E_FAIL),
    ("image(bpp=4), (1, 2, 3, 4), [(1, 2)]", E_FAIL),  # not the engine's pixel form
])
def test_init_beautify_refusals_do_not_reach_the_engine(skin, call, result):
    assert skin.run(f"print(et.SkinBeautifyWrapper_InitBeautify(kit, {call}))") == f"{result}\n"
    assert skin.named("InitBeautify") == []


def test_a_face_query_on_a_buffer_of_another_form_does_not_reach_the_engine(skin):
    assert skin.run("print(et.SkinBeautifyWrapper_GetFaceData(kit, image(bpp=4), None))") == "None\n"
    assert skin.named("AnalyzeImage") == []


def test_anti_shine_whole_and_by_rows(skin):
    out = skin.run("""
        dst, src = image(), image()
        print(et.SkinBeautifyWrapper_GetAntiShineModifiedRect(kit))
        print(et.SkinBeautifyWrapper_AntiShine(kit, dst, src))
        print(et.SkinBeautifyWrapper_AntiShine(kit, dst, src, 7))
        print(et.SkinBeautifyWrapper_AntiShineImageChunk(kit, dst, src))
        print(et.SkinBeautifyWrapper_GetAntiShineModifiedRect(kit))
    """)
    assert out == "(0, 0, 0, 0)\n(1, 2, 3, 4)\n(1, 2, 3, 4)\n(5, 6, 7, 8)\n(5, 6, 7, 8)\n"
    assert skin.named("AntiShine") == ["AntiShine 64 48 512 64 48 512 35", "AntiShine 64 48 512 64 48 512 7"]
    assert skin.named("AntiShineImageChunk") == ["AntiShineImageChunk 64 48 64 48 1 1 35"]


@pytest.mark.parametrize("function", ["AntiShine", "AntiShineImageChunk"])
@pytest.mark.parametrize("dst, src", [
    ("image(64, 47)", "image(64, 48)"),
    ("image(63, 48)", "image(64, 48)"),
    ("image(bpp=4)", "image(bpp=4)"),
    ("image()", "image(bpp=6)"),
    ("image()", "None"),
    ("None", "image()"),
    ("image()", "cb.new_CQELImageBuffer()"),  # no pixels
])
def test_anti_shine_refuses_images_the_engine_would_overrun(skin, function, dst, src):
    out = skin.run(f"""
        print(et.SkinBeautifyWrapper_{function}(kit, {dst}, {src}))
        print(et.SkinBeautifyWrapper_GetAntiShineModifiedRect(kit))
    """)
    assert out == "None\n(0, 0, 0, 0)\n"
    assert skin.named(function) == []


def test_the_destination_takes_the_source_profile_and_raw_source_record(skin):
    out = skin.run("""
        dst, src = image(), image()
        cb.ColorProfile_nSpaceType_set(cb.CQELImageBuffer_GetProfileContext(src), cb.ProPhotoRGB)
        raw = cb.CQELImageBuffer_GetRawSrcInfo(src)
        cb.RawSrcInfo_nRawSrcType_set(raw, 5)
        cb.RawSrcInfo_wp_x_set(raw, 0.25)
        assert cb.CQELImageBuffer_GetColorSpace(dst) != cb.ProPhotoRGB
        et.SkinBeautifyWrapper_AntiShine(kit, dst, src)
        copied = cb.CQELImageBuffer_GetRawSrcInfo(dst)
        print(cb.CQELImageBuffer_GetColorSpace(dst) == cb.ProPhotoRGB,
              cb.RawSrcInfo_nRawSrcType_get(copied), cb.RawSrcInfo_wp_x_get(copied))
    """)
    assert out == "True 5 0.25\n"


def test_release_gives_the_engine_back_before_the_library_closes(skin):
    out = skin.run("""
        print(et.SkinBeautifyWrapper_UnInitBeautify(kit))
        print(et.SkinBeautifyWrapper_ReleaseSkinBeautify(kit))
        print(et.SkinBeautifyWrapper_GetAntiShineModifiedRect(kit), et.SkinBeautifyWrapper_UnInitBeautify(kit))
        print(et.SkinBeautifyWrapper_AntiShine(kit, image(), image()))
        print(et.SkinBeautifyWrapper_GetFaceData(kit, None, (1, 2, 3, 4)))
        print(et.SkinBeautifyWrapper_InitialSkinBeautify(kit))
        et.PyEditToolkit_Uninitialize(kit)
    """)
    assert out == f"0\n0\nNone {E_FAIL}\nNone\nNone\n0\n" + UNUSED_TOOL_LINES
    assert [c.split(" ")[0] for c in skin.calls] == [
        "CreateFarynObject", "SetInternalModelPaths", "UnInitBeautify", "ReleaseFarynObject",
        "CreateFarynObject", "SetInternalModelPaths", "ReleaseFarynObject", "unload"]


# ---- the script functions' argument counts, on the staged module ----

FORMS = {
    "GetFaceData": ["GetFaceData(CQELImageBuffer *,PyObject *,bool,bool)",
                    "GetFaceData(CQELImageBuffer *,PyObject *,bool)", "GetFaceData(CQELImageBuffer *,PyObject *)"],
    "AntiShine": ["AntiShine(CQELImageBuffer *,CQELImageBuffer *,int)", "AntiShine(CQELImageBuffer *,CQELImageBuffer *)"],
    "AntiShineImageChunk": ["AntiShineImageChunk(CQELImageBuffer *,CQELImageBuffer *,int)",
                            "AntiShineImageChunk(CQELImageBuffer *,CQELImageBuffer *)"],
}


@pytest.fixture
def kit(et):
    obj = et.new_PyEditToolkit()
    yield obj
    et.delete_PyEditToolkit(obj)


@pytest.mark.parametrize("method, count", [("GetFaceData", 6), ("GetFaceData", 2), ("AntiShine", 5),
                                           ("AntiShine", 2), ("AntiShineImageChunk", 5)])
def test_other_argument_counts_are_refused_naming_the_forms(et, kit, method, count):
    name = f"SkinBeautifyWrapper_{method}"
    with pytest.raises(NotImplementedError) as err:
        getattr(et, name)(kit, *[None] * (count - 1))
    assert str(err.value) == (f"Wrong number of arguments for overloaded function '{name}'.\n"
                              "  Possible C/C++ prototypes are:\n"
                              + "".join(f"    {form}\n" for form in FORMS[method]))


@pytest.mark.parametrize("method, args, position, kind", [
    ("GetFaceData", (5, None), 2, "CQELImageBuffer *"),
    ("AntiShine", (None, None, "35"), 4, "int"),
    ("AntiShineImageChunk", (None, 5, 35), 3, "CQELImageBuffer *"),
])
def test_counts_that_a_form_takes_convert_as_usual(et, kit, method, args, position, kind):
    name = f"SkinBeautifyWrapper_{method}"
    with pytest.raises(TypeError) as err:
        getattr(et, name)(kit, *args)
    assert str(err.value) == f"in method '{name}', argument {position} of type '{kind}'"


# ---- the real staged engine on a portrait ----


def test_the_staged_engine_finds_the_face_and_takes_its_shine(et, kit, tmp_path):
    import numpy as np
    import _PyCodecBridge as cb
    w, h, data = skin_portrait.engine_pixels(str(tmp_path))
    pixels = np.frombuffer(data, np.uint16).reshape(h, w, 4)
    buffers = []
    for _ in range(2):
        buf = cb.new_CQELImageBuffer()
        assert cb.CQELImageBuffer_Allocate(buf, w, h, 8)
        ctypes.memmove(int(cb.CQELImageBuffer_GetData(buf)), pixels.tobytes(), pixels.nbytes)
        buffers.append(buf)
    src, dst = buffers

    assert et.SkinBeautifyWrapper_InitialSkinBeautify(kit) == 0
    faces = skin_portrait.faces_once_loaded(et, kit, src)
    assert faces is not None, "models not loaded within 300 s"
    [(face, points)] = faces
    left, top, right, bottom = face
    assert 0 <= left < right <= w and 0 <= top < bottom <= h
    assert len(points) == 43

    assert et.SkinBeautifyWrapper_InitBeautify(kit, src, face, points) == 0
    modified = et.SkinBeautifyWrapper_AntiShine(kit, dst, src)
    ml, mt, mr, mb = modified
    assert 0 <= ml < mr <= w and 0 <= mt < mb <= h
    assert ml < (left + right) / 2 < mr and mt < (top + bottom) / 2 < mb
    out = np.frombuffer(ctypes.string_at(int(cb.CQELImageBuffer_GetData(dst)), pixels.nbytes),
                        np.uint16).reshape(pixels.shape)
    changed = np.any(out != pixels, axis=2)
    assert changed.any()
    outside = changed.copy()
    outside[mt:mb, ml:mr] = False
    assert not outside.any()
    assert et.SkinBeautifyWrapper_UnInitBeautify(kit) == 0
    for buf in buffers:
        cb.delete_CQELImageBuffer(buf)
