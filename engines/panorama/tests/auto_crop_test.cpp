// Crop proposals from the valid map: the largest valid rectangle in its
// convention (against a brute-force search on random masks, and past 65535
// rows), the touch test, the special crop's sphere mapping and its choice of
// rectangles, the kept map, the enlargement's threshold, and the host's
// three crop queries.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "panorama/engine/PanoramaProcess.h"
#include "TestImage.h"

namespace {

using engutil::QvImage;
using engutil::QvRect;
using panorama::ImageInfo;
using panorama::ImageRenderingInfo;
using panorama::PanoramaProcess;
using panoramatest::TestImage;

// Columns x0 ... x1 and rows y0 ... y1 (inclusive) of a one-channel mask.
void Paint(TestImage& m, int x0, int y0, int x1, int y1, uint8_t v = 255) {
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) *m.at(x, y) = v;
}

bool SameRect(const QvRect& a, const QvRect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

std::string Show(const QvRect& r) {
  return "(" + std::to_string(r.x) + ", " + std::to_string(r.y) + ", " + std::to_string(r.width) + ", " +
         std::to_string(r.height) + ")";
}

TEST(PanoramaAutoCrop, LargestRectangleTable) {
  struct Block {
    int x0, y0, x1, y1;
  };
  struct Case {
    const char* what;
    int w, h;
    std::vector<Block> blocks;
    QvRect expected;
  };
  const Case cases[] = {
      {"all valid", 200, 100, {{0, 0, 199, 99}}, {0, -1, 199, 100}},
      {"rows 10-59, columns 20-119", 150, 80, {{20, 10, 119, 59}}, {20, 9, 99, 50}},
      // Compared areas (3 - 1) x 100 = 200 against (30 - 1) x 8 = 232.
      {"tall narrow against short wide", 60, 120, {{0, 0, 2, 99}, {20, 110, 49, 117}}, {20, 109, 29, 8}},
      {"two equal blocks: the lower", 40, 40, {{2, 2, 11, 6}, {20, 30, 29, 34}}, {20, 29, 9, 5}},
      {"no valid pixel", 30, 20, {}, {0, 0, 0, 0}},
      {"one column only", 30, 20, {{7, 0, 7, 19}}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    TestImage m(c.w, c.h, 1);
    for (const Block& b : c.blocks) Paint(m, b.x0, b.y0, b.x1, b.y1);
    const QvRect r = PanoramaProcess::ComputeAutoCropRect(m.p);
    EXPECT_TRUE(SameRect(r, c.expected)) << c.what << ": " << Show(r);
  }
  // 254 is not valid.
  TestImage almost(20, 10, 1);
  almost.Fill(254);
  EXPECT_TRUE(SameRect(PanoramaProcess::ComputeAutoCropRect(almost.p), {0, 0, 0, 0}));
  EXPECT_TRUE(SameRect(PanoramaProcess::ComputeAutoCropRect(nullptr), {0, 0, 0, 0}));
}

TEST(PanoramaAutoCrop, ColumnHeightsPast65535RowsDoNotWrap) {
  // Two columns (a one-column strip has area 0 and would not show a wrap).
  TestImage m(2, 70000, 1);
  m.Fill(255);
  const QvRect r = PanoramaProcess::ComputeAutoCropRect(m.p);
  EXPECT_TRUE(SameRect(r, {0, -1, 1, 70000})) << Show(r);
}

// The best compared area, (columns - 1) x rows, over every band of rows:
// the longest run of columns valid in all rows of the band.
int64_t BestComparedArea(TestImage& m) {
  const int W = m.p->width, H = m.p->height;
  int64_t best = 0;
  for (int y0 = 0; y0 < H; ++y0) {
    std::vector<bool> valid(static_cast<size_t>(W), true);
    for (int y1 = y0; y1 < H; ++y1) {
      int run = 0;
      for (int x = 0; x < W; ++x) {
        valid[static_cast<size_t>(x)] = valid[static_cast<size_t>(x)] && *m.at(x, y1) == 255;
        run = valid[static_cast<size_t>(x)] ? run + 1 : 0;
        if (run > 0) best = std::max<int64_t>(best, int64_t{run - 1} * (y1 - y0 + 1));
      }
    }
  }
  return best;
}

TEST(PanoramaAutoCrop, RandomMasksMatchAnExhaustiveSearch) {
  std::mt19937 random(5);
  for (int trial = 0; trial < 60; ++trial) {
    const int W = 3 + static_cast<int>(random() % 12), H = 1 + static_cast<int>(random() % 10);
    const unsigned validPercent = 55 + random() % 40;
    TestImage m(W, H, 1);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) *m.at(x, y) = random() % 100 < validPercent ? 255 : (random() % 2 ? 254 : 0);
    const QvRect r = PanoramaProcess::ComputeAutoCropRect(m.p);
    const int64_t best = BestComparedArea(m);
    ASSERT_EQ(int64_t{r.width} * r.height, best) << "trial " << trial << ": " << Show(r);
    if (best == 0) continue;
    for (int y = r.y + 1; y <= r.y + r.height; ++y)
      for (int x = r.x; x <= r.x + r.width; ++x) ASSERT_EQ(*m.at(x, y), 255) << "trial " << trial;
  }
}

TEST(PanoramaAutoCrop, RectanglesTouchAcrossAtMostOneColumn) {
  struct Case {
    QvRect a, b;
    bool connected;
  };
  const Case cases[] = {
      {{0, 0, 9, 9}, {10, 0, 5, 9}, true},   // columns 0-9 and 10-15: adjoining
      {{0, 0, 9, 9}, {11, 0, 5, 9}, false},  // column 10 between them
      {{10, 0, 5, 9}, {0, 0, 9, 9}, true},
      {{0, 0, 9, 9}, {0, 10, 9, 9}, true},   // rows 1-9 and 11-19: one row between is allowed
      {{0, 0, 9, 9}, {0, 11, 9, 9}, false},
      {{0, 0, 9, 9}, {3, 3, 2, 2}, true},    // inside
      // The right edge of a wide rectangle past the int range.
      {{0, 0, INT_MAX - 1, 9}, {5, 0, 5, 9}, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PanoramaProcess::IsRectConnected(c.a, c.b), c.connected) << Show(c.a) << " " << Show(c.b);
}

TEST(PanoramaSpecialCrop, MapPixelsAreRadiansOfTheOutputScale) {
  PanoramaProcess o;
  o.m_outputSizeInfo = {2000, 1000, 401, 301};
  o.m_fOutputScale = 500.0f;  // pixels per radian of the output canvas
  TestImage map(1000, 500, 1);
  const PanoramaProcess::CropSphereMapping m = o.GetCropSphereMapping(map.p);
  EXPECT_FLOAT_EQ(m.fRadiansPerPixel, 0.004f);
  EXPECT_EQ(m.nOriginX, 201);  // 200.5 away from zero
  EXPECT_EQ(m.nOriginY, 151);
  // A box of map columns 201 ... 301 (0 ... 0.4 rad) and rows 151 ... 201
  // (0 ... 0.2 rad) covers half of an extent 0.4 x 0.4 rad.
  ImageRenderingInfo record;
  record.sphericalROI = {0.0f, 0.4f, 0.0f, 0.4f};
  o.m_vecRenderInfo = {record};
  EXPECT_NEAR(o.ComputeCropCoverage({201, 151, 100, 50}, m), 0.5f, 1e-5f);
  // No output scale: every box collapses to a point and covers nothing.
  o.m_fOutputScale = 0.0f;
  EXPECT_EQ(o.ComputeCropCoverage({201, 151, 100, 50}, o.GetCropSphereMapping(map.p)), 0.0f);
}

// A crop map whose pixels are 0.01 rad each from the top-left corner, with
// one tiny image extent at the centre of each listed block, so that a
// rectangle over a block covers one extent and one over none covers none.
struct SpecialCropScene {
  PanoramaProcess o;
  TestImage map{40, 30, 1};
  TestImage mask{40, 30, 1};
  SpecialCropScene() {
    o.m_outputSizeInfo = {40, 30, 0, 0};
    o.m_fOutputScale = 100.0f;
  }
  void Block(int x0, int y0, int x1, int y1, bool covered) {
    Paint(map, x0, y0, x1, y1);
    if (!covered) return;
    ImageRenderingInfo record;
    const float cx = (x0 + x1) * 0.005f, cy = (y0 + y1) * 0.005f;
    record.sphericalROI = {cx - 0.001f, cx + 0.001f, cy - 0.001f, cy + 0.001f};
    o.m_vecRenderInfo.push_back(record);
  }
  // 255 exactly in the union of the inclusive boxes, 0 elsewhere.
  void ExpectPainted(const std::vector<std::vector<int>>& boxes, const char* what) {
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) {
        bool inside = false;
        for (const auto& b : boxes) inside = inside || (x >= b[0] && x <= b[2] && y >= b[1] && y <= b[3]);
        ASSERT_EQ(*mask.at(x, y), inside ? 255 : 0) << what << " at " << x << ", " << y;
      }
  }
};

TEST(PanoramaSpecialCrop, AddsTouchingRectanglesWhileTheyCoverEnough) {
  {
    // B lies one column apart: not added, yet cleared, so that D, which
    // adjoins A across the one row the convention allows, is found next.
    SpecialCropScene s;
    s.Block(0, 0, 19, 19, true);   // A = (0, -1, 19, 20), the largest
    s.Block(21, 0, 30, 19, true);  // B = (21, -1, 9, 20)
    s.Block(0, 21, 19, 29, true);  // D = (0, 20, 19, 9)
    ASSERT_TRUE(s.o.ComputeSpecialCrop(s.map.p, s.mask.p));
    // D is painted over its own rows; the row between (20) stays 0.
    s.ExpectPainted({{0, 0, 19, 19}, {0, 21, 19, 29}}, "gap of one column");
  }
  {
    // B starts in the column after A's last: added.
    SpecialCropScene s;
    s.Block(0, 0, 19, 19, true);
    s.Block(20, 0, 29, 9, true);  // (20, -1, 9, 10)
    ASSERT_TRUE(s.o.ComputeSpecialCrop(s.map.p, s.mask.p));
    s.ExpectPainted({{0, 0, 19, 19}, {20, 0, 29, 9}}, "adjoining");
  }
  {
    // The next rectangle covers no image extent: the loop ends without it.
    SpecialCropScene s;
    s.Block(0, 0, 19, 19, true);
    s.Block(20, 0, 29, 9, false);
    ASSERT_TRUE(s.o.ComputeSpecialCrop(s.map.p, s.mask.p));
    s.ExpectPainted({{0, 0, 19, 19}}, "too little coverage");
  }
  {
    // No rectangle: nothing painted.
    SpecialCropScene s;
    s.mask.Fill(7);
    ASSERT_TRUE(s.o.ComputeSpecialCrop(s.map.p, s.mask.p));
    s.ExpectPainted({}, "empty map");
  }
  SpecialCropScene s;
  TestImage other(39, 30, 1);
  EXPECT_FALSE(s.o.ComputeSpecialCrop(s.map.p, other.p));
}

TEST(PanoramaValidMap, KeptShrunkWhenTheWorkingCanvasExceeds1000AndCopiedOtherwise) {
  PanoramaProcess o;
  TestImage big(2000, 800, 1);
  Paint(big, 0, 0, 999, 799);
  o.m_sizeInfo = {2000, 800, 0, 0};
  o.StoreScaledValidMap(big.p);
  ASSERT_NE(o.m_pValidMap, nullptr);
  EXPECT_EQ(o.m_pValidMap->width, 1000);
  EXPECT_EQ(o.m_pValidMap->height, 400);
  EXPECT_EQ(o.m_pValidMap->imageData[200 * o.m_pValidMap->rowStride + 100], 255);
  EXPECT_EQ(o.m_pValidMap->imageData[200 * o.m_pValidMap->rowStride + 900], 0);

  // The output mask of a scaled output is larger than the working canvas,
  // which fits: the map is kept at its own size.
  TestImage output(1200, 900, 1);
  Paint(output, 10, 20, 300, 400);
  o.m_sizeInfo = {800, 600, 0, 0};
  o.StoreScaledValidMap(output.p);
  ASSERT_NE(o.m_pValidMap, nullptr);
  TestImage kept(1200, 900, 1);
  ASSERT_EQ(o.m_pValidMap->width, 1200);
  ASSERT_EQ(o.m_pValidMap->height, 900);
  for (int y = 0; y < 900; ++y)
    std::memcpy(kept.at(0, y), o.m_pValidMap->imageData + y * o.m_pValidMap->rowStride, 1200);
  EXPECT_TRUE(kept.SameAs(output));

  // Cancelled: the previous map stays. FreeResources releases it.
  o.SetCancel(true);
  o.StoreScaledValidMap(big.p);
  ASSERT_NE(o.m_pValidMap, nullptr);
  EXPECT_EQ(o.m_pValidMap->width, 1200);
  o.FreeResources();
  EXPECT_EQ(o.m_pValidMap, nullptr);
}

TEST(PanoramaValidMap, EnlargedMaskHoldsOnly0And254And255) {
  // Same size: the threshold alone.
  TestImage reduced(4, 1, 1);
  const uint8_t values[4] = {0, 253, 254, 255};
  for (int x = 0; x < 4; ++x) *reduced.at(x, 0) = values[x];
  TestImage full(4, 1, 1);
  ASSERT_EQ(PanoramaProcess::GetFullSizeMask(reduced.p, full.p), 0);
  const uint8_t expected[4] = {0, 0, 254, 255};
  for (int x = 0; x < 4; ++x) EXPECT_EQ(*full.at(x, 0), expected[x]) << x;

  // Enlarged: the interpolated edge goes to 0 or 255.
  TestImage half(10, 6, 1);
  Paint(half, 0, 0, 4, 5);
  TestImage large(37, 23, 1);
  ASSERT_EQ(PanoramaProcess::GetFullSizeMask(half.p, large.p), 0);
  int on = 0;
  for (int y = 0; y < 23; ++y)
    for (int x = 0; x < 37; ++x) {
      const uint8_t v = *large.at(x, y);
      ASSERT_TRUE(v == 0 || v == 254 || v == 255) << int(v);
      on += v == 255;
    }
  EXPECT_EQ(*large.at(0, 11), 255);
  EXPECT_EQ(*large.at(36, 11), 0);
  EXPECT_GT(on, 0);
}

TEST(PanoramaCropQueries, TheHostGetsTheRectangleAndMasksAtTheOutputSize) {
  PanoramaProcess o;
  PA_Rect rect{};
  std::vector<uint8_t> rows(2000 * 1000 + 16, 9);
  PA_MaskImage mask{2000, 1000, 2000, 0, rows.data()};
  EXPECT_EQ(o.GetAutoCropRect(&rect), E_FAIL);  // no map yet
  EXPECT_EQ(o.GetPanoramaImageMask(mask), E_FAIL);
  EXPECT_EQ(o.GetSpecialCropMask(mask), E_FAIL);

  o.m_outputSizeInfo = {2000, 1000, 0, 0};
  o.m_fOutputScale = 300.0f;
  o.m_pValidMap = engutil::qvCreateImage({500, 250}, 8, 1);
  std::memset(o.m_pValidMap->imageData, 0, static_cast<size_t>(o.m_pValidMap->rowStride) * 250);
  for (int y = 10; y <= 59; ++y) std::memset(o.m_pValidMap->imageData + y * o.m_pValidMap->rowStride + 10, 255, 100);
  ASSERT_EQ(o.GetAutoCropRect(&rect), S_OK);  // (10, 9, 99, 50) by 4, from its first row (10)
  EXPECT_EQ(rect.x, 40);
  EXPECT_EQ(rect.y, 40);
  EXPECT_EQ(rect.width, 396);
  EXPECT_EQ(rect.height, 200);

  // Masks of another size, without rows or with a short stride are refused
  // before anything is written.
  PA_MaskImage wrong = mask;
  wrong.height = 999;
  EXPECT_EQ(o.GetPanoramaImageMask(wrong), E_FAIL);
  wrong = mask;
  wrong.stride = 1999;
  EXPECT_EQ(o.GetSpecialCropMask(wrong), E_FAIL);
  wrong = mask;
  wrong.p_data = nullptr;
  EXPECT_EQ(o.GetSpecialCropMask(wrong), E_FAIL);
  EXPECT_EQ(rows[0], 9);

  for (bool special : {false, true}) {
    std::fill(rows.begin(), rows.end(), 9);
    ASSERT_EQ(special ? o.GetSpecialCropMask(mask) : o.GetPanoramaImageMask(mask), S_OK);
    auto at = [&](int x, int y) { return rows[static_cast<size_t>(y) * 2000 + x]; };
    EXPECT_EQ(at(200, 150), 255) << special;
    EXPECT_EQ(at(30, 150), 0) << special;
    EXPECT_EQ(at(200, 300), 0) << special;
    EXPECT_EQ(rows[2000 * 1000], 9) << special;  // past the last row
  }

  // A one-image panorama rendered last: the host's image as it is.
  ImageInfo single(0, 4000, 3000, true, 600);
  o.m_vSequenceImageLists = {{&single}};
  o.m_nRenderIndex = 0;
  ASSERT_EQ(o.GetAutoCropRect(&rect), S_OK);
  EXPECT_EQ(rect.x, 0);
  EXPECT_EQ(rect.y, 0);
  EXPECT_EQ(rect.width, 4000);
  EXPECT_EQ(rect.height, 3000);
  o.m_vSequenceImageLists.clear();
  EXPECT_EQ(o.GetAutoCropRect(nullptr), E_FAIL);
}

}  // namespace
