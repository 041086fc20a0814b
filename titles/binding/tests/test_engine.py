"""The engine interface's functions, the same in both title modules: what
each row converts, which form it picks and what reaches the slot."""

import importlib

import pytest

from test_conversions import outcome

MODULES = ["_PyJexTemplate", "_PyJexTitleText"]
E_FAIL = -2147483640
E_NOTIMPL = -2147467263


def overload_text(name, *forms):
    return (f"Wrong number of arguments for overloaded function 'IJex_Title2_{name}'.\n"
            "  Possible C/C++ prototypes are:\n" + "".join(f"    {f}\n" for f in forms))


def arg_text(name, n, type_):
    return f"in method 'IJex_Title2_{name}', argument {n} of type '{type_}'"


@pytest.fixture(scope="module")
def kit(app_dir):
    return importlib.import_module("_PyTitleTestKit")


@pytest.fixture(params=[(a, b) for a in MODULES for b in MODULES], ids=lambda p: f"{p[0]}-engine-of-{p[1]}")
def case(request, kit):
    """(module whose rows are called, an engine made by the other or the same
    module, a recording engine over an engine of that module)."""
    m = importlib.import_module(request.param[0])
    maker = importlib.import_module(request.param[1])
    return m, kit.KitTitleHost(maker.__file__), kit.KitRecordingEngine(maker.__file__)


def call(m, name, *args):
    return outcome(getattr(m, "IJex_Title2_" + name), *args)


def test_rows_over_the_engine(case, kit):
    m, e, _ = case
    assert "IJex_Title2 *" in repr(e)
    first = m.IJex_Title2_AddNewString(e)
    assert m.IJex_Title2_AddNewString(e, 2) == first + 1
    assert m.IJex_Title2_InsertText(e, first, 0, "Hi") == 2
    assert m.IJex_Title2_GetStringText(e, first, "") == 2
    assert m.IJex_Title2_GetStringText(e, first, "a much longer text than the string") == 2
    rect = m.new_FloatRect()
    assert m.IJex_Title2_GetStringRect(e, first, rect) == 0
    assert m.FloatRect_w_get(rect) > 0 and m.FloatRect_h_get(rect) > 0
    m.delete_FloatRect(rect)
    # The save size protocol: the size first, then the block into a buffer of that size.
    size = kit.KitIntPointer(0)
    assert m.IJex_Title2_SaveTitleToBuffer(e, kit.KitBytes(0), size) == 0
    n = kit.KitIntPointerRead(size)
    block = kit.KitBytes(n)
    assert n > 4 and m.IJex_Title2_SaveTitleToBuffer(e, block, size) == 0
    assert int.from_bytes(kit.KitBytesRead(block, 4), "little") == n - 4
    assert m.IJex_Title2_LoadTitleFromFile(e, "/nowhere.title") == E_FAIL
    assert m.IJex_Title2_GetTitleKeyframeCount(e, 0, 0) == 0
    assert m.IJex_Title2_GetStringCount(e) == first + 2
    assert isinstance(m.IJex_Title2_GetStringKeyframe(e, 0, 0, kit.KitFloatPointer(0.0), None, kit.KitMethod(0), 0), int)


def test_overload_counts(case):
    m, e, _ = case
    rect = ("GetCharacterRect(INT,INT,PFloatRect,BOOL)", "GetCharacterRect(INT,INT,PFloatRect)")
    quad = ("GetCharacterQuad(INT,INT,PFloatQuad,BOOL)", "GetCharacterQuad(INT,INT,PFloatQuad)")
    add_key = ("AddStringKeyframe(UINT,FLOAT,PStringAttr,TitleKeyframeOption,TitleInterpolationMethod,PTitleEase)",
               "AddStringKeyframe(UINT,FLOAT,PStringAttr,TitleKeyframeOption,TitleInterpolationMethod)",
               "AddStringKeyframe(UINT,FLOAT,PStringAttr,TitleKeyframeOption)")
    get_key = ("GetStringKeyframe(UINT,UINT,PFLOAT,PStringAttr,TitleInterpolationMethod &,TitleKeyframeOption,"
               "PTitleEase)",
               "GetStringKeyframe(UINT,UINT,PFLOAT,PStringAttr,TitleInterpolationMethod &,TitleKeyframeOption)")
    refused = [
        ("AddNewString", (), ("AddNewString(float)", "AddNewString()")),
        ("AddNewString", (e, 1, 2), ("AddNewString(float)", "AddNewString()")),
        ("GetCharacterRect", (e, 0, 0), rect),
        ("GetCharacterRect", (e, 0, 0, None, 0, 0), rect),
        ("GetCharacterQuad", (e,), quad),
        ("AddStringKeyframe", (e, 0, 0.0, None), add_key),
        ("AddStringKeyframe", (e, 0, 0.0, None, 0, 0, None, 0), add_key),
        ("GetStringKeyframe", (e, 0, 0, None, None, None), get_key),
        ("GetStringKeyframe", (e,) + (None,) * 8, get_key),
    ]
    for name, args, forms in refused:
        assert call(m, name, *args) == ("NotImplementedError", overload_text(name, *forms))
    # A fixed-count row keeps the count error.
    assert call(m, "DeleteText", e, 0)[0] == "TypeError"


def test_what_reaches_the_slot(case, kit):
    m, _, r = case
    kit.KitTakeLog(r)
    m.IJex_Title2_AddNewString(r)
    m.IJex_Title2_AddNewString(r, 2)
    assert isinstance(m.IJex_Title2_GetCharacterRect(r, 0, 0, None), int)
    for flag in (256, 257, 1):
        m.IJex_Title2_GetCharacterRect(r, 0, 0, None, flag)
    m.IJex_Title2_InsertText(r, 0, 0, None)
    m.IJex_Title2_GetStringText(r, 0, "")
    ease = kit.KitNewTitleEase()
    attr = m.new_StringAttr()
    m.IJex_Title2_AddStringKeyframe(r, 3, 0.5, attr, 2)
    m.IJex_Title2_AddStringKeyframe(r, 3, 0.5, None, 2, 1)
    m.IJex_Title2_AddStringKeyframe(r, 3, 0.5, None, 2, 1, ease)
    m.IJex_Title2_SetViewerDisType(r, kit.KitDisType(7))
    m.IJex_Title2_LoadTitleFromBuffer(r, kit.KitBytes(4))
    assert kit.KitTakeLog(r) == [
        "AddNewString 1", "AddNewString 2",
        "GetCharacterRect 0 0 null 0", "GetCharacterRect 0 0 null 0", "GetCharacterRect 0 0 null 1",
        "GetCharacterRect 0 0 null 1",
        "InsertText 0 0 null",
        "GetStringText 0 null",
        "AddStringKeyframe 3 0.5 attr 2 0 null", "AddStringKeyframe 3 0.5 null 2 1 null",
        "AddStringKeyframe 3 0.5 null 2 1 ease",
        "SetViewerDisType 7",
        "LoadTitleFromBuffer 0",
    ]
    m.delete_StringAttr(attr)


def test_filled_records_and_references(case, kit):
    m, _, r = case
    rect = m.new_FloatRect()
    assert m.IJex_Title2_GetStringRect(r, 0, rect) == 0
    assert [getattr(m, f"FloatRect_{f}_get")(rect) for f in "xywh"] == [1.5, 2.5, 30.0, 40.0]
    m.delete_FloatRect(rect)
    ints = [kit.KitInt(-7) for _ in range(5)]
    buffer = kit.KitVoid(16)
    kit.KitTakeLog(r)
    assert m.IJex_Title2_GetCharBuffer(r, 0.5, 1, 2, 3, 1, *ints, buffer) == 0
    assert [kit.KitIntRead(i) for i in ints] == [1, 2, 3, 4, 255]
    assert kit.KitTakeLog(r) == ["GetCharBuffer 0.5 1 2 3 1 " + hex(kit.KitVoidAddress(buffer))]
    time, method = kit.KitFloatPointer(9.0), kit.KitMethod(0)
    assert m.IJex_Title2_GetStringKeyframe(r, 1, 2, time, None, method, 0) == 0
    assert (kit.KitFloatPointerRead(time), kit.KitMethodRead(method)) == (0.25, 1)


def test_opaque_values(case, kit):
    m, _, r = case
    size = kit.KitIntPointer(0)
    assert m.IJex_Title2_SaveTitleToBuffer(r, kit.KitBytes(0), size) == 0
    n = kit.KitIntPointerRead(size)
    assert n == 8
    block = kit.KitBytes(n)
    assert m.IJex_Title2_SaveTitleToBuffer(r, block, size) == 0
    assert kit.KitBytesRead(block, n) == b"\x04\x00\x00\x00Titl"
    pixels = kit.KitPixels(2 * 2 * 4)
    assert m.IJex_Title2_DrawTitleEffect(r, pixels, 0.5) == 0
    assert kit.KitPixelsRead(pixels, 16) == b"\xff" * 4 + b"\x00" * 12
    null = "invalid null reference in method 'IJex_Title2_{}', argument {} of type '{}'"
    cases = [
        ("SaveTitleToBuffer", (r, None, size), 2, "PBYTE"),
        ("SaveTitleToBuffer", (r, block, None), 3, "PINT"),
        ("LoadTitleFromBuffer", (r, None), 2, "PBYTE"),
        ("DrawTitleEffect", (r, None, 0.0), 2, "PDWORD"),
        ("GetFirstKeyframe", (r, 0, None, None), 3, "PFLOAT"),
        ("GetPathNameW", (r, None), 2, "PCHAR"),
        ("GetUpdateRect", (r, None), 2, "LPRECT"),
        ("SetViewerDisType", (r, None), 2, "S3DViewerDisType"),
        ("GetStringKeyframe", (r, 0, 0, None, None, kit.KitMethod(0), 0), 4, "PFLOAT"),
        ("GetStringKeyframe", (r, 0, 0, kit.KitFloatPointer(0), None, None, 0), 6, "TitleInterpolationMethod &"),
        ("GetCharBuffer", (r, 0.0, 0, 0, 0, 0) + (kit.KitInt(0),) * 4 + (None, kit.KitVoid(1)), 11, "INT &"),
        ("GetCharBuffer", (r, 0.0, 0, 0, 0, 0) + (kit.KitInt(0),) * 5 + (None,), 12, "PVOID"),
    ]
    for name, args, n, type_ in cases:
        assert call(m, name, *args) == ("ValueError", null.format(name, n, type_)), name
    # A holder of another type is refused as the argument's type.
    assert call(m, "DrawTitleEffect", r, kit.KitBytes(4), 0.0) == ("TypeError", arg_text("DrawTitleEffect", 2, "PDWORD"))
    # The slots' own answers pass as they are.
    assert isinstance(m.IJex_Title2_GetUpdateRect(r, kit.KitRect()), int)
    assert isinstance(m.IJex_Title2_EnumeratePathA(r, None), int)


def test_conversion_messages(case):
    m, e, _ = case
    rect = m.new_FloatRect()
    cases = [
        ("InsertText", (e, 0, 0, 5), "TypeError", 4, "LPWSTR"),
        ("InsertText", (e, 0, 0, "a\ud800"), "TypeError", 4, "LPWSTR"),
        ("AddPathKeyframe", (e, 0, 1e39, None), "OverflowError", 3, "FLOAT"),
        ("AddStringKeyframe", (e, -1, 0.0, None, 0), "OverflowError", 2, "UINT"),
        ("AddNewString", (e, "x"), "TypeError", 2, "float"),
        ("GetCharacterRect", (e, 0, 0, None, 2 ** 32), "OverflowError", 5, "BOOL"),
        ("DeleteString", (e, 1.5), "TypeError", 2, "INT"),
        ("SetUIFontStyle", (e, rect), "TypeError", 2, "PFontStyle"),
        ("EnumeratePathW", (e, len), "TypeError", 2, "EnumPathProcW"),
    ]
    for name, args, kind, n, type_ in cases:
        assert call(m, name, *args) == (kind, arg_text(name, n, type_)), name
    # The engine object itself: None and other objects are argument 1's.
    for other in (None, rect):
        assert call(m, "GetStringCount", other) == ("TypeError", arg_text("GetStringCount", 1, "IJex_Title2 *"))
        assert call(m, "DeleteString", other, 0) == ("TypeError", arg_text("DeleteString", 1, "IJex_Title2 *"))
    m.delete_FloatRect(rect)


def test_path_text_holders(run):
    out = run('''
        import _PyJexTemplate as m, _PyTitleTestKit as kit
        e = kit.KitRecordingEngine(m.__file__)
        overlook()
        p = m.IJex_Title2_GetPathNameA(e, kit.KitChars("PATH_WAVE"))
        check()
        print(repr(p).split(" at ")[0], kit.KitPathText(p), kit.KitTakeLog(e))
        sys.stdout.flush()
        del p
        overlook()
        w = m.IJex_Title2_GetPathDescW(kit.KitTitleHost(m.__file__), kit.KitChars("PATH_WAVE"))
        check()
        print(repr(w).split(" at ")[0])
        sys.stdout.flush()
        del w
    ''')
    assert out == ("<Swig Object of type 'LPCSTR *' PATH_NOEFFECT ['GetPathNameA PATH_WAVE']\n"
                   "swig/python detected a memory leak of type 'LPCSTR *', no destructor found.\n"
                   "<Swig Object of type 'LPCWSTR *'\n"
                   "swig/python detected a memory leak of type 'LPCWSTR *', no destructor found.\n")
