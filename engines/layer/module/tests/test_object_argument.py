"""None, another class's object and a deleted object as argument 1 of the
layer module's functions: None is a null reference (ValueError), the
others the usual TypeError, before any other argument."""

import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.environ["VX_SOURCE_DIR"], "tests", "harness"))
from object_argument import BUFFER_NONE, Objects, object_cases  # noqa: E402

CASES = object_cases("_PyCanvasStack", [
    Objects("PyCanvasStack", "m.new_PyCanvasStack()",
            ("PyCanvasStack_GetEmptyLayer(4, 3, 4)", "PyCanvasStack_Merge(None, None, None)",
             "PyCanvasStack_EndStroke", "PyCanvasStack_SetGradientColorReference(1, 5, [], [], [], 1, [], [])")),
    Objects("FillParam", "m.new_FillParam()", ("FillParam_DropPt_get", "FillParam_pPattern_set(None)"),
            "Dorvik::FillParam *"),
    Objects("TextMatrix", "m.new_TextMatrix()", (("TextMatrix_GetDet", "Dorvik::TextMatrix const *"),),
            "Dorvik::TextMatrix *"),
    Objects("Rect", "m.new_Rect()", ("Rect_left_get", "Rect_left_set(1)"), "Dorvik::Rect *"),
    Objects("Color", "m.new_Color()", (("Color___eq__(m.new_Color())", "Dorvik::Color const *"), "Color_B_get"),
            "Dorvik::Color *"),
    Objects("BufferData", "m.new_BufferData()", ("BufferData_rectROI_get", "BufferData_rectROI_set(m.new_Rect())"),
            "Dorvik::BufferData *"),
    Objects("_Point", "m.new__Point()", ("_Point___mul__(2)",), "Dorvik::_Point *"),
    Objects("GlyphAttributes", "m.new_GlyphAttributes()", ("GlyphAttributes_name_get", "GlyphAttributes_name_set('A')"),
            "Dorvik::GlyphAttributes *"),
    Objects("TextContour", "m.new_TextContour()", ("TextContour_Corner_get",), "Dorvik::TextContour *"),
], **BUFFER_NONE)


@pytest.mark.parametrize("case", CASES, ids=str)
def test_bad_object_argument(case, app_dir):
    case.check(app_dir)
