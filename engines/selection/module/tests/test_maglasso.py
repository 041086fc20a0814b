"""The magnetic lasso's script operations: the protocol against the stand-in
engine, whose call log shows what each operation sent, and a traced object
through the built engine."""

import ast
import ctypes
import math

import pytest

from conftest import E_FAIL, E_POINTER

E_INVALIDARG = -0x7FF8FFA9

# The stand-in's log and settings, and a small protocol runner: each step
# prints its label, its result and the calls the engine got, after any
# failure lines the step printed.
PRELUDE = """
import ctypes, os
import _PyCodecBridge as cb
fake = ctypes.CDLL(os.path.join(sys.path[0], "..", "Kernel", "ImageRetouch", "Kelto.so"))
fake.FakeKelto_Calls.restype = ctypes.c_char_p
fake.FakeKelto_LassoSet.argtypes = [ctypes.c_char_p, ctypes.c_longlong]
def setting(key, value):
    fake.FakeKelto_LassoSet(key.encode(), value)
made = []
def image(w, h, b, first=0):
    buf = cb.new_CQELImageBuffer()
    buf.disown()
    assert cb.CQELImageBuffer_Allocate(buf, w, h, b)
    ctypes.memset(int(cb.CQELImageBuffer_GetData(buf)), first, 1)
    made.append(buf)
    return buf
def selected(buf):
    w, h = cb.IImageBuffer_GetWidth(buf), cb.IImageBuffer_GetHeight(buf)
    data = ctypes.string_at(int(cb.CQELImageBuffer_GetData(buf)), w * h)
    cb.IImageBuffer_Release(buf)
    return (w, h, sorted((i % w, i // w) for i, v in enumerate(data) if v == 255))
def step(label, name, *args, show=repr):
    result = getattr(sk, "PySelectionKit_" + name)(obj, *args)
    # The objects' creation and release entries are left out: what the
    # tool holds is counted by the fake's live objects.
    calls = [c for c in fake.FakeKelto_Calls().decode().splitlines() if not c.startswith(("Create@", "Release@"))]
    fake.FakeKelto_ClearCalls()
    print("@", label, "|", show(result), "|", " / ".join(calls), flush=True)
obj = sk.new_PySelectionKit()
fake.FakeKelto_ClearCalls()
"""
# The object goes first: the engine may keep a view of a picture's pixels
# until it is uninitialised.
EPILOGUE = """
sk.delete_PySelectionKit(obj)
for buf in made:
    cb.IImageBuffer_Release(buf)
"""


def run_steps(tree, code):
    """{label: (result, calls, failure lines printed by the step)}."""
    out = tree(kelto="fake_kelto.so")(PRELUDE + code + EPILOGUE)
    steps, printed = {}, []
    for line in out.splitlines():
        if line.startswith("@ "):
            label, result, calls = (part.strip() for part in line[2:].split("|"))
            steps[label] = (result, calls, printed)
            printed = []
        else:
            printed.append(line)
    return steps


def failed(call, hr):
    return f"[Assert] m_MagneticLasso.{call} , Error! hr={hr & 0xFFFFFFFF:x}"


NO_OBJECT = "[Assert]FUNCTION : file:  , Null Pointer : m_pMagneticLasso"

# Each forwarding operation: script arguments, the call the engine gets, and
# the failure line with the operation's own text.
FORWARDS = [
    ("StartSelection", (1, 2, False), "StartSelection(1,2)", "StartSelection(nX, nY)"),
    ("AddEndControlPoint", (3, 4), "AddEndControlPoint(3,4)", "AddEndControlPoint(nX, nY)"),
    ("InsertControlPointToBoundary", (5, 6), "InsertControlPointToBoundary(5,6)",
     "InsertControlPointToBoundary(nX, nY)"),
    ("DeleteControlPoint", (7, 8), "DeleteControlPoint(7,8)", "DeleteControlPoint(nX, nY)"),
    ("StartMoveControl", (9, 1), "StartMoveControl(9,1)", "StartMoveControl(nX, nY)"),
    ("EndMoveControl", (), "EndMoveControl()", "EndMoveControl()"),
    ("CloseBoundary", (), "CloseBoundary()", "CloseBoundary()"),
    ("ClearSelection", (), "ClearSelection()", "ClearSelection()"),
]


def test_forwards_answer_0_and_print_what_failed(tree):
    code = "".join(f"step('none {n}', 'MagLasso_{n}', *{a!r})\n" for n, a, _, _ in FORWARDS)
    code += """
step('none points', 'MagLasso_GetLassoPoints')
step('none delete end', 'MagLasso_DeleteEndControlPoint', 7, 8)
step('none edit', 'MagLasso_GetEditPointFromCursor', 3, 3, 1.0)
step('none destination', 'MagLasso_SetMoveDestination', 5, 6)
step('none end', 'MagLasso_EndSelection', 0)
step('init', 'MagLasso_Initialize', image(6, 4, 3), [], False)
"""
    code += "".join(f"step('ok {n}', 'MagLasso_{n}', *{a!r})\n" for n, a, _, _ in FORWARDS)
    code += "".join(f"setting('refuse.{c.split('(')[0]}', 1)\nstep('refused {n}', 'MagLasso_{n}', *{a!r})\n"
                    for n, a, c, _ in FORWARDS)
    code += "step('last error', 'GetLastErrorHr')\n"
    steps = run_steps(tree, code)
    # Failures are printed, never stored as the thread's last error.
    assert steps["last error"][0] == "0"
    for name, _, call, text in FORWARDS:
        assert steps[f"none {name}"] == ("0", "", [NO_OBJECT, failed(text, E_POINTER)]), name
        assert steps[f"ok {name}"] == ("0", call, []), name
        assert steps[f"refused {name}"] == ("0", call, [failed(text, E_FAIL)]), name
    # Without an object the value operations give their defaults.
    assert steps["none points"] == ("None", "", [NO_OBJECT])
    assert steps["none delete end"] == (
        "(0, 0)", "", [NO_OBJECT, failed("DeleteEndControlPoint(nDstX, nDstY, nCurrX, nCurrY)", E_POINTER)])
    assert steps["none edit"] == (
        "{'IsFound': 0, 'Point': (-1, -1, 0)}", "",
        [NO_OBJECT, failed("GetEditPointFromCursor(bFound, lpEditPoint, nX, nY, fScale)", E_POINTER)])
    assert steps["none destination"] == ("0", "", [
        NO_OBJECT, failed("GetCurrentTimeStamp(nTimeStamp)", E_POINTER),
        NO_OBJECT, failed("SetMoveDestination(nX, nY, nTimeStamp, 0)", E_POINTER)])
    # Working size 0: no mask to end into.
    assert steps["none end"] == ("None", "", [])


def test_initialize_describes_the_buffer_and_sets_the_latest_selection(tree):
    steps = run_steps(tree, """
step('none', 'MagLasso_Initialize', None, [], True)
step('bgr', 'MagLasso_Initialize', image(6, 4, 3, 11), [(0, 0, 2)], True)
step('grey', 'MagLasso_Initialize', image(6, 4, 1, 12), [], False)
step('bgra', 'MagLasso_Initialize', image(5, 3, 4, 13), [(1, 2, 3)], True, show=repr)
sk.PySelectionKit_MagLasso_StartSelection(obj, 0, 0, False)
sk.PySelectionKit_MagLasso_CloseBoundary(obj)
setting('square.size', 1)
step('latest', 'MagLasso_EndSelection', 0, show=selected)
setting('refuse.Initialize', 1)
step('refused', 'MagLasso_Initialize', image(5, 3, 4), [], False)
""")
    assert steps["none"] == (str(E_POINTER), "", ["[Assert]FUNCTION : file:  , Null Pointer : pBufferData"])
    assert steps["bgr"] == ("0", "Initialize(image 6x4 channels=3 stride=18 format=0 first=11 alpha=1)", [])
    # A second Initialize ends and gives back the first object.
    assert steps["grey"] == ("0", "Uninitialize() / ~FakeLasso / "
                             "Initialize(image 6x4 channels=1 stride=6 format=1 first=12 alpha=0)", [])
    assert steps["bgra"][1].endswith("Initialize(image 5x3 channels=4 stride=20 format=1 first=13 alpha=1)")
    assert steps["latest"][0] == "(5, 3, [(0, 0), (1, 2), (2, 2), (3, 2)])"
    # The engine's refusal is printed; the operation still answers 0.
    assert steps["refused"][0] == "0"
    assert steps["refused"][2] == [failed("Initialize(&m_KeltoLoader, srcBufferData, bSelectAlpha)", E_FAIL)]


def test_tracing_streams_positions_and_reads_the_boundary(tree):
    steps = run_steps(tree, """
step('init', 'MagLasso_Initialize', image(40, 30, 3), [], False)
step('points before start', 'MagLasso_GetLassoPoints')
step('empty', 'MagLasso_MouseMove', [], 5, 1.0)
step('not a list', 'MagLasso_MouseMove', (1, 2), 5, 1.0)
step('two', 'MagLasso_MouseMove', [(1, 2), (3, 4)], 5, 1.0)
step('bad items', 'MagLasso_MouseMove', ['x', (6, 7), [8, 9], (1, 2**40), (2,)], 3, 0.5)
step('start', 'MagLasso_StartSelection', 1, 2, False)
step('add', 'MagLasso_AddEndControlPoint', 3, 4)
step('points', 'MagLasso_GetLassoPoints')
step('delete end', 'MagLasso_DeleteEndControlPoint', 7, 8)
step('delete refused', 'MagLasso_DeleteEndControlPoint', 7, 8)
step('edit hit', 'MagLasso_GetEditPointFromCursor', 3, 3, 1.0)
step('destination', 'MagLasso_SetMoveDestination', 5, 6)
setting('refuse.GetEditPointFromCursor', 1)
step('edit refused', 'MagLasso_GetEditPointFromCursor', 3, 3, 2.0)
setting('length', 2**31 - 1)
step('points too many', 'MagLasso_GetLassoPoints')
setting('refuse.GetBoundaryLength', 1)
step('points refused', 'MagLasso_GetLassoPoints')
""")
    assert steps["points before start"] == ("None", "GetBoundaryLength()", [])
    assert steps["empty"] == (str(E_FAIL), "", [])
    assert steps["not a list"] == (str(E_FAIL), "", [])
    # Each position gets a time stamp of its own, read just before it is sent.
    assert steps["two"][1] == ("GetCurrentTimeStamp=7 / ComputeBoundaryToCursor(1,2,5,1,7,0) / "
                               "GetCurrentTimeStamp=14 / ComputeBoundaryToCursor(3,4,5,1,14,0)")
    # An item that is not a pair of ints keeps the previous position; the
    # first keeps (0, 0).
    cursors = [c for c in steps["bad items"][1].split(" / ") if c.startswith("Compute")]
    assert [c.split(",", 2)[:2] for c in cursors] == [
        ["ComputeBoundaryToCursor(0", "0"], ["ComputeBoundaryToCursor(6", "7"], ["ComputeBoundaryToCursor(6", "7"],
        ["ComputeBoundaryToCursor(6", "7"], ["ComputeBoundaryToCursor(6", "7"]]
    assert all(",3,0.5," in c for c in cursors)
    assert steps["points"] == ("[(1, 2, 1), (3, 4, 0)]", "GetBoundaryLength() / GetBoundaryLength() / GetBoundary()",
                               [])
    assert steps["delete end"] == ("(1, 2)", "DeleteEndControlPoint(7,8)", [])
    assert steps["delete refused"] == (
        "(0, 0)", "DeleteEndControlPoint(7,8)",
        [failed("DeleteEndControlPoint(nDstX, nDstY, nCurrX, nCurrY)", E_FAIL)])
    assert steps["edit hit"] == ("{'IsFound': 1, 'Point': (4, 4, 1)}", "GetEditPointFromCursor(3,3,1)", [])
    assert steps["edit refused"] == (
        "{'IsFound': 0, 'Point': (-1, -1, 0)}", "GetEditPointFromCursor(3,3,2)",
        [failed("GetEditPointFromCursor(bFound, lpEditPoint, nX, nY, fScale)", E_FAIL)])
    stamp = steps["destination"][1].split(" / ")[0].split("=")[1]
    assert steps["destination"] == ("0", f"GetCurrentTimeStamp={stamp} / SetMoveDestination(5,6,{stamp},0)", [])
    # A length no array of the boundary can hold is not allocated.
    assert steps["points too many"] == ("None", "GetBoundaryLength()", [])
    assert steps["points refused"] == ("None", "GetBoundaryLength()", [])


W = 32
SQUARE = {(x, y) for x in range(2, 12) for y in range(2, 12)}
RUNS = [(8, y, 10) for y in range(8, 14)]  # overlaps the square's corner
LATEST = {(x, y) for x0, y, n in RUNS for x in range(x0, x0 + n)}


def pixels(text):
    w, h, points = ast.literal_eval(text)
    return w, h, set(points)


def test_end_selection_combines_the_lasso_with_the_latest_selection(tree):
    end = ("sk.PySelectionKit_MagLasso_StartSelection(obj, 1, 1, {clear})\n"
           "sk.PySelectionKit_MagLasso_CloseBoundary(obj)\n"
           "step('{label}', 'MagLasso_EndSelection', {mode}, show=selected)\n")
    code = f"""
setting('square.x', 2)
setting('square.y', 2)
setting('square.size', 10)
step('init', 'MagLasso_Initialize', image({W}, {W}, 3), {RUNS!r}, False)
"""
    for label, mode in (("union", 0), ("intersection", 1), ("setting", 3), ("other", 9)):
        code += end.format(label=label, mode=mode, clear=False)
    code += "setting('refuse.EndSelection', 1)\n"
    for label, mode in (("refused union", 0), ("refused intersection", 1)):
        code += end.format(label=label, mode=mode, clear=False)
    code += "setting('refuse.EndSelection', 0)\n" + end.format(label="cleared", mode=0, clear=True)
    code += end.format(label="after clear", mode=0, clear=False)
    # Runs that cannot be read keep the 32 x 32 latest mask while the working
    # size becomes 16 x 16.
    code += f"sk.PySelectionKit_MagLasso_Initialize(obj, image({W}, {W}, 3), {RUNS!r}, False)\n"
    code += "sk.PySelectionKit_MagLasso_Initialize(obj, image(16, 16, 3), None, False)\n"
    code += end.format(label="other size", mode=0, clear=False)
    steps = run_steps(tree, code)
    operation = ("[Assert] m_SelectionTool.SelectionMaskOperation(sSelectResult.mask, m_LatestSelectionResult.mask, "
                 "nMode, NULL, sSelectResult.mask) , Error! hr={:x}")
    assert pixels(steps["union"][0]) == (W, W, SQUARE | LATEST)
    assert steps["union"][1].endswith(f"EndSelection({W}x{W} stride={W})")
    assert pixels(steps["intersection"][0]) == (W, W, SQUARE & LATEST)
    # Lens correction without its setting: printed, the lasso region alone.
    assert pixels(steps["setting"][0]) == (W, W, SQUARE)
    assert steps["setting"][2] == ["[Assert]FUNCTION : file:  , Null Pointer : pSetting",
                                   operation.format(E_POINTER & 0xFFFFFFFF)]
    assert pixels(steps["other"][0]) == (W, W, SQUARE)
    assert steps["other"][2] == [operation.format(E_INVALIDARG & 0xFFFFFFFF)]
    # An engine refusal leaves the scratch mask empty.
    assert pixels(steps["refused union"][0]) == (W, W, LATEST)
    assert steps["refused union"][2] == [failed("EndSelection(sSelectResult)", E_FAIL)]
    assert pixels(steps["refused intersection"][0]) == (W, W, set())
    # The clear flag empties the latest selection for good; ending never
    # changes it.
    assert pixels(steps["cleared"][0]) == (W, W, SQUARE)
    assert pixels(steps["after clear"][0]) == (W, W, SQUARE)
    # A latest mask of another size is not read.
    assert pixels(steps["other size"][0]) == (16, 16, {(x, y) for x, y in SQUARE if x < 16 and y < 16})
    assert steps["other size"][2] == [operation.format(E_INVALIDARG & 0xFFFFFFFF)]


def test_each_engine_object_is_given_back_once(tree):
    out = tree(kelto="fake_kelto.so")(PRELUDE + """
fake.FakeKelto_Live.restype = ctypes.c_int
for _ in range(3):
    sk.PySelectionKit_MagLasso_Initialize(obj, image(4, 4, 3), [], False)
print("live", fake.FakeKelto_Live(), flush=True)
print("uninit", sk.PySelectionKit_MagLasso_Uninitialize(obj), fake.FakeKelto_Live(), flush=True)
print("again", sk.PySelectionKit_MagLasso_Uninitialize(obj), flush=True)
sk.PySelectionKit_MagLasso_Initialize(obj, image(4, 4, 3), [], False)
fake.FakeKelto_ClearCalls()
sk.delete_PySelectionKit(obj)
print("deleted", fake.FakeKelto_Live(), fake.FakeKelto_Calls().decode().count("~FakeLasso"), flush=True)
for buf in made:
    cb.IImageBuffer_Release(buf)
""")
    again = NO_OBJECT + "\n" + failed("Uninitialize(&m_KeltoLoader)", E_POINTER) + "\n"
    assert out.startswith("live 1\nuninit 0 0\n" + again + "again 0\n")
    assert out.endswith("deleted 0 1\n")


def test_traces_an_object_through_the_engine(sk, kit, cb, buffers):
    """A dark disc on a light, noisy background traced along its edge: the
    mask's outline lies within 3 pixels of the disc's edge."""
    w, h, cx, cy, r = 120, 90, 58, 44, 30
    inside = lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r  # noqa: E731
    data = bytearray(w * h * 3)
    for y in range(h):
        for x in range(w):
            base = 50 if inside(x, y) else 210
            for c in range(3):
                data[(y * w + x) * 3 + c] = base + (x * 7 + y * 3 + c * 5) % 13
    picture = cb.new_CQELImageBuffer()
    picture.disown()
    assert cb.CQELImageBuffer_Allocate(picture, w, h, 3)
    ctypes.memmove(buffers.address(picture), bytes(data), len(data))
    assert sk.PySelectionKit_MagLasso_Initialize(kit, picture, [], False) == 0
    assert sk.PySelectionKit_MagLasso_StartSelection(kit, cx + r, cy, True) == 0
    edge = [(round(cx + r * math.cos(math.radians(d))), round(cy + r * math.sin(math.radians(d))))
            for d in range(4, 357, 4)]
    assert sk.PySelectionKit_MagLasso_MouseMove(kit, edge[:45], 10, 1.0) == 0
    assert sk.PySelectionKit_MagLasso_AddEndControlPoint(kit, *edge[44]) == 0
    assert sk.PySelectionKit_MagLasso_MouseMove(kit, edge[45:], 10, 1.0) == 0
    points = sk.PySelectionKit_MagLasso_GetLassoPoints(kit)
    assert points[0][2] == 1 and sum(flag for _, _, flag in points) >= 2
    assert sk.PySelectionKit_MagLasso_CloseBoundary(kit) == 0
    out = sk.PySelectionKit_MagLasso_EndSelection(kit, 0)
    mask = buffers.pixels(out)
    assert buffers.geometry(out) == (w, h, 1)
    buffers.release(out)
    for y in range(h):
        for x in range(w):
            d = math.hypot(x - cx, y - cy)
            if d < r - 3:
                assert mask[y * w + x] == 255, (x, y)
            elif d > r + 3:
                assert mask[y * w + x] == 0, (x, y)
    # The engine forgot the lasso; the object is given back.
    assert sk.PySelectionKit_MagLasso_GetLassoPoints(kit) is None
    assert sk.PySelectionKit_MagLasso_Uninitialize(kit) == 0
    buffers.release(picture)
