// The burst-shot segmentation masks: the adaptive threshold, the shadow
// test, the largest component, the fragment filter, the complete hole fill,
// the concave hull across a gap in the outline, and the foreground,
// background and compensation masks of a synthetic difference map.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "BSImages.h"
#include "FailingAlloc.h"
#include "engutil/morphology/MorphologyTool.h"
#include "panorama/burstshot/MaskToolkit.h"
#include "panorama/engine/PanoramaProcess.h"

namespace {

using namespace bsfix;
using engutil::QvRect;
using panorama::PanoramaProcess;

void FillBox(const Img& image, const QvRect& r, uint8_t v) {
  for (int y = r.y; y < r.y + r.height; ++y)
    for (int x = r.x; x < r.x + r.width; ++x)
      for (int c = 0; c < image->channels; ++c) Px(image, x, y, c) = v;
}

void FillDisc(const Img& image, int cx, int cy, int radius, uint8_t v) {
  for (int y = 0; y < image->height; ++y)
    for (int x = 0; x < image->width; ++x)
      if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius) Px(image, x, y) = v;
}

int CountNonzero(const Img& image, const QvRect& r) {
  int n = 0;
  for (int y = r.y; y < r.y + r.height; ++y)
    for (int x = r.x; x < r.x + r.width; ++x) n += Px(image, x, y) != 0;
  return n;
}

struct MaskEngine {
  std::unique_ptr<PanoramaProcess> engine = std::make_unique<PanoramaProcess>();
  PanoramaProcess& o = *engine;
};

TEST(BSMasks, AdaptiveThresholdTakesTheLowestWithTheFewestComponents) {
  MaskEngine e;
  // A large region at 50 and two small ones at 20 and 21 (each survives
  // the opening of size 3): 3, 2, then 1 component from t = 21 on.
  Img d = Image(60, 60, 1);
  FillBox(d, QvRect{30, 30, 12, 12}, 50);
  FillBox(d, QvRect{5, 5, 5, 5}, 20);
  FillBox(d, QvRect{5, 40, 5, 5}, 21);
  EXPECT_EQ(e.o.BSGetAdaptiveThreshold(*d, 19, 30), 21);
  EXPECT_EQ(e.o.BSGetAdaptiveThreshold(*d, 19, 21), 20);
  EXPECT_EQ(e.o.BSGetAdaptiveThreshold(*d, 25, 25), 25);  // empty range

  // 256 separate 3 x 3 regions: every threshold counts 254 (the label
  // range), none fewer, so lo comes back.
  Img grid = Image(64, 64, 1);
  for (int j = 0; j < 16; ++j)
    for (int i = 0; i < 16; ++i) FillBox(grid, QvRect{4 * i, 4 * j, 3, 3}, 100);
  EXPECT_EQ(e.o.BSGetAdaptiveThreshold(*grid, 7, 12), 7);
}

TEST(BSMasks, ShadowIsADarkerPixelWithThePlatesChromaticityAndTexture) {
  struct Case {
    const char* name;
    uint8_t first[3];
    uint8_t second[3];  // stripes two columns wide with `first` when it differs
    bool shadow;
  };
  const Case cases[] = {
      {"seven tenths of the plate", {70, 84, 98}, {70, 84, 98}, true},
      {"below half the brightness", {49, 60, 70}, {49, 60, 70}, false},
      {"the plate itself (ratio 1)", {100, 120, 140}, {100, 120, 140}, false},
      {"darker in two channels only", {70, 84, 150}, {70, 84, 150}, false},
      {"chromaticity shifted", {70, 84, 60}, {70, 84, 60}, false},
      {"darker but textured", {70, 84, 98}, {60, 72, 84}, false},
  };
  const QvRect r{4, 4, 8, 8};
  for (const Case& c : cases) {
    MaskEngine e;
    Img plate = Image(16, 16, 3);
    Img frame = Image(16, 16, 3);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
        for (int k = 0; k < 3; ++k) {
          Px(plate, x, y, k) = uint8_t(100 + 20 * k);
          Px(frame, x, y, k) = (x / 2) % 2 ? c.second[k] : c.first[k];
        }
    Img s = Image(16, 16, 1);
    EXPECT_TRUE(e.o.BSCreateShadowMask(plate.get(), frame.get(), panorama::Homography{}, r, s.get()));
    EXPECT_EQ(CountNonzero(s, r), c.shadow ? 64 : 0) << c.name;
    EXPECT_EQ(CountNonzero(s, QvRect{0, 0, 16, 16}), CountNonzero(s, r)) << c.name;  // only inside r
  }
}

TEST(BSMasks, LargestComponentAloneOrJoinedWithItsNeighbours) {
  MaskEngine e;
  Img m = Image(40, 20, 1);
  FillBox(m, QvRect{2, 2, 10, 10}, 255);   // 100 pixels
  FillBox(m, QvRect{16, 2, 6, 6}, 255);    // 36 pixels, 4 columns away
  Img alone = Image(40, 20, 1);
  panorama::CopyImagePixels(*m, *alone);
  e.o.BSConnectedComponent(*alone, 1);
  EXPECT_EQ(CountNonzero(alone, QvRect{0, 0, 40, 20}), 100);
  // Joined through a 7 x 7 dilation, both pieces are one component.
  e.o.BSConnectedComponent(*m, 7);
  EXPECT_EQ(CountNonzero(m, QvRect{0, 0, 40, 20}), 136);
  EXPECT_EQ(Px(m, 16, 2), 255);
  Img empty = Image(10, 10, 1);
  e.o.BSConnectedComponent(*empty, 3);
  EXPECT_EQ(CountNonzero(empty, QvRect{0, 0, 10, 10}), 0);
}

TEST(BSMasks, FragmentSizeGrowsWithTheLevelAndTheSubjectsShare) {
  using P = PanoramaProcess;
  EXPECT_EQ(P::BSGetFragmentSize(3000, 0.5, P::BS_FRAGMENT_LEVEL_0), 611);
  EXPECT_EQ(P::BSGetFragmentSize(3000, 0.5, P::BS_FRAGMENT_LEVEL_1), 4718);
  EXPECT_EQ(P::BSGetFragmentSize(300, 0.5, P::BS_FRAGMENT_LEVEL_0), 6);
  EXPECT_EQ(P::BSGetFragmentSize(300, 0.5, P::BS_FRAGMENT_LEVEL_1), 47);
  EXPECT_EQ(P::BSGetFragmentSize(3000, 0.19, P::BS_FRAGMENT_LEVEL_1), 0);
}

TEST(BSMasks, FragmentFilterRemovesSmallPiecesInsideTheRectangleOnly) {
  MaskEngine e;
  // m = 300 and q = 0.5: pieces below 6 pixels go at level 0, below 47 at
  // level 1. Lines keep the pieces apart.
  const QvRect r{0, 0, 150, 150};
  auto make = [] {
    Img m = Image(300, 300, 1);
    FillBox(m, QvRect{10, 10, 5, 1}, 255);    // 5
    FillBox(m, QvRect{10, 20, 6, 1}, 255);    // 6
    FillBox(m, QvRect{10, 30, 46, 1}, 255);   // 46
    FillBox(m, QvRect{10, 40, 47, 1}, 255);   // 47
    FillBox(m, QvRect{145, 60, 10, 1}, 255);  // 10, across r's right edge
    FillBox(m, QvRect{200, 10, 2, 1}, 255);   // 2, outside r
    return m;
  };
  struct Case {
    PanoramaProcess::BS_FRAGMENT_LEVEL level;
    QvRect rect;
    int kept5, kept6, kept46, kept47, keptStraddling;
  };
  const Case cases[] = {
      {PanoramaProcess::BS_FRAGMENT_LEVEL_0, r, 0, 6, 46, 47, 10},
      {PanoramaProcess::BS_FRAGMENT_LEVEL_1, r, 0, 0, 0, 47, 5},
      {PanoramaProcess::BS_FRAGMENT_LEVEL_1, QvRect{0, 0, 150, 59}, 5, 6, 46, 47, 10},  // q < 0.2
  };
  for (const Case& c : cases) {
    Img m = make();
    e.o.BSFilterOutFragment(*m, c.rect, c.level);
    EXPECT_EQ(CountNonzero(m, QvRect{10, 10, 5, 1}), c.kept5) << c.level;
    EXPECT_EQ(CountNonzero(m, QvRect{10, 20, 6, 1}), c.kept6) << c.level;
    EXPECT_EQ(CountNonzero(m, QvRect{10, 30, 46, 1}), c.kept46) << c.level;
    EXPECT_EQ(CountNonzero(m, QvRect{10, 40, 47, 1}), c.kept47) << c.level;
    EXPECT_EQ(CountNonzero(m, QvRect{145, 60, 10, 1}), c.keptStraddling) << c.level;
    EXPECT_EQ(CountNonzero(m, QvRect{200, 10, 2, 1}), 2) << c.level;
  }
}

// Square outlines at offsets 1, 3, 5 ... of a 41 x 41 mask; with `gaps`
// each has a one-pixel opening, alternately at its top-left and its
// bottom-right, so that the 0 channels between them form one corridor from
// the centre to the border.
Img Rings(bool gaps) {
  Img m = Image(41, 41, 1);
  for (int k = 0; 2 * k + 1 < 20; ++k) {
    const int a = 2 * k + 1, b = 40 - a;
    for (int i = a; i <= b; ++i) Px(m, i, a) = Px(m, i, b) = Px(m, a, i) = Px(m, b, i) = 255;
    if (gaps) {
      if (k % 2 == 0) {
        Px(m, a + 1, a) = 0;
      } else {
        Px(m, b - 1, b) = 0;
      }
    }
  }
  return m;
}

TEST(BSMasks, HolesFillCompletelyAndAnOpenCorridorStaysOpen) {
  Img nested = Rings(false);
  PanoramaProcess::BSFillHoles(*nested);
  EXPECT_EQ(CountNonzero(nested, QvRect{1, 1, 39, 39}), 39 * 39);
  EXPECT_EQ(CountNonzero(nested, QvRect{0, 0, 41, 1}), 0);

  Img corridor = Rings(true);
  Img before = Image(41, 41, 1);
  panorama::CopyImagePixels(*corridor, *before);
  PanoramaProcess::BSFillHoles(*corridor);
  EXPECT_EQ(CountNonzero(corridor, QvRect{0, 0, 41, 41}), CountNonzero(before, QvRect{0, 0, 41, 41}));
  EXPECT_EQ(Px(corridor, 20, 20), 0);
  // Three rounds would fill the corridor's far end: the fill must not stop.
  engutil::MorphologyTool tool;
  tool.Initialize(41, 41);
  tool.FillHole(before->imageData, before->rowStride, 3);
  EXPECT_EQ(Px(before, 20, 20), 255);
}

TEST(BSMasks, AHoleFillWithoutItsBuffersFailsAsTheCutOutsAllocationsDo) {
  // Any buffer the fill needs that cannot be had: std::bad_alloc, or the
  // fill made all the same; never the holes left open.
  for (int calls = 0;; ++calls) {
    Img nested = Rings(false);
    failalloc::FailAfter(calls);
    bool thrown = false;
    try {
      PanoramaProcess::BSFillHoles(*nested);
    } catch (const std::bad_alloc&) {
      thrown = true;
    }
    const bool failed = failalloc::Failed();
    failalloc::FailNone();
    EXPECT_TRUE(failed || !thrown) << calls;
    if (!thrown) {
      EXPECT_EQ(CountNonzero(nested, QvRect{1, 1, 39, 39}), 39 * 39) << calls;
    }
    if (!failed) break;
  }
}

TEST(BSMasks, ConcaveHullBridgesAGapInTheOutline) {
  MaskEngine e;
  // A thick ring around (40, 40) cut open on the right by six rows.
  Img c = Image(80, 80, 1);
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 80; ++x) {
      const int d2 = (x - 40) * (x - 40) + (y - 40) * (y - 40);
      if (d2 <= 25 * 25 && d2 > 15 * 15 && !(x > 40 && y >= 37 && y <= 42)) Px(c, x, y) = 255;
    }
  Img plain = Image(80, 80, 1);
  panorama::CopyImagePixels(*c, *plain);
  PanoramaProcess::BSFillHoles(*plain);
  EXPECT_EQ(Px(plain, 40, 40), 0);  // open through the gap

  Img hull = Image(80, 80, 1);
  panorama::CopyImagePixels(*c, *hull);
  e.o.FindConcaveHull(*c, *hull, 13);
  PanoramaProcess::BSFillHoles(*hull);
  EXPECT_EQ(Px(hull, 40, 40), 255);
  EXPECT_EQ(Px(hull, 60, 40), 255);  // the gap itself is closed
  EXPECT_EQ(Px(hull, 2, 2), 0);
}

TEST(BSMasks, IntersectionSkipsTheWalksLastSegment) {
  using P = PanoramaProcess;
  const engutil::QvSize size{10, 10};
  const std::vector<engutil::QvPoint> walk = {{0, 0}, {4, 0}, {4, 4}};
  EXPECT_FALSE(P::IsIntersection({{0, 0}, {4, 0}}, {4, 4}, {2, -2}, size, 3));  // fewer than three
  EXPECT_TRUE(P::IsIntersection(walk, {4, 4}, {2, -2}, size, 3));               // crosses (0,0)-(4,0)
  EXPECT_FALSE(P::IsIntersection(walk, {4, 4}, {6, 2}, size, 3));               // only near (4,0)-(4,4)
  EXPECT_TRUE(P::IsIntersection(walk, {4, 4}, {0, 0}, size, 3));                // touching counts
}

struct DiscScene {
  static constexpr int kSide = 120;
  MaskEngine e;
  PanoramaProcess& o = e.o;
  const QvRect r{20, 20, 80, 80};
  const int t = 20;
  const int oSize = panorama::GetOpeningRadius(kSide, kSide);
  const int c = panorama::GetClosingRadius(kSide, kSide);
  const int n = panorama::GetNeighborDistance(kSide, kSide);
  Img d = Image(kSide, kSide, 1);
  Img s = Image(kSide, kSide, 1);
  Img f = Image(kSide, kSide, 1);
  Img b = Image(kSide, kSide, 1);
  Img u = Image(kSide, kSide, 1);

  void Run() {
    FillBox(u, r, 255);
    o.BSCreateForegroundMask(*d, *s, *f, *u, r, t, oSize, c, n);
    o.BSCreateBackgroundMask(*d, *s, *b, *u, r, t, oSize, c, n);
  }
};

TEST(BSMasks, TrimapOfADiscWithItsShadow) {
  DiscScene scene;
  FillDisc(scene.d, 60, 60, 20, 100);
  FillBox(scene.d, QvRect{25, 25, 4, 4}, 100);  // a fragment apart from the disc
  FillBox(scene.s, QvRect{50, 72, 20, 9}, 255);  // the shadow over the disc's lower part
  scene.Run();
  struct Point {
    int x, y;
    uint8_t f, u, b;
  };
  const Point points[] = {
      {60, 60, 255, 0, 0},  // the subject
      {60, 73, 0, 255, 0},  // shadowed: not the subject, unknown near it
      {82, 60, 0, 255, 0},  // just outside the disc: unknown
      {26, 26, 0, 0, 255},  // the fragment: certain background
      {95, 95, 0, 0, 255},  // far in r: certain background
      {5, 5, 0, 0, 0},      // outside r
  };
  for (const Point& p : points) {
    EXPECT_EQ(Px(scene.f, p.x, p.y), p.f) << p.x << "," << p.y;
    EXPECT_EQ(Px(scene.u, p.x, p.y), p.u) << p.x << "," << p.y;
    EXPECT_EQ(Px(scene.b, p.x, p.y), p.b) << p.x << "," << p.y;
  }

  Img a = Image(DiscScene::kSide, DiscScene::kSide, 1);
  scene.o.BSCreateCompensationMask(*scene.d, *a, scene.r, scene.t, scene.oSize, 2 * scene.c + 1,
                                   (scene.n / 2) | 1);
  EXPECT_EQ(Px(a, 60, 60), 255);
  EXPECT_EQ(Px(a, 60, 73), 255);  // the core does not know the shadow
  EXPECT_EQ(Px(a, 26, 26), 0);
}

TEST(BSMasks, NothingAboveTheThresholdLeavesOnlyBackground) {
  DiscScene scene;
  FillDisc(scene.d, 60, 60, 20, 15);  // below t
  scene.Run();
  EXPECT_EQ(CountNonzero(scene.f, QvRect{0, 0, 120, 120}), 0);
  EXPECT_EQ(CountNonzero(scene.u, QvRect{0, 0, 120, 120}), 0);
  EXPECT_EQ(CountNonzero(scene.b, scene.r), 80 * 80);
  EXPECT_EQ(CountNonzero(scene.b, QvRect{0, 0, 120, 120}), 80 * 80);
  Img a = Image(120, 120, 1, 9);
  scene.o.BSCreateCompensationMask(*scene.d, *a, scene.r, scene.t, scene.oSize, 2 * scene.c + 1, 3);
  EXPECT_EQ(CountNonzero(a, QvRect{0, 0, 120, 120}), 0);
}

}  // namespace
