"""The record classes, the default-filling functions, FromCOLORREF and the
ease ordering, the same in both title modules."""

import importlib
import math

import pytest

from test_conversions import F, outcome


@pytest.fixture(params=["_PyJexTemplate", "_PyJexTitleText"])
def m(request, app_dir):
    return importlib.import_module(request.param)


SHADOW_FIELDS = ["enableFace", "enableBorder", "color1", "color2", "gradType", "alpha", "blurRadius", "offsetX",
                 "offsetY", "offsetRadius", "offsetAngle", "height"]
STRING_NUMBERS = ["startX", "startY", "fTangentVectorX1", "fTangentVectorY1", "fTangentVectorX2", "fTangentVectorY2",
                  "anchorX", "anchorY", "widthLimit", "rotateDegree", "vertical", "pathPercent", "bEnableDepth",
                  "fdepth", "opacity", "scaleW", "scaleH"]


def field(m, cls, name, record):
    return getattr(m, f"{cls}_{name}_get")(record)


def test_constructors_zero_fill_and_defaults(m):
    s = m.new_ShadowAttr()
    assert [field(m, "ShadowAttr", f, s) for f in SHADOW_FIELDS] == [0] * len(SHADOW_FIELDS)
    assert m.SetDefaultShadowAttr(s) is None
    assert (m.ShadowAttr_alpha_get(s), m.ShadowAttr_blurRadius_get(s)) == (128, 3)
    a = m.new_StringAttr()
    assert [field(m, "StringAttr", f, a) for f in STRING_NUMBERS] == [0] * len(STRING_NUMBERS)
    assert (m.StringAttr_pathID_get(a), m.StringAttr_maskFile_get(a)) == ("", "")
    m.StringAttr_maskFile_set(a, "/m.png")
    m.SetDefaultStringAttr(a)
    assert (m.StringAttr_pathID_get(a), m.StringAttr_maskFile_get(a), m.StringAttr_startX_get(a),
            m.StringAttr_anchorY_get(a), m.StringAttr_opacity_get(a)) == ("PATH_NOEFFECT", "", 100.0, 0.5, 255)
    face = m.new_FaceAttr()
    m.SetDefaultFaceAttr(face)
    border = m.new_BorderAttr()
    m.SetDefaultBorderAttr(border)
    assert (m.FaceAttr_color4_get(face), m.FaceAttr_colorNum_get(face), m.BorderAttr_size_get(border),
            m.BorderAttr_color1_get(border), m.BorderAttr_enable_get(border)) == (0xFFFFFF, 1, 3, 0xFF, 0)
    r = m.new_FloatRect()
    m.FloatRect_w_set(r, 7.5)
    m.SetDefaultFloatRect(r)
    assert m.FloatRect_w_get(r) == 0.0
    for d, o in (("ShadowAttr", s), ("StringAttr", a), ("FaceAttr", face), ("BorderAttr", border), ("FloatRect", r)):
        getattr(m, "delete_" + d)(o)


def test_font_name(m):
    f = m.new_FontStyle()
    m.FontStyle_faceName_set(f, "x" * 64)
    assert m.FontStyle_faceName_get(f) == "x" * 64
    assert outcome(m.FontStyle_faceName_set, f, "y" * 65) == (
        "TypeError", F.format("FontStyle_faceName_set", 2, "wchar_t [LF_FACESIZE]"))
    m.SetDefaultFontStyle(f)
    assert (m.FontStyle_faceName_get(f), m.FontStyle_charSet_get(f), m.FontStyle_height_get(f),
            m.FontStyle_maxInternalLeading_get(f), m.FontStyle_maxCharH_get(f)) == ("Arial", 1, 24.0, 4000, 10000)
    m.FontStyle_faceName_set(f, None)
    assert m.FontStyle_faceName_get(f) == ""
    m.delete_FontStyle(f)


def test_field_conversions(m):
    f, face, a = m.new_FontStyle(), m.new_FaceAttr(), m.new_StringAttr()
    for value, stored in ((256, 0), (255, -1), (0x80, -128)):
        m.FontStyle_bold_set(f, value)
        assert m.FontStyle_bold_get(f) == stored
    for value in (256, -1):
        assert outcome(m.FaceAttr_alpha_set, face, value) == ("OverflowError", F.format("FaceAttr_alpha_set", 2, "BYTE"))
    m.FaceAttr_color1_set(face, 18446744073709551615)
    assert m.FaceAttr_color1_get(face) == 18446744073709551615
    m.FaceAttr_gradType_set(face, 99)
    assert m.FaceAttr_gradType_get(face) == 99
    assert outcome(m.FontStyle_height_set, f, 1e39) == ("OverflowError", F.format("FontStyle_height_set", 2, "FLOAT"))
    m.FontStyle_height_set(f, 0.1)
    assert m.FontStyle_height_get(f) == 0.10000000149011612
    m.StringAttr_pathID_set(a, "p" * 1024)
    assert m.StringAttr_pathID_get(a) == "p" * 1024
    assert outcome(m.StringAttr_pathID_set, a, "q" * 1025) == (
        "TypeError", F.format("StringAttr_pathID_set", 2, "char [MAX_PATH]"))
    assert m.StringAttr_pathID_get(a) == "p" * 1024
    m.StringAttr_pathID_set(a, "abc")
    assert m.StringAttr_pathID_get(a) == "abc"
    assert outcome(m.StringAttr_startX_get, face) == ("TypeError", F.format("StringAttr_startX_get", 1, "StringAttr *"))
    assert outcome(m.FontStyle_height_get, None) == ("TypeError", F.format("FontStyle_height_get", 1, "FontStyle *"))
    assert m.FontStyle_height_set(None, 2.0) is None
    for d, o in (("FontStyle", f), ("FaceAttr", face), ("StringAttr", a)):
        getattr(m, "delete_" + d)(o)


def test_default_functions_refuse_none_and_other_records(m):
    for name, cls in (("SetDefaultFloatRect", "FloatRect"), ("SetDefaultFontStyle", "FontStyle"),
                      ("SetDefaultFaceAttr", "FaceAttr"), ("SetDefaultShadowAttr", "ShadowAttr"),
                      ("SetDefaultBorderAttr", "BorderAttr"), ("SetDefaultStringAttr", "StringAttr")):
        assert outcome(getattr(m, name), None) == ("TypeError", F.format(name, 1, cls + " *"))
    r = m.new_FloatRect()
    assert outcome(m.SetDefaultFontStyle, r) == ("TypeError", F.format("SetDefaultFontStyle", 1, "FontStyle *"))
    m.delete_FloatRect(r)


@pytest.mark.parametrize("colour, expected", [
    (0xFFFFFF, ("ok", (255, 255, 255))), (255, ("ok", (255, 0, 0))), (0xAB123456, ("ok", (0x56, 0x34, 0x12))),
    (18446744073709551615, ("ok", (255, 255, 255))),
    (-1, ("OverflowError", F.format("FromCOLORREF", 1, "DWORD"))),
    ("red", ("TypeError", F.format("FromCOLORREF", 1, "DWORD"))),
])
def test_from_colorref(m, colour, expected):
    assert outcome(m.FromCOLORREF, colour) == expected


def test_ease_ordering(m):
    import _TitleBindingProbe as p
    a, b = p.ProbeNewEase(), p.ProbeNewEase()
    got = []
    for x, y in ((0.25, 0.5), (0.5, 0.25), (0.5, 0.5), (math.nan, 0.5), (0.5, math.nan)):
        m.TitleEase_fProgress_set(a, x)
        m.TitleEase_fProgress_set(b, y)
        got.append(m.TitleEase___lt__(a, b))
    assert got == [1, 0, 0, 1, 1]
    assert outcome(m.TitleEase___lt__, None, b) == ("TypeError", F.format("TitleEase___lt__", 1, "TitleEase *"))
    assert outcome(m.TitleEase___lt__, a, None) == (
        "ValueError", "invalid null reference " + F.format("TitleEase___lt__", 2, "tagTitleEase &"))
    m.TitleEase_interpProgress_set(a, 99)
    assert m.TitleEase_interpProgress_get(a) == 99
    m.delete_TitleEase(a)
    m.delete_TitleEase(b)


def test_record_valued_fields(m):
    """A curve copied in and changed afterwards leaves the ease as it was;
    the curve read from the ease is a view into it."""
    import _TitleBindingProbe as p
    ease, curve = p.ProbeNewEase(), p.ProbeNewCurve()
    m.BezierCtrlV_dV1x_set(curve, -0.3)
    m.TitleEase_easeBezierCV_set(ease, curve)
    m.BezierCtrlV_dV1x_set(curve, 5.0)
    view = m.TitleEase_easeBezierCV_get(ease)
    assert (m.BezierCtrlV_dV1x_get(view), view.own()) == (-0.3, False)
    m.BezierCtrlV_dV2y_set(view, 0.25)
    assert m.BezierCtrlV_dV2y_get(m.TitleEase_easeBezierCV_get(ease)) == 0.25
    assert outcome(m.TitleEase_easeBezierCV_set, ease, None) == (
        "TypeError", F.format("TitleEase_easeBezierCV_set", 2, "BezierCtrlV *"))
    assert outcome(m.TitleEase_easeBezierCV_set, ease, ease) == (
        "TypeError", F.format("TitleEase_easeBezierCV_set", 2, "BezierCtrlV *"))
    del view
    m.delete_TitleEase(ease)
    m.delete_BezierCtrlV(curve)


def test_opaque_fields(run):
    """displayMask reads as a new holder each time (dropping one reports the
    leak, overlooked by the leak check); None is refused as a value."""
    out = run("""
        import _PyJexTitleText as m, _TitleBindingProbe as p
        attr = p.ProbeNewTitleAttr()
        overlook()
        a, b = m.TitleAttr_displayMask_get(attr), m.TitleAttr_displayMask_get(attr)
        check()
        print(p.ProbeRectWidth(a), p.ProbeRectWidth(b), int(a) != int(b), a.own())
        m.TitleAttr_ViewBufferRect_set(attr, a)
        overlook()
        print(p.ProbeRectWidth(m.TitleAttr_ViewBufferRect_get(attr)))
        check()
        print(outcome(m.TitleAttr_displayMask_set, attr, None))
        print(m.TitleAttr_canvasWidth_get(attr), m.TitleAttr_stride_get(attr), m.TitleAttr_fFrameRate_get(attr))
        del a, b
        m.delete_TitleAttr(attr)
    """)
    leak = "swig/python detected a memory leak of type 'RECT *', no destructor found."
    assert out.splitlines() == [
        "320 320 True True", leak, "320",
        str(("ValueError", "invalid null reference " + F.format("TitleAttr_displayMask_set", 2, "RECT"))),
        "320 1280 30.0", leak, leak]


def test_panorama_string_record(run):
    """The embedded string record and plane view are views into the record
    and copies in; the untyped pointer reads as a holder (its leak line
    overlooked by the leak check) and None is refused as a value."""
    out = run("""
        import _PyJexTemplate as m, _TitleBindingProbe as p
        r = p.ProbeNewStringAttr2()
        meta = m.StringAttr2_metaStrAttr_get(r)
        m.StringAttr_pathID_set(meta, "wave")
        print(m.StringAttr_pathID_get(m.StringAttr2_metaStrAttr_get(r)), meta.own())
        view = m.new_CTitle360PlaneView(30.0, -10.0)
        m.StringAttr2_planeView_set(r, view)
        m.CTitle360PlaneView_fViewYaw_set(view, 5.0)
        print(m.CTitle360PlaneView_fViewYaw_get(m.StringAttr2_planeView_get(r)))
        print(outcome(m.StringAttr2_planeView_set, r, None))
        print(outcome(m.StringAttr2_pvData_set, r, None))
        print(outcome(m.StringAttr2_uStructTotalSize_set, r, -1)[0])
        overlook()
        holder = m.StringAttr2_pvData_get(r)
        check()
        del holder
        m.delete_CTitle360PlaneView(view)
        del meta
        m.delete_StringAttr2(r)
    """)
    assert out.splitlines() == [
        "wave False", "30.0",
        str(("TypeError", F.format("StringAttr2_planeView_set", 2, "CTitle360PlaneView *"))),
        str(("ValueError", "invalid null reference " + F.format("StringAttr2_pvData_set", 2, "PVOID"))),
        "OverflowError",
        "swig/python detected a memory leak of type 'PVOID *', no destructor found."]


def test_plane_view_forms(m):
    got = []
    for args in ((), (30.0,), (30.0, -10.0)):
        v = m.new_CTitle360PlaneView(*args)
        got.append((m.CTitle360PlaneView_fViewYaw_get(v), m.CTitle360PlaneView_fViewPitch_get(v)))
        m.delete_CTitle360PlaneView(v)
    assert got == [(0, 0), (30, 0), (30, -10)]
    forms = ("    CTitle360PlaneView(FLOAT,FLOAT)\n    CTitle360PlaneView(FLOAT)\n    CTitle360PlaneView()\n")
    text = ("Wrong number of arguments for overloaded function 'new_CTitle360PlaneView'.\n"
            "  Possible C/C++ prototypes are:\n" + forms)
    assert outcome(m.new_CTitle360PlaneView, 1.0, 2.0, 3.0) == ("NotImplementedError", text)
    assert outcome(m.new_CTitle360PlaneView, "a") == (
        "TypeError", F.format("new_CTitle360PlaneView", 1, "FLOAT"))
    assert outcome(m.new_CTitle360PlaneView, 1.0, "b") == (
        "TypeError", F.format("new_CTitle360PlaneView", 2, "FLOAT"))
