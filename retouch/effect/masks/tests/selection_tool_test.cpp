// Selection tools on small hand-checked bitmaps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "retouch/effect/masks/SelectionTool.h"

namespace {

struct Bitmap {
  Bitmap(int w, int h, int stride = 0) : bytes(static_cast<size_t>(stride ? stride : w) * h) {
    mask.pBuffer = bytes.data();
    mask.nWidth = w;
    mask.nHeight = h;
    mask.nStride = stride ? stride : w;
  }
  uint8_t& at(int x, int y) { return bytes[static_cast<size_t>(y) * mask.nStride + x]; }
  std::string Rows() const {
    std::string s;
    for (int y = 0; y < mask.nHeight; ++y) {
      for (int x = 0; x < mask.nWidth; ++x) s += bytes[static_cast<size_t>(y) * mask.nStride + x] ? '#' : '.';
      s += '\n';
    }
    return s;
  }
  std::vector<uint8_t> bytes;
  tagBufferData mask;
};

TEST(SelectionTool, BoundingBoxRunsAndHits) {
  CSelectionTool tool;
  Bitmap one(10, 10);
  one.at(5, 7) = 255;
  tagROI roi;
  ASSERT_EQ(tool.SelectionGetMaskROI(one.mask, roi), S_OK);
  EXPECT_EQ(roi.nLeft, 5);
  EXPECT_EQ(roi.nTop, 7);
  EXPECT_EQ(roi.nWidth, 1);
  EXPECT_EQ(roi.nHeight, 1);
  Bitmap empty(4, 4);
  EXPECT_EQ(tool.SelectionGetMaskROI(empty.mask, roi), E_FAIL);

  Bitmap shape(6, 3);
  for (int x = 1; x < 4; ++x) shape.at(x, 0) = 255;
  shape.at(5, 2) = 9;
  int count = 0;
  ASSERT_EQ(tool.SelectionMaskToPoint(shape.mask, count), S_OK);
  ASSERT_EQ(count, 2);
  std::vector<tagSelectionLine> runs(count);
  ASSERT_EQ(tool.SelectionGetSelectionLinePoint(runs.data()), S_OK);
  EXPECT_EQ(runs[0].nX, 1);
  EXPECT_EQ(runs[0].nLength, 3);
  EXPECT_EQ(tool.SelectionGetSelectionLinePoint(runs.data()), S_OK);  // the store is empty now
  Bitmap back(6, 3);
  ASSERT_EQ(tool.SelectionPointToMask(count, runs.data(), back.mask, false), S_OK);
  EXPECT_EQ(back.Rows(), ".###..\n......\n.....#\n");
  EXPECT_EQ(back.at(5, 2), 255);
  bool hit = false;
  EXPECT_EQ(tool.SelectionLinePointHitTest(count, runs.data(), 3, 0, hit), S_OK);
  EXPECT_TRUE(hit);
  EXPECT_EQ(tool.SelectionLinePointHitTest(count, runs.data(), 4, 0, hit), S_OK);
  EXPECT_FALSE(hit);
  EXPECT_EQ(tool.SelectionLinePointHitTest(1, nullptr, 0, 0, hit), E_POINTER);
}

TEST(SelectionTool, MaskOperations) {
  CSelectionTool tool;
  Bitmap a(4, 2), b(4, 2), out(4, 2);
  a.at(0, 0) = 255;
  a.at(1, 0) = 255;
  b.at(1, 0) = 255;
  b.at(3, 1) = 255;
  ASSERT_EQ(tool.SelectionMaskOperation(a.mask, b.mask, MASK_UNION, nullptr, out.mask), S_OK);
  EXPECT_EQ(out.Rows(), "##..\n...#\n");
  ASSERT_EQ(tool.SelectionMaskOperation(a.mask, b.mask, MASK_INTERSECT, nullptr, out.mask), S_OK);
  EXPECT_EQ(out.Rows(), ".#..\n....\n");
  EXPECT_EQ(tool.SelectionMaskOperation(a.mask, b.mask, MASK_LENSCORRECT, nullptr, out.mask), E_INVALIDARG);
  EXPECT_EQ(tool.SelectionMaskOperation(a.mask, b.mask, MASK_FEATHER, nullptr, out.mask), E_POINTER);
  EXPECT_EQ(tool.SelectionMaskOperation(a.mask, b.mask, MASK_SCALE, nullptr, out.mask), E_POINTER);
  // Growing by one pixel: the disc of radius 1 is a plus.
  int grow = 1;
  ASSERT_EQ(tool.SelectionMaskOperation(b.mask, b.mask, MASK_SCALE, &grow, out.mask), S_OK);
  EXPECT_EQ(out.Rows(), "####\n.###\n");
  int none = 0;
  ASSERT_EQ(tool.SelectionMaskOperation(a.mask, a.mask, MASK_SCALE, &none, out.mask), S_OK);
  EXPECT_EQ(out.Rows(), "####\n.###\n");  // a zero amount writes nothing

  // Feathering by one pixel spreads a dot over its 3 x 3 window (255 / 9,
  // truncated); the window shrinks at the border, so a corner dot keeps more.
  Bitmap dot(5, 5, 8), soft(5, 5, 8);
  dot.at(2, 2) = 255;
  dot.at(0, 4) = 36;
  int feather = 1;
  ASSERT_EQ(tool.SelectionMaskOperation(dot.mask, dot.mask, MASK_FEATHER, &feather, soft.mask), S_OK);
  EXPECT_EQ(soft.Rows(), ".....\n.###.\n.###.\n####.\n##...\n");
  EXPECT_EQ(soft.at(2, 2), 28);
  EXPECT_EQ(soft.at(1, 3), 28 + 4);
  EXPECT_EQ(soft.at(0, 4), 9);

  // A crop of a 0.03 degree turn copies pixels without interpolation.
  Bitmap src(4, 4), crop(2, 2);
  src.at(2, 1) = 200;
  tagCropRotateSetting setting;
  setting.fAngle = 0.03f;
  setting.nLeft = 1;
  setting.nTop = 1;
  setting.nWidth = 2;
  setting.nHeight = 2;
  ASSERT_EQ(tool.SelectionMaskOperation(src.mask, src.mask, MASK_CROPROTATE, &setting, crop.mask), S_OK);
  EXPECT_EQ(crop.at(1, 0), 200);
  EXPECT_EQ(crop.at(0, 0), 0);
}

TEST(SelectionTool, GetMaskRendersAStoredOutline) {
  CSelectionTool tool;
  std::vector<tagSelectionLine> runs = {{2, 1, 3}, {0, 3, 5}};
  tagSelectionLineSet set;
  set.nMaskID = 4;
  set.nLength = 2;
  set.selectionLine = runs.data();
  std::map<int, tagSelectionLineSet> sets = {{4, set}};
  // The region (1, 1)-(5, 4) of a 6 x 5 image.
  Bitmap region(4, 3);
  region.mask.rectROI = {1, 1, 5, 4};
  ASSERT_EQ(tool.SelectionGetMask(region.mask, 4, sets, 6, 5, 1.0f), S_OK);
  EXPECT_EQ(region.Rows(), ".###\n....\n####\n");
  sets[4].nFeather = 101;
  EXPECT_EQ(tool.SelectionGetMask(region.mask, 4, sets, 6, 5, 1.0f), E_INVALIDARG);
  // An unknown outline has no runs.
  EXPECT_EQ(tool.SelectionGetMask(region.mask, 9, sets, 6, 5, 1.0f), E_POINTER);
}

TEST(SelectionTool, GetMaskFeathersTheOutline) {
  // A 10 x 10 square on a 40 x 40 image; feather 100 there is one pixel.
  CSelectionTool tool;
  std::vector<tagSelectionLine> runs;
  for (short y = 10; y < 20; ++y) runs.push_back({10, y, 10});
  tagSelectionLineSet set;
  set.nMaskID = 1;
  set.nLength = static_cast<int>(runs.size());
  set.selectionLine = runs.data();
  set.nFeather = 100;
  std::map<int, tagSelectionLineSet> sets = {{1, set}};
  Bitmap whole(40, 40);
  whole.mask.rectROI = {0, 0, 40, 40};
  ASSERT_EQ(tool.SelectionGetMask(whole.mask, 1, sets, 40, 40, 1.0f), S_OK);
  EXPECT_EQ(whole.at(15, 15), 255);
  EXPECT_EQ(whole.at(10, 15), 170);  // 6 of 9 inside
  EXPECT_EQ(whole.at(9, 15), 85);    // 3 of 9 inside
  EXPECT_EQ(whole.at(9, 9), 28);     // the corner's one
  EXPECT_EQ(whole.at(8, 15), 0);

  // A band drawn with the least margin (no scale given) equals the same rows
  // of the whole.
  Bitmap band(40, 7);
  band.mask.rectROI = {0, 17, 40, 24};
  ASSERT_EQ(tool.SelectionGetMask(band.mask, 1, sets, 40, 40, 0.0f), S_OK);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_EQ(band.at(x, y), whole.at(x, y + 17)) << x << "," << y;
}

TEST(BasicLasso, FillsTheClosedPolygon) {
  Bitmap mask(100, 100);
  CBasicLasso lasso;
  ASSERT_EQ(lasso.Initialize(mask.mask), S_OK);
  lasso.AddPoint(-3, 5000);
  std::vector<tagLassoPoint> points(1);
  ASSERT_EQ(lasso.GetBoundary(points.data()), S_OK);
  EXPECT_EQ(points[0].nX, 0);
  EXPECT_EQ(points[0].nY, 99);
  lasso.ClearSelection();

  lasso.AddPoint(10, 10);
  lasso.AddPoint(50, 10);
  lasso.AddPoint(10, 50);
  tagSelectionResult result;
  result.mask = mask.mask;
  ASSERT_EQ(lasso.EndSelection(result), S_OK);
  EXPECT_EQ(mask.at(20, 20), 255);  // inside
  EXPECT_EQ(mask.at(10, 10), 255);  // a corner of the outline
  EXPECT_EQ(mask.at(30, 10), 255);  // on an edge
  EXPECT_EQ(mask.at(45, 45), 0);    // beyond the hypotenuse
  EXPECT_EQ(mask.at(5, 5), 0);
  int length = -1;
  lasso.GetBoundaryLength(length);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(lasso.EndSelection(result), E_FAIL);

  lasso.AddPoint(7, 8);
  ASSERT_EQ(lasso.EndSelection(result), S_OK);
  int set = 0;
  for (uint8_t v : mask.bytes) set += v != 0;
  EXPECT_EQ(set, 1);
  EXPECT_EQ(mask.at(7, 8), 255);
}

TEST(ManualBrush, DabsAndSpacing) {
  Bitmap base(64, 64), out(64, 64);
  CManualBrush brush;
  EXPECT_EQ(brush.UpdateStroke(1, 1, 1, true, true, out.mask), E_POINTER);
  ASSERT_EQ(brush.Initialize(base.mask), S_OK);
  ASSERT_EQ(brush.UpdateStroke(5, 5, 1, true, true, out.mask), S_OK);
  int set = 0;
  for (uint8_t v : out.bytes) set += v != 0;
  EXPECT_EQ(set, 1);  // radius 1: only the centre

  // Painting into the brush's own buffer accumulates dabs.
  ASSERT_EQ(brush.Initialize(base.mask), S_OK);
  ASSERT_EQ(brush.UpdateStroke(10, 30, 10, true, true, base.mask), S_OK);
  const std::vector<uint8_t> after = base.bytes;
  ASSERT_EQ(brush.UpdateStroke(12, 30, 10, false, true, base.mask), S_OK);  // 2 < 2.5: skipped
  EXPECT_EQ(base.bytes, after);
  ASSERT_EQ(brush.UpdateStroke(30, 30, 10, false, true, base.mask), S_OK);  // 5 dabs between, then the end
  EXPECT_EQ(base.at(39, 30), 255);
  EXPECT_EQ(base.at(21, 30), 255);

  // The first call of a stroke after Initialize starts it there, whatever its flag.
  Bitmap fresh(64, 64);
  ASSERT_EQ(brush.Initialize(fresh.mask), S_OK);
  ASSERT_EQ(brush.UpdateStroke(40, 40, 3, false, true, fresh.mask), S_OK);
  EXPECT_EQ(fresh.at(40, 40), 255);
  EXPECT_EQ(fresh.at(20, 20), 0);
}

}  // namespace
