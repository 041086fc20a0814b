"""The engine interface's character keyframe, version, shadow quad, batch
and ease functions, its deletion, and the panorama title interface, the same
in both title modules."""

import importlib

import pytest

from test_conversions import outcome
from test_engine import E_NOTIMPL, MODULES, arg_text

NULL = "invalid null reference in method '{}', argument {} of type '{}'"


def forms(name, fixed, optional):
    return [f"{name}({','.join(fixed + optional[:k])})" for k in range(len(optional), -1, -1)]


def overload_text(function, lines):
    return (f"Wrong number of arguments for overloaded function '{function}'.\n"
            "  Possible C/C++ prototypes are:\n" + "".join(f"    {line}\n" for line in lines))


RECORDS = ("PFontStyle", "PCharAttr", "PParagraphAttr")
ADD_CHAR = [line for r in RECORDS for line in forms(
    "AddCharKeyframe", ["UINT", "UINT", "FLOAT", r, "TitleKeyframeOption"],
    ["TitleInterpolationMethod"] + ["DOUBLE"] * 4)]
GET_CHAR = [line for r in RECORDS for line in forms(
    "GetCharKeyframe", ["UINT", "UINT", "UINT", "PFLOAT", r, "TitleInterpolationMethod &", "TitleKeyframeOption"],
    ["DOUBLE *"] * 4)]
BATCH = forms("AddBatchStringKeyframes", ["UINT", "TitleKeyframeOption", "UINT", "PFLOAT", "PVOID"],
              ["PVOID"] * 5 + ["TitleInterpolationMethod *"])


@pytest.fixture(scope="module")
def kit(app_dir):
    return importlib.import_module("_PyTitleTestKit")


@pytest.fixture(params=MODULES)
def m(request, kit):
    return importlib.import_module(request.param)


@pytest.fixture
def e(m, kit):
    return kit.KitTitleHost(m.__file__)


@pytest.fixture
def r(m, kit):
    recorder = kit.KitRecordingEngine(m.__file__)
    kit.KitTakeLog(recorder)
    return recorder


def call(m, name, *args):
    return outcome(getattr(m, name), *args)


def test_stub_answers_of_the_engine(m, e, kit):
    method, time = kit.KitMethod(0), kit.KitFloatPointer(0.0)
    style = m.new_FontStyle()
    m.FontStyle_height_set(style, 33)
    quad = m.new_FloatQuad()
    rows = [
        ("AddCharKeyframe", (e, 0, 0, 0.5, style, 0)),
        ("AddCharKeyframe", (e, 0, 0, 0.5, kit.KitNewCharAttr(), 0, 1, 1.0, 2.0)),
        ("GetCharKeyframe", (e, 0, 0, 0, time, style, method, 0)),
        ("GetInterpolatedCharKeyframe", (e, 0, 0, 0.5, kit.KitNewParagraphAttr(), 0)),
        ("GetCharKeyframeCount", (e, 0, 0, 0)),
        ("DeleteCharKeyframe", (e, 0, 0, 0.5, 0)),
        ("ClearCharKeyframes", (e, 0, 0, 0)),
        ("ClearAllCharKeyframes", (e, 0, 0)),
        ("UpdateInterpolatedKeyframe", (e, 0, 0.5)),
        ("GetCharacterwithShadowQuad", (e, 0, 0, quad)),
        ("GetStringwithShadowQuad", (e, 0, quad)),
        ("AddBatchStringKeyframes", (e, 0, 0, 0, time, kit.KitVoid(4))),
        ("OffsetSerialStringKeyframes", (e, 0, 0, 0.0, 1.0, kit.KitVoid(4))),
        ("DeleteSerialStringKeyframes", (e, 0, 0, 0.0, 1.0)),
        ("EnumeratePathExtA", (e, None)),
        ("EnumeratePathExtW", (e, None)),
        ("AddBatchStringKeyframesEx", (e, 0, 0, 0, time, kit.KitVoid(4))),
        ("SetEaseType", (e, 0, 0.0, 0, 0)),
        ("ResetEaseInfo", (e, 0, 0)),
        ("ApplyEaseToStringKeyframes", (e, 0, 0, 0, 0, 0, None, None)),
    ]
    for name, args in rows:
        assert call(m, "IJex_Title2_" + name, *args) == ("ok", E_NOTIMPL), name
    assert m.FontStyle_height_get(style) == 33
    assert (m.IJex_Title2_SetVersionNumber(e, 2.5), m.IJex_Title2_GetVersionNumber(e)) == (0, 0.0)
    sx, sy = kit.KitFloat(3.0), kit.KitFloat(4.0)
    assert m.IJex_Title2_GetPixelScale(e, sx, sy) is None
    assert (kit.KitFloatRead(sx), kit.KitFloatRead(sy)) == (3.0, 4.0)
    m.delete_FontStyle(style)
    m.delete_FloatQuad(quad)


def test_record_kind_choice(m, r, kit):
    f = "IJex_Title2_AddCharKeyframe"
    style = m.new_FontStyle()
    for args in [(None, 0), (None, 0, 1), (None, 0, 1, 2.5), (None, 0, 1, 2, 3), (None, 0, 1, 2, 3, 4),
                 (None, 0, 1, 2, 3, 4, 5), (kit.KitNewCharAttr(), 0), (style, 0, 2, 1, 1),
                 (kit.KitNewParagraphAttr(), 0, 1, 2, 3, 4)]:
        assert call(m, f, r, 1, 2, 0.5, *args) == ("ok", 0)
    assert kit.KitTakeLog(r) == [
        "AddCharKeyframe FontStyle null 1 2 0.5 0 0 0 0 0 0",
        "AddCharKeyframe FontStyle null 1 2 0.5 0 1 0 0 0 0",
        "AddCharKeyframe ParagraphAttr null 1 2 0.5 0 1 2.5 0 0 0",
        "AddCharKeyframe CharAttr null 1 2 0.5 0 1 2 3 0 0",
        "AddCharKeyframe CharAttr null 1 2 0.5 0 1 2 3 4 0",
        "AddCharKeyframe ParagraphAttr null 1 2 0.5 0 1 2 3 4 5",
        "AddCharKeyframe CharAttr record 1 2 0.5 0 0 0 0 0 0",
        "AddCharKeyframe FontStyle record 1 2 0.5 0 2 1 1 0 0",
        "AddCharKeyframe ParagraphAttr record 1 2 0.5 0 1 2 3 4 0",
    ]
    quad = m.new_FloatQuad()
    assert call(m, f, r, 0, 0, 0.0, quad, 0) == ("TypeError", arg_text("AddCharKeyframe", 5, "PParagraphAttr"))
    assert call(m, f, r, 0, 0, 0.0, quad, 0, 0, 0, 0, 0) == ("TypeError", arg_text("AddCharKeyframe", 5, "PFontStyle"))
    for count in (5, 12):
        assert call(m, f, r, *([0] * (count - 1))) == ("NotImplementedError", overload_text(f, ADD_CHAR))
    # Conversions run in argument order once the kind is chosen.
    assert call(m, f, quad, 0, 0, 0.0, kit.KitNewCharAttr(), 0, 0, 0, 0) == (
        "TypeError", arg_text("AddCharKeyframe", 1, "IJex_Title2 *"))
    g = "IJex_Title2_GetCharKeyframe"
    method, time, a = kit.KitMethod(0), kit.KitFloatPointer(0.0), kit.KitDouble(-1.0)
    assert call(m, g, r, 0, 0, 0, time, None, method, 0) == ("ok", 0)
    assert call(m, g, r, 0, 0, 0, time, kit.KitNewCharAttr(), method, 0, a, None, None, None) == ("ok", 0)
    assert (kit.KitMethodRead(method), kit.KitDoubleRead(a)) == (2, 0.5)
    assert kit.KitTakeLog(r) == ["GetCharKeyframe FontStyle null time null null null null",
                                 "GetCharKeyframe CharAttr record time a null null null"]
    assert call(m, g, r, 0, 0, 0, None, None, method, 0) == ("ValueError", NULL.format(g, 5, "PFLOAT"))
    assert call(m, g, r, 0, 0, 0, time, None, None, 0) == ("ValueError", NULL.format(g, 7, "TitleInterpolationMethod &"))
    assert call(m, g, r, 0, 0, 0, time, None, method) == ("NotImplementedError", overload_text(g, GET_CHAR))
    i = "IJex_Title2_GetInterpolatedCharKeyframe"
    for record in (None, kit.KitNewCharAttr(), kit.KitNewParagraphAttr()):
        m.IJex_Title2_GetInterpolatedCharKeyframe(r, 0, 0, 0.0, record, 0)
    assert kit.KitTakeLog(r) == ["GetInterpolatedCharKeyframe FontStyle null",
                                 "GetInterpolatedCharKeyframe CharAttr record",
                                 "GetInterpolatedCharKeyframe ParagraphAttr record"]
    assert call(m, i, r, 0, 0, 0.0, quad, 0) == ("TypeError", arg_text("GetInterpolatedCharKeyframe", 5, "PParagraphAttr"))
    m.delete_FloatQuad(quad)
    m.delete_FontStyle(style)


def test_counts_defaults_and_ranges(m, r, e, kit):
    u = "IJex_Title2_UpdateInterpolatedKeyframe"
    m.IJex_Title2_UpdateInterpolatedKeyframe(r, 1, 0.5)
    m.IJex_Title2_UpdateInterpolatedKeyframe(r, 1, 0.5, 3, 256)
    m.IJex_Title2_UpdateInterpolatedKeyframe(r, 1, 0.5, 3, -1)
    m.IJex_Title2_GetStringwithShadowQuad(r, 2, None)
    assert kit.KitTakeLog(r) == ["UpdateInterpolatedKeyframe 1 0.5 100 0", "UpdateInterpolatedKeyframe 1 0.5 3 0",
                                 "UpdateInterpolatedKeyframe 1 0.5 3 -1", "GetStringwithShadowQuad 2 null"]
    assert call(m, u, r, 0, 0.0, 0, 2 ** 32) == ("OverflowError", arg_text("UpdateInterpolatedKeyframe", 5, "BOOL"))
    assert call(m, u, r, 0) == ("NotImplementedError", overload_text(u, forms(
        "UpdateInterpolatedKeyframe", ["UINT", "FLOAT"], ["TitleKeyframeOption", "BOOL"])))
    q = "IJex_Title2_GetCharacterwithShadowQuad"
    assert call(m, q, e, 0, 0) == ("NotImplementedError", overload_text(q, forms(
        "GetCharacterwithShadowQuad", ["INT", "INT", "PFloatQuad"], ["BOOL"])))
    cases = [
        ("SetVersionNumber", (e, 1e39), "OverflowError", 2, "FLOAT"),
        ("ClearAllCharKeyframes", (e, -1, 0), "OverflowError", 2, "UINT"),
        ("ClearAllCharKeyframes", (e, 1.5, 0), "TypeError", 2, "UINT"),
        ("ResetEaseInfo", (e, 0, 1.5), "TypeError", 3, "TitleKeyframeOption"),
        ("DeleteSerialStringKeyframes", (e, 0, 0, 0.0, "x"), "TypeError", 5, "FLOAT"),
        ("EnumeratePathExtA", (e, len), "TypeError", 2, "EnumPathProcExtA"),
    ]
    for name, args, kind, n, type_ in cases:
        assert call(m, "IJex_Title2_" + name, *args) == (kind, arg_text(name, n, type_)), name
    assert call(m, "IJex_Title2_GetVersionNumber", e, e)[0] == "TypeError"
    assert call(m, "IJex_Title2_ResetEaseInfo", e, 0) == (
        "TypeError", "IJex_Title2_ResetEaseInfo expected 3 arguments, got 2")
    assert call(m, "IJex_Title2_GetPixelScale", e, kit.KitFloat(0), None) == (
        "ValueError", NULL.format("IJex_Title2_GetPixelScale", 3, "FLOAT &"))


def test_batch_and_ease(m, r, e, kit):
    b = "IJex_Title2_AddBatchStringKeyframes"
    for count in (5, 13):
        assert call(m, b, e, *([0] * (count - 1))) == ("NotImplementedError", overload_text(b, BATCH))
    assert call(m, b, e, 0, 0, 0, None, "anything") == ("ValueError", NULL.format(b, 5, "PFLOAT"))
    times, v = kit.KitFloatPointer(1.0), kit.KitVoid(8)
    methods = kit.KitMethod(0)
    assert m.IJex_Title2_AddBatchStringKeyframes(r, 1, 2, 3, times, v, v, v, v, v, v, methods) == 0
    assert m.IJex_Title2_AddBatchStringKeyframes(r, 1, 2, 3, times, v) == 0
    s = "IJex_Title2_SetEaseType"
    m.IJex_Title2_SetEaseType(r, 0, 0.5, 0, 1)
    m.IJex_Title2_SetEaseType(r, 0, 0.5, 0, 1, v)
    curve = m.TitleEase_easeBezierCV_get(kit.KitNewTitleEase())
    m.IJex_Title2_ApplyEaseToStringKeyframes(r, 0, 0, 1, 2, 3, None, None)
    m.IJex_Title2_ApplyEaseToStringKeyframes(r, 0, 0, 1, 2, 3, curve)
    address = hex(kit.KitVoidAddress(v))
    log = kit.KitTakeLog(r)
    assert log[1].split()[-7:] == [address] + ["(nil)"] * 6
    assert log[2:4] == ["SetEaseType 0 0.5 0 1 (nil)", f"SetEaseType 0 0.5 0 1 {address}"]
    assert log[4] == "ApplyEaseToStringKeyframes 0 0 1 2 3 (nil) (nil)"
    assert log[5].startswith("ApplyEaseToStringKeyframes 0 0 1 2 3 0x") and log[5].endswith(" (nil)")
    assert call(m, s, r, 0, 0.5, 0, 1, e) == ("TypeError", arg_text("SetEaseType", 6, "PVOID"))
    assert call(m, s, r, 0, 0.5, 0, 1, None) == ("ValueError", NULL.format(s, 6, "PVOID"))
    assert call(m, s, r, 0, 0.5, 0) == ("NotImplementedError", overload_text(s, forms(
        "SetEaseType", ["UINT", "FLOAT", "TitleKeyframeOption", "TitleProgressInterpolationMethod"], ["PVOID"])))
    rect = m.new_FloatRect()
    assert call(m, "IJex_Title2_ApplyEaseToStringKeyframes", r, 0, 0, 0, 0, 0, rect) == (
        "TypeError", arg_text("ApplyEaseToStringKeyframes", 7, "PBezierCtrlV"))
    m.delete_FloatRect(rect)
    assert call(m, b, r, 0, 0, 0, times, v, v, v, v, v, v, kit.KitInt(0)) == (
        "TypeError", arg_text("AddBatchStringKeyframes", 12, "TitleInterpolationMethod *"))
    ex = "IJex_Title2_AddBatchStringKeyframesEx"
    longest = ("AddBatchStringKeyframesEx(UINT,TitleKeyframeOption,UINT,PFLOAT,PVOID,PVOID,PVOID,PVOID,PVOID,PVOID,"
               "TitleInterpolationMethod *,TitleProgressInterpolationMethod *,DOUBLE *,PBezierCtrlV)")
    text = call(m, ex, e)[1]
    assert text.count("\n    ") == 10 and text.split("\n")[2] == "    " + longest
    assert m.IJex_Title2_AddBatchStringKeyframesEx(e, 0, 0, 0, times, v, v, v, v, v, v, None,
                                                   kit.KitProgressMethods(), None, curve) == E_NOTIMPL


def test_engine_deletion(m, e):
    count = m.IJex_Title2_GetStringCount(e)
    assert m.delete_IJex_Title2(e) is None
    assert m.IJex_Title2_GetStringCount(e) == count
    assert m.delete_IJex_Title2(None) is None
    rect = m.new_FloatRect()
    assert call(m, "delete_IJex_Title2", rect) == ("TypeError", "in method 'delete_IJex_Title2', argument 1 of type 'IJex_Title2 *'")
    m.delete_FloatRect(rect)


def test_panorama_interface(m, e, kit):
    t = kit.KitNewTitle3()
    kit.KitTakeLog3()
    points, kinds, viewer = kit.KitPoints(), kit.KitPointKinds(), kit.KitNewViewerInfo()
    quad = m.new_FloatQuad()
    assert m.IJex_Title3_GetStringQuadEx(t, points, 2) == 0
    m.IJex_Title3_GetStringQuadEx(t, points, 2, kinds, 0)
    m.IJex_Title3_GetStringQuadEx(t, None, 2, None)
    m.IJex_Title3_AddStringKeyframe2(t, 1, 0.5, None, 0)
    m.IJex_Title3_AddStringKeyframe2(t, 1, 0.5, kit.KitNewStringAttr2(), 0, 2, kit.KitNewTitleEase())
    m.IJex_Title3_SetPanoramaPlaneVisible(t, 257)
    m.IJex_Title3_SetPanoramaPlaneVisible(t, 256)
    m.IJex_Title3_GetCharacterPanoramaQuad(t, 0, 1, viewer, None, 1)
    m.IJex_Title3_GetLinePanoramaQuad(t, 0, 1, viewer, quad)
    m.IJex_Title3_GetStringPanoramaQuad(t, points, kit.KitFlagPointers(), 0, viewer)
    view = m.new_CTitle360PlaneView()
    m.IJex_Title3_Get360Title2DPosition(t, view, kit.KitFloatPointer(0), kit.KitFloatPointer(0))
    m.IJex_Title3_SetPanoramaPlaneInfo(t, kit.KitNewPlaneInfo())
    m.IJex_Title3_GetStringKeyframe2(t, 0, 1, kit.KitFloatPointer(0), None, kit.KitMethod(2), 0)
    assert kit.KitTakeLog3() == [
        "GetStringQuadEx set 2 null 1", "GetStringQuadEx set 2 set 0", "GetStringQuadEx null 2 null 1",
        "AddStringKeyframe2 1 0.5 null 0 0 null", "AddStringKeyframe2 1 0.5 set 0 2 set",
        "SetPanoramaPlaneVisible 1", "SetPanoramaPlaneVisible 0",
        "GetCharacterPanoramaQuad 0 1 null 1", "GetLinePanoramaQuad 0 1 set",
        "GetStringPanoramaQuad set set 0 null 1", "Get360Title2DPosition set set", "SetPanoramaPlaneInfo set",
        "GetStringKeyframe2 0 1 set null 2 0 null",
    ]
    f = "IJex_Title3_"
    cases = [
        ("SetPanoramaPlaneVisible", (t, 2 ** 31), "OverflowError", 2, "BOOL"),
        ("SetPanoramaPlaneVisible", (t, "1"), "TypeError", 2, "BOOL"),
        ("SetPanoramaPlaneVisible", (e, 1), "TypeError", 1, "IJex_Title3 *"),
        ("ChangeToUIStringAttr2", (t, 2 ** 31), "OverflowError", 2, "INT"),
        ("SetPanoramaPlaneInfo", (t, quad), "TypeError", 2, "PTitlePanoramaPlaneInfo"),
        ("GetStringQuadEx", (t, kinds, 0), "TypeError", 2, "Jex_ImageUtility::FPoint **"),
    ]
    for name, args, kind, n, type_ in cases:
        assert call(m, f + name, *args) == (kind, f"in method '{f}{name}', argument {n} of type '{type_}'"), name
    nulls = [
        ("GetCharacterPanoramaQuad", (t, 0, 0, None, None, 0), 4, "TitlePanoramaViewerInfo &"),
        ("GetLinePanoramaQuad", (t, 0, 0, None, quad), 4, "TitlePanoramaViewerInfo &"),
        ("Get360Title2DPosition", (t, view, kit.KitFloatPointer(0), None), 4, "PFLOAT"),
        ("Get360Title2DPosition", (t, None, kit.KitFloatPointer(0), kit.KitFloatPointer(0)), 2, "CTitle360PlaneView &"),
    ]
    for name, args, n, type_ in nulls:
        assert call(m, f + name, *args) == ("ValueError", NULL.format(f + name, n, type_)), name
    assert call(m, "IJex_Title2_GetStringCount", t) == ("TypeError", arg_text("GetStringCount", 1, "IJex_Title2 *"))
    assert call(m, f + "GetStringQuadEx", t, points) == ("NotImplementedError", overload_text(
        f + "GetStringQuadEx", forms("GetStringQuadEx", ["Jex_ImageUtility::FPoint **", "INT"],
                                     ["TitleFPointType *", "UINT"])))
    assert m.delete_IJex_Title3(None) is None
    assert call(m, "delete_IJex_Title3", e) == ("TypeError", "in method 'delete_IJex_Title3', argument 1 of type 'IJex_Title3 *'")
    assert m.delete_IJex_Title3(t) is None
    assert call(m, f + "SetPanoramaPlaneVisible", t, 1)[0] == "TypeError"
    m.delete_FloatQuad(quad)
    m.delete_CTitle360PlaneView(view)
