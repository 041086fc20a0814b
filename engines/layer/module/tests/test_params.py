"""The twenty parameter records: defaults, field kinds, messages, the shape
comparisons, the timing record's name and ownership."""


import pytest

from conftest import f32, raised, this

IDENTITY = [1.0 if i % 5 == 0 else 0.0 for i in range(16)]
ZERO16 = [0.0] * 16


class Reader:
    """Reads a record's fields as plain values: embedded records as tuples of
    their fields, 16-float arrays as lists, bOption as eight flags, pointer
    fields as None or an address."""
    RECORDS = {"Point": "x y", "RectF": "left top right bottom", "Rect": "left top right bottom",
               "Color": "B G R A"}

    def __init__(self, cs):
        self.cs = cs

    def floats(self, pointer, n=16):
        view = self.cs.FloatArray_frompointer(pointer)
        return [self.cs.FloatArray___getitem__(view, i) for i in range(n)]

    def get(self, cls, record, field):
        return getattr(self.cs, f"{cls}_{field}_get")(record)

    def record(self, cls, record):
        return tuple(self.get(cls, record, name) for name in self.RECORDS[cls].split())


DISSOLVE = (1, 0, 0, 0, 0, 1.0)
BLEND = (0, 100, True, DISSOLVE)


def read(r, cls, record):
    cs = r.cs
    get = lambda field: r.get(cls, record, field)  # noqa: E731
    if cls == "DissolveParam":
        return tuple(get(f) for f in "dissolve_key dissolve_roi_case_x dissolve_roi_case_y dissolve_ori_w "
                     "dissolve_ori_h dissolve_scale".split())
    if cls == "BlendParam":
        return (get("enBlendMode"), get("nOpacity"), get("bOpaqueBackground"),
                read(r, "DissolveParam", get("dissolve_param")))
    if cls == "FillParam":
        flags = get("bOption")
        return (get("effectID"), r.record("Point", get("DropPt")), get("fOpacity"), get("fTolerance"),
                get("nMethod"), r.record("Color", get("FillColor")), get("pPattern"), bool_flags(cs, record))
    if cls == "GradientParam":
        return (get("enGradientMode"), get("enBlendMode"), r.record("Point", get("BeginPoint")),
                r.record("Point", get("EndPoint")), get("Boundary_X_Direction"), get("Boundary_Y_Direction"),
                get("pBufMask"), get("nOpacity"), r.floats(get("TransformMatrix")),
                read(r, "DissolveParam", get("dissolve_param")))
    if cls == "BrushParam":
        return (get("enActionType"), get("enBrushType"), get("enBlendMode"), get("nBrushSize"), get("nHardness"),
                r.record("Color", get("crBrush")), get("nOpacity"), read(r, "DissolveParam", get("dissolve_param")))
    if cls == "StrokeParam":
        return (get("pBufMask"), get("nPositionCount"), get("pPositionList"), r.floats(get("TransformMatrix")),
                read(r, "DissolveParam", get("dissolve_param")))
    if cls == "MergeParam":
        return (get("nMergeType"), r.record("Rect", get("rectShape")), r.record("Rect", get("rectBlock")),
                r.record("Color", get("crShape")))
    if cls == "ShapeParam":
        return (get("shape_type"), r.record("Point", get("ptBegin")), r.record("Point", get("ptEnd")),
                get("draw_type"), r.record("Color", get("crFill")), r.record("Color", get("crStroke")),
                get("merge_type"), r.record("RectF", get("RectFitShape")), r.floats(get("TransformMatrix")),
                get("nStrokeWidth"), r.floats(get("DashLinePattern")), get("nDashPatternSize"),
                get("nRoundedRadius"), get("nNumSides"), get("fIndent"), get("bAntiAliasing"))
    if cls == "SelectionShape":
        return (get("shape_type"), r.record("Point", get("ptBegin")), r.record("Point", get("ptEnd")),
                r.record("RectF", get("RectFitShape")), r.floats(get("TransformMatrix")), get("bAntiAliasing"))
    if cls == "SelectionParam":
        return (get("selectType"), read(r, "SelectionShape", get("selectShape")))
    if cls == "FillToolParam":
        return (get("pBufMask"), r.record("Point", get("MaskStartPt")), get("pBufIn"),
                read(r, "FillParam", get("prmFill")), read(r, "BlendParam", get("prmBlend")),
                r.floats(get("TransformMatrix")), r.record("Rect", get("ApplyROI")))
    if cls == "TransformToolParam":
        return (get("bufSrc"), r.floats(get("TransformMatrix")))
    if cls == "FeatherParam":
        return (get("nRadius"),)
    if cls == "SelectionMergeParam":
        return (get("nMergeType"), r.record("Rect", get("rectMask")), r.record("Rect", get("rectBlock")))
    if cls == "DropShadowParam":
        return (r.record("Color", get("color")), get("size"), get("distance"), get("angle"))
    if cls == "BorderParam":
        return (r.record("Color", get("color")), get("size"))
    if cls == "LayerStylesParam":
        return (read(r, "DropShadowParam", get("shadowParam")), read(r, "BorderParam", get("borderParam")),
                get("shadow_opacity"), get("border_opacity"))
    if cls == "ShadowInfo":
        return (get("extend_size"), r.floats(get("transform_matrix")))
    if cls == "BorderInfo":
        return (get("extend_size"),)
    if cls == "PerfResult":
        return (get("pPerfName"), get("dPerfTime"), get("ePerfLevel"))
    raise KeyError(cls)


def bool_flags(cs, fill):
    """The eight flags, copied through a second record's bOption and read by
    ctypes at the array's address."""
    import ctypes
    return list(ctypes.string_at(int(cs.FillParam_bOption_get(fill)), 8))


ZERO_POINT, ZERO_COLOR, ZERO_RECT = (0.0, 0.0), (0, 0, 0, 0), (0, 0, 0, 0)
FILL = (3, ZERO_POINT, 0.0, 0.0, 0, ZERO_COLOR, None, [0] * 8)
SELECTION_SHAPE = (0, ZERO_POINT, ZERO_POINT, (0.0,) * 4, ZERO16, True)
SHADOW = ((0, 0, 0, 255), 5, 5, 120)
BORDER = ((0, 0, 0, 255), 5)

DEFAULTS = {
    "DissolveParam": DISSOLVE,
    "BlendParam": BLEND,
    "FillParam": FILL,
    "GradientParam": (0, 0, ZERO_POINT, ZERO_POINT, 0, 0, None, 100, IDENTITY, DISSOLVE),
    "BrushParam": (0, 0, 0, 50, 50, (128, 128, 128, 255), 100, DISSOLVE),
    "StrokeParam": (None, 0, None, IDENTITY, DISSOLVE),
    "MergeParam": (0, ZERO_RECT, ZERO_RECT, ZERO_COLOR),
    "ShapeParam": (0, ZERO_POINT, ZERO_POINT, 0, ZERO_COLOR, ZERO_COLOR, 0, (0.0,) * 4, ZERO16, 1, ZERO16, 0, 0, 0,
                   0.0, True),
    "SelectionShape": SELECTION_SHAPE,
    "SelectionParam": (0, SELECTION_SHAPE),
    "FillToolParam": (None, ZERO_POINT, None, FILL, BLEND, IDENTITY, ZERO_RECT),
    "TransformToolParam": (None, IDENTITY),
    "FeatherParam": (0,),
    "SelectionMergeParam": (0, ZERO_RECT, ZERO_RECT),
    "DropShadowParam": SHADOW,
    "BorderParam": BORDER,
    "LayerStylesParam": (SHADOW, BORDER, 75, 75),
    "ShadowInfo": (0, IDENTITY),
    "BorderInfo": (0,),
    "PerfResult": ("", 0.0, 0),
}


@pytest.mark.parametrize("cls", sorted(DEFAULTS))
def test_defaults(cs, cls):
    record = getattr(cs, f"new_{cls}")()
    assert read(Reader(cs), cls, record) == DEFAULTS[cls]
    getattr(cs, f"delete_{cls}")(record)


def test_integer_float_and_flag_fields(cs):
    blend = cs.new_BlendParam()
    cs.BlendParam_nOpacity_set(blend, 2147483647)
    assert raised(lambda: cs.BlendParam_nOpacity_set(blend, 2147483648)) == (
        OverflowError, "in method 'BlendParam_nOpacity_set', argument 2 of type 'int'")
    assert cs.BlendParam_nOpacity_get(blend) == 2147483647
    cs.BlendParam_enBlendMode_set(blend, 99)
    assert cs.BlendParam_enBlendMode_get(blend) == 99
    for value, expected in ((2, True), (0, False)):
        cs.BlendParam_bOpaqueBackground_set(blend, value)
        assert cs.BlendParam_bOpaqueBackground_get(blend) is expected
    assert raised(lambda: cs.BlendParam_bOpaqueBackground_set(blend, "x")) == (
        TypeError, "in method 'BlendParam_bOpaqueBackground_set', argument 2 of type 'bool'")
    fill = cs.new_FillParam()
    cs.FillParam_fTolerance_set(fill, 1e38)
    assert cs.FillParam_fTolerance_get(fill) == f32(1e38)
    assert raised(lambda: cs.FillParam_fTolerance_set(fill, 1e39)) == (
        OverflowError, "in method 'FillParam_fTolerance_set', argument 2 of type 'float'")
    shape = cs.new_ShapeParam()
    cs.ShapeParam_shape_type_set(shape, 7)
    cs.ShapeParam_fIndent_set(shape, 1)
    assert (cs.ShapeParam_shape_type_get(shape), cs.ShapeParam_fIndent_get(shape)) == (7, 1.0)
    assert raised(lambda: cs.ShapeParam_nStrokeWidth_set(shape, 2.5)) == (
        TypeError, "in method 'ShapeParam_nStrokeWidth_set', argument 2 of type 'int'")
    perf = cs.new_PerfResult()
    assert raised(lambda: cs.PerfResult_dPerfTime_set(perf, "x")) == (
        TypeError, "in method 'PerfResult_dPerfTime_set', argument 2 of type 'double'")
    cs.PerfResult_dPerfTime_set(perf, 1e300)
    assert cs.PerfResult_dPerfTime_get(perf) == 1e300


def test_embedded_records(cs):
    r = Reader(cs)
    fill = cs.new_FillParam()
    point = cs.new_Point(3, 4)
    cs.FillParam_DropPt_set(fill, point)
    cs.Point_x_set(point, 9)
    assert r.record("Point", cs.FillParam_DropPt_get(fill)) == (3.0, 4.0)
    view = cs.FillParam_DropPt_get(fill)
    assert this(view).own() is False
    cs.Point_x_set(view, 7)
    assert r.record("Point", cs.FillParam_DropPt_get(fill)) == (7.0, 4.0)
    shape = cs.new_ShapeParam()
    cs.Color_R_set(cs.ShapeParam_crFill_get(shape), 200)
    assert cs.Color_R_get(cs.ShapeParam_crFill_get(shape)) == 200
    assert raised(lambda: cs.FillParam_DropPt_set(fill, None)) == (
        ValueError, "invalid null reference in method 'FillParam_DropPt_set', argument 2 of type 'Dorvik::Point *'")
    assert raised(lambda: cs.FillParam_DropPt_set(fill, cs.new_Color())) == (
        TypeError, "in method 'FillParam_DropPt_set', argument 2 of type 'Dorvik::Point *'")
    assert r.record("Point", cs.FillParam_DropPt_get(fill)) == (7.0, 4.0)
    tool = cs.new_FillToolParam()
    blend = cs.new_BlendParam()
    cs.BlendParam_nOpacity_set(blend, 40)
    cs.FillToolParam_prmBlend_set(tool, blend)
    assert cs.BlendParam_nOpacity_get(cs.FillToolParam_prmBlend_get(tool)) == 40
    assert raised(lambda: cs.FillToolParam_ApplyROI_set(tool, cs.new_Point())) == (
        TypeError, "in method 'FillToolParam_ApplyROI_set', argument 2 of type 'Dorvik::Rect *'")
    assert raised(lambda: cs.DropShadowParam_color_set(cs.new_DropShadowParam(), cs.new_Point())) == (
        TypeError, "in method 'DropShadowParam_color_set', argument 2 of type 'Dorvik::Color *'")


def test_pointer_fields(cs):
    fill = cs.new_FillParam()
    pattern = cs.new_BufferData()
    cs.FillParam_pPattern_set(fill, pattern)
    assert this(pattern).own() is False
    stored = cs.FillParam_pPattern_get(fill)
    assert int(this(stored)) == int(this(pattern)) and this(stored).own() is False
    cs.BufferData_nWidth_set(stored, 12)
    # The record frees nothing it points to: the pattern outlives it.
    cs.delete_FillParam(fill)
    assert cs.BufferData_nWidth_get(pattern) == 12
    this(pattern).acquire()
    stroke = cs.new_StrokeParam()
    assert raised(lambda: cs.StrokeParam_pPositionList_set(stroke, cs.new_Rect())) == (
        TypeError, "in method 'StrokeParam_pPositionList_set', argument 2 of type 'Dorvik::Point *'")
    tool = cs.new_TransformToolParam()
    source = cs.new_BufferData()
    cs.TransformToolParam_bufSrc_set(tool, source)
    assert this(source).own() is False and int(this(cs.TransformToolParam_bufSrc_get(tool))) == int(this(source))
    cs.TransformToolParam_bufSrc_set(tool, None)
    assert cs.TransformToolParam_bufSrc_get(tool) is None
    this(source).acquire()


def test_array_fields(cs):
    r = Reader(cs)
    gradient = cs.new_GradientParam()
    values = cs.new_FloatArray(16)
    for i in range(16):
        cs.FloatArray___setitem__(values, i, i + 0.5)
    cs.GradientParam_TransformMatrix_set(gradient, values)
    cs.FloatArray___setitem__(values, 0, 99)
    assert r.floats(cs.GradientParam_TransformMatrix_get(gradient)) == [i + 0.5 for i in range(16)]
    other = cs.new_StrokeParam()
    cs.StrokeParam_TransformMatrix_set(other, cs.GradientParam_TransformMatrix_get(gradient))
    assert r.floats(cs.StrokeParam_TransformMatrix_get(other))[15] == 15.5
    assert raised(lambda: cs.GradientParam_TransformMatrix_set(gradient, None)) == (
        ValueError, "invalid null reference in variable 'TransformMatrix' of type 'float [16]'")
    assert raised(lambda: cs.ShadowInfo_transform_matrix_set(cs.new_ShadowInfo(), None)) == (
        ValueError, "invalid null reference in variable 'transform_matrix' of type 'float [16]'")
    assert raised(lambda: cs.GradientParam_TransformMatrix_set(gradient, cs.new_Rect())) == (
        TypeError, "in method 'GradientParam_TransformMatrix_set', argument 2 of type 'float [16]'")
    first, second = cs.new_FillParam(), cs.new_FillParam()
    import ctypes
    ctypes.memmove(int(cs.FillParam_bOption_get(first)), bytes([1, 0, 1, 0, 0, 0, 0, 1]), 8)
    cs.FillParam_bOption_set(second, cs.FillParam_bOption_get(first))
    assert bool_flags(cs, second) == [1, 0, 1, 0, 0, 0, 0, 1]
    assert raised(lambda: cs.FillParam_bOption_set(second, None)) == (
        ValueError, "invalid null reference in variable 'bOption' of type 'bool [8]'")


@pytest.mark.parametrize("call, error", [
    ("cs.FillParam_effectID_get(cs.new_BlendParam())",
     (TypeError, "in method 'FillParam_effectID_get', argument 1 of type 'Dorvik::FillParam *'")),
    ("cs.delete_MergeParam(cs.new_BlendParam())",
     (TypeError, "in method 'delete_MergeParam', argument 1 of type 'Dorvik::MergeParam *'")),
    ("cs.SelectionParam_selectType_set(cs.new_SelectionParam(), 'x')",
     (TypeError, "in method 'SelectionParam_selectType_set', argument 2 of type 'Dorvik::SELECTION_TYPE'")),
    ("cs.LayerStylesParam_shadow_opacity_set(cs.new_LayerStylesParam(), 2 ** 31)",
     (OverflowError, "in method 'LayerStylesParam_shadow_opacity_set', argument 2 of type 'int'")),
    ("cs.BrushParam_nBrushSize_set(cs.new_BrushParam(), 2 ** 64)",
     (OverflowError, "in method 'BrushParam_nBrushSize_set', argument 2 of type 'int'")),
    # A view's delete frees nothing of the record it points into.
    ("cs.delete_Color(cs.FillParam_FillColor_get(f))",
     (TypeError, "in method 'delete_Color', argument 1 of type 'Dorvik::Color *'")),
    ("cs.FillParam_effectID_get(None)",
     (ValueError, "invalid null reference in method 'FillParam_effectID_get', argument 1 of type 'Dorvik::FillParam *'")),
    # An array field's set refuses a missing record; the other sets store nothing.
    ("cs.FillParam_bOption_set(None, cs.FillParam_bOption_get(f))",
     (ValueError, "invalid null reference in method 'FillParam_bOption_set', argument 1 of type 'Dorvik::FillParam *'")),
    ("cs.GradientParam_TransformMatrix_set(None, cs.new_FloatArray(16))",
     (ValueError, "invalid null reference in method 'GradientParam_TransformMatrix_set', argument 1 of type "
                  "'Dorvik::GradientParam *'")),
    ("cs.FillParam_nMethod_set(None, 1)", None),
])
def test_messages(cs, call, error):
    f = cs.new_FillParam()
    assert raised(lambda: eval(call, {"cs": cs, "f": f})) == error
    assert cs.FillParam_effectID_get(f) == 3


def shape_pair(cs):
    a, b = cs.new_ShapeParam(), cs.new_ShapeParam()
    return a, b


def set_floats(cs, pointer, index, value):
    cs.FloatArray___setitem__(cs.FloatArray_frompointer(pointer), index, value)


def test_shape_comparisons(cs):
    a, b = shape_pair(cs)
    cs.RectF_left_set(cs.ShapeParam_RectFitShape_get(a), 5)
    assert cs.ShapeParam___eq__(a, b) is True
    cs.ShapeParam_nDashPatternSize_set(a, 2)
    cs.ShapeParam_nDashPatternSize_set(b, 2)
    set_floats(cs, cs.ShapeParam_DashLinePattern_get(a), 2, 4.0)
    assert cs.ShapeParam___eq__(a, b) is True and cs.ShapeParam_IsDashLinePatternEqual(a, b) is True
    set_floats(cs, cs.ShapeParam_DashLinePattern_get(a), 1, 4.0)
    assert cs.ShapeParam___eq__(a, b) is False and cs.ShapeParam_IsDashLinePatternEqual(a, b) is False
    cs.ShapeParam_nDashPatternSize_set(a, 0)
    assert cs.ShapeParam_IsDashLinePatternEqual(a, b) is True
    cs.ShapeParam_nDashPatternSize_set(a, 40)
    cs.ShapeParam_nDashPatternSize_set(b, 40)
    assert cs.ShapeParam_IsDashLinePatternEqual(a, b) is False  # 16 entries compared, element 1 differs
    c, d = shape_pair(cs)
    set_floats(cs, cs.ShapeParam_TransformMatrix_get(c), 7, 1.0)
    assert cs.ShapeParam___eq__(c, d) is False and cs.ShapeParam_IsTransformMatrixEqual(c, d) is False
    assert cs.ShapeParam_IsTransformMatrixEqual(d, cs.new_ShapeParam()) is True
    for name in ("ShapeParam___eq__", "ShapeParam_IsTransformMatrixEqual", "ShapeParam_IsDashLinePatternEqual"):
        assert raised(lambda: getattr(cs, name)(c, None)) == (
            ValueError, f"invalid null reference in method '{name}', argument 2 of type 'Dorvik::ShapeParam const &'")
        assert raised(lambda: getattr(cs, name)(c, cs.new_Rect())) == (
            TypeError, f"in method '{name}', argument 2 of type 'Dorvik::ShapeParam const &'")


def test_perf_name(cs):
    perf = cs.new_PerfResult()
    cs.PerfResult_pPerfName_set(perf, b"n" * 256)
    assert cs.PerfResult_pPerfName_get(perf) == "n" * 256
    assert raised(lambda: cs.PerfResult_pPerfName_set(perf, b"x" * 257)) == (
        TypeError, "in method 'PerfResult_pPerfName_set', argument 2 of type 'char [256]'")
    assert cs.PerfResult_pPerfName_get(perf) == "n" * 256
    for refused in ("Fill", 5):
        assert raised(lambda: cs.PerfResult_pPerfName_set(perf, refused)) == (
            TypeError, "in method 'PerfResult_pPerfName_set', argument 2 of type 'char [256]'")
        assert cs.PerfResult_pPerfName_get(perf) == "n" * 256
    cs.PerfResult_pPerfName_set(perf, b"Fill")
    assert cs.PerfResult_pPerfName_get(perf) == "Fill"
    cs.PerfResult_pPerfName_set(perf, None)
    assert cs.PerfResult_pPerfName_get(perf) == ""


def test_records_made_and_dropped(cs):
    for _ in range(50):
        for cls in DEFAULTS:
            getattr(cs, f"new_{cls}")()
