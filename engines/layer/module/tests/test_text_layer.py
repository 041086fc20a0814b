"""The object's text layer: the lock each engine call runs under, the
missing engine's answers, what reaches the engine stand-in (ranges, the
font setter's forms and defaults, wide text, colours, None as null), the
conversion and count texts, and the staged engine's answers and drawing."""

import ctypes

import pytest

from conftest import E_FAIL, E_POINTER, fake_rows, pixel_layer, raised_on_object

E_INVALIDARG = -2147024809

FONT_FORMS = ("Wrong number of arguments for overloaded function 'PyCanvasStack_SetTextFontAttr'.\n"
              "  Possible C/C++ prototypes are:\n"
              "    SetTextFontAttr(unsigned int,unsigned int,wchar_t const *,float,unsigned int,unsigned int)\n"
              "    SetTextFontAttr(unsigned int,unsigned int,wchar_t const *,float,unsigned int)\n"
              "    SetTextFontAttr(unsigned int,unsigned int,wchar_t const *,float)\n"
              "    SetTextFontAttr(unsigned int,unsigned int,wchar_t const *)\n")

# The stand-in runs' objects: a target record and a matrix.
PRELUDE = "o = cs.new_PyCanvasStack()\nb = cs.new_BufferData()\nm = cs.new_FloatArray(16)\n"
AFTER = "cs.delete_BufferData(b)\n"

# (label, call after "cs.PyCanvasStack_", the lock held during the engine call)
ROWS = [
    ("SetTextString", "SetTextString(o, 'ab')", 0),
    ("SetTextAreaSize", "SetTextAreaSize(o, 100, 50)", 0),
    ("SetTextFontAttr", "SetTextFontAttr(o, 0, 5, 'Arial')", 0),
    ("SetTextAlignment", "SetTextAlignment(o, 0, 1, 2)", 0),
    ("SetTextBreakmode", "SetTextBreakmode(o, 0, 1, 1)", 0),
    ("SetTextDirection", "SetTextDirection(o, 0, 1, 1)", 0),
    ("SetTextLinespace", "SetTextLinespace(o, 0, 1, 2.5)", 0),
    ("SetTextFGColor", "SetTextFGColor(o, 0, 1, cs.new_Color(1, 2, 3, 4))", 0),
    ("SetTextBGColor", "SetTextBGColor(o, 0, 1, cs.new_Color(1, 2, 3, 4))", 0),
    ("SetTextUnderline", "SetTextUnderline(o, 0, 1, 1)", 0),
    ("SetTextStrikethrough", "SetTextStrikethrough(o, 0, 1, 1)", 0),
    ("SetTextBorder", "SetTextBorder(o, 1.5, cs.new_Color(1, 2, 3, 4))", 0),
    ("SetTextShadow", "SetTextShadow(o, 0.5, 3, cs.new_Color(1, 2, 3, 4))", 0),
    ("SetTextTransform", "SetTextTransform(o, m)", 0),
    ("RenderText", "RenderText(o, b)", 0),
    ("TextHitTest", "TextHitTest(o, 1, 2)", 1),
    ("TextHitTestTextRange", "TextHitTestTextRange(o, 0, 2)", 1),
]



def args_of(entry):
    return entry.split(" args=", 1)[1].split("|")


def test_every_text_layer_function_has_a_row():
    from function_table import CLASSES
    ours = {f"PyCanvasStack_{label}" for label, _, _ in ROWS}
    assert len(ours) == 17 and ours <= set(CLASSES["PyCanvasStack"])


def test_lock_column_and_defaults(tree):
    rows = fake_rows(tree, PRELUDE, [(label, call) for label, call, _ in ROWS] + [
        ("font4", "SetTextFontAttr(o, 1, 2, 'Sans', 30)"),
        ("font5", "SetTextFontAttr(o, 1, 2, 'Sans', 30, 7)"),
        ("font6", "SetTextFontAttr(o, 1, 2, 'Sans', 30, 7, 8)"),
        ("wide", "SetTextString(o, 'é\\U0001F600')"),
        ("bytes", "SetTextFontAttr(o, 0, 1, 'é'.encode())"),
        ("nulltext", "SetTextString(o, None)"),
        ("nullname", "SetTextFontAttr(o, 0, 1, None)"),
        ("nullmatrix", "SetTextTransform(o, None)"),
        ("ranges", "SetTextUnderline(o, 2 ** 32 - 1, 2 ** 31, 5)"),
        ("color", "SetTextFGColor(o, 0, 1, cs.new_Color(1, 2, 3, 4))"),
    ], after=AFTER)
    for label, _, held in ROWS:
        _, log = rows[label]
        assert len(log) == 1 and log[0].split()[2] == label and log[0].split()[3] == f"gil={held}", label
    assert rows["SetTextString"][0] == "0"
    # Hit tests: the engine's answer and four floats that were 0.0 going in.
    assert rows["TextHitTest"][0] == "(0, (0.0, 0.0, 0.0, 0.0))"
    assert args_of(rows["TextHitTest"][1][0]) == ["1", "2", "0", "0", "0", "0"]
    assert rows["TextHitTestTextRange"][0] == "(0, (0.0, 0.0, 0.0, 0.0))"
    assert args_of(rows["SetTextFontAttr"][1][0]) == ["0", "5", "w:41,72,69,61,6c,0", "12", "0", "0"]
    assert args_of(rows["font4"][1][0])[3:] == ["30", "0", "0"]
    assert args_of(rows["font5"][1][0])[3:] == ["30", "7", "0"]
    assert args_of(rows["font6"][1][0])[3:] == ["30", "7", "8"]
    assert args_of(rows["wide"][1][0]) == ["w:e9,1f600,0"]
    assert args_of(rows["bytes"][1][0])[2] == "w:e9,0"
    assert args_of(rows["nulltext"][1][0]) == ["null"]
    assert args_of(rows["nullname"][1][0])[2] == "null"
    assert args_of(rows["nullmatrix"][1][0]) == ["null"]
    assert args_of(rows["ranges"][1][0]) == ["-1", "-2147483648", "5"]
    assert args_of(rows["color"][1][0])[2] == "01000000020000000300000004000000"


def test_missing_engine(tree):
    calls = [call for _, call, _ in ROWS]
    out, _ = tree(engine=None).run("import PyCanvasStack\no = cs.new_PyCanvasStack()\nprint()\n"
                                   "b, m = cs.new_BufferData(), cs.new_FloatArray(16)\n"
                                   + "".join(f"print(repr(cs.PyCanvasStack_{call}))\n" for call in calls)
                                   + "cs.delete_BufferData(b)\ncs.delete_PyCanvasStack(o)\n")
    assert out.splitlines()[1:] == [str(E_FAIL)] * 15 + ["None", "None"]


@pytest.mark.parametrize("call, error", [
    ("SetTextFontAttr(o, 0, 5)", (NotImplementedError, FONT_FORMS)),
    ("SetTextFontAttr(o, 0, 5, 'A', 1.0, 0, 0, 0)", (NotImplementedError, FONT_FORMS)),
    ("SetTextFontAttr(o, -1, 5, 'A')",
     (OverflowError, "in method 'PyCanvasStack_SetTextFontAttr', argument 2 of type 'unsigned int'")),
    ("SetTextFontAttr(o, 2 ** 32, 5, 'A')",
     (OverflowError, "in method 'PyCanvasStack_SetTextFontAttr', argument 2 of type 'unsigned int'")),
    ("SetTextFontAttr(o, 0, 5, 7)",
     (TypeError, "in method 'PyCanvasStack_SetTextFontAttr', argument 4 of type 'wchar_t const *'")),
    ("SetTextFontAttr(o, 0, 5, 'A', 1e39)",
     (OverflowError, "in method 'PyCanvasStack_SetTextFontAttr', argument 5 of type 'float'")),
    ("SetTextFontAttr(o, 0, 5, 'A', 1.0, 0, 'x')",
     (TypeError, "in method 'PyCanvasStack_SetTextFontAttr', argument 7 of type 'unsigned int'")),
    ("SetTextFGColor(o, 0, 1, None)",
     (ValueError, "invalid null reference in method 'PyCanvasStack_SetTextFGColor', argument 4 of type "
                  "'Dorvik::Color'")),
    ("SetTextBGColor(o, 0, 1, None)",
     (ValueError, "invalid null reference in method 'PyCanvasStack_SetTextBGColor', argument 4 of type "
                  "'Dorvik::Color'")),
    ("SetTextShadow(o, 0.5, 1, None)",
     (ValueError, "invalid null reference in method 'PyCanvasStack_SetTextShadow', argument 4 of type "
                  "'Dorvik::Color'")),
    ("SetTextBorder(o, 1.0, None)",
     (ValueError, "invalid null reference in method 'PyCanvasStack_SetTextBorder', argument 3 of type "
                  "'Dorvik::Color'")),
    ("SetTextAlignment(o, 0, 1, -1)",
     (OverflowError, "in method 'PyCanvasStack_SetTextAlignment', argument 4 of type 'unsigned int'")),
    ("SetTextTransform(o, 5)",
     (TypeError, "in method 'PyCanvasStack_SetTextTransform', argument 2 of type 'float const [MATRIX_SIZE]'")),
    ("TextHitTest(o, 'x', 1)", (TypeError, "in method 'PyCanvasStack_TextHitTest', argument 2 of type 'float'")),
    ("RenderText(o, 5)",
     (TypeError, "in method 'PyCanvasStack_RenderText', argument 2 of type 'Dorvik::BufferData *'")),
    ("SetTextString(None, 'a')",
     (ValueError, "invalid null reference in method 'PyCanvasStack_SetTextString', argument 1 of type "
                  "'PyCanvasStack *'")),
])
def test_conversion_texts(cs, call, error):
    assert raised_on_object(cs, call) == error



def test_staged_engine(cs):
    o = cs.new_PyCanvasStack()
    try:
        # The engine's text setters check nothing: None goes on to the layout.
        assert cs.PyCanvasStack_SetTextString(o, None) == 0
        assert cs.PyCanvasStack_SetTextTransform(o, None) == 0
        assert cs.PyCanvasStack_RenderText(o, None) == E_POINTER
        keep, data, address = pixel_layer(cs, 16, 16)
        assert cs.PyCanvasStack_SetTextString(o, "") == 0
        assert cs.PyCanvasStack_RenderText(o, data) == 1
        assert ctypes.string_at(address, 16 * 16 * 4) == bytes(16 * 16 * 4)
        cs.BufferData_nWidth_set(data, 0)
        assert cs.PyCanvasStack_RenderText(o, data) == E_INVALIDARG
        assert cs.PyCanvasStack_TextHitTest(o, -500, -500) == (-1, (0.0, 0.0, 0.0, 0.0))
        assert cs.PyCanvasStack_SetTextString(o, "Hello") == 0
        assert cs.PyCanvasStack_SetTextAreaSize(o, 200, 50) == 0
        assert cs.PyCanvasStack_SetTextFontAttr(o, 0, 5, "Liberation Sans", 24) == 0
        assert cs.PyCanvasStack_TextHitTestTextRange(o, 5, 1) == (0, (0.0, 0.0, 0.0, 0.0))
        found, box = cs.PyCanvasStack_TextHitTestTextRange(o, 0, 1)
        assert found == 1 and box[2] > 0 and box[3] > 0
        keep2, canvas, address = pixel_layer(cs, 300, 100)
        assert cs.PyCanvasStack_RenderText(o, canvas) == 0
        pixels = ctypes.string_at(address, 300 * 100 * 4)
        changed = [(i // 4) for i in range(0, len(pixels), 4) if pixels[i:i + 4] != b"\0\0\0\0"]
        assert changed
        assert all(p % 300 < 200 and p // 300 < 50 for p in changed)
        cs.delete_BufferData(data)
        cs.delete_BufferData(canvas)
        del keep, keep2
    finally:
        cs.delete_PyCanvasStack(o)
