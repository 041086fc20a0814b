"""The title modules' conversions, through the test-only module that declares
one function and one record field of each kind."""

import math

import pytest

import _TitleBindingProbe as p

F = "in method '{}', argument {} of type '{}'"


def outcome(f, *args):
    try:
        return ("ok", f(*args))
    except Exception as e:  # the exception's kind and text are what is checked
        return (type(e).__name__, str(e))


@pytest.mark.parametrize("f, arg, expected", [
    (p.ProbeInt, 2147483647, ("ok", 2147483647)),
    (p.ProbeInt, -2147483648, ("ok", -2147483648)),
    (p.ProbeInt, 2147483648, ("OverflowError", F.format("ProbeInt", 1, "INT"))),
    (p.ProbeInt, 1.5, ("TypeError", F.format("ProbeInt", 1, "INT"))),
    (p.ProbeInt, True, ("ok", 1)),
    (p.ProbeEnum, 77, ("ok", 77)),
    (p.ProbeEnum, 2 ** 31, ("OverflowError", F.format("ProbeEnum", 1, "TitleObject"))),
    (p.ProbeUint, 4294967295, ("ok", 4294967295)),
    (p.ProbeUint, -1, ("OverflowError", F.format("ProbeUint", 1, "UINT"))),
    (p.ProbeUint, 4294967296, ("OverflowError", F.format("ProbeUint", 1, "UINT"))),
    (p.ProbeBool, 256, ("ok", 0)),
    (p.ProbeBool, 257, ("ok", 1)),
    (p.ProbeBool, 255, ("ok", -1)),
    (p.ProbeBool, 2 ** 31, ("OverflowError", F.format("ProbeBool", 1, "BOOL"))),
    (p.ProbeByte, 255, ("ok", 255)),
    (p.ProbeByte, 256, ("OverflowError", F.format("ProbeByte", 1, "BYTE"))),
    (p.ProbeByte, -1, ("OverflowError", F.format("ProbeByte", 1, "BYTE"))),
    (p.ProbeDword, 18446744073709551615, ("ok", 18446744073709551615)),
    (p.ProbeDword, -1, ("OverflowError", F.format("ProbeDword", 1, "DWORD"))),
    (p.ProbeLong, -2 ** 63, ("ok", -2 ** 63)),
    (p.ProbeFloat, 1e39, ("OverflowError", F.format("ProbeFloat", 1, "FLOAT"))),
    (p.ProbeFloat, math.inf, ("OverflowError", F.format("ProbeFloat", 1, "FLOAT"))),
    (p.ProbeFloat, -math.inf, ("OverflowError", F.format("ProbeFloat", 1, "FLOAT"))),
    (p.ProbeFloat, 0.1, ("ok", 0.10000000149011612)),
    (p.ProbeFloat, 3, ("ok", 3.0)),
    (p.ProbeFloat, "1", ("TypeError", F.format("ProbeFloat", 1, "FLOAT"))),
    (p.ProbeDouble, 1e39, ("ok", 1e39)),
])
def test_numbers(f, arg, expected):
    assert outcome(f, arg) == expected


def test_float_nan_passes():
    assert math.isnan(p.ProbeFloat(math.nan))


@pytest.mark.parametrize("arg, expected", [
    ("Béa", ("ok", "Béa")),
    (b"B\xc3\xa9a", ("ok", "Béa")),
    ("\U0001F600", ("ok", "\U0001F600")),
    (None, ("ok", None)),
    ("a\ud800b", ("TypeError", F.format("ProbeWide", 1, "LPWSTR"))),
    ("a\x00b", ("TypeError", F.format("ProbeWide", 1, "LPWSTR"))),
    (b"\xff", ("TypeError", F.format("ProbeWide", 1, "LPWSTR"))),
    (12, ("TypeError", F.format("ProbeWide", 1, "LPWSTR"))),
])
def test_wide_text(arg, expected):
    assert outcome(p.ProbeWide, arg) == expected


def test_narrow_text():
    assert p.ProbeNarrow("é") == 2
    assert p.ProbeNarrow(None) == -1
    assert outcome(p.ProbeNarrow, b"a")[0] == "TypeError"


@pytest.mark.parametrize("units", [63, 64])
def test_wide_array_fits(units):
    r = p.new_ProbeRecord()
    text = "".join(chr(0x41 + i % 26) for i in range(units - 1)) + "\U0001F600"
    p.ProbeRecord_faceName_set(r, text)
    assert p.ProbeRecord_faceName_get(r) == text
    p.delete_ProbeRecord(r)


def test_arrays_refuse_longer_text_and_keep_the_record():
    r = p.new_ProbeRecord()
    p.ProbeRecord_faceName_set(r, "keep")
    assert outcome(p.ProbeRecord_faceName_set, r, "x" * 65) == (
        "TypeError", F.format("ProbeRecord_faceName_set", 2, "wchar_t [LF_FACESIZE]"))
    assert p.ProbeRecord_faceName_get(r) == "keep"
    p.ProbeRecord_path_set(r, "é" * 512)
    assert p.ProbeRecord_path_get(r) == "é" * 512
    assert outcome(p.ProbeRecord_path_set, r, "a" + "é" * 512) == (
        "TypeError", F.format("ProbeRecord_path_set", 2, "char [MAX_PATH]"))
    assert p.ProbeRecord_path_get(r) == "é" * 512
    # A shorter text clears what was behind it.
    p.ProbeRecord_path_set(r, "abc")
    assert p.ProbeRecord_path_get(r) == "abc"
    p.ProbeRecord_faceName_set(r, "")
    assert p.ProbeRecord_faceName_get(r) == ""
    p.delete_ProbeRecord(r)


def test_opaque_values_and_handles():
    assert outcome(p.ProbeBytes, None) == (
        "ValueError", "invalid null reference " + F.format("ProbeBytes", 1, "PBYTE"))
    assert outcome(p.ProbeRectWidth, None) == (
        "ValueError", "invalid null reference " + F.format("ProbeRectWidth", 1, "RECT"))
    r = p.new_ProbeRecord()
    assert outcome(p.ProbeBytes, r)[0] == "TypeError"
    assert p.ProbeHandle(None) == 0
    assert p.ProbeHandle(r) == 1
    assert p.ProbeProc(None) == 0
    assert outcome(p.ProbeProc, r)[0] == "TypeError"
    assert outcome(p.ProbeProc, len)[0] == "TypeError"
    assert p.ProbeBuffer(None) == 0
    p.delete_ProbeRecord(r)


def test_results():
    assert p.ProbeFail() == -2147483640


def test_none_as_the_record():
    assert outcome(p.ProbeRecord_value_get, None) == (
        "TypeError", F.format("ProbeRecord_value_get", 1, "ProbeRecord *"))
    # A set converts its value, then stores nothing.
    assert p.ProbeRecord_value_set(None, 5) is None
    assert p.ProbeRecord_faceName_set(None, "abc") is None
    assert p.ProbeRecord_path_set(None, "abc") is None
    assert outcome(p.ProbeRecord_value_set, None, 1.5) == (
        "TypeError", F.format("ProbeRecord_value_set", 2, "INT"))
    assert p.delete_ProbeRecord(None) is None


def test_opaque_result_holders(run):
    """A returned RECT is an owned holder without a destroy function: dropping
    it reports the leak and keeps the memory (overlooked by the leak check)."""
    out = run("""
        import _TitleBindingProbe as p
        overlook()
        a, b = p.ProbeRect(), p.ProbeRect()
        check()
        print(p.ProbeRectWidth(a), a.own(), "RECT *" in repr(a))
        del a, b
        print("dropped")
    """)
    leak = "swig/python detected a memory leak of type 'RECT *', no destructor found."
    assert out.splitlines() == ["2 True True", leak, leak, "dropped"]
