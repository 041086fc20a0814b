#!/usr/bin/python3
"""Writes tests/function_table.py, the layer module's script function names
grouped by class in the module's class order, from the class table below
(entries, field pairs and methods of each class) and the fields of the
records as the family's interface headers declare them. Run from anywhere;
rewrites the file in place:

    engines/layer/module/tools/generate.py
"""

import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
MODULE = os.path.dirname(HERE)
INCLUDE = os.path.join(os.path.dirname(MODULE), "include")
HEADERS = ("DorvikTypes.h", "TextAttributes.h", "TextEditorInterfaces.h")

CANVAS_METHODS = """
GetEmptyLayer Merge Shape ShapeHitTest GetShapeContour Fill Blend BlendWithStyle BlendWithSingleColor
SetGradientColorReference GenerateGradient SetBrushParam QueryBrushPatterSize BeginStroke Draw EndStroke
DrawStroke Transform SetIdentity UpdateTranslate UpdateRotate UpdateScale UpdateDeform UpdateBoundingBox
UpdateTransformPoint ApplyLayerStyles Shadow Border QueryShadowInfo QueryBorderInfo SetTextString
SetTextAreaSize SetTextFontAttr SetTextAlignment SetTextBreakmode SetTextDirection SetTextLinespace
SetTextFGColor SetTextBGColor SetTextUnderline SetTextStrikethrough SetTextBorder SetTextShadow
SetTextTransform RenderText TextHitTest TextHitTestTextRange Selection FeatherMask MergeMask InverseMask
CreateContext SetContext ReleaseContext GetCurrentContext SetOriginalImageSize SetImageSize SetAreaSize
GetAreaSize SetAutoHeight SetContourExtension GetContourExtension GetContour Insert DeleteBackward
DeleteForward MoveUp MoveDown MoveLeft MoveRight MoveLineBegin MoveLineEnd MoveTextBegin MoveTextEnd MoveTo
SelectAll GetCaret GetCaretAttributes SetHighlight DisableHighlight SetBorder SetBorderUnit GetBorderUnit
SetShadow SetTransform GetTransform SetFontName SetFontSize SetFontColor SetItalic SetBold SetUnderline
SetStrikethrough SetAlignment SetBreakmode SetDirection SetLinespace Copy Clone Assign GetTextAttributes
SetTextAttributes GetUsedFontNames GetPlainText GetTextLength TextEditorHitTest FindHitContext
HitTestBoundary RenderTextEditor
""".split()

# (class, entries, field pairs, methods other than fields, constructor and
# destructor), in the module's class order. Fields are read from the headers
# for the classes with field pairs.
CLASSES = [
    ("FloatArray", 8, 0, ["__getitem__", "__setitem__", "cast", "frompointer"]),
    ("PyCanvasStack", 113, 0, CANVAS_METHODS),
    ("Rect", 12, 4, []),
    ("RectF", 12, 4, []),
    ("Point", 9, 2, ["__eq__"]),
    ("_Point", 11, 2, ["__add__", "__mul__", "__div__"]),
    ("Color", 13, 4, ["__eq__"]),
    ("TransformMatrix4x4", 14, 0, ["ResetToIdentity", "GetInverse", "AssignTo", "__mul__",
                                   "m11", "m12", "m21", "m22", "dx", "dy"]),
    ("Configure", 10, 3, []),
    ("BufferData", 24, 10, []),
    ("FillParam", 20, 8, []),
    ("DissolveParam", 16, 6, []),
    ("BlendParam", 12, 4, []),
    ("GradientParam", 24, 10, []),
    ("BrushParam", 20, 8, []),
    ("StrokeParam", 14, 5, []),
    ("MergeParam", 12, 4, []),
    ("ShapeParam", 39, 16, ["IsTransformMatrixEqual", "IsDashLinePatternEqual", "__eq__"]),
    ("SelectionShape", 16, 6, []),
    ("SelectionParam", 8, 2, []),
    ("TextContour", 6, 1, []),
    ("_StructSize", 8, 2, []),
    ("_GlyphAttributes_Base", 18, 7, []),
    ("_GlyphAttributes_Offset", 6, 1, []),
    ("GlyphAttributes", 6, 1, []),
    ("_ParagraphAttributesHeader", 16, 6, []),
    ("TextMatrix", 24, 6, ["ResetToIdentity", "GetDet", "GetInverse", "__eq__", "__mul__", "__imul__",
                           "GetTransformedX", "GetTransformedY"]),
    ("TextAttributesHeader", 30, 13, []),
    ("TextAttributes", 4, 0, []),
    ("CaretAttributes", 4, 0, []),
    ("FillToolParam", 18, 7, []),
    ("TransformToolParam", 8, 2, []),
    ("FeatherParam", 6, 1, []),
    ("SelectionMergeParam", 10, 3, []),
    ("DropShadowParam", 12, 4, []),
    ("BorderParam", 8, 2, []),
    ("LayerStylesParam", 12, 4, []),
    ("ShadowInfo", 8, 2, []),
    ("BorderInfo", 6, 1, []),
    ("PerfResult", 10, 3, []),
]

FUNCTIONS = ["MatMultiply", "MatIdentity", "MatCopy", "polygonUnionPolygon", "polygonSubtractPolygon",
             "polygonIntersectPolygon", "polygonExclusiveorPolygon", "IsInside", "IsOutside", "IsOnBoundary"]

TOTAL = 637

FIELD = re.compile(r"^\s*(?:const\s+)?(?:unsigned\s+|signed\s+)?[\w:]+(?:\s*\*)?\s+\*?(\w+)\s*(?:\[[^\]]*\])?\s*(?:=[^;]*|\{[^;]*\})?;")


def header_fields():
    """struct name -> its own fields in declaration order."""
    fields = {}
    for name in HEADERS:
        with open(os.path.join(INCLUDE, name)) as f:
            text = f.read()
        for match in re.finditer(r"\bstruct (\w+)\b[^{;]*\{(?!\})(.*?)\n\};", text, re.S):
            body = re.sub(r"//[^\n]*", "", match.group(2))
            own = []
            depth = 0
            for line in body.splitlines():
                if depth == 0 and "(" not in line:
                    found = FIELD.match(line)
                    if found:
                        own.append(found.group(1))
                depth += line.count("{") - line.count("}")
            fields[match.group(1)] = own
    return fields


def names():
    fields = header_fields()
    table = []
    for cls, entries, pairs, methods in CLASSES:
        own = fields.get(cls, []) if pairs else []
        if len(own) != pairs:
            sys.exit(f"{cls}: {len(own)} fields in the headers, {pairs} expected")
        group = [f"new_{cls}", f"delete_{cls}"]
        group += [f"{cls}_{method}" for method in methods]
        for field in own:
            group += [f"{cls}_{field}_set", f"{cls}_{field}_get"]
        group += [f"{cls}_swigregister", f"{cls}_swiginit"]
        if len(group) != entries:
            sys.exit(f"{cls}: {len(group)} entries, {entries} expected")
        table.append((cls, group))
    count = sum(len(group) for _, group in table) + len(FUNCTIONS)
    if count != TOTAL:
        sys.exit(f"{count} entries, {TOTAL} expected")
    return table


def main():
    table = names()
    lines = ['"""The layer module\'s script functions, grouped by class in the module\'s',
             "class order, then the module-level functions. Written by",
             'engines/layer/module/tools/generate.py; do not edit."""', "", "CLASSES = {"]
    for cls, group in table:
        lines.append(f"    {cls!r}: [")
        lines += [f"        {name!r}," for name in group]
        lines.append("    ],")
    lines += ["}", "", "FUNCTIONS = ["]
    lines += [f"    {name!r}," for name in FUNCTIONS]
    lines += ["]", ""]
    with open(os.path.join(MODULE, "tests", "function_table.py"), "w") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    main()
