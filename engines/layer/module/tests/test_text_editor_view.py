"""The text editor's sizes, appearance, transforms, styles, hit tests and
drawing: the lock each engine call runs under and the overloads' forms
(against the engine stand-in), the answers without an editor, the null
records, and the staged engine's answers and pixels."""

import ctypes
import os
import sys

import pytest

from conftest import E_FAIL, E_POINTER, fake_rows, method as call, pixel_layer, raised_on_object, this

E_INVALIDARG = -2147024809

# (label, call after "cs.PyCanvasStack_", the engine slot, the lock held)
ROWS = [
    ("SetOriginalImageSize", "SetOriginalImageSize(o, 10, 20)", 0),
    ("SetImageSize", "SetImageSize(o, 10, 20)", 0),
    ("SetAreaSize", "SetAreaSize(o, 10, 20)", 0),
    ("GetAreaSize", "GetAreaSize(o)", 1),
    ("SetAutoHeight", "SetAutoHeight(o, True)", 0),
    ("SetContourExtension", "SetContourExtension(o, 2)", 0),
    ("GetContourExtension", "GetContourExtension(o)", 0),
    ("GetContour", "GetContour(o, h)", 1),
    ("SetHighlight", "SetHighlight(o, color)", 0),
    ("DisableHighlight", "DisableHighlight(o, True)", 0),
    ("SetBorder", "SetBorder(o, 1, color)", 0),
    ("SetBorderUnit", "SetBorderUnit(o, True)", 0),
    ("GetBorderUnit", "GetBorderUnit(o)", 0),
    ("SetShadow", "SetShadow(o, 0.5, 2, color)", 0),
    ("SetTransform", "SetTransform(o, cs.new_TextMatrix())", 0),
    ("GetTransform", "GetTransform(o, cs.new_TextMatrix())", 0),
    ("SetFontName", "SetFontName(o, 'Arial')", 0),
    ("SetFontSize", "SetFontSize(o, 12)", 0),
    ("SetFontColor", "SetFontColor(o, color)", 0),
] + [(name, f"{name}(o, 1)", 0) for name in (
    "SetItalic", "SetBold", "SetUnderline", "SetStrikethrough", "SetAlignment", "SetBreakmode", "SetDirection",
    "SetLinespace")] + [
    ("TextEditorHitTest", "TextEditorHitTest(o, 1, 2)", 0),
    ("FindHitContext", "FindHitContext(o, 1, 2, h)", 0),
    ("HitTestBoundary", "HitTestBoundary(o, 1, 2, 3)", 0),
    ("RenderTextEditor", "RenderTextEditor(o, b, 5, 6)", 0),
]
# The stand-in runs' objects: a handle, a colour, a target record.
PRELUDE = ("o = cs.new_PyCanvasStack()\nh = cs.new_Color()\ncolor = cs.new_Color(1, 2, 3, 4)\n"
           "b = cs.new_BufferData()\n")
AFTER = "cs.delete_BufferData(b)\n"
SLOTS = {"TextEditorHitTest": "HitTest", "RenderTextEditor": "RenderText"}

FORMS = [
    ("set4", "SetTransform(o, cs.new_TransformMatrix4x4())"),
    ("set2", "SetTransform(o, cs.new_TextMatrix())"),
    ("setnone", "SetTransform(o, None)"),
    ("get4", "GetTransform(o, cs.new_TransformMatrix4x4())"),
    ("get2", "GetTransform(o, cs.new_TextMatrix())"),
    ("list", "RenderTextEditor(o, b, None, 0)"),
    ("offset", "RenderTextEditor(o, b, 5, 6)"),
    ("contour", "GetContour(o)"),
    ("highlightnone", "SetHighlight(o, None)"),
    ("bordernone", "SetBorder(o, 1.0, None)"),
    ("shadownone", "SetShadow(o, 1.0, 1.0, None)"),
    ("fontcolornone", "SetFontColor(o, None)"),
    ("findnone", "FindHitContext(o, 1, 2, None)"),
    ("fontnone", "SetFontName(o, None)"),
]



def test_every_function_has_a_row():
    from function_table import CLASSES
    ours = {f"PyCanvasStack_{label}" for label, _, _ in ROWS}
    assert len(ours) == 31 and ours <= set(CLASSES["PyCanvasStack"])


def test_lock_column_and_forms(tree):
    rows = fake_rows(tree, PRELUDE, [(label, call) for label, call, _ in ROWS] + FORMS, after=AFTER)
    for label, _, held in ROWS:
        _, log = rows[label]
        assert len(log) == 1 and log[0].split()[2] == SLOTS.get(label, label), label
        assert log[0].startswith("editor ") and log[0].split()[3] == f"gil={held}", label
    slot = {label: [int(entry.split()[1]) for entry in log] for label, (_, log) in rows.items()}
    assert (slot["set4"], slot["set2"], slot["get4"], slot["get2"]) == ([38], [39], [40], [41])
    assert (slot["list"], slot["offset"], slot["contour"]) == ([67], [66], [11])
    assert rows["list"][1][0].split(" args=")[1].split("|")[1:] == ["null", "0", "0", "0"]
    assert rows["offset"][1][0].split(" args=")[1].split("|")[1:] == ["5", "6"]
    for label in ("setnone", "highlightnone", "bordernone", "shadownone", "fontcolornone"):
        assert rows[label] == (str(E_POINTER), []), label
    assert rows["findnone"] == ("False", [])
    assert rows["fontnone"][1][0].split(" args=")[1] == "null"
    assert rows["GetContour"][0] == "[(0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0)]"
    assert (rows["GetAreaSize"][0], rows["GetContourExtension"][0], rows["GetBorderUnit"][0]) == (
        "(0.0, 0.0)", "0.0", "False")
    assert rows["FindHitContext"][0] == "False" and rows["HitTestBoundary"][0] == "0"
    assert rows["SetHighlight"][1][0].split(" args=")[1] == "01000000020000000300000004000000"


def test_without_an_editor(tree):
    calls = [(label, call) for label, call, _ in ROWS] + [("GetContour0", "GetContour(o)"),
                                                          ("list", "RenderTextEditor(o, b, None, 0)")]
    rows = fake_rows(tree, PRELUDE, calls, after=AFTER, VX_FAKE_DORVIK_NO_EDITOR="1")
    expected = {label: str(E_FAIL) for label in rows}
    expected.update(GetAreaSize="None", GetContour="None", GetContour0="None", GetContourExtension="0.0",
                    GetBorderUnit="False", TextEditorHitTest="False", FindHitContext="False", HitTestBoundary="0")
    assert {label: result for label, (result, _) in rows.items()} == expected
    assert all(log == [] for _, log in rows.values())


@pytest.mark.parametrize("call, error", [
    ("SetTransform(o, cs.new_Rect())",
     (TypeError, "in method 'PyCanvasStack_SetTransform', argument 2 of type 'Dorvik::TextMatrix const *'")),
    ("GetTransform(o, 5)", (TypeError, "in method 'PyCanvasStack_GetTransform', argument 2 of type 'Dorvik::TextMatrix *'")),
    ("SetTransform(o)", (NotImplementedError, "Wrong number of arguments for overloaded function "
                         "'PyCanvasStack_SetTransform'.\n  Possible C/C++ prototypes are:\n"
                         "    SetTransform(Dorvik::CTransformMatrix const *)\n    SetTransform(Dorvik::TextMatrix const *)\n")),
    ("GetTransform(o, 1, 2)", (NotImplementedError, "Wrong number of arguments for overloaded function "
                               "'PyCanvasStack_GetTransform'.\n  Possible C/C++ prototypes are:\n"
                               "    GetTransform(Dorvik::CTransformMatrix *)\n    GetTransform(Dorvik::TextMatrix *)\n")),
    ("GetContour(o, 1, 2)", (NotImplementedError, "Wrong number of arguments for overloaded function "
                             "'PyCanvasStack_GetContour'.\n  Possible C/C++ prototypes are:\n"
                             "    GetContour(void *)\n    GetContour()\n")),
    ("RenderTextEditor(o, cs.new_BufferData(), 5)",
     (NotImplementedError, "Wrong number of arguments for overloaded function 'PyCanvasStack_RenderTextEditor'.\n"
                           "  Possible C/C++ prototypes are:\n    RenderTextEditor(Dorvik::BufferData *,int,int)\n"
                           "    RenderTextEditor(Dorvik::BufferData *,void **,unsigned int)\n")),
    ("RenderTextEditor(o, cs.new_BufferData(), cs.new_Color(), 1)",
     (TypeError, "in method 'PyCanvasStack_RenderTextEditor', argument 3 of type 'int'")),
    ("RenderTextEditor(o, cs.new_BufferData(), 1, 'y')",
     (TypeError, "in method 'PyCanvasStack_RenderTextEditor', argument 4 of type 'int'")),
    ("SetHighlight(o, cs.new_Rect())",
     (TypeError, "in method 'PyCanvasStack_SetHighlight', argument 2 of type 'Dorvik::Color const *'")),
    ("SetItalic(o, -1)", (OverflowError, "in method 'PyCanvasStack_SetItalic', argument 2 of type 'unsigned int'")),
    ("SetFontName(o, 5)", (TypeError, "in method 'PyCanvasStack_SetFontName', argument 2 of type 'wchar_t const *'")),
    ("FindHitContext(o, 1, 2, 3)",
     (TypeError, "in method 'PyCanvasStack_FindHitContext', argument 4 of type 'void *'")),
    ("SetAutoHeight(o, 'x')", (TypeError, "in method 'PyCanvasStack_SetAutoHeight', argument 2 of type 'bool'")),
])
def test_conversion_texts(cs, call, error):
    assert raised_on_object(cs, call) == error



def test_sizes_transforms_and_hits(cs, editor):
    o, glyph = editor
    assert call(cs, "GetAreaSize", o) == (0.0, 0.0)
    assert call(cs, "GetContour", o, None) == [(0.0, 0.0)] * 4
    call(cs, "CreateContext", o)
    assert call(cs, "SetOriginalImageSize", o, 1000, 800) == 0
    call(cs, "SetImageSize", o, 1000, 800)
    assert call(cs, "SetImageSize", o, 1000, 800) == 1
    assert call(cs, "SetImageSize", o, 1200, 800) == E_INVALIDARG
    assert call(cs, "SetImageSize", o, 500, 400) == 0
    assert call(cs, "SetImageSize", o, 0, 0) == 0 and call(cs, "SetImageSize", o, 1000, 800) == 1
    assert call(cs, "SetAreaSize", o, 100, 0) == E_INVALIDARG
    assert call(cs, "SetAreaSize", o, 200, 100) == 0 and call(cs, "GetAreaSize", o) == (200.0, 100.0)
    assert call(cs, "GetContour", o) == [(0.0, 0.0), (200.0, 0.0), (200.0, 100.0), (0.0, 100.0)]
    for point, flags in (((0, 0), 0x404), ((100, 50), 0x101), ((-10, -10), 0x808), ((300, 50), 0x118)):
        assert call(cs, "HitTestBoundary", o, *point, 4) == flags, point
    singular = cs.new_TextMatrix()
    cs.TextMatrix_m11_set(singular, 0)
    assert call(cs, "SetTransform", o, singular) == E_INVALIDARG
    moved = cs.new_TextMatrix()
    cs.TextMatrix_dx_set(moved, 10)
    assert call(cs, "SetTransform", o, moved) == 0
    back, back2 = cs.new_TransformMatrix4x4(), cs.new_TextMatrix()
    assert call(cs, "GetTransform", o, back) == 0 and call(cs, "GetTransform", o, back2) == 0
    assert cs.TextMatrix_dx_get(back2) == 10.0
    assert ctypes.c_float.from_address(int(this(cs.TransformMatrix4x4_dx(back)))).value == 10.0
    assert call(cs, "SetTransform", o, cs.new_TransformMatrix4x4()) == 0
    assert call(cs, "Insert", o, glyph, "Hello") == 0
    assert call(cs, "SetFontSize", o, 30) == 1
    caret = cs.new_CaretAttributes()
    call(cs, "GetCaretAttributes", o, caret)
    assert cs._GlyphAttributes_Base_size_get(caret) == 24.0
    c = call(cs, "GetCurrentContext", o)
    assert call(cs, "FindHitContext", o, -500, -500, c) is False
    assert call(cs, "SetFontName", o, None) == E_POINTER
    assert call(cs, "SetHighlight", o, None) == E_POINTER and call(cs, "SetBorder", o, 1.0, None) == E_POINTER



def test_drawing(cs, editor):
    o, glyph = editor
    keep, data, address = pixel_layer(cs, 256, 64)
    call(cs, "CreateContext", o)
    # An empty text draws nothing and answers S_FALSE.
    assert call(cs, "RenderTextEditor", o, data, 0, 0) == 1
    assert ctypes.string_at(address, 256 * 64 * 4) == bytes(256 * 64 * 4)
    assert call(cs, "RenderTextEditor", o, None, 0, 0) == E_POINTER
    assert call(cs, "RenderTextEditor", o, data, None, 0) == E_INVALIDARG
    call(cs, "SetOriginalImageSize", o, 256, 64)
    call(cs, "SetAreaSize", o, 256, 64)
    assert call(cs, "Insert", o, glyph, "Hello") == 0
    assert call(cs, "TextEditorHitTest", o, 5, 10) is True
    assert call(cs, "TextEditorHitTest", o, 250, 60) is False
    assert call(cs, "RenderTextEditor", o, data, 0, 0) == 0
    assert ctypes.string_at(address, 256 * 64 * 4) != bytes(256 * 64 * 4)
    cs.delete_BufferData(data)
    del keep


def test_drawing_a_list(cs, editor, app_dir):
    """Two contexts drawn by the list form, the first listed on top: where
    both draw, the first one's colour shows."""
    sys.path.insert(0, os.environ["VX_TEST_MODULES_DIR"])
    import _CanvasProbe
    o, glyph = editor
    keep, data, address = pixel_layer(cs, 64, 32)
    contexts = []
    for color in ((0, 0, 255, 255), (255, 0, 0, 255)):
        contexts.append(call(cs, "CreateContext", o))
        call(cs, "SetOriginalImageSize", o, 64, 32)
        call(cs, "SetAreaSize", o, 64, 32)
        cs.GlyphAttributes_name_set(glyph, "Liberation Sans")
        cs.Color_B_set(cs._GlyphAttributes_Base_foreground_color_get(glyph), color[0])
        cs.Color_R_set(cs._GlyphAttributes_Base_foreground_color_get(glyph), color[2])
        call(cs, "Insert", o, glyph, "\u2588\u2588")
    listed = _CanvasProbe.ContextList(contexts[0], contexts[1])
    assert call(cs, "RenderTextEditor", o, data, listed, 2) == 0
    pixels = ctypes.string_at(address, 64 * 32 * 4)
    opaque = [pixels[i:i + 4] for i in range(0, len(pixels), 4) if pixels[i + 3] == 255]
    assert opaque and all(p[2] > p[0] for p in opaque)
    cs.delete_BufferData(data)
    del keep
