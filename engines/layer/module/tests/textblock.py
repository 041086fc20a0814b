"""The stored text block, composed and parsed from its format alone
(little-endian): a 104-byte header, per paragraph a 12-byte header and its
32-byte glyph records, then each distinct font name once as UTF-32 with a
zero unit, in the order the glyphs first use them.

    compose(paragraphs, **header) -> bytes
    parse(block) -> (header, paragraphs)

A paragraph is (attributes, glyphs): attributes a dict of PARAGRAPH's
fields (missing ones 0), glyphs a list of dicts of GLYPH's fields plus
"name" (missing ones: character 0, size 24.0, colour (255, 255, 255, 255),
styles 0, name "Arial"). The header's fields are HEADER's, missing ones the
header of a new context; m_total_buffer_size and number_of_paragraph are
computed unless given."""

import os
import struct

# (field, struct format), in block order.
HEADER = [("m_total_buffer_size", "I"), ("m_struct_size", "I"), ("total_size_of_all_headers", "I"),
          ("is_border_pixel", "i"), ("border_size", "f"), ("border_color", "4i"), ("shadow_degree", "f"),
          ("shadow_offset", "f"), ("shadow_color", "4i"), ("ori_image_width", "f"), ("ori_image_height", "f"),
          ("text_area_width", "f"), ("text_area_height", "f"), ("transform_matrix", "6f"),
          ("number_of_paragraph", "I")]
PARAGRAPH = [("alignment", "B"), ("breakmode", "B"), ("direction", "B"), ("dummy_for_alignment", "B"),
             ("linespace", "f"), ("number_of_glyph", "I")]
GLYPH = [("character", "I"), ("size", "f"), ("foreground_color", "4i"), ("italic", "B"), ("bold", "B"),
         ("underline", "B"), ("strikethrough", "B"), ("font_name_offset", "I")]

HEADER_DEFAULTS = {"m_struct_size": 104, "total_size_of_all_headers": 148, "is_border_pixel": 0,
                   "border_size": 0.0, "border_color": (0, 0, 0, 0), "shadow_degree": 0.0, "shadow_offset": 0.0,
                   "shadow_color": (0, 0, 0, 0), "ori_image_width": 0.0, "ori_image_height": 0.0,
                   "text_area_width": 0.0, "text_area_height": 0.0, "transform_matrix": (1, 0, 0, 1, 0, 0)}
GLYPH_DEFAULTS = {"character": 0, "size": 24.0, "foreground_color": (255, 255, 255, 255), "italic": 0, "bold": 0,
                  "underline": 0, "strikethrough": 0, "name": "Arial"}

HEADER_SIZE, PARAGRAPH_SIZE, GLYPH_SIZE = 104, 12, 32

# A new context's text: one paragraph holding the terminating space.
NEW_CONTEXT = [({}, [{"character": 32}])]


def _format(fields):
    return "<" + "".join(kind for _, kind in fields)


def _pack(fields, values):
    flat = []
    for name, kind in fields:
        value = values[name]
        flat += list(value) if len(kind) > 1 else [value]
    return struct.pack(_format(fields), *flat)


def _unpack(fields, data, offset):
    flat = list(struct.unpack_from(_format(fields), data, offset))
    values = {}
    for name, kind in fields:
        count = int(kind[:-1]) if len(kind) > 1 else 1
        values[name] = tuple(flat[:count]) if count > 1 else flat[0]
        del flat[:count]
    return values


def _utf32(text):
    return "".join(text).encode("utf-32-le") + b"\0\0\0\0"


def compose(paragraphs, **header):
    glyph_count = sum(len(glyphs) for _, glyphs in paragraphs)
    offsets = {}
    table = b""
    at = HEADER_SIZE + PARAGRAPH_SIZE * len(paragraphs) + GLYPH_SIZE * glyph_count
    for _, glyphs in paragraphs:
        for glyph in glyphs:
            name = glyph.get("name", GLYPH_DEFAULTS["name"])
            if name not in offsets:
                offsets[name] = at + len(table)
                table += _utf32(name)
    values = dict(HEADER_DEFAULTS, m_total_buffer_size=at + len(table), number_of_paragraph=len(paragraphs))
    values.update(header)
    out = _pack(HEADER, values)
    for attributes, glyphs in paragraphs:
        out += _pack(PARAGRAPH, dict({name: 0 for name, _ in PARAGRAPH}, number_of_glyph=len(glyphs), **attributes))
        for glyph in glyphs:
            fields = dict(GLYPH_DEFAULTS, **glyph)
            out += _pack(GLYPH, dict(fields, font_name_offset=offsets[fields["name"]]))
    return out + table


def _name_at(block, offset):
    units = []
    while True:
        (unit,) = struct.unpack_from("<I", block, offset + 4 * len(units))
        if unit == 0:
            return "".join(map(chr, units))
        units.append(unit)


def parse(block):
    header = _unpack(HEADER, block, 0)
    at = HEADER_SIZE
    paragraphs = []
    for _ in range(header["number_of_paragraph"]):
        attributes = _unpack(PARAGRAPH, block, at)
        at += PARAGRAPH_SIZE
        glyphs = []
        for _ in range(attributes.pop("number_of_glyph")):
            glyph = _unpack(GLYPH, block, at)
            at += GLYPH_SIZE
            glyph["name"] = _name_at(block, glyph["font_name_offset"])
            glyphs.append(glyph)
        paragraphs.append((attributes, glyphs))
    return header, paragraphs


def recompose(block):
    """parse, then compose with the parsed header kept as it was."""
    header, paragraphs = parse(block)
    glyph_fields = [name for name, _ in GLYPH if name != "font_name_offset"] + ["name"]
    plain = [(attributes, [{k: g[k] for k in glyph_fields} for g in glyphs]) for attributes, glyphs in paragraphs]
    return compose(plain, **header)


def empty_block_fixture():
    """The engine tests' checked-in block of a new context."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "text_empty_block.hex")
    with open(path) as f:
        return bytes(int(x, 16) for line in f if not line.startswith("#") for x in line.split())
