#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FailingAlloc.h"
#include "GrabcutFixture.h"

using grabcuttest::At;
using grabcuttest::Bgr;
using grabcuttest::Image;
using grabcuttest::MakeGrabcut;
using kelto::Grabcut;
using kelto::QvRect;
using kelto::StrokeMap;

namespace {

std::unique_ptr<Grabcut> Bound(Image& image, int step = 4) { return grabcuttest::BoundGrabcut(image, step); }

// A W x H stroke map of `fill`, `value` over `rect`.
struct Map {
  Map(int w, int h, unsigned char fill) : width(w), bytes(size_t(w) * size_t(h), fill) {}
  void Fill(const QvRect& r, unsigned char v) {
    for (int y = r.y; y < r.y + r.height; ++y)
      for (int x = r.x; x < r.x + r.width; ++x) bytes[size_t(y) * size_t(width) + size_t(x)] = v;
  }
  StrokeMap View(bool swap = false) const { return StrokeMap{bytes.data(), width, swap}; }
  int width;
  std::vector<unsigned char> bytes;
};

void ExpectRect(const QvRect& r, const QvRect& e, const char* what) {
  EXPECT_EQ(r.x, e.x) << what;
  EXPECT_EQ(r.y, e.y) << what;
  EXPECT_EQ(r.width, e.width) << what;
  EXPECT_EQ(r.height, e.height) << what;
}

std::vector<unsigned char> Bytes(const unsigned char* p, const Grabcut& g) {
  return std::vector<unsigned char>(p, p + size_t(g.alignedWidth) * size_t(g.height));
}

// A brush model of one component learnt from `samples` (B, G, R triples).
kelto::GMM* BrushModel(const std::vector<std::array<float, 3>>& samples) {
  auto* model = new kelto::GMM(3, 3);
  for (const auto& s : samples) model->components[0]->AddFeature(s.data());
  model->UpdateGmm();
  return model;
}

std::vector<std::array<float, 3>> SpreadSamples() {
  std::vector<std::array<float, 3>> s;
  for (int i = 0; i < 40; ++i) s.push_back({0.1f + 0.01f * float(i % 20), 0.2f + 0.005f * float(i % 7), 0.3f});
  return s;
}

}  // namespace

TEST(GrabcutTrimap, LabelTransferWithAndWithoutSwap) {
  Image image(12, 4, Bgr{50, 50, 50});
  auto g = Bound(image);
  Map map(12, 4, 0);
  for (int x = 0; x < 6; ++x) map.bytes[size_t(12 + 2 + x)] = uint8_t(x);  // values 0 ... 5 at (2 ... 7, 1)
  for (bool swap : {false, true}) {
    ASSERT_TRUE(g->Prepare(4));
    QvRect stroke{2, 1, 6, 1}, brush{3, 1, 2, 2};
    ASSERT_TRUE(g->SetTrimapData(stroke, brush, map.View(swap), false, 1.0f));
    const unsigned char plain[6] = {0, 1, 2, 3, 4, 5};
    const unsigned char swapped[6] = {3, 2, 1, 3, 3, 3};
    for (int x = 0; x < 12; ++x) {
      const bool inside = x >= 2 && x < 8;
      const unsigned char label = inside ? (swap ? swapped[x - 2] : plain[x - 2]) : 0;
      EXPECT_EQ(At(*g, g->trimap, x, 1), label) << swap << " " << x;
      EXPECT_EQ(At(*g, g->segmentMap, x, 1), inside ? (label == 2 ? 1 : 0) : 1) << swap << " " << x;
      EXPECT_EQ(At(*g, g->trimap, x, 0), 0);
    }
    EXPECT_EQ(Bytes(g->strokeTrimap, *g), Bytes(g->trimap, *g));
    ExpectRect(g->strokeRect, {2, 1, 6, 1}, "strokeRect");
    ExpectRect(g->brushRect, {3, 1, 2, 2}, "brushRect");
    ExpectRect(g->expandedRect, {2, 1, 6, 1}, "expandedRect");
  }
  // No map: true, nothing written or recorded; a rectangle outside the
  // image: nothing written.
  ASSERT_TRUE(g->Prepare(4));
  QvRect stroke{0, 0, 12, 4}, brush{0, 0, 1, 1};
  EXPECT_TRUE(g->SetTrimapData(stroke, brush, StrokeMap{nullptr, 12, false}, true, 1.0f));
  EXPECT_EQ(g->brushRect.width, 0);
  QvRect outside{8, 0, 5, 4};
  EXPECT_TRUE(g->SetTrimapData(outside, brush, map.View(), false, 1.0f));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 12; ++x) EXPECT_EQ(At(*g, g->trimap, x, y), 0);
}

TEST(GrabcutTrimap, MeanColour) {
  float mean[3] = {9, 9, 9};
  const float one[3] = {0.25f, 0.5f, 0.75f};
  EXPECT_TRUE(Grabcut::ComputeMeanColor(one, one + 1, one + 2, 1, 3, mean));
  EXPECT_FLOAT_EQ(mean[0], 0.25f);
  EXPECT_FLOAT_EQ(mean[1], 0.5f);
  EXPECT_FLOAT_EQ(mean[2], 0.75f);

  // Half and half of two distant colours: no colour of the edge.
  std::vector<float> split = {0, 1, 0, 1, 0, 1, 0, 1, 0, 1};
  EXPECT_FALSE(Grabcut::ComputeMeanColor(split.data(), split.data(), split.data(), 10, 1, mean));

  // One outlier is clipped away; samples two elements apart.
  std::vector<float> clipped = {0.5f, 7, 0.5f, 7, 0.5f, 7, 0.5f, 7, 0.9f, 7, 0.5f, 7, 0.5f, 7, 0.5f, 7, 0.5f};
  EXPECT_TRUE(Grabcut::ComputeMeanColor(clipped.data(), clipped.data(), clipped.data(), 9, 2, mean));
  EXPECT_FLOAT_EQ(mean[0], 0.5f);

  EXPECT_FALSE(Grabcut::ComputeMeanColor(one, one, one, 1, 1, nullptr));
  mean[0] = 9;
  EXPECT_FALSE(Grabcut::ComputeMeanColor(nullptr, one, one, 1, 1, mean));
  EXPECT_EQ(mean[0], 0.0f);
  EXPECT_FALSE(Grabcut::ComputeMeanColor(one, one, one, 0, 1, mean));
}

TEST(GrabcutTrimap, ColourWideningTable) {
  const Bgr inner{200, 40, 40}, outer{40, 200, 40};
  struct Case {
    const char* what;
    QvRect rect;
    QvRect expected;
    int band;          // colour `inner` over the rectangle grown by this much, `outer` beyond; -1 all inner
    int invalidRows;   // rows of the left sampling band given mixed colours
  } cases[] = {
      {"19 wide: none", {70, 30, 19, 40}, {70, 30, 19, 40}, -1, 0},
      {"flat: each side by its whole search length", {70, 30, 60, 40}, {64, 26, 72, 48}, -1, 0},
      {"runs of 3: ext 3 + minExtra 1", {70, 30, 60, 40}, {66, 26, 68, 48}, 3, 0},
      {"no run at all: still minExtra", {70, 30, 60, 40}, {69, 29, 62, 42}, 0, 0},
      {"x = 0 and right edge at W: no horizontal growth", {0, 30, 200, 40}, {0, 26, 200, 48}, -1, 0},
      {"30 valid rows of 40 (minRuns 30): left not widened", {70, 30, 60, 40}, {70, 26, 66, 48}, -1, 10},
      {"31 valid rows: left widened", {70, 30, 60, 40}, {64, 26, 72, 48}, -1, 9},
  };
  for (const Case& c : cases) {
    Image image(200, 100, c.band < 0 ? inner : outer);
    if (c.band >= 0)
      for (int y = c.rect.y - c.band; y < c.rect.y + c.rect.height + c.band; ++y)
        for (int x = c.rect.x - c.band; x < c.rect.x + c.rect.width + c.band; ++x) image.Set(x, y, inner);
    for (int y = c.rect.y; y < c.rect.y + c.invalidRows; ++y)
      for (int x = c.rect.x; x < c.rect.x + 9; ++x) {
        // Three primaries, three of each: no sample lies within a standard
        // deviation of the mean in all channels, so the row has no mean.
        const unsigned char v[3] = {uint8_t(x % 3 == 0 ? 255 : 0), uint8_t(x % 3 == 1 ? 255 : 0),
                                    uint8_t(x % 3 == 2 ? 255 : 0)};
        image.Set(x, y, Bgr{v[0], v[1], v[2]});
      }
    auto g = Bound(image);
    Map map(200, 100, 3);
    map.Fill(c.rect, 1);
    QvRect rect = c.rect;
    g->ExpandUnknownRegionByColor(rect, map.View());
    ExpectRect(rect, c.expected, c.what);
    // The added strips take the map's labels; nothing outside the new
    // rectangle is labelled.
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 200; ++x) {
        const bool in = x >= rect.x && x < rect.x + rect.width && y >= rect.y && y < rect.y + rect.height;
        const bool stroke = x >= c.rect.x && x < c.rect.x + c.rect.width && y >= c.rect.y &&
                            y < c.rect.y + c.rect.height;
        ASSERT_EQ(At(*g, g->trimap, x, y), in ? (stroke ? 0 : 3) : 0) << c.what << " at " << x << "," << y;
      }
  }
}

TEST(GrabcutTrimap, WideningUndoneOverTheAreaLimit) {
  Image image(120, 80, Bgr{90, 120, 150});
  Map map(120, 80, 3);
  const QvRect stroke{40, 20, 30, 30};
  map.Fill(stroke, 1);
  auto plain = Bound(image);
  QvRect r1 = stroke, brush{50, 30, 6, 6};
  ASSERT_TRUE(plain->SetTrimapData(r1, brush, map.View(), false, 1.0f));

  auto g = Bound(image);
  QvRect r2 = stroke;
  ASSERT_TRUE(g->SetTrimapData(r2, brush, map.View(), true, 1.0f));
  EXPECT_GT(r2.width, stroke.width);  // widened within the limit
  ExpectRect(g->expandedRect, r2, "expandedRect");
  ExpectRect(g->strokeRect, stroke, "strokeRect");

  // The widened share (more than 900 / 9600) over a limit of 0.1: undone.
  QvRect r3 = stroke;
  ASSERT_TRUE(g->Prepare(4));
  ASSERT_TRUE(g->SetTrimapData(r3, brush, map.View(), true, 0.1f));
  ExpectRect(r3, stroke, "restored");
  ExpectRect(g->expandedRect, stroke, "expandedRect restored");
  EXPECT_EQ(Bytes(g->trimap, *g), Bytes(plain->trimap, *plain));
  EXPECT_EQ(Bytes(g->segmentMap, *g), Bytes(plain->segmentMap, *plain));
  // An 8-pixel-wide rectangle gets neither widening.
  QvRect narrow{50, 20, 8, 30};
  ASSERT_TRUE(g->Prepare(4));
  ASSERT_TRUE(g->ExpandUnknownRegion(narrow, map.View()));
  ExpectRect(narrow, {50, 20, 8, 30}, "8 wide");
}

TEST(GrabcutTrimap, EdgeWideningTakesEnclosedAreas) {
  // Rectangle (20, 20, 20, 20): the search region runs 15 ... 44. A thick
  // edge box over columns 41 ... 44, rows 22 ... 30 encloses 42 ... 43 x
  // 23 ... 29; with a gap it is open to the region's border.
  for (bool gap : {false, true}) {
    for (bool swap : {false, true}) {
      Image image(60, 60, Bgr{70, 70, 70});
      auto g = Bound(image);
      std::memset(g->thickEdgeMap, 0, size_t(g->alignedWidth) * 60);
      for (int y = 22; y <= 30; ++y)
        for (int x = 41; x <= 44; ++x)
          if (x == 41 || x == 44 || y == 22 || y == 30) g->thickEdgeMap[size_t(y) * size_t(g->alignedWidth) + size_t(x)] = 255;
      if (gap) g->thickEdgeMap[26 * size_t(g->alignedWidth) + 44] = 0;
      Map map(60, 60, 0);
      map.bytes[23 * 60 + 42] = 1;
      map.bytes[24 * 60 + 42] = 2;
      map.bytes[25 * 60 + 42] = 3;
      QvRect rect{20, 20, 20, 20};
      g->ExpandUnknownRegionByEdge(rect, map.View(swap));
      if (gap) {
        ExpectRect(rect, {20, 20, 20, 20}, "open area");
        for (int y = 0; y < 60; ++y)
          for (int x = 0; x < 60; ++x) ASSERT_EQ(At(*g, g->trimap, x, y), 0) << x << "," << y;
        continue;
      }
      // The area, dilated by 4 and clipped to the region, less the rectangle.
      ExpectRect(rect, {20, 19, 25, 21}, "enclosed area");
      EXPECT_EQ(At(*g, g->trimap, 42, 23), swap ? 2 : 1);
      EXPECT_EQ(At(*g, g->trimap, 42, 24), swap ? 1 : 2);
      EXPECT_EQ(At(*g, g->segmentMap, 42, 24), swap ? 0 : 1);
      EXPECT_EQ(At(*g, g->trimap, 42, 25), 3);
      EXPECT_EQ(At(*g, g->trimap, 43, 29), 3);  // map 0 becomes unknown
      EXPECT_EQ(At(*g, g->trimap, 40, 33), 3);
      EXPECT_EQ(At(*g, g->trimap, 40, 34), 0);
      EXPECT_EQ(At(*g, g->trimap, 38, 19), 3);
      EXPECT_EQ(At(*g, g->trimap, 30, 30), 0);  // inside the rectangle: not touched
      EXPECT_EQ(At(*g, g->trimap, 16, 16), 0);  // open to the border
    }
  }
}

TEST(GrabcutTrimap, ScratchFailureReleasesTheBufferAndTheNextStrokeWorks) {
  Image image(80, 60, Bgr{10, 200, 10});
  for (int y = 10; y < 50; ++y)
    for (int x = 20; x < 60; ++x) image.Set(x, y, Bgr{200, 10, 10});
  auto g = Bound(image);
  Map map(80, 60, 3);
  map.Fill({25, 15, 30, 30}, 1);
  int failures = 0;
  for (int n = 0; n < 50; ++n) {
    ASSERT_TRUE(g->Prepare(4));
    QvRect stroke{25, 15, 30, 30}, brush{30, 20, 8, 8};
    failalloc::FailAfter(n);
    const bool ok = g->SetTrimapData(stroke, brush, map.View(), true, 1.0f);
    const bool failed = failalloc::Failed();
    failalloc::FailNone();
    if (!failed) {
      EXPECT_TRUE(ok);
      break;
    }
    ++failures;
    EXPECT_FALSE(ok) << n;
    EXPECT_EQ(g->localBuffer.data, nullptr);
  }
  EXPECT_GE(failures, 2);
  // The other public wrappers, and the level steps' own failure.
  for (int which = 0; which < 2; ++which) {
    ASSERT_TRUE(g->Prepare(4));
    g->ReleaseLocalBuffers();
    QvRect rect{25, 15, 30, 30};
    std::vector<unsigned char> segment(30 * 30, 1), boundary(30 * 30, 0);
    failalloc::FailAfter(which == 0 ? 1 : 0);
    const bool ok = which == 0 ? g->ExpandUnknownRegion(rect, map.View())
                               : g->SetSegmentAndBoundaryTrimapImage(segment.data(), 30, boundary.data(), 30, rect,
                                                                     false);
    failalloc::FailNone();
    EXPECT_FALSE(ok) << which;
    EXPECT_EQ(g->localBuffer.data, nullptr);
  }
  ASSERT_TRUE(g->Prepare(4));
  g->ReleaseLocalBuffers();
  failalloc::FailAfter(0);
  EXPECT_THROW(g->SetTrimapBoundary(), kelto::LocalBufferBadAlloc);
  failalloc::FailNone();
}

TEST(GrabcutTrimap, SegmentationBasedTrimap) {
  Image image(30, 30, Bgr{5, 5, 5});
  auto g = Bound(image);
  std::vector<unsigned char> segment(30 * 30, 1), boundary(30 * 30, 9);
  for (int y = 10; y < 20; ++y)
    for (int x = 10; x < 20; ++x) segment[size_t(y) * 30 + size_t(x)] = 0;
  const QvRect rect{0, 0, 30, 30};
  EXPECT_TRUE(g->SetSegmentAndBoundaryTrimapImage(segment.data(), 30, nullptr, 30, rect, true));
  for (int x = 0; x < 30; ++x) EXPECT_EQ(At(*g, g->segmentMap, x, 15), 1);

  // No boundary pixel, nothing excluded: the band of 2 around the
  // foreground's inner border, then a ring of 4 with the segment's side.
  ASSERT_TRUE(g->SetSegmentAndBoundaryTrimapImage(segment.data(), 30, boundary.data(), 30, rect, true));
  struct Pixel {
    int x, y;
    unsigned char label;
  } pixels[] = {{10, 15, 3}, {8, 15, 3}, {12, 15, 3}, {14, 14, 1}, {7, 15, 2}, {4, 15, 2}, {3, 15, 0}, {27, 27, 0}};
  for (const Pixel& p : pixels) EXPECT_EQ(At(*g, g->trimap, p.x, p.y), p.label) << p.x << "," << p.y;
  EXPECT_EQ(At(*g, g->segmentMap, 14, 14), 0);
  EXPECT_EQ(At(*g, g->segmentMap, 4, 15), 1);
  // Kept only where the boundary is: with none, no band.
  ASSERT_TRUE(g->Prepare(4));
  ASSERT_TRUE(g->SetSegmentAndBoundaryTrimapImage(segment.data(), 30, boundary.data(), 30, rect, false));
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x) ASSERT_EQ(At(*g, g->trimap, x, y), 0);
}

TEST(GrabcutLevels, TrimapRectangles) {
  Image image(100, 100, Bgr{1, 1, 1});
  auto g = Bound(image, 4);
  EXPECT_EQ(g->ComputeTrimapRoiRect(), 0);
  ExpectRect(g->trimapRect, {0, 0, 0, 0}, "none");
  ExpectRect(g->enlargedTrimapRect, {0, 0, 0, 0}, "none");
  g->trimap[9 * g->alignedWidth + 9] = 3;  // off the grid
  EXPECT_EQ(g->ComputeTrimapRoiRect(), 0);
  g->trimap[8 * g->alignedWidth + 8] = 1;
  EXPECT_EQ(g->ComputeTrimapRoiRect(), 4);
  ExpectRect(g->trimapRect, {8, 8, 4, 4}, "one sample");
  ExpectRect(g->enlargedTrimapRect, {4, 4, 12, 12}, "one sample");
  g->trimap[96 * g->alignedWidth + 0] = 2;
  EXPECT_EQ(g->ComputeTrimapRoiRect(), 12);
  ExpectRect(g->trimapRect, {0, 8, 12, 92}, "clipped");
  ExpectRect(g->enlargedTrimapRect, {0, 4, 16, 96}, "clipped");
}

TEST(GrabcutLevels, BorderFrameOfAFullyLabelledTrimap) {
  // 40 x 30, step 4; foreground blocks and the side expected nearest
  // (0 left, 1 top, 2 right, 3 bottom).
  struct Case {
    const char* what;
    std::vector<QvRect> foreground;
    int nearest;
  } cases[] = {
      {"left", {{2, 10, 4, 6}}, 0},
      {"left over top", {{3, 3, 3, 3}}, 0},
      {"top over right", {{20, 2, 18, 4}}, 1},
      {"right over bottom", {{30, 20, 8, 8}}, 2},
      {"bottom", {{10, 27, 4, 2}}, 3},
      {"foreground under a strip", {{0, 12, 1, 1}, {20, 2, 1, 1}}, 0},
  };
  for (const Case& c : cases) {
    Image image(40, 30, Bgr{60, 60, 60});
    auto g = Bound(image, 4);
    for (int y = 0; y < 30; ++y) std::memset(g->trimap + size_t(y) * size_t(g->alignedWidth), 3, 40);
    std::vector<bool> fg(40 * 30, false);
    for (const QvRect& r : c.foreground)
      for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x) {
          g->trimap[size_t(y) * size_t(g->alignedWidth) + size_t(x)] = 1;
          fg[size_t(y) * 40 + size_t(x)] = true;
        }
    std::memset(g->segmentMap, 7, size_t(g->alignedWidth) * 30);
    g->SetTrimapBoundary();
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) {
        const bool strip[4] = {x < 4, y < 4, x >= 36, y >= 26};
        bool framed = false;
        for (int s = 0; s < 4; ++s) framed = framed || (s != c.nearest && strip[s]);
        const bool f = fg[size_t(y) * 40 + size_t(x)];
        const unsigned char label = f ? 1 : (framed ? 2 : 3);
        const unsigned char seg = f ? 0 : (framed ? 1 : 7);
        ASSERT_EQ(At(*g, g->trimap, x, y), label) << c.what << " at " << x << "," << y;
        ASSERT_EQ(At(*g, g->segmentMap, x, y), seg) << c.what << " at " << x << "," << y;
      }
  }
}

TEST(GrabcutLevels, BackgroundRingAroundTheLabelledArea) {
  // 30 x 30 with labels over (10 ... 19)^2 and step 4: the ring of pixels
  // 1 ... 4 away (Chebyshev) becomes 2, segments unchanged. On a 6 x 6
  // image the 9 x 9 dilation is larger than the image and still gives the
  // ring (every pixel within 4 of a labelled corner).
  struct Case {
    int size;
    QvRect labelled;
  } cases[] = {{30, {10, 10, 10, 10}}, {6, {0, 0, 2, 2}}};
  for (const Case& c : cases) {
    Image image(c.size, c.size, Bgr{60, 60, 60});
    auto g = Bound(image, 4);
    const QvRect& r = c.labelled;
    for (int y = r.y; y < r.y + r.height; ++y)
      for (int x = r.x; x < r.x + r.width; ++x) g->trimap[size_t(y) * size_t(g->alignedWidth) + size_t(x)] = 3;
    std::memset(g->segmentMap, 0, size_t(g->alignedWidth) * size_t(c.size));
    g->SetTrimapBoundary();
    for (int y = 0; y < c.size; ++y)
      for (int x = 0; x < c.size; ++x) {
        const int dx = std::max({r.x - x, x - (r.x + r.width - 1), 0});
        const int dy = std::max({r.y - y, y - (r.y + r.height - 1), 0});
        const int d = std::max(dx, dy);
        ASSERT_EQ(At(*g, g->trimap, x, y), d == 0 ? 3 : (d <= 4 ? 2 : 0)) << c.size << ": " << x << "," << y;
        ASSERT_EQ(At(*g, g->segmentMap, x, y), 0);
      }
  }
}

TEST(GrabcutLevels, BrushColourAdjustmentKeepsOnlyLargeRegions) {
  // Unknown 20 x 20 of the brush's colour but a 14 x 14 block and a 3 x 3
  // patch of another: the block (196 of 400, at least a tenth) turns
  // background, the patch (9) is reverted.
  Image image(40, 40, Bgr{38, 51, 76});
  for (int y = 2; y < 16; ++y)
    for (int x = 2; x < 16; ++x) image.Set(x, y, Bgr{255, 255, 255});
  for (int y = 17; y < 20; ++y)
    for (int x = 17; x < 20; ++x) image.Set(x, y, Bgr{255, 255, 255});
  auto g = Bound(image);
  g->brushGmm = BrushModel(SpreadSamples());
  for (int y = 0; y < 20; ++y) std::memset(g->trimap + size_t(y) * size_t(g->alignedWidth), 3, 20);
  std::memset(g->segmentMap, 0, size_t(g->alignedWidth) * 40);
  g->AdjustTrimapByBrushColor(QvRect{0, 0, 20, 20});
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) {
      const bool block = x >= 2 && x < 16 && y >= 2 && y < 16;
      ASSERT_EQ(At(*g, g->trimap, x, y), block ? 2 : 3) << x << "," << y;
      ASSERT_EQ(At(*g, g->segmentMap, x, y), block ? 1 : 0) << x << "," << y;
    }
}

TEST(GrabcutLevels, BorderAdjustmentNeedsABrushOfFiveAndSeveralColours) {
  // Expanded region (0, 10, 40, 40) of a 100 x 60 image; a brush 6 wide at
  // x 10 adjusts the strip of half a brush (3 columns) at the left border.
  struct Case {
    const char* what;
    int brushWidth;
    bool singleColour;
    bool adjusted;
  } cases[] = {{"6 wide", 6, false, true}, {"4 wide", 4, false, false}, {"one colour", 6, true, false}};
  for (const Case& c : cases) {
    Image image(100, 60, Bgr{255, 255, 255});
    auto g = Bound(image);
    g->brushGmm = c.singleColour ? BrushModel({{0.2f, 0.2f, 0.2f}}) : BrushModel(SpreadSamples());
    for (int y = 0; y < 60; ++y) std::memset(g->trimap + size_t(y) * size_t(g->alignedWidth), 3, 100);
    g->brushRect = {10, 20, c.brushWidth, 6};
    g->expandedRect = {0, 10, 40, 40};
    g->AdjustTrimapOnImageBoundary();
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 100; ++x) {
        const bool strip = c.adjusted && x < 3 && y >= 10 && y < 50;
        ASSERT_EQ(At(*g, g->trimap, x, y), strip ? 2 : 3) << c.what << " at " << x << "," << y;
      }
  }
}

TEST(GrabcutLevels, UpdateTrimapNarrowsTheBandToTheBoundary) {
  // Step 4 on 40 x 40: foreground left of column 20, everything unknown.
  // Cells 0 ... 2 lie deep in the foreground, 7 ... 9 deep in the
  // background; the band of cells 3 ... 6 (columns 12 ... 27) stays
  // unknown and keeps labels within 4 of it.
  Image image(40, 40, Bgr{3, 3, 3});
  auto g = Bound(image, 4);
  for (int y = 0; y < 40; ++y) {
    std::memset(g->trimap + size_t(y) * size_t(g->alignedWidth), 3, 40);
    for (int x = 0; x < 40; ++x) g->segmentMap[size_t(y) * size_t(g->alignedWidth) + size_t(x)] = x < 20 ? 0 : 1;
  }
  ASSERT_EQ(g->ComputeTrimapRoiRect(), 40);
  g->UpdateTrimap();
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) {
      const unsigned char expected = x < 8 ? 0 : x < 12 ? 1 : x < 28 ? 3 : x < 32 ? 2 : 0;
      ASSERT_EQ(At(*g, g->trimap, x, y), expected) << x << "," << y;
    }
}
