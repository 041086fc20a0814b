"""Two script threads on one drawing object, and its deletion while a
drawing runs. The histogram by structure, the point outline and the
selection-mask border give the interpreter lock up while the plug-in draws;
a call that another thread makes meanwhile is refused with its failure
answer (E_FAIL, or None) and reaches nothing, and a deletion waits for the
drawing. Each case runs in an interpreter of its own, so that a crash or a
hang fails its own case only."""

import os
import shutil
import sys
import textwrap

import pytest

sys.path.insert(0, os.path.join(os.environ["VX_SOURCE_DIR"], "tests", "harness"))
from script_threads import run_case  # noqa: E402

E_FAIL = -2147483640
E_POINTER = -2147467261

PRELUDE = """
import ctypes
import _PyDrawBridge as db
import _PyRetouchBridge as rb
import _PyBufferScriptProbe as probe
from PyQelBufferUtility import PyQelBufferUtility
E_FAIL, E_POINTER = {E_FAIL}, {E_POINTER}
W, H = {W}, {H}
REGION = (0, 0, W, H, 0.0)
LINE = [(x, x % H, x % 7 == 0) for x in range(0, W, 3)]
utility = PyQelBufferUtility()
mask, other = utility.GetEmptyBuffer(W, H, 1), utility.GetEmptyBuffer(W, H, 1)
record = rb.new_CHistogramDist()
_cleanups.append(lambda: [rb.CHistogramDist_Release(record)] + [probe.IImageBuffer_Release(b) for b in (mask, other)])
o = db.new_PyDrawBridge()
assert db.PyDrawBridge_InitBuffer(o, W, H, True) == 0
assert db.PyDrawBridge_SetIrregularLineStyle(o, True, (255, 0, 128, 255), True) == 0

def busy():
    # A missing colour is E_POINTER; E_FAIL only while another call runs.
    return db.PyDrawBridge_DrawArrow(o, 0, 0, 4, None) == E_FAIL
"""

# The drawings that give the interpreter lock up.
DRAWINGS = {
    "histogram": "db.PyDrawBridge_DrawHistogramGraphByStructure(o, record)",
    "outline": "db.PyDrawBridge_UpdateIrregularLine(o, LINE, False, 2.0)",
    "connect": "db.PyDrawBridge_UpdateIrregularLine(o, LINE, True, 2.0)",
    "selection mask": "db.PyDrawBridge_UpdateSelectionMask(o, mask, 1.0, REGION, REGION, 0, 0, W, H)",
}

# Every call on the object but the hit test (which reads its own arguments
# only), each with its answer while another thread's call runs.
CALLS = [
    ("InitBuffer(o, 32, 32, True)", E_FAIL),
    ("ReleaseBuffer(o)", E_FAIL),
    ("GetBuffer(o)", None),
    ("GetBoundaryBuffer(o)", None),
    ("DrawHistogramGraphByStructure(o, record)", E_FAIL),
    ("SetHistigramColorComponent(o, 7)", E_FAIL),
    ("SetRedEyeColorComponent(o, 7)", E_FAIL),
    ("DrawEllipse(o, 1, 1, 8, 8, 0, 1)", E_FAIL),
    ("DrawRedEyeCursor(o, 1, 1, 8, 8)", E_FAIL),
    ("DrawBrushCursor(o, 5, 5, 8, 0, 6, 6, 4, 0, None)", E_FAIL),
    ("DrawSpotRemovalCursor(o, 8, 8, 4, 2)", E_FAIL),
    ("DrawSpotRemovalEllipse(o, 1.0, 1.0, 8.0, 8.0, (255, 1, 2, 3), 1, True, True)", E_FAIL),
    ("DrawArrow(o, 1, 1, 8, (255, 1, 2, 3))", E_FAIL),
    ("DrawToneCurve(o, {}, {}, {}, False, 32, 32)", E_FAIL),
    ("SaveGraphToImage(o, '/nonexistent/graph.png', 'png')", E_FAIL),
    ("SetToneCurveColor(o, (255, 1, 2, 3))", E_FAIL),
    ("SetHistogramColor(o, (255, 1, 2, 3), (0, 0, 0, 0))", E_FAIL),
    ("UpdateSelectionMask(o, other, 1.0, REGION, REGION, 0, 0, W, H)", None),
    ("UpdateIrregularLine(o, LINE, False, 2.0)", E_FAIL),
    ("UpdateIrregularLine(o, LINE, True, 2.0)", E_FAIL),
    ("SetIrregularLineStyle(o, True, (255, 1, 2, 3), False)", E_FAIL),
    ("AddIrregularLineBGImgShift(o)", E_FAIL),
    ("CleanDrawGraph(o)", E_FAIL),
    ("Uninitialize(o)", E_FAIL),
]


def run(app_dir, cwd, code, width=64, height=48):
    """Runs the case in `cwd`: a folder holding a VxGDIDrawHelper.so is
    where the plug-in is taken from."""
    prelude = PRELUDE.format(E_FAIL=E_FAIL, E_POINTER=E_POINTER, W=width, H=height)
    return run_case(app_dir, prelude + textwrap.dedent(code), cwd=cwd)


# How each case keeps its drawing inside the plug-in: the stand-in's hold,
# or, for the staged plug-in's mask border, the mask's own lock taken by the
# script beforehand (the border waits for it without the interpreter lock).
HOLD_IN_STAND_IN = ("FAKE.FakeDraw_Hold()", "FAKE.FakeDraw_AwaitHeld(30) == 1", "FAKE.FakeDraw_Let()")
HOLD_MASK_LOCK = ("let_go = hold_lock(mask)", "await_busy()", "let_go()")
HELD = [(name, True, HOLD_IN_STAND_IN) for name in DRAWINGS] + [("selection mask", False, HOLD_MASK_LOCK)]


@pytest.mark.parametrize("drawing, stand_in, hold", HELD,
                         ids=[f"{name}-{'stand-in' if fake else 'plug-in'}" for name, fake, _ in HELD])
def test_calls_and_deletion_while_a_drawing_runs(app_dir, tmp_path, drawing, stand_in, hold):
    if stand_in:
        plugins = os.path.realpath(os.path.join(app_dir, "..", "..", "test-plugins"))
        shutil.copy(os.path.join(plugins, "fake_draw_helper.so"), tmp_path / "VxGDIDrawHelper.so")
    take, inside, let = hold
    calls = "[" + ", ".join(f"db.PyDrawBridge_{call}" for call, _ in CALLS) + "]"
    out = run(app_dir, tmp_path, f"""
        FAKE = ctypes.CDLL(os.path.abspath("VxGDIDrawHelper.so")) if {stand_in} else None
        log = (lambda: FAKE.FakeDraw_Log().decode().splitlines()) if FAKE else (lambda: [])
        if FAKE:
            FAKE.FakeDraw_Log.restype = ctypes.c_char_p
        alone = {DRAWINGS[drawing]}
        surface = db.PyDrawBridge_GetBuffer(o)
        {take}
        before = log()
        answers = []
        worker = start(lambda: answers.append({DRAWINGS[drawing]}))
        inside = {inside}
        refused = {calls}
        reached = log()[len(before):]
        # The deletion waits for the drawing, which the hold keeps inside.
        deleter, waited = deletion(lambda: db.delete_PyDrawBridge(o))
        {let}
        worker.join(30)
        deleter.join(30)
        result([inside, refused, reached, waited, answers == [alone], worker.is_alive() or deleter.is_alive(),
               deleted(lambda: db.PyDrawBridge_CleanDrawGraph(o), "PyDrawBridge *"), surface is not None])
    """)
    inside, refused, reached, waited, same, hung, after, surface = out
    assert inside and surface
    assert refused == [answer for _, answer in CALLS]
    assert reached == []
    assert waited and same and not hung and after


@pytest.mark.parametrize("drawing", ["histogram", "outline", "connect"])
def test_two_threads_and_a_deletion_on_the_plugin(app_dir, tmp_path, drawing):
    """The staged plug-in's own surface under a drawing and a new surface
    asked for on another thread, then the object deleted while the drawing
    repeats: every answer is the drawing's own or the busy one, and the
    surface is whole."""
    out = run(app_dir, tmp_path, f"""
        draw = lambda: {DRAWINGS[drawing]}
        alone = draw()
        sizes = {{W * H * 4, (W - 8) * H * 4}}
        seen = set()
        def draws():
            for _ in range(150):
                seen.add(("draw", draw() in (alone, E_FAIL)))
        def surfaces():
            for i in range(150):
                seen.add(("init", db.PyDrawBridge_InitBuffer(o, W - 8 * (i % 2), H, True) in (0, E_FAIL)))
                data = db.PyDrawBridge_GetBuffer(o)
                seen.add(("surface", data is None or len(data) in sizes))
        threads = [start(draws), start(surfaces)]
        for thread in threads:
            thread.join(30)
        hung = any(thread.is_alive() for thread in threads)
        assert db.PyDrawBridge_InitBuffer(o, W, H, True) == 0
        again = draw() == alone
        worker, ends = until_deleted(draw, lambda answer: answer in (alone, E_FAIL))
        delete_during(lambda: db.delete_PyDrawBridge(o))
        worker.join(30)
        result([sorted(seen), hung, again, worker.is_alive(), ends[-1:], all(ends[:-1])])
    """, width=1200, height=900)
    seen, hung, again, alive, last, earlier = out
    assert seen == [("draw", True), ("init", True), ("surface", True)]
    assert not hung and again and not alive
    assert last == ["deleted"] and earlier
