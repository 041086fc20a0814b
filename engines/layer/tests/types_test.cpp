/*
 * Pins the default values, the equality operators and the numeric values of the engine's shared
 * types. The default checks build each record without arguments and read its fields back,
 * including records nested in other records. The equality checks change one field at a time, and
 * the last test compares enumerators and constants with literal numbers, so a reordered
 * enumeration or a resized buffer is caught here.
 */
#include <gtest/gtest.h>

#include "layer/include/DorvikTypes.h"

namespace {

using namespace Dorvik;

// Expects 1 at indices 0, 5, 10 and 15, the diagonal, and 0 elsewhere; a failure prints the index.
void ExpectIdentity(const float* matrix) {
  for (int i = 0; i < MATRIX_SIZE; ++i) EXPECT_EQ(matrix[i], i % 5 == 0 ? 1.0f : 0.0f) << i;
}

TEST(DorvikTypes, Defaults) {
  // Declared without braces, so the values read below come from the type's own defaults and not
  // from zero-initialisation.
  const BlendParam blend;
  EXPECT_EQ(blend.enBlendMode, BLEND_MODE_NORMAL);
  EXPECT_EQ(blend.nOpacity, 100);
  EXPECT_TRUE(blend.bOpaqueBackground);
  EXPECT_EQ(blend.dissolve_param.dissolve_key, 1);
  EXPECT_EQ(blend.dissolve_param.dissolve_roi_case_x, 0);
  EXPECT_EQ(blend.dissolve_param.dissolve_ori_h, 0);
  EXPECT_EQ(blend.dissolve_param.dissolve_scale, 1.0f);

  const BufferData buffer;
  EXPECT_EQ(buffer.pBuffer, nullptr);
  EXPECT_EQ(buffer.nWidth + buffer.nHeight + buffer.nStride, 0);
  EXPECT_EQ(buffer.nChannelNumber, 4);
  EXPECT_EQ(buffer.nChannelBoundary, 255);
  EXPECT_EQ(buffer.nColorDepth, COLOR_8BIT);
  EXPECT_EQ(buffer.ePixelFormat, PIXEL_BGRA32);
  EXPECT_EQ(buffer.eColorSpace, sRGB_SPACE);
  // The bitwise OR of the four edges is 0 only when each of them is 0, so one comparison covers
  // the rectangle.
  EXPECT_EQ(buffer.rectROI.left | buffer.rectROI.top | buffer.rectROI.right | buffer.rectROI.bottom, 0);

  const BrushParam brush;
  EXPECT_EQ(brush.enActionType, BRUSH_ACTION_DRAW);
  EXPECT_EQ(brush.enBrushType, BRUSH_TYPE_BRUSH);
  EXPECT_EQ(brush.nBrushSize, 50);
  EXPECT_EQ(brush.nHardness, 50);
  EXPECT_EQ(brush.crBrush, (Color{128, 128, 128, 255}));
  EXPECT_EQ(brush.nOpacity, 100);

  const GradientParam gradient;
  EXPECT_EQ(gradient.enGradientMode, GRADIENT_MODE_LINEAR);
  EXPECT_EQ(gradient.nOpacity, 100);
  EXPECT_EQ(gradient.pBufMask, nullptr);
  ExpectIdentity(gradient.TransformMatrix);
  // The temporary lives until the end of the full expression, so the pointer to its matrix stays
  // valid during the call.
  ExpectIdentity(StrokeParam().TransformMatrix);

  const FillParam fill;
  EXPECT_EQ(fill.effectID, EFFECT_ID_FILL);
  EXPECT_EQ(fill.pPattern, nullptr);
  for (bool option : fill.bOption) EXPECT_FALSE(option);

  const FillToolParam fillRequest;
  EXPECT_EQ(fillRequest.pBufMask, nullptr);
  EXPECT_EQ(fillRequest.pBufIn, nullptr);
  EXPECT_EQ(fillRequest.MaskStartPt, (Point{0, 0}));
  // The nested fill and blend records must bring their own defaults along when the outer record is
  // built.
  EXPECT_EQ(fillRequest.prmFill.effectID, EFFECT_ID_FILL);
  EXPECT_EQ(fillRequest.prmBlend.nOpacity, 100);
  EXPECT_TRUE(fillRequest.prmBlend.bOpaqueBackground);
  ExpectIdentity(fillRequest.TransformMatrix);
  EXPECT_EQ(fillRequest.ApplyROI.left | fillRequest.ApplyROI.top | fillRequest.ApplyROI.right |
                fillRequest.ApplyROI.bottom,
            0);

  // The fields the caller sets are zero once the record is value-initialised.
  const ShapeParam shape{};
  // The empty braces zero just the fields that have no default of their own, so the stroke width
  // is still 1 and antialiasing still on.
  EXPECT_EQ(shape.nStrokeWidth, 1);
  EXPECT_TRUE(shape.bAntiAliasing);
  EXPECT_EQ(shape.draw_type, DRAW_TYPE_FILL);
  EXPECT_EQ(shape.merge_type, MERGE_ADD);
  // Unlike the gradient and stroke records, a shape starts with a zero matrix and not the
  // identity, so a caller has to fill it in before using it.
  EXPECT_EQ(shape.TransformMatrix[0], 0.0f);
  EXPECT_EQ(shape.DashLinePattern[MAX_DASHPATTERN_SIZE - 1], 0.0f);
  EXPECT_EQ(SelectionParam().selectType, SELECTION_NONE);
  EXPECT_TRUE(SelectionParam().selectShape.bAntiAliasing);
}

TEST(DorvikTypes, EqualityComparesEveryField) {
  EXPECT_TRUE((Point{1.5f, 2}) == (Point{1.5f, 2}));
  EXPECT_FALSE((Point{1.5f, 2}) == (Point{1.5f, 3}));
  EXPECT_FALSE((Point{1, 2}) == (Point{0, 2}));
  const Color color{1, 2, 3, 4};
  EXPECT_TRUE(color == (Color{1, 2, 3, 4}));
  // Each round raises one of the four channels, counted from B in memory order. An operator that
  // left out that channel would still answer equal.
  for (int field = 0; field < 4; ++field) {
    // A fresh copy in each round keeps the difference to a single field.
    Color other = color;
    (&other.B)[field] += 1;
    EXPECT_FALSE(color == other) << field;
  }
}

TEST(DorvikTypes, FixedValues) {
  // First, last and count member of each enumeration.
  const struct {
    // Plain integers let enumerators of unrelated types share one table.
    int value, expected;
    const char* name;
  } cases[] = {
      {BLEND_MODE_NORMAL, 0, "NORMAL"},
      {BLEND_MODE_CLEAR, 14, "CLEAR"},
      {BLEND_MODE_DARKERCOLOR, 25, "DARKERCOLOR"},
      {BLEND_MODE_DISSOLVE, 27, "DISSOLVE"},
      {BLEND_MODE_TOTAL, 28, "BLEND_MODE_TOTAL"},
      {PIXEL_BGRA32, 0, "PIXEL_BGRA32"},
      {PIXEL_RGB24, 2, "PIXEL_RGB24"},
      {PIXEL_GRAY16, 5, "PIXEL_GRAY16"},
      {COLOR_16BIT, 1, "COLOR_16BIT"},
      {MASK_SPACE, 0, "MASK_SPACE"},
      {ROMMRGB_SPACE, 2, "ROMMRGB_SPACE"},
      {GRADIENT_MODE_DIAMOND, 4, "GRADIENT_MODE_DIAMOND"},
      {BRUSH_ACTION_ERASE, 1, "BRUSH_ACTION_ERASE"},
      {BRUSH_TYPE_BLOCK, 3, "BRUSH_TYPE_BLOCK"},
      {SHAPE_TYPE_STAR, 4, "SHAPE_TYPE_STAR"},
      {SHAPE_TYPE_NUM, 5, "SHAPE_TYPE_NUM"},
      {DRAW_TYPE_DASHLINE, 2, "DRAW_TYPE_DASHLINE"},
      {MERGE_OVERWRITE, 4, "MERGE_OVERWRITE"},
      {MERGE_NONE, 5, "MERGE_NONE"},
      {SELECTION_SHAPE, 1, "SELECTION_SHAPE"},
      {EFFECT_ID_NONE, 0, "EFFECT_ID_NONE"},
      {EFFECT_ID_LAYERSTYLES, 9, "EFFECT_ID_LAYERSTYLES"},
      {EFFECT_COUNT, 10, "EFFECT_COUNT"},
      {PERF_LEVEL_EFFECT_CUSTOMIZE, 2, "PERF_LEVEL_EFFECT_CUSTOMIZE"},
      {FILL_TOOL_MODE_PATTERN, 1, "FILL_TOOL_MODE_PATTERN"},
      {FILL_TOOL_OPTION_ANTI_ALIASING, 2, "FILL_TOOL_OPTION_ANTI_ALIASING"},
      {MATRIX_SIZE, 16, "MATRIX_SIZE"},
      {MAX_DASHPATTERN_SIZE, 16, "MAX_DASHPATTERN_SIZE"},
      {MAX_VALUE_8BIT_DIV2, 128, "MAX_VALUE_8BIT_DIV2"},
      {MAX_VALUE_16BIT, 65535, "MAX_VALUE_16BIT"},
      {MAX_VALUE_16BIT_DIV2, 32768, "MAX_VALUE_16BIT_DIV2"},
      {DEFAULT_FONT_SIZE, 24, "DEFAULT_FONT_SIZE"},
      {MAX_CHAR_SIZE, 256, "MAX_CHAR_SIZE"},
  };
  // The loop carries on after a mismatch, so one run lists each value that moved, by name.
  for (const auto& c : cases) EXPECT_EQ(c.value, c.expected) << c.name;
  // sizeof does not evaluate its operand, so the array's size can be read without a PerfResult
  // object.
  EXPECT_EQ(sizeof(PerfResult::pPerfName), 256u);
}

}  // namespace
