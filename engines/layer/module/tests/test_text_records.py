"""The text attribute records: defaults and constructors, field kinds and
their messages, derived records through their bases' functions, views,
the font names the module keeps; and the stored block's composer."""

import ctypes
import os
import resource
import struct

import pytest

import textblock
from conftest import raised, this

STRUCT_FORMS = ("Wrong number of arguments for overloaded function 'new__StructSize'.\n"
                "  Possible C/C++ prototypes are:\n    Dorvik::_StructSize()\n    Dorvik::_StructSize(unsigned int)\n")


def glyph_forms(name, cls):
    return (f"Wrong number of arguments for overloaded function '{name}'.\n  Possible C/C++ prototypes are:\n"
            f"    Dorvik::{cls}()\n    Dorvik::{cls}(wchar_t)\n")


def color(cs, record):
    return tuple(getattr(cs, f"Color_{c}_get")(record) for c in "BGRA")


def glyph(cs, record):
    get = lambda field: getattr(cs, f"_GlyphAttributes_Base_{field}_get")(record)  # noqa: E731
    return (get("character"), get("size"), color(cs, get("foreground_color")),
            tuple(get(s) for s in ("italic", "bold", "underline", "strikethrough")))


def name_pointer(record):
    """The address GlyphAttributes::name holds (offset 32 of the record)."""
    return ctypes.c_void_p.from_address(int(this(record)) + 32).value


def test_defaults(cs):
    caret = cs.new_CaretAttributes()
    assert (cs._StructSize_m_total_buffer_size_get(caret), cs._StructSize_m_struct_size_get(caret),
            cs.TextAttributesHeader_total_size_of_all_headers_get(caret)) == (0, 104, 148)
    assert glyph(cs, caret) == ("\0", 24.0, (255, 255, 255, 255), (0, 0, 0, 0))
    assert cs.GlyphAttributes_name_get(caret) is None
    assert cs._ParagraphAttributesHeader_number_of_glyph_get(caret) == 0
    for cls in ("TextAttributesHeader", "TextAttributes"):
        header = getattr(cs, f"new_{cls}")()
        matrix = cs.TextAttributesHeader_transform_matrix_get(header)
        assert [getattr(cs, f"TextMatrix_{f}_get")(matrix) for f in ("m11", "m12", "m21", "m22", "dx", "dy")] == [
            1, 0, 0, 1, 0, 0]
        assert (cs._StructSize_m_struct_size_get(header), cs.TextAttributesHeader_number_of_paragraph_get(header),
                color(cs, cs.TextAttributesHeader_shadow_color_get(header))) == (104, 0, (0, 0, 0, 0))
    for value in ("A", 65):
        record = cs.new_GlyphAttributes(value)
        assert glyph(cs, record) == ("A", 24.0, (255, 255, 255, 255), (0, 0, 0, 0))
        assert cs.GlyphAttributes_name_get(record) is None
    assert glyph(cs, cs.new__GlyphAttributes_Base())[:2] == ("\0", 24.0)
    offset = cs.new__GlyphAttributes_Offset("b")
    assert (glyph(cs, offset)[0], cs._GlyphAttributes_Offset_font_name_offset_get(offset)) == ("b", 0)
    sizes = cs.new__StructSize(16)
    assert (cs._StructSize_m_total_buffer_size_get(sizes), cs._StructSize_m_struct_size_get(sizes)) == (0, 16)
    assert cs._StructSize_m_struct_size_get(cs.new__StructSize()) == 0
    paragraph = cs.new__ParagraphAttributesHeader()
    assert [cs._ParagraphAttributesHeader_linespace_get(paragraph), cs._ParagraphAttributesHeader_direction_get(
        paragraph)] == [0.0, 0]


@pytest.mark.parametrize("call, error", [
    ("cs.new__StructSize(-1)", (OverflowError, "in method 'new__StructSize', argument 1 of type 'unsigned int'")),
    ("cs.new__StructSize(1, 2)", (NotImplementedError, STRUCT_FORMS)),
    ("cs.new__GlyphAttributes_Base(1, 2)", (NotImplementedError, glyph_forms("new__GlyphAttributes_Base",
                                                                              "_GlyphAttributes_Base"))),
    ("cs.new__GlyphAttributes_Offset('a', 'b')", (NotImplementedError, glyph_forms("new__GlyphAttributes_Offset",
                                                                                   "_GlyphAttributes_Offset"))),
    ("cs.new_GlyphAttributes(1, 2)", (NotImplementedError, glyph_forms("new_GlyphAttributes", "GlyphAttributes"))),
    ("cs.new_GlyphAttributes('AB')", (TypeError, "in method 'new_GlyphAttributes', argument 1 of type 'wchar_t'")),
    ("set_('_GlyphAttributes_Base_character', 'AB')",
     (TypeError, "in method '_GlyphAttributes_Base_character_set', argument 2 of type 'wchar_t'")),
    ("set_('_GlyphAttributes_Base_character', 2147483648)",
     (OverflowError, "in method '_GlyphAttributes_Base_character_set', argument 2 of type 'wchar_t'")),
    ("set_('_GlyphAttributes_Base_italic', 256)",
     (OverflowError, "in method '_GlyphAttributes_Base_italic_set', argument 2 of type 'unsigned char'")),
    ("set_('_GlyphAttributes_Base_strikethrough', -1)",
     (OverflowError, "in method '_GlyphAttributes_Base_strikethrough_set', argument 2 of type 'unsigned char'")),
    ("set_('_GlyphAttributes_Base_size', 1e39)",
     (OverflowError, "in method '_GlyphAttributes_Base_size_set', argument 2 of type 'float'")),
    ("set_('GlyphAttributes_name', b'\\xff')",
     (TypeError, "in method 'GlyphAttributes_name_set', argument 2 of type 'wchar_t const *'")),
    ("set_('GlyphAttributes_name', 'a\\0b')",
     (TypeError, "in method 'GlyphAttributes_name_set', argument 2 of type 'wchar_t const *'")),
    ("set_('_GlyphAttributes_Base_foreground_color', None)",
     (ValueError, "invalid null reference in method '_GlyphAttributes_Base_foreground_color_set', argument 2 of "
                  "type 'Dorvik::Color *'")),
    ("set_('TextAttributesHeader_transform_matrix', None)",
     (ValueError, "invalid null reference in method 'TextAttributesHeader_transform_matrix_set', argument 2 of "
                  "type 'Dorvik::TextMatrix *'")),
    ("set_('TextAttributesHeader_number_of_paragraph', -1)",
     (OverflowError, "in method 'TextAttributesHeader_number_of_paragraph_set', argument 2 of type 'unsigned int'")),
    ("set_('TextAttributesHeader_is_border_pixel', 'x')",
     (TypeError, "in method 'TextAttributesHeader_is_border_pixel_set', argument 2 of type 'int'")),
    ("cs.TextContour_Corner_set(cs.new_TextContour(), None)",
     (ValueError, "invalid null reference in variable 'Corner' of type 'Dorvik::_Point [4]'")),
    ("cs.TextContour_Corner_set(cs.new_TextContour(), 5)",
     (TypeError, "in method 'TextContour_Corner_set', argument 2 of type 'Dorvik::_Point [4]'")),
    ("cs._ParagraphAttributesHeader_alignment_set(cs.new_GlyphAttributes(), 1)",
     (TypeError, "in method '_ParagraphAttributesHeader_alignment_set', argument 1 of type "
                 "'Dorvik::_ParagraphAttributesHeader *'")),
    ("cs._GlyphAttributes_Base_size_get(None)",
     (ValueError, "invalid null reference in method '_GlyphAttributes_Base_size_get', argument 1 of type "
                  "'Dorvik::_GlyphAttributes_Base *'")),
    ("cs.delete_Color(cs._GlyphAttributes_Base_foreground_color_get(cs.new_GlyphAttributes()))",
     (TypeError, "in method 'delete_Color', argument 1 of type 'Dorvik::Color *'")),
])
def test_refusals_leave_the_record(cs, call, error):
    caret = cs.new_CaretAttributes()
    cs.GlyphAttributes_name_set(caret, "Kept")
    before = bytes(ctypes.string_at(int(this(caret)), 160))

    def set_(function, value):
        getattr(cs, f"{function}_set")(caret, value)

    assert raised(lambda: eval(call, {"cs": cs, "set_": set_})) == error
    assert bytes(ctypes.string_at(int(this(caret)), 160)) == before


def test_scalar_fields(cs):
    record = cs.new_GlyphAttributes()
    for value, stored in (("", "\0"), (0x1F600, "\U0001F600"), ("é", "é"), (None, "\0")):
        cs._GlyphAttributes_Base_character_set(record, value)
        assert cs._GlyphAttributes_Base_character_get(record) == stored
    cs._GlyphAttributes_Base_size_set(record, 3)
    assert cs._GlyphAttributes_Base_size_get(record) == 3.0
    cs._GlyphAttributes_Base_italic_set(record, 255)
    header = cs.new_TextAttributesHeader()
    cs.TextAttributesHeader_is_border_pixel_set(header, -2)
    cs.TextAttributesHeader_number_of_paragraph_set(header, 2 ** 32 - 1)
    assert (cs._GlyphAttributes_Base_italic_get(record), cs.TextAttributesHeader_is_border_pixel_get(header),
            cs.TextAttributesHeader_number_of_paragraph_get(header)) == (255, -2, 2 ** 32 - 1)
    # A record of None: a set stores nothing.
    assert cs._GlyphAttributes_Base_size_set(None, 1.0) is None


def test_bases_reach_their_parts(cs):
    """A caret record through each base's functions reads and writes its own
    part: header at 0, paragraph at 104, glyph at 120 (its name at 152)."""
    caret = cs.new_CaretAttributes()
    cs._GlyphAttributes_Base_size_set(caret, 30.0)
    cs._ParagraphAttributesHeader_linespace_set(caret, 7.5)
    cs.TextAttributesHeader_border_size_set(caret, 2.0)
    cs.GlyphAttributes_name_set(caret, "Sans")
    raw = ctypes.string_at(int(this(caret)), 160)
    assert (raw[16:20], raw[108:112], raw[124:128]) == (
        b"\0\0\0\x40", b"\0\0\xf0\x40", b"\0\0\xf0\x41")
    assert ctypes.c_void_p.from_address(int(this(caret)) + 152).value is not None
    assert cs._GlyphAttributes_Base_size_get(caret) == 30.0
    assert cs.GlyphAttributes_name_get(caret) == "Sans"
    for record in (cs.new_TextAttributes(), caret):
        assert cs._StructSize_m_struct_size_get(record) == 104
        assert cs.TextAttributesHeader_border_size_get(record) in (0.0, 2.0)
    for record in (cs.new__GlyphAttributes_Offset(65), cs.new_GlyphAttributes(65)):
        assert cs._GlyphAttributes_Base_character_get(record) == "A"
    cs._ParagraphAttributesHeader_alignment_set(None, 1)


def test_embedded_records(cs):
    header = cs.new_TextAttributesHeader()
    cs.TextAttributesHeader_border_color_set(header, cs.new_Color(1, 2, 3, 4))
    view = cs.TextAttributesHeader_border_color_get(header)
    assert color(cs, view) == (1, 2, 3, 4)
    cs.Color_A_set(view, 9)
    assert color(cs, cs.TextAttributesHeader_border_color_get(header)) == (1, 2, 3, 9)
    matrix = cs.new_TextMatrix()
    cs.TextMatrix_dx_set(matrix, 5.0)
    cs.TextAttributesHeader_transform_matrix_set(header, matrix)
    assert cs.TextMatrix_dx_get(cs.TextAttributesHeader_transform_matrix_get(header)) == 5.0
    contour, other = cs.new_TextContour(), cs.new_TextContour()
    first = cs.TextContour_Corner_get(contour)
    cs._Point_x_set(first, 4.0)
    assert cs._Point_x_get(cs.TextContour_Corner_get(contour)) == 4.0
    last = ctypes.cast(int(this(cs.TextContour_Corner_get(other))), ctypes.POINTER(ctypes.c_float))
    ctypes.cast(int(this(first)), ctypes.POINTER(ctypes.c_float))[7] = 8.0
    cs.TextContour_Corner_set(other, first)
    assert (last[0], last[7]) == (4.0, 8.0)


def test_names(cs):
    record, other = cs.new_GlyphAttributes(), cs.new_GlyphAttributes()
    cs.GlyphAttributes_name_set(record, "Arial")
    cs.GlyphAttributes_name_set(record, "Liberation Sans")
    assert cs.GlyphAttributes_name_get(record) == "Liberation Sans"
    cs.GlyphAttributes_name_set(other, b"Liberation Sans")
    assert name_pointer(record) == name_pointer(other)
    cs.GlyphAttributes_name_set(other, "\U0001F600x")
    assert cs.GlyphAttributes_name_get(other) == "\U0001F600x"
    assert name_pointer(record) != name_pointer(other)
    cs.GlyphAttributes_name_set(record, None)
    assert cs.GlyphAttributes_name_get(record) is None and name_pointer(record) is None


def test_one_name_set_many_times_keeps_one_copy(cs):
    record = cs.new_GlyphAttributes()
    cs.GlyphAttributes_name_set(record, "Repeated Name " * 64)
    first = name_pointer(record)
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    for _ in range(100_000):
        cs.GlyphAttributes_name_set(record, "Repeated Name " * 64)
    assert name_pointer(record) == first
    # 100 000 copies of 3.5 KB would be 350 MB. (The address sanitizer holds
    # freed blocks back for a while: there the address alone is checked.)
    if "asan" not in os.environ.get("LD_PRELOAD", ""):
        assert resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before < 20_000


# The stored block, composed from the format alone.

def test_composer_new_context_block():
    block = textblock.compose(textblock.NEW_CONTEXT)
    assert block == textblock.empty_block_fixture()
    assert len(block) == 172 and block[148:172] == "Arial\0".encode("utf-32-le")


def test_composer_two_paragraphs():
    block = textblock.compose([({}, [{"character": 97}, {"character": 10}]),
                               ({}, [{"character": 98}, {"character": 32}])])
    assert len(block) == 280
    header, paragraphs = textblock.parse(block)
    assert (header["m_total_buffer_size"], header["number_of_paragraph"]) == (280, 2)
    assert [struct.unpack_from("<I", block, at)[0] for at in (104 + 8, 180 + 8)] == [2, 2]
    assert [struct.unpack_from("<I", block, at)[0] for at in (116, 148, 192, 224)] == [97, 10, 98, 32]
    assert [struct.unpack_from("<I", block, at + 28)[0] for at in (116, 148, 192, 224)] == [256] * 4
    assert block[256:] == "Arial\0".encode("utf-32-le")
    assert textblock.recompose(block) == block


def test_composer_names_in_first_use_order():
    block = textblock.compose([({}, [{"character": 97, "name": "A"}, {"character": 98, "name": "B"},
                                     {"character": 32, "name": "A"}])])
    _, [(_, glyphs)] = textblock.parse(block)
    offsets = [g["font_name_offset"] for g in glyphs]
    assert offsets[0] == offsets[2] == 104 + 12 + 3 * 32 and offsets[1] == offsets[0] + 8
    assert [g["name"] for g in glyphs] == ["A", "B", "A"]
    assert textblock.recompose(textblock.empty_block_fixture()) == textblock.empty_block_fixture()
