// Soft masking's strokes: the history with undo and redo, rasterising at a
// scale, the trimap fill, the alpha refinement and the boundary band.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "engutil/draw/QvImageDraw.h"
#include "selection/tests/SoftMaskingFixture.h"

namespace {

using kelto::kInvalidMarkValues;
using kelto::kStrokeMapValues;
using kelto::MaskingStrokeList;
using kelto::SoftMasking;
using softtest::Plane;

// A disc of qvFillCircle's shape on an empty plane of the same size.
std::vector<unsigned char> Disc(int w, int h, engutil::QvPoint centre, int radius, unsigned char value) {
  Plane plane(w, h);
  engutil::qvFillCircle(plane.image, centre, radius, value);
  return plane.Pixels();
}

TEST(SoftMaskingStrokes, HistoryKeepsKindsAndDropsTheUndoneTail) {
  auto object = softtest::MakeSoftMasking(1);
  SoftMasking& sm = *object;
  const MaskingStrokeList& list = sm.m_strokes;

  // A first subtraction on an empty list is an addition.
  EXPECT_EQ(sm.StartStroke(kelto::STROKE_SUBTRACT), S_OK);
  EXPECT_EQ(sm.UpdateStroke(4, 4, 2), S_OK);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Strokes()[0].eType, kelto::STROKE_ADD);
  EXPECT_EQ(list.Strokes()[0].vPoints.size(), 1u);

  EXPECT_EQ(sm.StartStroke(kelto::STROKE_FOREGROUND), S_OK);
  EXPECT_EQ(sm.EndStroke(), S_OK);
  EXPECT_EQ(sm.Undo(2), S_OK);
  EXPECT_EQ(list.CurrentIndex(), -1);
  // With every stroke undone the list still holds them: the kind is kept,
  // and the undone strokes are gone for good.
  EXPECT_EQ(sm.StartStroke(kelto::STROKE_SUBTRACT), S_OK);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Strokes()[0].eType, kelto::STROKE_SUBTRACT);
  EXPECT_EQ(list.CurrentIndex(), 0);
  EXPECT_EQ(sm.Redo(1), E_FAIL);

  // Undoing part of the history and starting anew drops only the tail.
  sm.StartStroke(kelto::STROKE_BACKGROUND);
  sm.StartStroke(kelto::STROKE_ADD);
  EXPECT_EQ(sm.Undo(1), S_OK);
  sm.StartStroke(kelto::STROKE_FOREGROUND);
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Strokes()[1].eType, kelto::STROKE_BACKGROUND);
  EXPECT_EQ(list.Strokes()[2].eType, kelto::STROKE_FOREGROUND);
}

TEST(SoftMaskingStrokes, UndoRedoAndTheirTests) {
  auto object = softtest::MakeSoftMasking(1);
  SoftMasking& sm = *object;
  bool answer = true;
  // Nothing to move on an empty list, and never by 0 or less.
  EXPECT_EQ(sm.Undo(1), E_FAIL);
  EXPECT_EQ(sm.Redo(1), E_FAIL);
  EXPECT_EQ(sm.CanUndo(1, answer), S_OK);
  EXPECT_FALSE(answer);

  sm.StartStroke(kelto::STROKE_ADD);
  sm.UpdateStroke(8, 6, 3);
  for (int n : {0, -1}) {
    answer = true;
    EXPECT_EQ(sm.Undo(n), E_FAIL) << n;
    EXPECT_EQ(sm.Redo(n), E_FAIL) << n;
    EXPECT_EQ(sm.CanUndo(n, answer), S_OK) << n;
    EXPECT_FALSE(answer) << n;
    EXPECT_EQ(sm.CanRedo(n, answer), S_OK) << n;
    EXPECT_FALSE(answer) << n;
  }
  EXPECT_EQ(sm.Undo(2), E_FAIL);  // past the start
  EXPECT_EQ(sm.Undo(1), S_OK);
  EXPECT_EQ(sm.m_strokes.CurrentIndex(), -1);
  EXPECT_EQ(sm.CanUndo(1, answer), S_OK);
  EXPECT_FALSE(answer);
  EXPECT_EQ(sm.CanRedo(1, answer), S_OK);
  EXPECT_TRUE(answer);
  EXPECT_EQ(sm.CanRedo(2, answer), S_OK);
  EXPECT_FALSE(answer);

  // No stroke in effect: nothing drawn, the map cleared; a point is dropped.
  Plane map(16, 12, 9);
  sm.DrawStrokes(map.image, 1.0f, kStrokeMapValues);
  EXPECT_EQ(map.Pixels(), std::vector<unsigned char>(16 * 12, 0));
  EXPECT_EQ(sm.UpdateStroke(1, 1, 1), S_OK);
  EXPECT_EQ(sm.m_nStrokePointCount, 2);  // counted all the same
  EXPECT_EQ(sm.m_strokes.Strokes()[0].vPoints.size(), 1u);

  EXPECT_EQ(sm.Redo(1), S_OK);
  sm.DrawStrokes(map.image, 1.0f, kStrokeMapValues);
  EXPECT_EQ(map.Pixels(), Disc(16, 12, {8, 6}, 3, 255));
}

TEST(SoftMaskingStrokes, RasterisesByKindAndScale) {
  const int w = 24, h = 18;
  struct Case {
    const char* name;
    KT_MaskStrokeType kind;
    kelto::MaskingStrokePoint point;
    float scale;
    std::vector<unsigned char> expected;
  } cases[] = {
      {"single point: a disc", kelto::STROKE_ADD, {10, 7, 3}, 1.0f, Disc(w, h, {10, 7}, 3, 255)},
      // 3.5 and 1.5 round away from zero.
      {"half scale", kelto::STROKE_ADD, {10, 7, 3}, 0.5f, Disc(w, h, {5, 4}, 2, 255)},
      {"foreground value", kelto::STROKE_FOREGROUND, {6, 6, 2}, 1.0f, Disc(w, h, {6, 6}, 2, 127)},
      {"background value", kelto::STROKE_BACKGROUND, {6, 6, 2}, 1.0f, Disc(w, h, {6, 6}, 2, 63)},
      {"kind outside 0 to 3", 7, {10, 7, 3}, 1.0f, std::vector<unsigned char>(w * h, 0)},
  };
  for (const Case& c : cases) {
    kelto::MaskingStroke stroke;
    stroke.eType = c.kind;
    stroke.vPoints.push_back(c.point);
    Plane map(w, h);
    MaskingStrokeList::draw_stroke(map.image, c.scale, kStrokeMapValues, stroke);
    EXPECT_EQ(map.Pixels(), c.expected) << c.name;
  }

  // A value of 256 or more keeps the kind from drawing at all.
  kelto::MaskingStroke stroke;
  stroke.eType = kelto::STROKE_SUBTRACT;
  stroke.vPoints.push_back({5, 5, 2});
  Plane map(w, h, 7);
  MaskingStrokeList::draw_stroke(map.image, 1.0f, {255, 256, 0, 0}, stroke);
  EXPECT_EQ(map.Pixels(), std::vector<unsigned char>(w * h, 7));
}

TEST(SoftMaskingStrokes, SegmentsAreBandsWithoutJointDiscs) {
  const int w = 40, h = 20;
  kelto::MaskingStroke stroke;
  stroke.vPoints = {{5, 10, 3}, {30, 10, 3}};
  Plane map(w, h);
  MaskingStrokeList::draw_stroke(map.image, 1.0f, kStrokeMapValues, stroke);
  // The start disc, then a band from (5, 10) to (30, 10) with half-width 3
  // and no cap about its end.
  Plane expected(w, h);
  engutil::qvFillCircle(expected.image, {5, 10}, 3, 255);
  engutil::qvThickLine(expected.image, {5, 10}, {30, 10}, 3, 255, true, true);
  EXPECT_EQ(map.Pixels(), expected.Pixels());
  EXPECT_EQ(map.At(30, 10), 255);
  EXPECT_EQ(map.At(32, 10), 0);  // a cap would reach here

  // The newest segment alone, shifted by the view's origin.
  auto object = softtest::MakeSoftMasking(1);
  object->StartStroke(kelto::STROKE_ADD);
  object->UpdateStroke(5, 10, 3);
  object->UpdateStroke(30, 10, 3);
  Plane view(w, h);
  EXPECT_TRUE(object->m_strokes.DrawLastStrokePoint(view.image, 1.0f, 255, {2, 1}));
  Plane band(w, h);
  engutil::qvThickLine(band.image, {3, 9}, {28, 9}, 3, 255, true, true);
  EXPECT_EQ(view.Pixels(), band.Pixels());
}

TEST(SoftMaskingTrimap, FillAndRefinementRules) {
  // One row: stroke value, alpha, expected trimap code, expected refined alpha.
  const struct {
    unsigned char stroke, alpha, code, refined;
  } cases[] = {
      {255, 10, 2, 10},  {127, 10, 6, 255}, {63, 250, 4, 0},  {0, 192, 6, 192},
      {0, 191, 0, 191},  {0, 33, 0, 33},    {0, 32, 4, 32},   {0, 255, 6, 255},
      {0, 0, 4, 0},      {200, 100, 0, 100},
  };
  const int n = int(std::size(cases));
  Plane stroke(n + 2, 2), alpha(n + 2, 2), trimap(n + 2, 2, 99);
  for (int i = 0; i < n; ++i) {
    stroke.At(i + 1, 1) = cases[i].stroke;
    alpha.At(i + 1, 1) = cases[i].alpha;
  }
  // The region is the row of cases; the pixels about it stay as they were.
  SoftMasking::FillTrimapWithStrokeAndAlpha(stroke.image, kStrokeMapValues, alpha.image, trimap.image, {1, 1, n, 1});
  SoftMasking::RefineAlphaByStrokeMask(stroke.image, kStrokeMapValues, alpha.image, {1, 1, n, 1});
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(trimap.At(i + 1, 1), cases[i].code) << "case " << i;
    EXPECT_EQ(alpha.At(i + 1, 1), cases[i].refined) << "case " << i;
  }
  EXPECT_EQ(trimap.At(0, 1), 99);
  EXPECT_EQ(trimap.At(n + 1, 1), 99);
  EXPECT_EQ(trimap.At(1, 0), 99);

  // A region reaching past the images is cut at their edges.
  SoftMasking::FillTrimapWithStrokeAndAlpha(stroke.image, kStrokeMapValues, alpha.image, trimap.image,
                                            {-5, -5, 1000, 1000});
  EXPECT_EQ(trimap.At(0, 0), 4);
}

TEST(SoftMaskingTrimap, LaterForegroundOverAddIsKnownAndValid) {
  auto object = softtest::MakeSoftMasking(1);
  SoftMasking& sm = *object;
  sm.StartStroke(kelto::STROKE_ADD);
  sm.UpdateStroke(10, 10, 4);
  sm.StartStroke(kelto::STROKE_FOREGROUND);
  sm.UpdateStroke(14, 10, 4);
  const int w = 32, h = 24;
  Plane map(w, h), alpha(w, h, 100), trimap(w, h), invalid(w, h);
  sm.DrawStrokes(map.image, 1.0f, kStrokeMapValues);
  SoftMasking::FillTrimapWithStrokeAndAlpha(map.image, kStrokeMapValues, alpha.image, trimap.image, {0, 0, w, h});
  sm.DrawStrokes(invalid.image, 1.0f, kInvalidMarkValues);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) trimap.At(x, y) |= invalid.At(x, y);
  EXPECT_EQ(trimap.At(12, 10), 6);   // the overlap: known foreground, not invalid
  EXPECT_EQ(trimap.At(7, 10), 2 | 1);  // the add stroke alone: painted and invalid
  EXPECT_EQ(trimap.At(28, 20), 0);   // partial alpha, no stroke
  EXPECT_TRUE(kelto::MaskingValue::IsForeground(trimap.At(12, 10)));
  EXPECT_FALSE(kelto::MaskingValue::IsBackground(trimap.At(12, 10)));
}

TEST(SoftMaskingTrimap, BoundaryBandAboutTheMaskEdge) {
  const int w = 27, h = 25, r = 2;
  Plane mask(w, h), target(w, h, 1);
  engutil::qvFillCircle(mask.image, {13, 12}, 6, 255);
  mask.At(0, 0) = 128;  // above 127: part of the mask, on the frame
  SoftMasking::DrawBoundaryStroke(mask.image, target.image, 200, r);

  // The stated rule pixel by pixel: a mask pixel with a direct neighbour
  // outside it (or on the frame) sets its (2r + 1)-square.
  auto in = [&](int x, int y) { return x >= 0 && y >= 0 && x < w && y < h && mask.At(x, y) > 127; };
  Plane expected(w, h, 1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool frame = x == 0 || y == 0 || x == w - 1 || y == h - 1;
      if (!in(x, y) || (!frame && in(x - 1, y) && in(x + 1, y) && in(x, y - 1) && in(x, y + 1))) continue;
      for (int yy = std::max(0, y - r); yy < std::min(h, y + r + 1); ++yy)
        for (int xx = std::max(0, x - r); xx < std::min(w, x + r + 1); ++xx) expected.At(xx, yy) = 200;
    }
  EXPECT_EQ(target.Pixels(), expected.Pixels());
  // Through the centre row the ring is 5 pixels wide about the disc's left
  // edge (column 7), and the middle keeps its value.
  for (int x = 5; x <= 9; ++x) EXPECT_EQ(target.At(x, 12), 200) << x;
  EXPECT_EQ(target.At(4, 12), 1);
  EXPECT_EQ(target.At(13, 12), 1);
  EXPECT_EQ(target.At(2, 2), 200);  // the frame pixel's square
}

TEST(SoftMaskingTrimap, MattingResizeChoosesByWholeSizes) {
  Plane small(4, 4, 10), large(8, 8, 0);
  EXPECT_EQ(SoftMasking::ippiMattingResize(small.image, nullptr), -1);
  EXPECT_EQ(SoftMasking::ippiMattingResize(nullptr, large.image), -1);
  EXPECT_EQ(SoftMasking::ippiMattingResize(small.image, large.image), 0);
  EXPECT_EQ(large.Pixels(), std::vector<unsigned char>(64, 10));
  // Super-sampling averages: two columns of 0 and 200 become 100.
  Plane stripes(4, 2, 0), half(2, 1, 0);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) stripes.At(x, y) = x % 2 ? 200 : 0;
  EXPECT_EQ(SoftMasking::ippiMattingResize(stripes.image, half.image), 0);
  EXPECT_EQ(half.Pixels(), std::vector<unsigned char>(2, 100));
}

}  // namespace
