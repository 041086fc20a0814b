"""The object's compositing, painting and transform methods: the lock each
engine call runs under, the missing engine's answers, what reaches the
engine stand-in, the staged engine's values and the overload texts."""

import math

import pytest

from conftest import E_FAIL, E_POINTER, ROW_RUNNER, Tree, f32, row_lines

E_INVALIDARG = -2147024809

PRELUDE = """
o = cs.new_PyCanvasStack()
b = cs.new_BufferData()
m = cs.new_FloatArray(16)
cs.PyCanvasStack_SetIdentity(o, m)
corners = [(0, 0), (1, 0), (1, 1), (0, 1)]
""" + ROW_RUNNER

# (label, call, engine slot name or None, interpreter lock held during it)
ROWS = [
    ("Selection", "cs.PyCanvasStack_Selection(o, b, cs.new_SelectionParam())", "Selection", 1),
    ("FeatherMask", "cs.PyCanvasStack_FeatherMask(o, b, cs.new_FeatherParam())", "FeatherMask", 1),
    ("MergeMask", "cs.PyCanvasStack_MergeMask(o, b, b, cs.new_SelectionMergeParam())", "MergeMask", 1),
    ("InverseMask", "cs.PyCanvasStack_InverseMask(o, b)", "InverseMask", 1),
    ("Merge", "cs.PyCanvasStack_Merge(o, b, b, cs.new_MergeParam())", "Merge", 0),
    ("Shape", "cs.PyCanvasStack_Shape(o, b, cs.new_ShapeParam())", "Shape", 0),
    ("ShapeHitTest", "cs.PyCanvasStack_ShapeHitTest(o, cs.new_ShapeParam(), cs.new_Point(1, 2))", "ShapeHitTest", 1),
    ("GetShapeContour", "cs.PyCanvasStack_GetShapeContour(o, cs.new_ShapeParam())", "GetShapeContour", 1),
    ("Fill", "cs.PyCanvasStack_Fill(o, b, cs.new_FillToolParam())", "Fill", 0),
    ("Blend", "cs.PyCanvasStack_Blend(o, b, b, cs.new_BlendParam())", "Blend", 0),
    ("BlendWithStyle", "cs.PyCanvasStack_BlendWithStyle(o, b, b, b, cs.new_BlendParam())", "BlendWithStyle", 0),
    ("BlendWithSingleColor", "cs.PyCanvasStack_BlendWithSingleColor(o, b, b, cs.new_Color(1, 2, 3, 4))",
     "BlendWithSingleColor", 0),
    ("SetGradientColorReference",
     "cs.PyCanvasStack_SetGradientColorReference(o, 1, [0.5], [1], [2], [3], 1, [0.25], [50])",
     "SetGradientColorReference", 0),
    ("GenerateGradient", "cs.PyCanvasStack_GenerateGradient(o, b, cs.new_GradientParam())", "GenerateGradient", 0),
    ("SetBrushParam", "cs.PyCanvasStack_SetBrushParam(o, cs.new_BrushParam())", "SetBrushParam", 0),
    ("QueryBrushPatterSize", "cs.PyCanvasStack_QueryBrushPatterSize(o, 100, 50)", "QueryBrushPatterSize", 0),
    ("BeginStroke", "cs.PyCanvasStack_BeginStroke(o, b, None, cs.new_Point(1, 2))", "BeginStroke", 0),
    ("Draw", "cs.PyCanvasStack_Draw(o, cs.new_Point(1, 2))", "Draw", 0),
    ("EndStroke", "cs.PyCanvasStack_EndStroke(o)", "EndStroke", 0),
    ("DrawStroke", "cs.PyCanvasStack_DrawStroke(o, b, cs.new_StrokeParam(), [(1, 2)], 1.0)", "DrawStroke", 0),
    ("Transform", "cs.PyCanvasStack_Transform(o, b, cs.new_TransformToolParam())", "Transform", 0),
    ("SetIdentity", "cs.PyCanvasStack_SetIdentity(o, m)", None, None),
    ("UpdateTranslate", "cs.PyCanvasStack_UpdateTranslate(o, m, 1, 2)", "UpdateTranslate", 1),
    ("UpdateRotate", "cs.PyCanvasStack_UpdateRotate(o, m, 1, 2, 3)", "UpdateRotate", 1),
    ("UpdateScale", "cs.PyCanvasStack_UpdateScale(o, m, 1, 2, 3, 4)", "UpdateScale", 1),
    ("UpdateDeform", "cs.PyCanvasStack_UpdateDeform(o, m, corners, corners)", "UpdateDeform", 1),
    ("UpdateBoundingBox", "cs.PyCanvasStack_UpdateBoundingBox(o, cs.new_Rect(), m)", "UpdateBoundingBox", 1),
    ("UpdateTransformPoint", "cs.PyCanvasStack_UpdateTransformPoint(o, cs.new_Point(), m)", "UpdateTransformPoint", 1),
    ("ApplyLayerStyles", "cs.PyCanvasStack_ApplyLayerStyles(o, b, cs.new_LayerStylesParam())", "ApplyLayerStyles", 0),
    ("Shadow", "cs.PyCanvasStack_Shadow(o, b, b, cs.new_DropShadowParam())", "Shadow", 0),
    ("Border", "cs.PyCanvasStack_Border(o, b, b, cs.new_BorderParam())", "Border", 0),
    ("QueryShadowInfo", "cs.PyCanvasStack_QueryShadowInfo(o, cs.new_DropShadowParam())", "QueryShadowInfo", 1),
    ("QueryBorderInfo", "cs.PyCanvasStack_QueryBorderInfo(o, cs.new_BorderParam())", "QueryBorderInfo", 1),
]


@pytest.fixture(scope="module")
def fake_rows(tmp_path_factory, app_dir):
    tree = Tree(tmp_path_factory.mktemp("ops") / "Contents", app_dir, "fake_dorvik.so", "VxBufferAllocator.so")
    code = "import PyCanvasStack\n" + PRELUDE + "".join(f"run({label!r}, lambda: {call})\n" for label, call, _, _ in ROWS)
    out, _ = tree.run(code + "cs.delete_BufferData(b)\ncs.delete_PyCanvasStack(o)\n")
    return row_lines(out)


def test_every_method_has_a_row():
    from function_table import CLASSES
    text_methods = {"Set" + "Text", "RenderText", "TextHitTest"}
    ours = {label for label, _, _, _ in ROWS}
    assert len(ours) == 33
    assert {f"PyCanvasStack_{label}" for label in ours} <= set(CLASSES["PyCanvasStack"])
    assert not any(label.startswith(tuple(text_methods)) for label in ours)


@pytest.mark.parametrize("label, call, slot, held", ROWS, ids=[row[0] for row in ROWS])
def test_lock_column(fake_rows, label, call, slot, held):
    _, log = fake_rows[label]
    if slot is None:
        assert log == []
        return
    assert log and all(entry.split()[2] == slot for entry in log)
    assert {entry.split()[3] for entry in log} == {f"gil={held}"}


def test_missing_engine(tree):
    out, _ = tree(engine=None).run("""
        import PyCanvasStack
        o = cs.new_PyCanvasStack()
        print()
        b, m = cs.new_BufferData(), cs.new_FloatArray(16)
        print("blend", cs.PyCanvasStack_Blend(o, b, b, cs.new_BlendParam()))
        print("contour", cs.PyCanvasStack_GetShapeContour(o, cs.new_ShapeParam()))
        print("end", cs.PyCanvasStack_EndStroke(o))
        print("hit", cs.PyCanvasStack_ShapeHitTest(o, cs.new_ShapeParam(), cs.new_Point()))
        print("size", cs.PyCanvasStack_QueryBrushPatterSize(o, 10, 10))
        print("shadow", cs.PyCanvasStack_QueryShadowInfo(o, cs.new_DropShadowParam()))
        print("border", cs.PyCanvasStack_QueryBorderInfo(o, cs.new_BorderParam()))
        print("identity", cs.PyCanvasStack_SetIdentity(o, m), [cs.FloatArray___getitem__(m, i) for i in (0, 1, 5, 15)])
        print("deform", cs.PyCanvasStack_UpdateDeform(o, m, [], []))
        cs.delete_BufferData(b)
        cs.delete_PyCanvasStack(o)
    """)
    lines = out.splitlines()[1:]
    assert lines == [f"blend {E_FAIL}", "contour None", "end None", "hit False", f"size {E_FAIL}", "shadow None",
                     "border None", "identity 0 [1.0, 0.0, 1.0, 1.0]", f"deform {E_FAIL}"]


def test_refused_queries_answer_their_failure(tree):
    # The engine refuses a call while another thread's call runs on it; its
    # answer then is the failure one, never the empty record.
    out, _ = tree(engine="fake_dorvik.so").run("""
        import PyCanvasStack
        o = cs.new_PyCanvasStack()
        def queries():
            return (cs.PyCanvasStack_QueryBrushPatterSize(o, 100, 50),
                    cs.PyCanvasStack_QueryShadowInfo(o, cs.new_DropShadowParam()),
                    cs.PyCanvasStack_QueryBorderInfo(o, cs.new_BorderParam()))
        print(queries())
        for slot in (14, 49, 50):
            FAKE.FakeDorvik_SetAnswer(0, slot, ctypes.c_longlong(-2147483640))
        print(queries())
        cs.delete_PyCanvasStack(o)
    """)
    assert out.splitlines() == ["(0, (0, (0.0, 0.0)), 0)", f"({E_FAIL}, None, None)"]


def test_arguments_reaching_the_engine(tree):
    out, _ = tree(engine="fake_dorvik.so").run("""
        import PyCanvasStack
        o = cs.new_PyCanvasStack()
        b = cs.new_BufferData()
        def last():
            return fake_log()[-1].split(" args=", 1)[1]
        s = cs.new_StrokeParam()
        print("stroke", cs.PyCanvasStack_DrawStroke(o, b, s, [(1, 2), (3, 4)], 2), last().split(";points=")[1])
        print("after", cs.StrokeParam_pPositionList_get(s), cs.StrokeParam_nPositionCount_get(s))
        FAKE.FakeDorvik_Clear()
        e = cs.new_StrokeParam()
        print("empty", cs.PyCanvasStack_DrawStroke(o, b, e, [], 2), cs.StrokeParam_nPositionCount_get(e), fake_log())
        print("nostroke", cs.PyCanvasStack_DrawStroke(o, b, None, [(1, 2)], 2), fake_log())
        print("skipped", cs.PyCanvasStack_DrawStroke(o, b, s, [(1, 2), "x", (5,), [7, 8]], 1), last().split(";points=")[1])
        cs.PyCanvasStack_SetGradientColorReference(o, 2, [0.0, 0.25], [1, 2], [3, 4], [5, 6], 2, [0.5, 1.0], [7, 8])
        print("stops", last())
        cs.PyCanvasStack_SetGradientColorReference(o, 2, [0.0], [1, "x"], [3, 4], [5, 6], 1, [0.5], [7], True)
        print("short", last())
        cs.PyCanvasStack_SetGradientColorReference(o, 1, [0.0], [1], [3], [5], 1, [0.5], [7], 256)
        print("flag256", last())
        FAKE.FakeDorvik_Clear()
        print("negative", cs.PyCanvasStack_SetGradientColorReference(o, -1, [], [], [], [], 0, [], []), fake_log())
        try:
            cs.PyCanvasStack_SetGradientColorReference(o, 1, [0.0], 5, [3], [5], 1, [0.5], [7])
        except TypeError as error:
            print("typeerror", error)
        cs.PyCanvasStack_Draw(o, cs.new_Point(1, 2))
        print("draw", last().split("|")[1])
        cs.PyCanvasStack_Draw(o, cs.new_Point(1, 2), 256)
        print("draw256", last().split("|")[1])
        cs.PyCanvasStack_Draw(o, cs.new_Point(1, 2), 1)
        print("draw1", last().split("|")[1])
        color = cs.new_Color(1, 2, 3, 4)
        cs.PyCanvasStack_BlendWithSingleColor(o, b, b, color)
        print("color", last().split("|")[2], [getattr(cs, f"Color_{c}_get")(color) for c in "BGRA"])
        print("contour0", cs.PyCanvasStack_GetShapeContour(o, cs.new_ShapeParam()))
        FAKE.FakeDorvik_SetPoints(3)
        print("contour3", cs.PyCanvasStack_GetShapeContour(o, cs.new_ShapeParam()))
        print("stroke3", cs.PyCanvasStack_EndStroke(o))
        m = cs.new_FloatArray(16)
        cs.PyCanvasStack_SetIdentity(o, m)
        FAKE.FakeDorvik_Clear()
        corners = [(0, 0), (1, 0), (1, 1)]
        print("deform3", cs.PyCanvasStack_UpdateDeform(o, m, corners, corners + [(0, 1)]), fake_log(),
              [cs.FloatArray___getitem__(m, i) for i in range(16)] == [1.0 if i % 5 == 0 else 0.0 for i in range(16)])
        print("identityNone", cs.PyCanvasStack_SetIdentity(o, None), cs.PyCanvasStack_UpdateBoundingBox(o, None, m))
        # A record handed to a method stays the script's.
        cs.PyCanvasStack_BeginStroke(o, b, b, cs.new_Point())
        print("owned", b.own())
        cs.delete_BufferData(b)
        cs.delete_PyCanvasStack(o)
    """, QEL_DumpMsg="1")
    rows = dict(line.split(" ", 1) for line in out.splitlines() if " " in line)
    assert rows["stroke"] == "0 (2,4),(6,8)"
    assert rows["after"] == "None 2"
    assert rows["empty"] == f"{E_FAIL} 0 []"
    assert rows["nostroke"] == f"{E_POINTER} []"
    assert rows["skipped"] == "0 (1,2),(0,0),(0,0),(0,0)"
    assert rows["stops"] == "2|2|0|(0,1,3,5)(0.25,2,4,6)/(0.5,7)(1,8)"
    assert rows["short"] == "2|1|1|(0,1,3,5)(0,0,4,6)/(0.5,7)"
    assert rows["flag256"].split("|")[2] == "0"
    assert rows["negative"] == f"{E_INVALIDARG} []"
    assert rows["typeerror"] == "in method 'PyCanvasStack_SetGradientColorReference', argument 4 of type 'PyObject *'"
    assert (rows["draw"], rows["draw256"], rows["draw1"]) == ("0", "0", "1")
    assert rows["color"] == "01000000020000000300000004000000 [1, 2, 3, 4]"
    assert rows["contour0"] == "[]"
    assert rows["contour3"] == "[(0.0, 0.5), (1.0, 1.5), (2.0, 2.5)]"
    assert rows["stroke3"] == "[(0.0, 0.0), (1.0, 2.0), (2.0, 4.0)]"
    assert rows["deform3"] == f"{E_FAIL} [] True"
    assert rows["identityNone"] == f"{E_POINTER} {E_POINTER}"
    assert rows["owned"] == "True"


def test_staged_engine_values(cs):
    o = cs.new_PyCanvasStack()
    try:
        m = cs.new_FloatArray(16)
        assert cs.PyCanvasStack_SetIdentity(o, m) == 0
        assert cs.PyCanvasStack_UpdateTranslate(o, m, 10, 20) == 0
        assert (cs.FloatArray___getitem__(m, 12), cs.FloatArray___getitem__(m, 13)) == (10.0, 20.0)
        point = cs.new_Point(0, 0)
        assert cs.PyCanvasStack_UpdateTransformPoint(o, point, m) == 0
        assert (cs.Point_x_get(point), cs.Point_y_get(point)) == (10.0, 20.0)
        half = cs.new_FloatArray(16)
        cs.PyCanvasStack_SetIdentity(o, half)
        cs.PyCanvasStack_UpdateTranslate(o, half, 0.5, 0.5)
        rect = cs.new_Rect(0, 0, 10, 10)
        assert cs.PyCanvasStack_UpdateBoundingBox(o, rect, half) == 0
        assert [getattr(cs, f"Rect_{f}_get")(rect) for f in ("left", "top", "right", "bottom")] == [1, 1, 11, 11]
        shadow = cs.new_DropShadowParam()
        size, (dx, dy) = cs.PyCanvasStack_QueryShadowInfo(o, shadow)
        assert size == 12
        assert (dx, dy) == (f32(-5 * f32(math.cos(f32(120 * math.pi / 180)))), dy) and abs(dx - 2.5) < 1e-5
        assert abs(dy - 4.330127) < 1e-5
        for value, expected in ((1, 2), (0, 0), (-3, -7)):
            cs.DropShadowParam_size_set(shadow, value)
            assert cs.PyCanvasStack_QueryShadowInfo(o, shadow)[0] == expected
        cs.DropShadowParam_angle_set(shadow, 0)
        _, (dx, dy) = cs.PyCanvasStack_QueryShadowInfo(o, shadow)
        assert (dx, abs(dy)) == (-5.0, 0.0)
        assert cs.PyCanvasStack_QueryBorderInfo(o, cs.new_BorderParam()) == 5
        assert cs.PyCanvasStack_Selection(o, None, cs.new_SelectionParam()) == E_POINTER
        assert cs.PyCanvasStack_QueryBrushPatterSize(o, 100, 50) == 130
    finally:
        cs.delete_PyCanvasStack(o)


@pytest.mark.parametrize("call, error", [
    ("cs.PyCanvasStack_Draw(o)", (NotImplementedError, "Wrong number of arguments for overloaded function "
                                  "'PyCanvasStack_Draw'.\n  Possible C/C++ prototypes are:\n"
                                  "    Draw(Dorvik::Point,BOOL)\n    Draw(Dorvik::Point)\n")),
    ("cs.PyCanvasStack_SetGradientColorReference(o, 1, [], [], [], [], 1, [])",
     (NotImplementedError, "Wrong number of arguments for overloaded function "
      "'PyCanvasStack_SetGradientColorReference'.\n  Possible C/C++ prototypes are:\n"
      "    SetGradientColorReference(int,PyObject *,PyObject *,PyObject *,PyObject *,int,PyObject *,PyObject *,BOOL)\n"
      "    SetGradientColorReference(int,PyObject *,PyObject *,PyObject *,PyObject *,int,PyObject *,PyObject *)\n")),
    ("cs.PyCanvasStack_Draw(o, None)", (ValueError, "invalid null reference in method 'PyCanvasStack_Draw', "
                                        "argument 2 of type 'Dorvik::Point'")),
    ("cs.PyCanvasStack_SetGradientColorReference(o, 1, [], [], [], [], 1, [], [], 'x')",
     (TypeError, "in method 'PyCanvasStack_SetGradientColorReference', argument 10 of type 'BOOL'")),
    ("cs.PyCanvasStack_SetGradientColorReference(o, 1.5, [], [], [], [], 1, [], [])",
     (TypeError, "in method 'PyCanvasStack_SetGradientColorReference', argument 2 of type 'int'")),
    ("cs.PyCanvasStack_Blend(o, cs.new_Rect(), None, None)",
     (TypeError, "in method 'PyCanvasStack_Blend', argument 2 of type 'Dorvik::BufferData *'")),
])
def test_argument_errors(cs, call, error):
    o = cs.new_PyCanvasStack()
    try:
        with pytest.raises(error[0]) as caught:
            eval(call, {"cs": cs, "o": o})
        assert str(caught.value) == error[1]
    finally:
        cs.delete_PyCanvasStack(o)
