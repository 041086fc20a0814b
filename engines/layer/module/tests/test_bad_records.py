"""Buffer records whose width, height or row length reach past the array a
script made for their pixels: refused (E_INVALIDARG) before the engine reads
a byte, for the whole-layer operations, the compositing ones and the records
inside a parameter record; a record that fits its array still draws. Each
row in its own interpreter, its growth bounded (tests/harness/bad_calls.py)."""

import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.environ["VX_SOURCE_DIR"], "tests", "harness"))
from bad_calls import BadCall  # noqa: E402

E_INVALIDARG = -2147024809

# `layer(w, h, floats, stride)`: an array of `floats` floats (w x h unless
# given: one float a BGRA pixel) and a record of w x h over it (stride 4 w
# unless given), its region the whole record. An editor context holding
# text, the layer text set.
SETUP = """
import os, sys
sys.path.insert(0, os.environ["VX_TEST_MODULES_DIR"])
import _CanvasProbe
o = m.new_PyCanvasStack()
kept = []
def layer(w, h, floats=None, stride=None):
    pixels = m.new_FloatArray(w * h if floats is None else floats)
    kept.append(pixels)
    data = m.new_BufferData()
    m.BufferData_pBuffer_set(data, m.FloatArray_cast(pixels))
    m.BufferData_nWidth_set(data, w)
    m.BufferData_nHeight_set(data, h)
    m.BufferData_nStride_set(data, 4 * w if stride is None else stride)
    m.BufferData_rectROI_set(data, m.new_Rect(0, 0, w, h))
    return data
def styles():
    p = m.new_LayerStylesParam()
    m.DropShadowParam_size_set(m.LayerStylesParam_shadowParam_get(p), 3)
    m.BorderParam_size_set(m.LayerStylesParam_borderParam_get(p), 2)
    m.LayerStylesParam_shadow_opacity_set(p, 50)
    m.LayerStylesParam_border_opacity_set(p, 50)
    return p
empty = m.PyCanvasStack_CreateContext(o)
written = m.PyCanvasStack_CreateContext(o)
m.PyCanvasStack_SetOriginalImageSize(o, 64, 32)
m.PyCanvasStack_SetAreaSize(o, 64, 32)
glyph = m.new_GlyphAttributes()
m.GlyphAttributes_name_set(glyph, "Liberation Sans")
m.PyCanvasStack_Insert(o, glyph, "Hi")
both = _CanvasProbe.ContextList(written, empty)
m.PyCanvasStack_SetTextString(o, "Hi")
m.PyCanvasStack_SetTextAreaSize(o, 64, 32)
def fill(source):
    p = m.new_FillToolParam()
    m.FillToolParam_pBufIn_set(p, source)
    source.acquire()  # the setter gave the record up; the script keeps it
    kept.append(source)
    return p
"""

# (label, call, answer): 16 x 16 layers over 256 floats unless said.
CASES = [
    ("styles-fit", "m.PyCanvasStack_ApplyLayerStyles(o, layer(16, 16), styles())", 0),
    ("styles-height-2**31-1", "m.PyCanvasStack_ApplyLayerStyles(o, layer(16, 2**31 - 1, 256), styles())",
     E_INVALIDARG),
    ("styles-height-17", "m.PyCanvasStack_ApplyLayerStyles(o, layer(16, 17, 256), styles())", E_INVALIDARG),
    ("styles-width-1000", "m.PyCanvasStack_ApplyLayerStyles(o, layer(1000, 16, 256), styles())", E_INVALIDARG),
    ("shadow-fit", "m.PyCanvasStack_Shadow(o, layer(16, 16), layer(16, 16), m.new_DropShadowParam())", 0),
    ("shadow-output-past", "m.PyCanvasStack_Shadow(o, layer(16, 16), layer(16, 2**31 - 1, 256),"
     " m.new_DropShadowParam())", E_INVALIDARG),
    ("shadow-input-past", "m.PyCanvasStack_Shadow(o, layer(2**20, 16, 256), layer(16, 16),"
     " m.new_DropShadowParam())", E_INVALIDARG),
    ("border-input-past", "m.PyCanvasStack_Border(o, layer(16, 2**31 - 1, 256), layer(16, 16),"
     " m.new_BorderParam())", E_INVALIDARG),
    ("blend-row-length-past", "m.PyCanvasStack_Blend(o, layer(16, 16), layer(16, 16, 256, 128),"
     " m.new_BlendParam())", E_INVALIDARG),
    ("fill-source-past", "m.PyCanvasStack_Fill(o, layer(16, 16), fill(layer(16, 4096, 256)))", E_INVALIDARG),
    ("editor-fit", "m.PyCanvasStack_RenderTextEditor(o, layer(64, 32), 0, 0)", 0),
    ("editor-empty-context", "(m.PyCanvasStack_SetContext(o, empty), "
     "m.PyCanvasStack_RenderTextEditor(o, layer(64, 32), 0, 0))[1]", 1),
    ("editor-height-past", "m.PyCanvasStack_RenderTextEditor(o, layer(64, 2**31 - 1, 2048), 0, 0)",
     E_INVALIDARG),
    ("editor-list-width-past", "m.PyCanvasStack_RenderTextEditor(o, layer(4096, 32, 2048), both, 2)",
     E_INVALIDARG),
    ("text-layer-height-past", "m.PyCanvasStack_RenderText(o, layer(64, 33, 2048))", E_INVALIDARG),
]
ROWS = [BadCall(label, SETUP, call, f"returned {answer}") for label, call, answer in CASES]


@pytest.mark.parametrize("row", ROWS, ids=str)
def test_bad_record(row, app_dir):
    row.check(app_dir, "_PyCanvasStack")
