"""The face-swap tool: against the logging stand-in engine in a private tree
(its calls read back from its log, the destinations it handed out read
back from it), without an engine, and the staged engine's session and
analysis."""

import os
import shutil
import threading

import pytest

from conftest import E_FAIL, E_INVALIDARG, E_POINTER, PLUGINS, UNUSED_TOOL_LINES, plugin_dir, script

W, H, STRIDE = 60, 40, 184  # the stand-in's images and the rows it hands out

# The stand-in's steering, a state collector, the rows `fill` serves and a
# module object whose tool is initialised with `size`, `buffer` (which
# answers through `serve[path]`) and `on_state`.
PRELUDE = """
import threading
ROWS = bytes((5 * x + 3 * y + c) & 255 for y in range(H) for x in range(W) for c in range(3))
class Yoska:
    def __init__(self, path):
        self.lib = ctypes.CDLL(path)
        self.lib.FakeYoska_Log.restype = ctypes.c_char_p
        self.lib.FakeYoska_Destination.restype = ctypes.c_void_p
    def log(self):
        return self.lib.FakeYoska_Log().decode().splitlines()
    def destination(self, index):
        address = self.lib.FakeYoska_Destination(index)
        return ctypes.string_at(address, STRIDE * H) if address else None
fake = Yoska(YOSKA)
states, changed = [], threading.Condition()
def on_state(code):
    with changed:
        states.append(code)
        changed.notify_all()
def state(count):
    with changed:
        assert changed.wait_for(lambda: len(states) >= count, 60), states
        return states[count - 1]
serve = {}
def size(path):
    return (W, H)
def buffer(path, stride):
    return serve[path](path, stride)
def fill(width=W, height=H, bpp=3, stride=STRIDE):
    def answer(path, asked):
        buf = make(width, height, bpp, ROWS[:width * height * bpp])
        code = et.FaceSwapWrapper_SetFaceSwapImageBuffer(kit, buf, path, stride)
        release(buf)
        answers[path] = code
        return True
    return answer
def padded(rows):
    # packed rows of W pixels as the stand-in's destination holds them
    return b"".join(rows[y * 3 * W:(y + 1) * 3 * W] + bytes(STRIDE - 3 * W) for y in range(H))
def with_alpha(rows):
    return b"".join(rows[i:i + 3] + b"\\xff" for i in range(0, len(rows), 3))
def pattern(offset, y_factor):
    # what the stand-in writes: (x + y_factor y + c + offset) & 255
    return bytes((x + y_factor * y + c + offset) & 255 for y in range(H) for x in range(W) for c in range(3))
answers = {}
kit = et.new_PyEditToolkit()
assert et.FaceSwapWrapper_InitialFaceSwap(kit, size, buffer, on_state) == 0
"""


class SwapTree:
    """run(code): PRELUDE, then `code`, in a tree whose Yoska.so is the
    stand-in; its output but the module object's closing lines. `lines` are
    the debug log's lines of the last run."""

    def __init__(self, tree, app_dir):
        shutil.copy(os.path.join(plugin_dir(app_dir), "fake_yoska.so"), tree.root / PLUGINS["yoska"])
        self.tree = tree
        self.head = f"W, H, STRIDE = {W}, {H}, {STRIDE}\nYOSKA = {str(tree.root / PLUGINS['yoska'])!r}\n"

    def run(self, code, debug=False):
        out = self.tree.run(script(self.head, PRELUDE, code, "et.delete_PyEditToolkit(kit)\n"), debug)
        assert out.endswith(UNUSED_TOOL_LINES)
        return out[:-len(UNUSED_TOOL_LINES)]

    @property
    def lines(self):
        return self.tree.debug_lines


@pytest.fixture
def swap(tree, app_dir):
    return SwapTree(tree, app_dir)


def test_destinations_are_filled_only_as_requested(swap):
    out = swap.run("""
        def twice(path, stride):
            fill()(path, stride)
            extra = make(W, H, 3)
            answers[path + "+"] = et.FaceSwapWrapper_SetFaceSwapImageBuffer(kit, extra, path, stride)
            answers["other"] = et.FaceSwapWrapper_SetFaceSwapImageBuffer(kit, extra, "other", stride)
            release(extra)
            return True
        def one(path, stride):
            fill()(path, stride)
            return 1
        serve.update({"ok": twice, "one": one, "wide": fill(width=W + 1), "bgra": fill(bpp=4),
                      "stride": fill(stride=STRIDE + 4), "none": lambda path, stride: None})
        paths = ["ok", "one", "wide", "bgra", "stride", "none"]
        print(sorted(et.FaceSwapWrapper_AddFaceSwapImage(kit, paths, len(paths), 512).items()))
        print(et.FaceSwapWrapper_StartFaceSwapAnalyze(kit), state(1))
        print(sorted(answers.items()))
        print([fake.destination(i) == padded(ROWS) for i in range(6)])
        print([fake.destination(i) == bytes(STRIDE * H) for i in range(6)])
        print([line for line in fake.log() if line.startswith("Request")])
        print([et.FaceSwapWrapper_GetBaseFaceInfo(kit, i) for i in range(2)])
    """, debug=True)
    lines = out.splitlines()
    assert lines[0] == str(sorted({"ok": 0, "one": 1, "wide": 2, "bgra": 3, "stride": 4, "none": 5}.items()))
    assert lines[1] == "0 0"
    assert lines[2] == str(sorted({"ok": 0, "ok+": E_INVALIDARG, "other": E_INVALIDARG, "one": 0,
                                   "wide": E_INVALIDARG, "bgra": E_INVALIDARG, "stride": E_INVALIDARG}.items()))
    assert lines[3] == str([True, True, False, False, False, False])
    assert lines[4] == str([False, False, True, True, True, True])  # refused buffers leave it untouched
    # The callback answers 1 only for True: "one" was filled and dropped.
    assert lines[5] == str([f"Request {p} 1 {W} {H} {n}" for p, n in
                            (("ok", 1), ("one", 0), ("wide", 1), ("bgra", 1), ("stride", 1), ("none", 0))])
    assert lines[6:] == ["[Assert] m_pFaceSwap->GetFaceInfoCount(nBaseID, nInfoCount) , Error! hr=80000008",
                         "[[(10, 100, (5, 6, 20, 24))], None]"]
    for line in ("[SetFaceSwapImageBuffer] can't find data by path ok",
                 "[SetFaceSwapImageBuffer] can't find data by path other",
                 "[SetFaceSwapImageBuffer] buffer does not match request, id: wide"):
        assert line in swap.lines, line


def test_set_buffer_outside_a_request_and_the_map_copies(swap):
    out = swap.run("""
        # A request is over once its callable returned, whatever it answered.
        serve["a"] = lambda path, stride: False
        et.FaceSwapWrapper_AddFaceSwapImage(kit, ["a"], 1, 512)
        et.FaceSwapWrapper_StartFaceSwapAnalyze(kit)
        state(1)
        buf = make(W, H, 3)
        print(et.FaceSwapWrapper_SetFaceSwapImageBuffer(kit, buf, "a", STRIDE),
              et.FaceSwapWrapper_SetFaceSwapImageBuffer(kit, None, "a", STRIDE))
        release(buf)
        copy = et.FaceSwapWrapper_m_mapFSImage_get(kit)
        print(et.FaceSwapWrapper_m_mapFSImage_set(kit, copy), "std::map< std::string,BYTE * > *" in repr(copy))
        del copy
        try:
            et.FaceSwapWrapper_m_mapFSImage_set(kit, None)
        except ValueError as error:
            print(error)
    """)
    assert out.splitlines() == [
        f"{E_INVALIDARG} {E_POINTER}", "None True",
        "invalid null reference in method 'FaceSwapWrapper_m_mapFSImage_set', argument 2 of type "
        "'std::map< std::string,BYTE * >'"]


@pytest.mark.parametrize("paths, count", [
    (["a", "b"], 0),
    (["a", "b"], 3),
    (["a", 5], 2),
    (None, 1),
])
def test_session_refused_without_starting_one(swap, paths, count):
    out = swap.run(f"""
        fake.log()
        print(et.FaceSwapWrapper_AddFaceSwapImage(kit, {paths!r}, {count}, 512), fake.log())
    """)
    assert out == "None []\n"


def test_whole_cycle(swap):
    out = swap.run("""
        serve.update({"a": fill(), "b": fill()})
        print(et.FaceSwapWrapper_AddFaceSwapImage(kit, ["a", "b", "c"], 2, 640))
        print(et.FaceSwapWrapper_StartFaceSwapAnalyze(kit), state(1),
              et.FaceSwapWrapper_GetFaceSwapAnalysisProgress(kit))
        base = et.FaceSwapWrapper_GetAutoFaceSwapSuggestedImageID(kit)
        print(base, et.FaceSwapWrapper_GetBaseFaceInfo(kit, 0), et.FaceSwapWrapper_GetCandidateFaceInfo(kit, 10))
        print(et.FaceSwapWrapper_GetCompositeFaceInfo(kit))
        fake.log()

        # A swap: the script's buffer gets the composite, the result is a copy with alpha.
        image = make(W, H, 3)
        swapped = et.FaceSwapWrapper_SwapFace(kit, image, 0, 10, 1, [(7, 8, (10, 20, 30, 40)), "no face"])
        print(pixels(swapped) == with_alpha(pixels(image)), pixels(image) == pattern(1, 1))
        print(fake.log(), et.FaceSwapWrapper_GetCompositeFaceInfo(kit))
        bgra = make(W, H, 4)
        print(et.FaceSwapWrapper_SwapFace(kit, bgra, 0, 10, 1, [(7, 8, (10, 20, 30, 40))]),
              et.FaceSwapWrapper_SwapFace(kit, image, 0, 10, 1, []), fake.log())
        release(swapped, bgra, image)

        # Undo and redo as far as the history goes.
        print([et.FaceSwapWrapper_FaceSwapUndo(kit), et.FaceSwapWrapper_FaceSwapUndo(kit),
               et.FaceSwapWrapper_FaceSwapRedo(kit), et.FaceSwapWrapper_FaceSwapRedo(kit)], fake.log())

        # The auto-swap preview, kept for later calls.
        print(et.FaceSwapWrapper_GetAutoFaceSwapImage(kit, base), state(2))
        previews = [et.FaceSwapWrapper_GetFaceSwapPreviewResult(kit) for _ in range(2)]
        print([pixels(p) == with_alpha(pattern(0, 2)) for p in previews], previews[0] != previews[1])
        release(*previews)

        # The production; an unknown base leaves none.
        print(et.FaceSwapWrapper_StartFaceSwapProduction(kit, base), state(3))
        result = et.FaceSwapWrapper_GetFaceSwapProductionResult(kit)
        print(pixels(result) == with_alpha(pattern(0, 2)))
        release(result)
        print(et.FaceSwapWrapper_StartFaceSwapProduction(kit, 7), et.FaceSwapWrapper_GetFaceSwapProductionResult(kit))
        print(et.FaceSwapWrapper_CancelFaceSwap(kit), et.FaceSwapWrapper_CancelFaceSwapProduction(kit))
        fake.log()
        print(et.FaceSwapWrapper_ReleaseFaceSwap(kit), fake.log(), et.FaceSwapWrapper_GetFaceSwapPreviewResult(kit))
    """)
    lines = out.splitlines()
    assert lines[:5] == ["{'a': 0, 'b': 1}", "0 0 100", "1 [(10, 100, (5, 6, 20, 24))] [(1, (1, 2, 3, 6))]", "[]",
                         "True True"]
    # (x, y, w, h) reaches the engine as edges; an item of another form keeps the initial values.
    assert lines[5] == (f"['CompositeByFace {W} {H} {3 * W} 0 0 10 1 7,8,10,20,40,60 -1,-1,0,0,0,0'] "
                        "[(7, 8, (10, 20, 30, 40)), (-1, -1, (0, 0, 0, 0))]")
    assert lines[6] == "None None []"  # no engine call for 4 bytes a pixel or no faces
    assert lines[7] == "[0, 0, 0, 0] ['Undo', 'Redo']"  # the query's S_OK when there is no step
    assert lines[8:10] == ["0 2", "[True, True] True"]
    assert lines[10:14] == ["0 5", "True", "0 None", "0 0"]
    assert lines[14] == "0 ['ReleaseYoskaObject'] None"


def test_engine_left_by_a_script_is_released_before_the_library_closes(swap):
    out = swap.run("""
        et.delete_PyEditToolkit(kit)
        print([line for line in fake.log() if "Yoska" in line])
        kit = et.new_PyEditToolkit()
    """)
    assert out.startswith(UNUSED_TOOL_LINES + "['CreateYoskaObject', 'ReleaseYoskaObject']\n")


def test_without_an_engine(et):
    tool = et.new_FaceSwapWrapper()
    try:
        assert (et.FaceSwapWrapper_GetCompositeFaceInfo(tool), et.FaceSwapWrapper_GetBaseFaceInfo(tool, 0),
                et.FaceSwapWrapper_GetCandidateFaceInfo(tool, 0)) == ([], None, None)
        assert [et.FaceSwapWrapper_InitialFaceSwap(tool, len, len, len), et.FaceSwapWrapper_StartFaceSwapAnalyze(tool),
                et.FaceSwapWrapper_GetFaceSwapAnalysisProgress(tool), et.FaceSwapWrapper_GetAutoFaceSwapImage(tool, 0),
                et.FaceSwapWrapper_FaceSwapUndo(tool), et.FaceSwapWrapper_CancelFaceSwap(tool),
                et.FaceSwapWrapper_StartFaceSwapProduction(tool, 0)] == [E_POINTER, E_FAIL, -1, E_POINTER,
                                                                         E_POINTER, E_POINTER, 0]
        assert et.FaceSwapWrapper_AddFaceSwapImage(tool, ["a"], 1, 512) is None
        with pytest.raises(TypeError) as err:
            et.FaceSwapWrapper_SetFaceSwapImageBuffer(tool, None, b"a", 180)
        assert str(err.value) == ("in method 'FaceSwapWrapper_SetFaceSwapImageBuffer', argument 3 of type "
                                  "'wchar_t const *'")
    finally:
        et.delete_FaceSwapWrapper(tool)


def test_initial_refuses_what_is_not_callable(swap):
    out = swap.run("""
        print(et.FaceSwapWrapper_InitialFaceSwap(kit, size, None, on_state),
              et.FaceSwapWrapper_InitialFaceSwap(kit, size, buffer, 3))
    """, debug=True)
    assert out == f"{E_POINTER} {E_POINTER}\n"
    assert "[InitialFaceSwap] [Failed!] the parameter must be callable." in swap.lines


def test_staged_engine_session_and_analysis(et):
    # The staged engine: the script's session, images and the analysis end
    # through the state callable on the engine's thread.
    kit = et.new_PyEditToolkit()
    done = threading.Event()
    codes = []

    def on_state(code):
        codes.append(code)
        done.set()
    try:
        assert et.FaceSwapWrapper_InitialFaceSwap(kit, lambda path: None, lambda path, stride: False, on_state) == 0
        assert et.FaceSwapWrapper_AddFaceSwapImage(kit, ["a.jpg", b"b.jpg"], 2, 512) == {"a.jpg": 0, b"b.jpg": 1}
        assert et.FaceSwapWrapper_StartFaceSwapAnalyze(kit) == 0
        assert done.wait(60)
        assert codes == [0]
        assert et.FaceSwapWrapper_ReleaseFaceSwap(kit) == 0
    finally:
        et.delete_PyEditToolkit(kit)
