"""The object's text editor: contexts, stored blocks, content and editing.
The lock each engine call runs under and the form each overload takes
(against the engine stand-in), the answers without an editor, and the
staged engine's contexts, blocks (against the composer), refusals and
edits."""

import struct

import pytest

import textblock
from conftest import E_FAIL, E_POINTER, fake_rows, method as call, raised_on_object

E_INVALIDARG = -2147024809

# (label, call after "cs.PyCanvasStack_", the engine slots it reaches, the
# lock held during them); h is a handle, g a glyph record.
ROWS = [
    ("CreateContext", "CreateContext(o)", {"CreateContext"}, 0),
    ("SetContext", "SetContext(o, h)", {"SetContext"}, 0),
    ("ReleaseContext", "ReleaseContext(o, h)", {"ReleaseContext"}, 0),
    ("GetCurrentContext", "GetCurrentContext(o)", {"GetCurrentContext"}, 0),
    ("Copy", "Copy(o)", {"Copy"}, 0),
    ("Clone", "Clone(o, h)", {"Clone"}, 0),
    ("Assign", "Assign(o, h, h)", {"GetAttributes", "SetAttributes"}, 0),
    ("GetTextAttributes", "GetTextAttributes(o, h)", {"GetAttributes"}, 1),
    ("SetTextAttributes", "SetTextAttributes(o, b'abcd', 4)", {"CreateContext"}, 0),
    ("GetPlainText", "GetPlainText(o, h)", {"GetPlainText"}, 1),
    ("GetTextLength", "GetTextLength(o, h)", {"GetTextLength"}, 0),
    ("GetUsedFontNames", "GetUsedFontNames(o, h)", {"GetUsedFontNames"}, 1),
    ("Insert", "Insert(o, g)", {"Insert"}, 0),
    ("DeleteBackward", "DeleteBackward(o)", {"DeleteBackward"}, 0),
    ("DeleteForward", "DeleteForward(o)", {"DeleteForward"}, 0),
] + [(name, f"{name}(o, True)", {name}, 0) for name in (
    "MoveUp", "MoveDown", "MoveLeft", "MoveRight", "MoveLineBegin", "MoveLineEnd", "MoveTextBegin", "MoveTextEnd")] + [
    ("MoveTo", "MoveTo(o, 3, False)", {"MoveTo"}, 0),
    ("SelectAll", "SelectAll(o)", {"SelectAll"}, 0),
    ("GetCaret", "GetCaret(o)", {"GetCaret"}, 0),
    ("GetCaretAttributes", "GetCaretAttributes(o, cs.new_CaretAttributes())", {"GetCaretAttributes"}, 0),
]

# The stand-in runs' objects: a handle and a glyph record.
PRELUDE = "o = cs.new_PyCanvasStack()\nh = cs.new_Color()\ng = cs.new_GlyphAttributes(65)\n"

# Further calls against the stand-in: the forms the overloads take.
FORMS = [
    ("glyph", "Insert(o, g)"),
    ("caret", "Insert(o, cs.new_CaretAttributes())"),
    ("none", "Insert(o, None)"),
    ("context", "Insert(o, h)"),
    ("text", "Insert(o, g, 'ab')"),
    ("block", "Insert(o, b'\\0' * 172, 172)"),
    ("shortblock", "Insert(o, b'\\0' * 8, 9)"),
    ("points", "MoveTo(o, 1.5, 2, True)"),
    ("caretpoints", "GetCaret(o, cs.new_Point(), cs.new_Point())"),
    ("nopoint", "GetCaret(o, None, cs.new_Point())"),
    ("nocaret", "GetCaretAttributes(o, None)"),
    ("clonecurrent", "Clone(o)"),
    ("plaincurrent", "GetPlainText(o)"),
    ("lengthcurrent", "GetTextLength(o)"),
    ("moveflag", "MoveLeft(o, 5)"),
]



def test_every_function_has_a_row():
    from function_table import CLASSES
    ours = {f"PyCanvasStack_{label}" for label, _, _, _ in ROWS}
    assert len(ours) == 27 and ours <= set(CLASSES["PyCanvasStack"])


def test_lock_column_and_forms(tree):
    rows = fake_rows(tree, PRELUDE, [(label, call) for label, call, _, _ in ROWS] + FORMS)
    for label, _, slots, held in ROWS:
        _, log = rows[label]
        assert log and {entry.split()[2] for entry in log} <= slots, label
        assert all(entry.startswith("editor ") and entry.split()[3] == f"gil={held}" for entry in log), label
    slot = {label: [int(entry.split()[1]) for entry in log] for label, (_, log) in rows.items()}
    assert (slot["glyph"], slot["caret"], slot["context"], slot["text"], slot["block"]) == ([13], [13], [15], [12], [14])
    assert rows["text"][1][0].split(" args=")[1].split("|")[1] == "w:61,62,0"
    assert rows["none"] == (str(E_POINTER), [])
    assert rows["shortblock"] == (str(E_INVALIDARG), [])
    assert rows["block"][1][0].split()[3] == "gil=1"
    assert (slot["points"], rows["points"][1][0].split()[3]) == ([27], "gil=1")
    assert rows["points"][1][0].split(" args=")[1] == "1.5|2|1"
    assert slot["caretpoints"] == [30] and rows["nopoint"] == (str(E_POINTER), [])
    assert rows["nocaret"] == (str(E_POINTER), [])
    assert (slot["clonecurrent"], slot["plaincurrent"], slot["lengthcurrent"]) == ([54], [59], [62])
    assert rows["moveflag"][1][0].split(" args=")[1] == "1"
    # Handles come back as None when the engine made none.
    assert rows["CreateContext"][0] == "None" and rows["SetTextAttributes"][0] == "None"
    assert rows["GetTextAttributes"][0] == "b''" and rows["GetUsedFontNames"][0] == "[]"


def test_without_an_editor(tree):
    rows = fake_rows(tree, PRELUDE, [(label, call) for label, call, _, _ in ROWS] + [
        ("Clone0", "Clone(o)"), ("GetPlainText0", "GetPlainText(o)"), ("GetTextLength0", "GetTextLength(o)"),
        ("InsertText", "Insert(o, g, 'a')"), ("InsertBlock", "Insert(o, b'ab', 2)"), ("InsertContext", "Insert(o, h)"),
        ("MoveToPoint", "MoveTo(o, 1.0, 2.0, False)"), ("GetCaretPoints", "GetCaret(o, cs.new_Point(), cs.new_Point())"),
    ], VX_FAKE_DORVIK_NO_EDITOR="1")
    none = {"CreateContext", "GetCurrentContext", "Copy", "Clone", "GetTextAttributes", "SetTextAttributes",
            "GetPlainText", "GetUsedFontNames", "Clone0", "GetPlainText0"}
    expected = {label: "None" if label in none else str(E_FAIL) for label in rows}
    expected.update(GetTextLength="0", GetTextLength0="0", GetCaret="2147483656")
    assert {label: result for label, (result, _) in rows.items()} == expected
    assert all(log == [] for _, log in rows.values())


@pytest.mark.parametrize("call, error", [
    ("GetCaret(o, None)", (NotImplementedError, "Wrong number of arguments for overloaded function "
                           "'PyCanvasStack_GetCaret'.\n  Possible C/C++ prototypes are:\n    GetCaret()\n"
                           "    GetCaret(Dorvik::Point *,Dorvik::Point *)\n")),
    ("Insert(o)", (NotImplementedError, "Wrong number of arguments for overloaded function 'PyCanvasStack_Insert'.\n"
                   "  Possible C/C++ prototypes are:\n    Insert(Dorvik::GlyphAttributes const *,wchar_t const *)\n"
                   "    Insert(Dorvik::GlyphAttributes const *)\n    Insert(char *,unsigned int)\n"
                   "    Insert(void const *)\n")),
    ("MoveTo(o, 1, 2, 3, 4)", (NotImplementedError, "Wrong number of arguments for overloaded function "
                               "'PyCanvasStack_MoveTo'.\n  Possible C/C++ prototypes are:\n"
                               "    MoveTo(unsigned int,bool)\n    MoveTo(float,float,bool)\n")),
    ("Clone(o, None, None)", (NotImplementedError, "Wrong number of arguments for overloaded function "
                              "'PyCanvasStack_Clone'.\n  Possible C/C++ prototypes are:\n    Clone()\n    Clone(void *)\n")),
    ("GetPlainText(o, 1, 2)", (NotImplementedError, "Wrong number of arguments for overloaded function "
                               "'PyCanvasStack_GetPlainText'.\n  Possible C/C++ prototypes are:\n"
                               "    GetPlainText()\n    GetPlainText(void *)\n")),
    ("GetTextLength(o, 1, 2)", (NotImplementedError, "Wrong number of arguments for overloaded function "
                                "'PyCanvasStack_GetTextLength'.\n  Possible C/C++ prototypes are:\n"
                                "    GetTextLength(void *)\n    GetTextLength()\n")),
    ("Insert(o, cs.new_GlyphAttributes(), 5)",
     (TypeError, "in method 'PyCanvasStack_Insert', argument 2 of type 'char *'")),
    ("Insert(o, 5)", (TypeError, "in method 'PyCanvasStack_Insert', argument 2 of type 'void *'")),
    ("Insert(o, b'ab', -1)", (OverflowError, "in method 'PyCanvasStack_Insert', argument 3 of type 'unsigned int'")),
    ("SetContext(o, 5)", (TypeError, "in method 'PyCanvasStack_SetContext', argument 2 of type 'void *'")),
    ("Clone(o, 'x')", (TypeError, "in method 'PyCanvasStack_Clone', argument 2 of type 'void *'")),
    ("SetTextAttributes(o, 'text', 4)",
     (TypeError, "in method 'PyCanvasStack_SetTextAttributes', argument 2 of type 'char *'")),
    ("MoveTo(o, 'x', True)", (TypeError, "in method 'PyCanvasStack_MoveTo', argument 2 of type 'unsigned int'")),
    ("MoveTo(o, 1.0, 'y', True)", (TypeError, "in method 'PyCanvasStack_MoveTo', argument 3 of type 'float'")),
    ("MoveLeft(o, 'x')", (TypeError, "in method 'PyCanvasStack_MoveLeft', argument 2 of type 'bool'")),
    ("GetCaret(o, 1, 2)", (TypeError, "in method 'PyCanvasStack_GetCaret', argument 2 of type 'Dorvik::Point *'")),
    ("GetCaretAttributes(o, cs.new_GlyphAttributes())",
     (TypeError, "in method 'PyCanvasStack_GetCaretAttributes', argument 2 of type 'Dorvik::CaretAttributes *'")),
])
def test_conversion_texts(cs, call, error):
    assert raised_on_object(cs, call) == error



def test_contexts(cs, editor):
    o, _ = editor
    c = call(cs, "CreateContext", o)
    assert c == call(cs, "GetCurrentContext", o)
    assert call(cs, "SetContext", o, c) == 1
    assert call(cs, "Copy", o) is None
    assert call(cs, "SelectAll", o) == 1
    assert call(cs, "SetContext", o, None) == 0 and call(cs, "GetCurrentContext", o) is None
    assert call(cs, "Clone", o) is None
    assert (call(cs, "GetTextLength", o, None), call(cs, "GetPlainText", o, None)) == (0, "")
    assert call(cs, "GetCaret", o) == 0
    assert call(cs, "DeleteBackward", o) == E_FAIL
    assert call(cs, "ReleaseContext", o, None) == E_POINTER
    call(cs, "SetContext", o, c)
    assert call(cs, "ReleaseContext", o, c) == 0 and call(cs, "GetCurrentContext", o) is None
    assert call(cs, "ReleaseContext", o, c) == E_POINTER
    assert call(cs, "GetTextAttributes", o, None) is None and call(cs, "GetUsedFontNames", o, None) is None


def test_editing(cs, editor):
    o, glyph = editor
    c = call(cs, "CreateContext", o)
    assert call(cs, "Insert", o, glyph, "a\nb") == 0
    assert (call(cs, "GetPlainText", o), call(cs, "GetCaret", o), call(cs, "GetTextLength", o)) == ("a\nb", 3, 3)
    assert call(cs, "GetUsedFontNames", o, c) == ["Arial"]
    assert call(cs, "MoveTo", o, 3, False) == 1
    assert call(cs, "MoveTo", o, 4, False) == E_INVALIDARG
    assert call(cs, "MoveLeft", o, True) == 0
    assert call(cs, "DeleteBackward", o) == 0 and call(cs, "GetPlainText", o) == "a\n"
    top, bottom = cs.new_Point(), cs.new_Point()
    assert call(cs, "GetCaret", o, top, bottom) == 0 and cs.Point_y_get(bottom) > cs.Point_y_get(top)
    caret = cs.new_CaretAttributes()
    assert call(cs, "GetCaretAttributes", o, caret) == 0
    assert (cs._StructSize_m_struct_size_get(caret), cs._StructSize_m_total_buffer_size_get(caret),
            cs.GlyphAttributes_name_get(caret), cs._ParagraphAttributesHeader_number_of_glyph_get(caret)) == (
        160, 160, "Arial", 1)
    assert call(cs, "Insert", o, caret) == 0 and call(cs, "GetPlainText", o) == "a\n "
    unnamed = cs.new_GlyphAttributes(65)
    assert call(cs, "Insert", o, unnamed) == E_POINTER and call(cs, "GetPlainText", o) == "a\n "
    other = call(cs, "Clone", o, c)
    call(cs, "SetContext", o, c)
    assert call(cs, "Insert", o, other) == 0 and call(cs, "GetPlainText", o) == "a\n a\n "
    for handle in (other, c):
        call(cs, "ReleaseContext", o, handle)


def test_caret_record_on_a_new_text(cs, editor):
    o, _ = editor
    call(cs, "CreateContext", o)
    caret = cs.new_CaretAttributes()
    assert call(cs, "GetCaretAttributes", o, caret) == 0
    assert (cs.TextAttributesHeader_number_of_paragraph_get(caret), cs._GlyphAttributes_Base_character_get(caret),
            cs.GlyphAttributes_name_get(caret)) == (1, " ", "Arial")


def written(cs, o, glyph, pieces):
    """A new context holding the pieces [(text, font)], and its block."""
    c = call(cs, "CreateContext", o)
    for text, font in pieces:
        cs.GlyphAttributes_name_set(glyph, font)
        assert call(cs, "Insert", o, glyph, text) == 0
    return c, call(cs, "GetTextAttributes", o, c)


def test_blocks_against_the_composer(cs, editor):
    o, glyph = editor
    c = call(cs, "CreateContext", o)
    assert call(cs, "GetTextAttributes", o, c) == textblock.compose(textblock.NEW_CONTEXT)
    _, block = written(cs, o, glyph, [("a\nb", "Arial")])
    header, _ = textblock.parse(block)
    assert block == textblock.compose([({}, [{"character": 97}, {"character": 10}]),
                                       ({}, [{"character": 98}, {"character": 32}])],
                                      text_area_height=header["text_area_height"])
    _, mixed = written(cs, o, glyph, [("a", "Liberation Sans"), ("b", "DejaVu Sans"), ("c", "Liberation Sans")])
    _, [(_, glyphs)] = textblock.parse(mixed)
    offsets = [g["font_name_offset"] for g in glyphs]
    assert offsets[0] == offsets[2] == 104 + 12 + 4 * 32 and offsets[1] > offsets[0]
    # Written, read into a new context and written again: the same bytes.
    d = call(cs, "SetTextAttributes", o, block, len(block))
    assert call(cs, "GetCurrentContext", o) == d and call(cs, "GetPlainText", o, d) == "a\nb"
    assert call(cs, "GetTextAttributes", o, d) == block
    # Assign: one context over another.
    assert call(cs, "Assign", o, d, c) == 0 and call(cs, "GetTextAttributes", o, c) == block
    # total_size_of_all_headers is carried, never read.
    zero = bytearray(block)
    struct.pack_into("<I", zero, 8, 0)
    z = call(cs, "SetTextAttributes", o, bytes(zero), len(zero))
    assert call(cs, "GetTextAttributes", o, z)[8:12] == b"\0\0\0\0"


def refused_blocks():
    block = textblock.compose([({}, [{"character": 97}, {"character": 10}]),
                               ({}, [{"character": 98}, {"character": 32}])])
    wrong_struct = bytearray(block)
    struct.pack_into("<I", wrong_struct, 4, 160)
    many_glyphs = bytearray(block)
    struct.pack_into("<I", many_glyphs, 104 + 8, 1000)
    far_name = bytearray(block)
    struct.pack_into("<I", far_name, 116 + 28, 10000)
    unterminated = bytearray(block[:-4])
    struct.pack_into("<I", unterminated, 0, len(unterminated))
    short = bytearray(block[:60])
    struct.pack_into("<I", short, 0, 60)
    no_glyph = bytearray(textblock.compose([({}, [])]))
    return block, [
        ("one short", block, len(block) - 1, E_INVALIDARG),
        ("struct size 160", bytes(wrong_struct), len(block), E_FAIL),
        ("glyphs past the end", bytes(many_glyphs), len(block), E_INVALIDARG),
        ("name offset 10000", bytes(far_name), len(block), E_INVALIDARG),
        ("name without its zero", bytes(unterminated), len(unterminated), E_INVALIDARG),
        ("60 bytes", bytes(short), 60, E_INVALIDARG),
        ("no glyph", bytes(no_glyph), len(no_glyph), E_INVALIDARG),
    ]


def test_refused_blocks(cs, editor):
    o, glyph = editor
    c, _ = written(cs, o, glyph, [("xy", "Arial")])
    _, cases = refused_blocks()
    for label, block, size, code in cases:
        assert call(cs, "Insert", o, block, size) == code, label
        assert call(cs, "GetPlainText", o, c) == "xy", label
        d = call(cs, "SetTextAttributes", o, block, size)
        assert d is not None and call(cs, "GetPlainText", o, d) == "", label
        call(cs, "ReleaseContext", o, d)
        call(cs, "SetContext", o, c)
    good, _ = refused_blocks()
    assert call(cs, "SetTextAttributes", o, good, len(good) + 1) is None
    assert call(cs, "Insert", o, good, len(good) + 1) == E_INVALIDARG


def test_empty_paragraph_and_paste(cs, editor):
    o, glyph = editor
    block = textblock.compose([({}, [{"character": 97}, {"character": 10}]), ({}, []),
                               ({}, [{"character": 98}, {"character": 32}])])
    assert len(block) == 292
    d = call(cs, "SetTextAttributes", o, block, len(block))
    assert call(cs, "GetPlainText", o, d) == "a\nb"
    assert call(cs, "GetTextAttributes", o, d) == block
    c = call(cs, "CreateContext", o)
    header = call(cs, "GetTextAttributes", o, c)[:104]
    two = textblock.compose([({}, [{"character": 97}, {"character": 10}]),
                             ({}, [{"character": 98}, {"character": 32}])], text_area_width=77.0)
    assert call(cs, "Insert", o, two, len(two)) == 0
    assert call(cs, "GetPlainText", o) == "a\nb"
    assert call(cs, "GetTextAttributes", o, c)[68:72] == header[68:72]
