/*
 * Drives the segmenter through whole brush strokes and through single steps on small synthetic
 * images. The stroke tests bind a picture, set the brush, prepare, hand over the labels, run and
 * read the result back, in that order. The step tests write the trimap, segment map or gradients
 * straight into the object and call one step, setting the rectangle it works on by hand. Trimap
 * labels are 1 foreground, 2 background and 3 unknown. The segment map holds 0 for foreground and
 * 1 for background before the final conversion, then 255 for foreground and 0 for background.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "FailingAlloc.h"
#include "GrabcutFixture.h"
#include "GrabcutModels.h"
#include "GrabcutPictures.h"

using grabcuttest::At;
using grabcuttest::Bgr;
using grabcuttest::Colour;
using grabcuttest::Image;
using kelto::Grabcut;
using kelto::QvRect;
using kelto::StrokeMap;
using grabcuttest::DiscPicture;
using grabcuttest::Strokes;
using grabcuttest::IoU;

namespace {

// Rows of the segmenter's planes lie alignedWidth apart, which need not be the image width, so an
// index built from the image width could land in the wrong row.
size_t Plane(const Grabcut& g, int x, int y) { return size_t(y) * size_t(g.alignedWidth) + size_t(x); }

// A stroke over the picture: a foreground scribble inside the disc, a
// background one outside, run as the brush selection runs it.
std::vector<unsigned char> Segment(DiscPicture& p, int workers, bool* edgeDominant = nullptr) {
  const int w = p.image.width, h = p.image.height;
  auto g = grabcuttest::MakeGrabcut(workers);
  EXPECT_TRUE(p.image.Bind(*g));
  const int cx = w / 2, cy = h / 2;
  g->SetBrushInfo(cx, cy, 12);
  EXPECT_TRUE(g->Prepare(4));
  Strokes s(w, h);
  s.Disc(cx, cy, 12, 1);
  // For a 320 x 240 picture the background scribbles are centred at x = 160 - 80 - 25 = 55 and x =
  // 265.
  s.Disc(cx - h / 3 - 25, cy, 8, 2);
  s.Disc(cx + h / 3 + 25, cy, 8, 2);
  QvRect stroke{0, 0, w, h};
  // The rectangle spans the whole scribble: a radius of 12 gives 2 * 12 + 1 = 25 pixels a side.
  QvRect brush{cx - 12, cy - 12, 25, 25};
  EXPECT_TRUE(g->SetTrimapData(stroke, brush, s.View(), false, 1.0f));
  EXPECT_TRUE(g->ProcessGrabcut(2, nullptr));
  if (edgeDominant) *edgeDominant = g->IsEdgeDominant();
  std::vector<unsigned char> out(size_t(w) * h);
  g->GetSegmentationResult(out.data(), w, h, w);
  return out;
}


}  // namespace

TEST(GrabcutRun, WithoutABrushModelTheResultIsTheForegroundLabels) {
  Image image(40, 30, Bgr{90, 90, 90});
  auto g = grabcuttest::BoundGrabcut(image, 4);
  for (int y = 8; y < 22; ++y)
    for (int x = 10; x < 30; ++x) g->trimap[Plane(*g, x, y)] = 1;
  // Clipped to the 40 x 30 image, columns -5 ... 94 become 0 ... 39 and rows 20 ... 119 become 20
  // ... 29.
  const QvRect partly{-5, 20, 100, 100};
  ASSERT_TRUE(g->ProcessGrabcut(2, &partly));
  EXPECT_EQ(g->processRect.x, 0);
  EXPECT_EQ(g->processRect.y, 20);
  EXPECT_EQ(g->processRect.width, 40);
  EXPECT_EQ(g->processRect.height, 10);
  EXPECT_EQ(g->brushGmm, nullptr);
  // Row 15 lies above the processed rectangle and still comes out as 255, so the conversion is not
  // confined to that rectangle.
  EXPECT_EQ(At(*g, g->segmentMap, 20, 15), 255);
  // A square window centred on a straight side is more than half foreground, 6 of 9 pixels for a 3
  // x 3 one, but on a corner less than half, 4 of 9.
  EXPECT_EQ(At(*g, g->segmentMap, 10, 15), 255);  // the middle of a side survives the median
  EXPECT_EQ(At(*g, g->segmentMap, 10, 8), 0);     // a corner does not
  EXPECT_EQ(At(*g, g->segmentMap, 3, 3), 0);
  // A null rectangle means the whole image, and the clipped one of the previous run must not
  // linger.
  ASSERT_TRUE(g->ProcessGrabcut(2, nullptr));
  EXPECT_EQ(g->processRect.width, 40);
  EXPECT_EQ(g->processRect.height, 30);
}

TEST(GrabcutRun, EdgeDominanceTest) {
  Image image(40, 30, Bgr{90, 90, 90});
  auto g = grabcuttest::BoundGrabcut(image, 4);
  const Colour a{0.4f, 0.4f, 0.4f}, b{0.6f, 0.4f, 0.4f};  // distance^2 0.04
  // The two models share both colours in opposite proportions, so the main foreground component
  // sits at a with weight 0.95 and the main background one at b with 0.9.
  grabcuttest::Learn(*g->foregroundGmm, {std::vector<Colour>(95, a), std::vector<Colour>(5, b)});
  grabcuttest::Learn(*g->backgroundGmm, {std::vector<Colour>(90, b), std::vector<Colour>(10, a)});
  // A clear edge crossing flat ground: 4 % strong, the rest weak.
  std::memset(g->gradientStrength, 0, size_t(g->alignedWidth) * size_t(g->height));
  for (int y = 0; y < 30; ++y) g->gradientStrength[Plane(*g, 20, y)] = 200;
  struct Case {
    QvRect stroke;
    bool dominant;
  } cases[] = {
      {{0, 0, 25, 20}, true},   // 500 pixels, 20 strong
      {{0, 0, 21, 19}, false},  // 399 pixels
  };
  // The smaller rectangle has the larger strong share, 19 of 399 against 20 of 500, so its refusal
  // comes from its area and not from its gradients.
  for (const Case& c : cases) {
    g->strokeRect = c.stroke;
    EXPECT_EQ(g->IsLocalEdgeDominant(), c.dominant) << c.stroke.width << "x" << c.stroke.height;
  }
  // Back to the rectangle that passed. From here each check spoils one condition and the next
  // restores it, so every refusal has a single cause.
  g->strokeRect = QvRect{0, 0, 25, 20};
  g->foregroundGmm->components[0]->weight = 0.94f;
  EXPECT_FALSE(g->IsLocalEdgeDominant());
  g->foregroundGmm->components[0]->weight = 0.95f;
  // The squared distance becomes 0.21 * 0.21 = 0.0441, past the 0.04 that was accepted: colours
  // this far apart no longer count as edge dominant.
  g->backgroundGmm->components[0]->mean[0] = 0.61f;  // further than 0.2 apart
  EXPECT_FALSE(g->IsLocalEdgeDominant());
  g->backgroundGmm->components[0]->mean[0] = 0.6f;
  // Too many middling gradients.
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 4; ++x) g->gradientStrength[Plane(*g, x, y)] = 30;
  // The patch puts 4 * 20 = 80 of the 500 pixels, 16 %, at a gradient of 30, while the strong
  // column is unchanged.
  EXPECT_FALSE(g->IsLocalEdgeDominant());
}

TEST(GrabcutRun, BoundarySnappingTies) {
  // One column pattern a over b, rows 2 | 3, with colour steps d0, d1, d2
  // between rows 1 | 2, 2 | 3 and 3 | 4.
  struct Case {
    unsigned char top, bottom;
    int d0, d1, d2;
    int transition;  // the first row of the bottom value
  } cases[] = {
      {0, 255, 30, 30, 0, 3},    // tie d0 = d1: kept
      {0, 255, 30, 30, 30, 4},   // d2 = max: moved down
      {0, 255, 40, 30, 0, 2},    // moved up
      {255, 0, 30, 30, 0, 2},    // tie: moved up
      {255, 0, 30, 30, 30, 2},   // d2 tie: not down
      {255, 0, 10, 30, 40, 4},   // moved down
  };
  // Ties settle towards less foreground. With background on top the transition moves down on a tie
  // but up only for a strictly larger step; with foreground on top it is the other way round.
  for (const Case& c : cases) {
    Image image(6, 8, Bgr{0, 0, 0});
    // Row colours so that the three steps are as given (all channels).
    const int v1 = 100, v2 = v1 + c.d0 / 3, v3 = v2 + c.d1 / 3, v4 = v3 + c.d2 / 3;
    // Each channel takes a third of the step, so 30 is 10 per channel. The division truncates: 40
    // gives 13 per channel, 39 in sum, which still beats 30 and keeps the order of the steps.
    const int level[8] = {v1, v1, v2, v3, v4, v4, v4, v4};
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 6; ++x)
        image.Set(x, y, Bgr{(unsigned char)level[y], (unsigned char)level[y], (unsigned char)level[y]});
    auto g = grabcuttest::BoundGrabcut(image, 1);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 6; ++x) g->segmentMap[Plane(*g, x, y)] = y < 3 ? c.top : c.bottom;
    g->processedRect = QvRect{0, 0, 6, 8};
    g->RefineSegmentBoundary();
    for (int y = 0; y < 8; ++y)
      EXPECT_EQ(At(*g, g->segmentMap, 3, y), y < c.transition ? c.top : c.bottom)
          << int(c.top) << " " << c.d0 << "/" << c.d1 << "/" << c.d2 << " y " << y;
  }
  // The horizontal pass writes only the snapshot the vertical pass reads:
  // a transition between columns that no row transition meets stays put.
  {
    Image image(8, 6, Bgr{100, 100, 100});
    for (int y = 0; y < 6; ++y)
      for (int x = 4; x < 8; ++x) image.Set(x, y, Bgr{200, 200, 200});
    auto g = grabcuttest::BoundGrabcut(image, 1);
    // The labels change between columns 2 and 3, the colours between 3 and 4. A horizontal move
    // that reached the map would turn column 3 into 0.
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 8; ++x) g->segmentMap[Plane(*g, x, y)] = x < 3 ? 0 : 255;
    g->processedRect = QvRect{0, 0, 8, 6};
    g->RefineSegmentBoundary();
    EXPECT_EQ(At(*g, g->segmentMap, 3, 3), 255);
  }
  // A transition between the last two columns never moves.
  Image image(8, 6, Bgr{0, 0, 0});
  // The colour steps lie on both sides of column 5, next to the label transition at 6 | 7.
  // Comparing the step beyond that transition would need a column 8, which does not exist.
  for (int y = 0; y < 6; ++y) image.Set(5, y, Bgr{200, 200, 200});
  auto g = grabcuttest::BoundGrabcut(image, 1);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) g->segmentMap[Plane(*g, x, y)] = x < 7 ? 0 : 255;
  g->processedRect = QvRect{0, 0, 8, 6};
  g->RefineSegmentBoundary();
  EXPECT_EQ(At(*g, g->segmentMap, 6, 3), 0);
  EXPECT_EQ(At(*g, g->segmentMap, 7, 3), 255);
}

TEST(GrabcutRun, MedianStaysNearTheProcessedRectangle) {
  Image image(30, 30, Bgr{90, 90, 90});
  auto g = grabcuttest::BoundGrabcut(image, 1);
  std::mt19937 rng(2);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x) g->segmentMap[Plane(*g, x, y)] = (rng() & 1) ? 255 : 0;
  // The copy includes the row padding, so Plane indexes it just like the map itself.
  std::vector<unsigned char> before(g->segmentMap, g->segmentMap + size_t(g->alignedWidth) * 30);
  g->processedRect = QvRect{10, 10, 5, 5};
  g->DoFastMedianFilter();
  int changedInside = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x) {
      // The rectangle covers 10 ... 14, and the filter may touch up to 3 pixels around it, 7 ...
      // 17 in both directions.
      const bool near = x >= 7 && x < 18 && y >= 7 && y < 18;
      const bool changed = At(*g, g->segmentMap, x, y) != before[Plane(*g, x, y)];
      if (!near) {
        EXPECT_FALSE(changed) << x << "," << y;
      }
      changedInside += changed;
    }
  // Without this, a filter that did nothing would pass the check above.
  EXPECT_GT(changedInside, 0);
  // At the image corner the window reads replicated pixels: a lone
  // foreground corner pixel in background goes.
  std::memset(g->segmentMap, 0, size_t(g->alignedWidth) * 30);
  // Replication repeats the corner pixel, yet it fills just 4 of 9 places in a 3 x 3 window, still
  // a minority.
  g->segmentMap[0] = 255;
  g->processedRect = QvRect{0, 0, 3, 3};
  g->DoFastMedianFilter();
  EXPECT_EQ(g->segmentMap[0], 0);
}

TEST(GrabcutRun, BoundaryPassAndItsResult) {
  Image image(24, 16, Bgr{90, 90, 90});
  auto g = grabcuttest::BoundGrabcut(image, 2);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 24; ++x) {
      g->trimap[Plane(*g, x, y)] = x < 8 ? 3 : 2;
      g->segmentMap[Plane(*g, x, y)] = x < 4 ? 255 : 0;
    }
  // Without foreground there are no usable models: nothing is cut.
  std::vector<unsigned char> before(g->segmentMap, g->segmentMap + size_t(g->alignedWidth) * 16);
  // Preset to the opposite of the expected value, so the call itself has to clear it. Having
  // nothing to cut is reported here and not as a failed return.
  bool done = true;
  EXPECT_TRUE(g->ProcessGrabcutOnBoundary(QvRect{0, 0, 0, 0}, done));
  EXPECT_FALSE(done);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), g->segmentMap));

  // 7 is neither 0 nor 255, so it marks the pixels the copy left alone.
  std::vector<unsigned char> out(24 * 16, 7);
  EXPECT_TRUE(g->GetSegmentationResultOnBoundary(QvRect{2, 2, 10, 10}, nullptr, 24));
  EXPECT_TRUE(g->GetSegmentationResultOnBoundary(QvRect{2, 2, 10, 10}, out.data(), 24));
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 24; ++x) {
      // The rectangle reaches column 11, but columns 8 ... 11 are labelled background and are
      // skipped: just the unknown pixels are copied.
      const bool written = x >= 2 && x < 8 && y >= 2 && y < 12;
      EXPECT_EQ(out[size_t(y) * 24 + x], written ? At(*g, g->segmentMap, x, y) : 7) << x << "," << y;
    }
}

TEST(GrabcutRun, IterationsZeroConvertsTheSegmentationUnchanged) {
  DiscPicture p(80, 60, false, false);
  auto g = grabcuttest::MakeGrabcut(1);
  ASSERT_TRUE(p.image.Bind(*g));
  g->SetBrushInfo(40, 30, 5);
  ASSERT_TRUE(g->Prepare(4));
  Strokes s(80, 60);
  s.Disc(40, 30, 5, 1);
  s.Disc(8, 30, 4, 2);
  QvRect stroke{0, 0, 80, 60}, brush{35, 25, 11, 11};
  ASSERT_TRUE(g->SetTrimapData(stroke, brush, s.View(), false, 1.0f));
  // With no iterations nothing is cut, so the result shows the segments that SetTrimapData laid
  // down.
  ASSERT_TRUE(g->ProcessGrabcut(0, nullptr));
  ASSERT_NE(g->brushGmm, nullptr);
  // Every labelled pixel was segment 0 (all but the background scribble):
  // foreground after the conversion, but for the scribble.
  EXPECT_EQ(At(*g, g->segmentMap, 70, 50), 255);
  EXPECT_EQ(At(*g, g->segmentMap, 8, 30), 0);
}

TEST(GrabcutRun, QualityOnATexturedDisc) {
  DiscPicture p(320, 240, false, false);
  const auto result = Segment(p, 1);
  EXPECT_GE(IoU(result, p.mask), 0.95);
}

TEST(GrabcutRun, QualityOfTheEdgePass) {
  DiscPicture p(320, 240, true, true, 3);
  bool dominant = false;
  const auto result = Segment(p, 1, &dominant);
  // Checked first, because the overlap below says something about the edge pass only if the run
  // was judged edge dominant.
  EXPECT_TRUE(dominant);
  EXPECT_GE(IoU(result, p.mask), 0.9);
}

TEST(GrabcutRun, FailedScratchFailsTheRunAndTheNextStrokeWorks) {
  DiscPicture p(80, 60, false, false);
  auto g = grabcuttest::MakeGrabcut(1);
  ASSERT_TRUE(p.image.Bind(*g));
  Strokes s(80, 60);
  s.Disc(40, 30, 5, 1);
  s.Disc(8, 30, 4, 2);
  auto stroke = [&]() {
    g->SetBrushInfo(40, 30, 5);
    EXPECT_TRUE(g->Prepare(4));
    QvRect r{0, 0, 80, 60}, brush{35, 25, 11, 11};
    EXPECT_TRUE(g->SetTrimapData(r, brush, s.View(), false, 1.0f));
    g->ReleaseLocalBuffers();  // every scratch request allocates
    return g->ProcessGrabcut(2, nullptr);
  };
  // The result of an undisturbed stroke is the reference for every recovery below.
  ASSERT_TRUE(stroke());
  std::vector<unsigned char> good(size_t(80) * 60);
  g->GetSegmentationResult(good.data(), 80, 60, 80);
  int failures = 0;
  // Each round lets one more allocation succeed before the failure, so the failure walks through
  // the run's scratch requests. The first round that finishes without one ends the loop; 200 is
  // just a cap.
  for (int i = 0; i < 200; ++i) {
    g->SetBrushInfo(40, 30, 5);
    ASSERT_TRUE(g->Prepare(4));
    QvRect r{0, 0, 80, 60}, brush{35, 25, 11, 11};
    ASSERT_TRUE(g->SetTrimapData(r, brush, s.View(), false, 1.0f));
    // Released after the labels are set, since SetTrimapData uses the same scratch buffer and
    // could leave it large enough for the run to need no allocation.
    g->ReleaseLocalBuffers();
    failalloc::FailAfter(i);
    const bool ok = g->ProcessGrabcut(2, nullptr);
    const bool failed = failalloc::Failed();
    failalloc::FailNone();
    if (!failed) break;
    ++failures;
    EXPECT_FALSE(ok) << i;
    // A failed run must give its scratch buffer back and not keep a stale capacity.
    EXPECT_EQ(g->localBuffer.capacity, 0u) << i;
    // The same object, not bound again, must take a full stroke, and its result must match the
    // reference byte for byte, so the failed run leaves no trace.
    ASSERT_TRUE(stroke()) << i;
    std::vector<unsigned char> again(size_t(80) * 60);
    g->GetSegmentationResult(again.data(), 80, 60, 80);
    EXPECT_EQ(again, good) << i;
  }
  // Guards against an empty test: if no allocation ever failed, the loop would stop in its first
  // round with nothing checked.
  EXPECT_GT(failures, 0);
}
