// The smart lasso's directional cost table and the boundary search's
// images: grey image, low-scale edge map, cost map and its margins; failed
// buffers from FailingAlloc (its own posix_memalign).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "FailingAlloc.h"
#include "LassoFixture.h"
#include "selection/lasso/BoundarySearch.h"
#include "selection/lasso/DirectionalCostCalculator.h"

namespace {

using namespace kelto;
using namespace lassotest;

// ---- directional table ----

struct Quantisation {
  int range, scale;
  float inverse;
  int half;
};

TEST(DirectionalCost, ScaleInverseAndHalfSizePerRange) {
  const Quantisation cases[] = {{100, 1, 1.0f, 100},  {127, 1, 1.0f, 127},         {128, 2, 0.5f, 64},
                                {255, 2, 0.5f, 127},  {256, 3, 0.33333334f, 85},   {1020, 8, 0.125f, 127},
                                {1024, 9, 0.11111111f, 113}};
  auto table = std::make_unique<DirectionalCostCalculator>(0);
  for (const Quantisation& q : cases) {
    table->Compute(q.range);
    EXPECT_EQ(table->m_nTableStride, 256) << q.range;
    EXPECT_EQ(table->m_nScale, q.scale) << q.range;
    EXPECT_FLOAT_EQ(table->m_fInvScale, q.inverse) << q.range;
    EXPECT_EQ(table->m_nHalfSize, q.half) << q.range;
    const int d = q.half;
    for (int k = 0; k < 4; ++k) EXPECT_EQ(table->Cost(d, d, k), 76) << q.range;
  }
}

TEST(DirectionalCost, RangeZeroWritesOnlyTheCentre) {
  auto table = std::make_unique<DirectionalCostCalculator>(0);
  EXPECT_EQ(table->m_nScale, 1);
  EXPECT_EQ(table->m_nHalfSize, 0);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(table->Cost(0, 0, k), 76);
  // Everything else keeps the table's initial zero.
  const uint8_t* t = table->m_table;
  EXPECT_EQ(std::count(t, t + sizeof table->m_table, 0), long(sizeof table->m_table) - 4);
}

TEST(DirectionalCost, CellsAtRange1020) {
  struct Cell {
    int dx, dy;
    uint8_t v[4];
  };
  const Cell cells[] = {{1, 0, {38, 0, 38, 76}},  {0, 1, {38, 76, 38, 0}},   {1, 1, {76, 38, 0, 38}},
                        {-1, 1, {0, 38, 76, 38}}, {2, 1, {60, 22, 15, 54}}, {3, 4, {69, 45, 7, 31}},
                        {0, 0, {76, 76, 76, 76}}};
  auto table = std::make_unique<DirectionalCostCalculator>(1020);
  for (const Cell& c : cells)
    for (int k = 0; k < 4; ++k)
      EXPECT_EQ(table->Cost(127 + c.dy, 127 + c.dx, k), c.v[k]) << c.dx << "," << c.dy << " class " << k;
  // A step and its opposite share a class, so (-dx, -dy) costs the same.
  for (const Cell& c : cells)
    for (int k = 0; k < 4; ++k) EXPECT_EQ(table->Cost(127 - c.dy, 127 - c.dx, k), c.v[k]);
}

TEST(DirectionalCost, QuantisingAndTheRepeatedLastCell) {
  auto table = std::make_unique<DirectionalCostCalculator>(1020);
  EXPECT_EQ(table->Quantise(-1020, 1020), 0);
  EXPECT_EQ(table->Quantise(0, 1020), 127);
  EXPECT_EQ(table->Quantise(1019, 1020), 254);
  EXPECT_EQ(table->Quantise(1020, 1020), 255);
  // The cost map's shift by 3 is the same quantisation.
  for (int g = -1020; g <= 1020; ++g) ASSERT_EQ(table->Quantise(g, 1020), (g + 1020) >> 3) << g;
  for (int i = 0; i < 256; ++i)
    for (int k = 0; k < 4; ++k) {
      const int j = std::min(i, 254);
      EXPECT_EQ(table->Cost(255, i, k), table->Cost(254, j, k)) << i;
      EXPECT_EQ(table->Cost(i, 255, k), table->Cost(j, 254, k)) << i;
    }
}

TEST(DirectionalCost, VectorBuildEqualsPlainBuild) {
  auto vector = std::make_unique<DirectionalCostCalculator>(0);
  auto plain = std::make_unique<DirectionalCostCalculator>(0);
  // A negative range covers nothing, as 0 does; the largest stay within the table.
  for (int range : {0, 1, 3, 5, 100, 127, 255, 256, 500, 1020, 1024, 4000, -7, 1 << 30, INT_MAX}) {
    vector->Compute(range);
    plain->ComputePlain(range);
    EXPECT_EQ(std::memcmp(vector->m_table, plain->m_table, sizeof plain->m_table), 0) << range;
    EXPECT_EQ(vector->m_nHalfSize, plain->m_nHalfSize);
    EXPECT_LE(vector->m_nHalfSize, 127);
  }
}

// ---- images ----

TEST(BoundarySearchMaps, LowScaleSizeIsAThirdRoundedAtLeastOne) {
  struct Case {
    int w, h, lw, lh;
  };
  for (const Case& c : {Case{4, 4, 1, 1}, Case{5, 5, 2, 2}, Case{1, 2, 1, 1}, Case{91, 30, 30, 10}}) {
    BoundarySearch search;
    QvImagePtr image = MakeImage(c.w, c.h, 3);
    search.Allocate(image.get(), false);
    ASSERT_TRUE(search.m_pLowScaleEdge);
    EXPECT_EQ(search.m_pLowScaleEdge->width, c.lw) << c.w;
    EXPECT_EQ(search.m_pLowScaleEdge->height, c.lh) << c.h;
    EXPECT_EQ(search.m_szImage.width, c.w);
    ASSERT_TRUE(search.m_pGrayImage);
    EXPECT_EQ(search.m_refineMask.GetWidth(), c.w);
  }
}

TEST(BoundarySearchMaps, GreyFromEveryInputForm) {
  QvImagePtr bgr = RandomImage(23, 17, 1);
  QvImagePtr bgra = MakeImage(23, 17, 4);
  for (int y = 0; y < 17; ++y)
    for (int x = 0; x < 23; ++x) {
      std::memcpy(Pixel(bgra.get(), x, y), Pixel(bgr.get(), x, y), 3);
      Pixel(bgra.get(), x, y)[3] = uint8_t(x * 11 + y);
    }
  BoundarySearch fromBgr, fromBgra, onAlpha;
  fromBgr.Allocate(bgr.get(), false);
  fromBgra.Allocate(bgra.get(), false);
  onAlpha.Allocate(bgra.get(), true);
  for (int y = 0; y < 17; ++y)
    for (int x = 0; x < 23; ++x) {
      const uint8_t* p = Pixel(bgr.get(), x, y);
      const float grey = 0.114f * p[0] + 0.587f * p[1] + 0.299f * p[2];
      const int g = *Pixel(fromBgr.m_pGrayImage.get(), x, y);
      EXPECT_NEAR(g, grey, 1.0) << x << "," << y;
      EXPECT_EQ(*Pixel(fromBgra.m_pGrayImage.get(), x, y), g);
      EXPECT_EQ(*Pixel(onAlpha.m_pGrayImage.get(), x, y), uint8_t(x * 11 + y));
    }

  // Planes with the exact-grey flag give the interleaved grey bit for bit;
  // without it the JPEG luma, within rounding of the same weights.
  QvImagePtr planes[3];  // red, green, blue
  for (int c = 0; c < 3; ++c) {
    planes[c] = MakeImage(23, 17, 1);
    for (int y = 0; y < 17; ++y)
      for (int x = 0; x < 23; ++x) *Pixel(planes[c].get(), x, y) = Pixel(bgr.get(), x, y)[2 - c];
  }
  BoundarySearch exact, jpeg;
  exact.m_bExactGray = true;
  exact.Allocate(planes[0].get(), planes[1].get(), planes[2].get());
  jpeg.Allocate(planes[0].get(), planes[1].get(), planes[2].get());
  ASSERT_TRUE(exact.m_pGrayImage && jpeg.m_pGrayImage);
  for (int y = 0; y < 17; ++y)
    for (int x = 0; x < 23; ++x) {
      EXPECT_EQ(*Pixel(exact.m_pGrayImage.get(), x, y), *Pixel(fromBgr.m_pGrayImage.get(), x, y));
      EXPECT_NEAR(*Pixel(jpeg.m_pGrayImage.get(), x, y), *Pixel(fromBgr.m_pGrayImage.get(), x, y), 1);
    }
}

TEST(BoundarySearchMaps, LowScaleEdgesPerChannelFromColourAlphaAndPlanes) {
  // A red square on black: its border shows only in the red channel, at a
  // third of the size.
  QvImagePtr image = MakeImage(90, 60, 4, 0);
  for (int y = 15; y < 45; ++y)
    for (int x = 30; x < 60; ++x) Pixel(image.get(), x, y)[2] = Pixel(image.get(), x, y)[3] = 255;
  auto edgeCount = [](const BoundarySearch& s) {
    const QvImage* m = s.m_pLowScaleEdge.get();
    int n = 0;
    for (int y = 0; y < m->height; ++y)
      for (int x = 0; x < m->width; ++x) {
        const uint8_t v = *Pixel(m, x, y);
        EXPECT_TRUE(v == 0 || v == 255);
        if (v) {
          ++n;
          EXPECT_TRUE(x >= 8 && x <= 21 && y >= 3 && y <= 16) << x << "," << y;
        }
      }
    return n;
  };
  BoundarySearch colour, alpha, planes;
  colour.Allocate(image.get(), false);
  alpha.Allocate(image.get(), true);
  QvImagePtr r = MakeImage(90, 60, 1, 0), g = MakeImage(90, 60, 1, 0), b = MakeImage(90, 60, 1, 0);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 90; ++x) *Pixel(r.get(), x, y) = Pixel(image.get(), x, y)[2];
  planes.Allocate(r.get(), g.get(), b.get());
  EXPECT_GT(edgeCount(colour), 20);
  EXPECT_GT(edgeCount(alpha), 20);
  EXPECT_GT(edgeCount(planes), 20);
  // A picture whose colours are flat in every channel has no edge.
  BoundarySearch flat;
  QvImagePtr grey = MakeImage(90, 60, 3, 77);
  flat.Allocate(grey.get(), false);
  EXPECT_EQ(edgeCount(flat), 0);
}

TEST(BoundarySearchMaps, CostMapBordersAndFlatValues) {
  Fixture f(MakeImage(200, 100, 3, 90));
  // 40 x 30 starting 2 pixels from the left: the 2-pixel margin reaches x = 0.
  f.Cost(QvRect{2, 20, 40, 30});
  const QvRect rc = f.search.m_rcCost;
  EXPECT_EQ(rc.x, 0);
  EXPECT_EQ(rc.y, 18);
  EXPECT_EQ(f.search.m_nCostStride, rc.width);
  for (int y = rc.y; y < rc.y + rc.height; ++y) {
    const uint8_t* c = f.search.CostAt(0, y);
    EXPECT_EQ(c[0] | c[1] | c[2], 0) << y;
    const uint8_t* d = f.search.CostAt(1, y);
    EXPECT_EQ(d[0], 102);
    EXPECT_EQ(d[1], 127);
    EXPECT_EQ(d[2], 127);
  }
  // One that reaches no border: no zero, only 1 or 102 in byte 0, and a
  // flat picture has no gradient.
  f.Cost(QvRect{60, 30, 50, 30});
  for (uint8_t v : f.Bytes(0)) EXPECT_TRUE(v == 1 || v == 102);
  for (int k : {1, 2})
    for (uint8_t v : f.Bytes(k)) EXPECT_EQ(v, 127);
  // All four sides on the image border.
  f.Cost(QvRect{0, 0, 200, 100});
  EXPECT_EQ(f.search.m_rcCost.width, 200);
  for (const QvPoint p : {QvPoint{5, 0}, QvPoint{5, 99}, QvPoint{0, 50}, QvPoint{199, 50}})
    EXPECT_EQ(f.search.CostAt(p.x, p.y)[0], 0) << p.x << "," << p.y;
  f.search.ReleaseCostMap();
  EXPECT_FALSE(f.search.m_pCostMap);
  EXPECT_EQ(f.search.m_nCostStride, 0);
}

TEST(BoundarySearchMaps, StrongestGradientsQuantiseToTheTableEnds) {
  // Black, white, black stripes: horizontal derivatives of +-1020 at the
  // steps, no vertical ones.
  QvImagePtr image = MakeImage(120, 60, 3, 0);
  for (int y = 0; y < 60; ++y) std::memset(Pixel(image.get(), 40, y), 255, 3 * 40);
  Fixture f(std::move(image));
  f.Cost(QvRect{20, 20, 80, 20});
  const std::vector<uint8_t> gx = f.Bytes(1), gy = f.Bytes(2), e = f.Bytes(0);
  EXPECT_EQ(*std::min_element(gx.begin(), gx.end()), 0);
  EXPECT_EQ(*std::max_element(gx.begin(), gx.end()), 255);
  for (uint8_t v : gy) EXPECT_EQ(v, 127);
  EXPECT_EQ(f.search.CostAt(40, 30)[0] == 1 || f.search.CostAt(39, 30)[0] == 1, true);
  EXPECT_EQ(f.search.CostAt(60, 30)[0], 102);
  // Neutralised, every pixel reads the table's centre.
  f.search.ClearDirectionalCostInfo();
  for (int k : {1, 2})
    for (uint8_t v : f.Bytes(k)) EXPECT_EQ(v, 127);
  EXPECT_EQ(f.Bytes(0), e);
}

TEST(BoundarySearchMaps, HistoryOnlyInsideItsMapping) {
  Fixture f(MakeImage(100, 80, 3, 50));
  f.history.Allocate(QvSize{20, 20});
  f.history.SetMappingRect(QvPoint{50, 40}, QvSize{100, 80}, nullptr);
  std::vector<QvPoint> path;
  for (int x = 30; x < 75; ++x) path.push_back(QvPoint{x, 40});
  f.history.Update(path);
  f.history.Update(path);
  f.Cost(QvRect{30, 30, 40, 20});
  const QvRect rc = f.search.m_rcCost;
  int raised = 0;
  for (int y = rc.y; y < rc.y + rc.height; ++y)
    for (int x = rc.x; x < rc.x + rc.width; ++x) {
      const int h = f.search.CostAt(x, y)[3];
      EXPECT_EQ(h, f.history.GetValue(QvPoint{x, y})) << x << "," << y;
      raised += h > 0;
    }
  EXPECT_EQ(raised, 20);  // the mapping's 20 columns of row 40
}

TEST(BoundarySearchMaps, CostMapMarginsFollowSizeAndDownsample) {
  struct Case {
    QvRect search;
    int downsample;
    QvRect cost;
  };
  const Case cases[] = {
      {{200, 100, 100, 40}, 1, {195, 98, 110, 44}},
      {{200, 100, 100, 40}, 4, {192, 92, 116, 56}},
      {{200, 100, 10, 10}, 1, {198, 98, 14, 14}},  // 0.05 x 10 rounds to 1, below 2
      {{200, 100, 30, 50}, 1, {198, 97, 34, 56}},  // 1.5 and 2.5 round away from zero
      {{3, 1, 100, 40}, 4, {0, 0, 111, 49}},       // clipped at the left and top
      {{350, 250, 50, 50}, 1, {347, 247, 53, 53}},  // and at the right and bottom of 400 x 300
  };
  Fixture f(MakeImage(400, 300, 3, 10));
  for (const Case& c : cases) {
    f.search.m_nDownsample = c.downsample;
    f.search.AllocateCostMap(c.search);
    const QvRect r = f.search.m_rcCost;
    EXPECT_EQ(r.x, c.cost.x) << c.search.x << "," << c.search.width << " f " << c.downsample;
    EXPECT_EQ(r.y, c.cost.y) << c.search.y;
    EXPECT_EQ(r.width, c.cost.width) << c.search.width;
    EXPECT_EQ(r.height, c.cost.height) << c.search.height;
    ASSERT_TRUE(f.search.m_pCostMap);
    EXPECT_EQ(f.Bytes(0), std::vector<uint8_t>(size_t(r.width) * r.height, 0));
  }
  EXPECT_EQ(f.search.GetMemoryAmountInByte(QvRect{0, 0, 100, 40}), 112000);
  // Past 2^31 pixels the amount is still exact.
  EXPECT_EQ(f.search.GetMemoryAmountInByte(QvRect{0, 0, 60000, 50000}), int64_t(60000) * 50000 * 28);
}

// Coarse edges: the low-scale map's vertical lines at low columns 5 and 20
// (full columns about 15 and 60) over a 90 x 90 image; a fine edge at
// column 16.
struct CoarseFixture {
  BoundarySearch search;
  QvImagePtr image = MakeImage(90, 90, 3, 40);
  QvImagePtr edges;
  CoarseFixture(int w, int h) {
    search.Allocate(image.get(), false);
    QvImage* map = search.m_pLowScaleEdge.get();
    for (int y = 0; y < map->height; ++y) *Pixel(map, 5, y) = *Pixel(map, 20, y) = 255;
    search.m_rcCost = QvRect{0, 0, w, h};
    edges = MakeImage(w, h, 1, 0);
  }
};

TEST(BoundarySearchMaps, CoarseEdgesAddedOnlyAwayFromFineOnes) {
  CoarseFixture f(90, 90);
  for (int y = 0; y < 90; ++y) *Pixel(f.edges.get(), 16, y) = 255;
  f.search.CombineLowScaleEdge(f.edges.get());
  int added = 0;
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 90; ++x) {
      const uint8_t v = *Pixel(f.edges.get(), x, y);
      EXPECT_TRUE(v == 0 || v == 255);
      if (!v || x == 16) continue;
      ++added;
      EXPECT_TRUE(x >= 55 && x <= 66) << x << "," << y;
    }
  EXPECT_GE(added, 90);
}

TEST(BoundarySearchMaps, NoCoarseEdgesOnARectangleUnderThreePixels) {
  for (const QvSize size : {QvSize{2, 90}, QvSize{90, 2}}) {
    CoarseFixture f(size.width, size.height);
    f.search.m_rcCost.x = 15;
    f.search.CombineLowScaleEdge(f.edges.get());
    for (int y = 0; y < size.height; ++y)
      for (int x = 0; x < size.width; ++x) EXPECT_EQ(*Pixel(f.edges.get(), x, y), 0);
  }
  // Three columns is a low-scale column: its coarse edge is added.
  CoarseFixture f(3, 90);
  f.search.m_rcCost.x = 15;
  f.search.CombineLowScaleEdge(f.edges.get());
  EXPECT_EQ(*Pixel(f.edges.get(), 1, 45), 255);
}

TEST(BoundarySearchMaps, RefusedImagesChangeNothing) {
  BoundarySearch search;
  QvImagePtr image = MakeImage(30, 20, 3);
  search.Allocate(image.get(), false);
  const QvImage* grey = search.m_pGrayImage.get();
  const QvImage* low = search.m_pLowScaleEdge.get();
  QvImagePtr three = MakeImage(50, 50, 3), one = MakeImage(50, 50, 1), two = MakeImage(50, 50, 2);
  QvImagePtr header(engutil::qvCreateImageHeader(QvSize{50, 50}, 8, 3));
  QvImagePtr wide = MakeImage(60, 50, 1), narrow = MakeImage(40, 50, 1);
  search.Allocate(three.get(), true);   // colour under the alpha flag
  search.Allocate(one.get(), false);    // one channel without it
  search.Allocate(two.get(), false);
  search.Allocate(two.get(), true);
  search.Allocate(nullptr, false);
  search.Allocate(header.get(), false);  // no pixels
  search.Allocate(one.get(), nullptr, one.get());
  search.Allocate(one.get(), wide.get(), one.get());  // another stride
  search.Allocate(one.get(), narrow.get(), one.get());
  EXPECT_EQ(search.m_szImage.width, 30);
  EXPECT_EQ(search.m_pGrayImage.get(), grey);
  EXPECT_EQ(search.m_pLowScaleEdge.get(), low);
  // The public low-scale forms refuse what they cannot read as well.
  search.ComputeLowScaleEdgeMap(one.get());
  search.ComputeLowScaleEdgeMapOnAlpha(three.get());
  search.Release();
  EXPECT_FALSE(search.m_pGrayImage);
  EXPECT_FALSE(search.m_pLowScaleEdge);
  EXPECT_EQ(search.m_szImage.width, 30);
}

TEST(BoundarySearchMaps, WithoutAnImageTheCostMapStaysZero) {
  BoundarySearch search;
  PathHistory history;
  search.AllocateCostMap(QvRect{0, 0, 10, 10});
  EXPECT_FALSE(search.m_pCostMap);  // clipped to a 0 x 0 image
  search.ComputeCostMap(history);
  search.SetImageBoundaryToMinCost();
  search.ClearDirectionalCostInfo();
}

// Every allocation of Allocate and of a cost-map computation failed in
// turn: nothing crashes or leaks (under the address sanitizer), a missing
// grey image leaves the cost map zero, and the next Allocate works.
TEST(BoundarySearchMaps, FailedBuffersLeaveInputsAbsent) {
  QvImagePtr image = RandomImage(40, 30, 7);
  PathHistory history;
  for (int call = 0;; ++call) {
    BoundarySearch search;
    failalloc::FailAfter(call);
    search.Allocate(image.get(), false);
    search.AllocateCostMap(QvRect{5, 5, 20, 15});
    search.ComputeCostMap(history);
    failalloc::FailNone();
    if (!failalloc::Failed()) break;
    if (!search.m_pGrayImage && search.m_pCostMap) {
      const int64_t bytes = int64_t(search.m_rcCost.width) * search.m_rcCost.height * 4;
      const uint8_t* c = search.m_pCostMap.get();
      EXPECT_EQ(std::count(c, c + bytes, 0), bytes) << call;
    }
    if (search.m_pLowScaleEdge) {
      const QvImage* m = search.m_pLowScaleEdge.get();
      for (int y = 0; y < m->height; ++y)
        for (int x = 0; x < m->width; ++x) EXPECT_TRUE(*Pixel(m, x, y) == 0 || *Pixel(m, x, y) == 255);
    }
    search.Allocate(image.get(), false);
    EXPECT_TRUE(search.m_pGrayImage && search.m_pLowScaleEdge) << call;
    EXPECT_EQ(search.m_refineMask.GetBits().GetBitCount(), 40 * 30);
  }
}

}  // namespace
