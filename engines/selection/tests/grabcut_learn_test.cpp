/*
 * Checks how the colour models of a kelto::Grabcut are seeded, learnt, split, trimmed and judged,
 * on small synthetic pictures whose results can be worked out by hand. A typical test binds a
 * picture, writes labels straight into trimap and segmentMap, sets up the GMMs, calls one step and
 * reads the object's public fields. Planes are addressed with alignedWidth, not the picture width,
 * and channel order is blue, green, red. Call order matters: labels come before histograms and
 * seeding, seeding before learning, and an expectation step before UpdateGmm.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "GrabcutFixture.h"
#include "GrabcutModels.h"
#include "engutil/host/SimdFlags.h"

using grabcuttest::Bgr;
using grabcuttest::Colour;
using grabcuttest::Image;
using grabcuttest::MakeGrabcut;
using kelto::ColorClusterList;
using kelto::GMM;
using kelto::Grabcut;
using kelto::QvRect;

namespace {

std::unique_ptr<Grabcut> Bound(Image& image, int step = 1) { return grabcuttest::BoundGrabcut(image, step); }

// Label of (x, y) in the trimap, with the segment that goes with it (0,
// the foreground model, for label 1 only).
void Label(Grabcut& g, int x, int y, unsigned char label) {
  // Rows lie alignedWidth entries apart, so multiplying by the picture width would hit the wrong
  // pixel from row 1 on.
  const size_t p = size_t(y) * size_t(g.alignedWidth) + size_t(x);
  g.trimap[p] = label;
  g.segmentMap[p] = label == 1 ? 0 : 1;
}

// The right and bottom edges are exclusive: {8, 0, 4, 16} covers columns 8 to 11. Nothing is
// clipped, so the rectangle must lie inside the planes.
void LabelRect(Grabcut& g, const QvRect& r, unsigned char label) {
  for (int y = r.y; y < r.y + r.height; ++y)
    for (int x = r.x; x < r.x + r.width; ++x) Label(g, x, y, label);
}

// Adds up all 512 bins, so a test can show that no pixel was counted in a bin it did not look at.
int64_t Total(const Grabcut::ColorHistogram& h) {
  int64_t t = 0;
  for (int b = 0; b < 8; ++b)
    for (int g = 0; g < 8; ++g)
      for (int r = 0; r < 8; ++r) t += h[b][g][r];
  return t;
}

// Converts bytes to the 0 to 1 scale of the colour planes, blue first, so a model learnt from the
// result matches the bound pixels.
Colour Of(Bgr c) { return Colour{c.b / 255.0f, c.g / 255.0f, c.r / 255.0f}; }

}  // namespace

// Three flat bands of 8 columns carry the four labels. As each model sees one colour, bins, seeds
// and sample counts are exact.
TEST(GrabcutLearn, HistogramsAndSeeding) {
  const Bgr fgColour{200, 40, 40}, bgColour{40, 200, 40}, otherColour{40, 40, 200};
  Image image(24, 16, bgColour);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 8; ++x) image.Set(x, y, fgColour);
  for (int y = 0; y < 16; ++y)
    for (int x = 16; x < 24; ++x) image.Set(x, y, otherColour);
  auto g = Bound(image);
  LabelRect(*g, {0, 0, 8, 16}, 1);
  LabelRect(*g, {8, 0, 4, 16}, 0);  // no label: background
  LabelRect(*g, {12, 0, 4, 16}, 2);
  LabelRect(*g, {16, 0, 8, 16}, 3);  // unknown: neither

  // These are local arrays without initial values, so they are cleared before the call; the totals
  // below would otherwise be meaningless.
  Grabcut::ColorHistogram fg, bg;
  std::memset(fg, 0, sizeof(fg));
  std::memset(bg, 0, sizeof(bg));
  ASSERT_TRUE(g->MakeColorHistogram(&fg, &bg));
  // Bins are 32 levels wide: 200 >> 5 is 6 and 40 >> 5 is 1, so the 8 x 16 = 128 foreground pixels
  // land in bin [6][1][1].
  EXPECT_EQ(fg[200 >> 5][40 >> 5][40 >> 5], 128);
  EXPECT_EQ(Total(fg), 128);
  // Labels 0 and 2 give 4 x 16 = 64 pixels each, together 128. Had the label 3 band been counted,
  // the total would be 256.
  EXPECT_EQ(bg[40 >> 5][200 >> 5][40 >> 5], 128);
  EXPECT_EQ(Total(bg), 128);

  g->InitializeGmm();
  EXPECT_TRUE(g->gmmReady);
  EXPECT_FALSE(g->foregroundSplit);
  // One colour each: the first component takes it all, the others are left
  // empty and never chosen.
  EXPECT_FLOAT_EQ(g->foregroundGmm->components[0]->weight, 1.0f);
  EXPECT_FLOAT_EQ(g->foregroundGmm->components[1]->weight, 0.0f);
  EXPECT_FLOAT_EQ(g->foregroundGmm->components[2]->weight, 0.0f);
  // The seed mean is the centre of bin 6, 6.5 / 8 = 0.8125, and not the pixel value 200 / 255 =
  // 0.784: seeding works from the histogram, not from the pixels.
  EXPECT_FLOAT_EQ(g->foregroundGmm->components[0]->mean[0], 6.5f * 0.125f);
  g->LearnGmm();
  // Columns 16 to 23 are left out because label 3 belongs to neither model.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) EXPECT_EQ(grabcuttest::At(*g, g->componentIndex, x, y), 0) << x << "," << y;
  EXPECT_EQ(g->foregroundGmm->components[0]->sampleCount, 128);
  EXPECT_EQ(g->backgroundGmm->components[0]->sampleCount, 128);
  EXPECT_EQ(g->foregroundGmm->components[1]->sampleCount + g->foregroundGmm->components[2]->sampleCount, 0);

  // Without a foreground pixel the models stay as they were.
  auto h = Bound(image);
  // With label 2 everywhere there is nothing to seed the foreground from. The background is not
  // seeded either: its mean stays 0 and the weights keep their starting 1 / 3.
  LabelRect(*h, {0, 0, 24, 16}, 2);
  h->InitializeGmm();
  EXPECT_FALSE(h->gmmReady);
  EXPECT_FLOAT_EQ(h->foregroundGmm->components[1]->weight, 1.0f / 3.0f);
  EXPECT_FLOAT_EQ(h->backgroundGmm->components[0]->mean[1], 0.0f);
}

TEST(GrabcutLearn, BrushModelNeedsARectangleInsideTheImageWithForeground) {
  Image image(20, 10, Bgr{90, 120, 150});
  auto g = Bound(image);
  LabelRect(*g, {0, 0, 20, 10}, 1);
  g->brushRect = QvRect{11, 0, 10, 10};  // one column past the image
  g->InitializeBrushGmm();
  EXPECT_EQ(g->brushGmm, nullptr);
  // 10 + 10 = 20 ends exactly at the right edge, which is still inside; the rectangle before it
  // ended at 21.
  g->brushRect = QvRect{10, 0, 10, 10};
  g->InitializeBrushGmm();
  ASSERT_NE(g->brushGmm, nullptr);
  // All 10 x 10 pixels under the brush are foreground and of one colour, so the first component
  // takes the 100 samples.
  EXPECT_EQ(g->brushGmm->components[0]->sampleCount, 100);
  EXPECT_FLOAT_EQ(g->brushGmm->components[0]->weight, 1.0f);
  // The mean column counts from the picture's left edge, not the brush's: columns 10 to 19 average
  // 14.5.
  EXPECT_NEAR(g->brushGmm->components[0]->meanX, 14.5f, 1e-4f);
  EXPECT_TRUE(Grabcut::IsSingleColorGMM(g->brushGmm));
  // No foreground under the brush: no model.
  LabelRect(*g, {10, 0, 10, 10}, 2);
  // The model made above must be dropped here. Keeping it would leave a brush model that no longer
  // fits the labels.
  g->InitializeBrushGmm();
  EXPECT_EQ(g->brushGmm, nullptr);
}

// Refusals that follow from the counts. 45 of 100 is under half; 55 of 100 is over half but leads
// 40 by 15. The 20 % refers to the total of 100: measured against the main cluster, 15 / 55 would
// be 27 % and pass.
TEST(GrabcutLearn, SplitRefusedByTheClusterCounts) {
  Image image(20, 20, Bgr{100, 120, 100});
  auto g = Bound(image);
  LabelRect(*g, {0, 0, 20, 20}, 1);
  const Colour a{0.4f, 0.47f, 0.4f}, b{0.9f, 0.9f, 0.9f}, c{0.1f, 0.1f, 0.9f};
  struct Case {
    std::vector<int> counts;
    const char* why;
  } cases[] = {
      {{45, 40, 15}, "main under half"},
      {{55, 40, 5}, "leads by under 20 %"},
  };
  for (const Case& k : cases) {
    ColorClusterList list;
    grabcuttest::SetList(list, {{k.counts[0], a}, {k.counts[1], b}, {k.counts[2], c}});
    EXPECT_FALSE(g->SplitMainForegroundCluster(list, 3)) << k.why;
    // A refusal must leave the list at its old length, since the caller goes on with it.
    EXPECT_EQ(list.count, 3) << k.why;
  }
  // Nine foreground grid samples are too few.
  auto few = Bound(image);
  LabelRect(*few, {0, 0, 3, 3}, 1);
  ColorClusterList list;
  grabcuttest::SetList(list, {{9, a}});
  EXPECT_FALSE(few->SplitMainForegroundCluster(list, 3));
}

namespace {

// A 100 x 60 picture whose left and right halves are two colour blobs
// (centres and per-channel spreads in 1/255), all labelled foreground.
std::unique_ptr<Grabcut> TwoBlobs(const Colour& left, const Colour& right, float spread, Image& image) {
  // The fixed seed gives the same noise sequence on every run, so the tolerances in the tests
  // below do not meet a new picture each time.
  std::mt19937 rng(7);
  std::normal_distribution<float> noise(0.0f, spread);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const Colour& c = x < image.width / 2 ? left : right;
      // Clamping comes before the cast: a value of -3 turned into an unsigned char would wrap to
      // 253 and plant a bright outlier in a dark blob.
      auto ch = [&](float v) { return (unsigned char)std::lround(std::fmin(std::fmax(v + noise(rng), 0.0f), 255.0f)); };
      // The braces fix the order of the three draws as blue, green, red; function arguments would
      // leave that order open.
      image.Set(x, y, Bgr{ch(c[0]), ch(c[1]), ch(c[2])});
    }
  auto g = Bound(image);
  LabelRect(*g, {0, 0, image.width, image.height}, 1);
  return g;
}

}  // namespace

// Both halves are labelled foreground, so the colours alone decide. The accepted pairs lie 40
// levels apart in one channel or 24 in all three, many times their spread. The refused ones have
// either spread without a gap or a gap of 6 with a spread of 3.
TEST(GrabcutLearn, SplitAcceptanceRules) {
  struct Case {
    Colour left, right;
    float spread;
    bool accepted;
    const char* why;
  } cases[] = {
      {{100, 100, 100}, {100, 140, 100}, 5, true, "40 apart in G, tight: the first rule"},
      {{100, 100, 100}, {124, 124, 124}, 3, true, "24 apart in each channel: the gap sum"},
      {{100, 100, 100}, {100, 100, 100}, 12, false, "one spread colour"},
      {{100, 100, 100}, {100, 106, 100}, 3, false, "too tight to try"},
  };
  for (const Case& k : cases) {
    Image image(100, 60, Bgr{0, 0, 0});
    auto g = TwoBlobs(k.left, k.right, k.spread, image);
    ColorClusterList list;
    // The single cluster stands for the whole 100 x 60 picture, so the rules about share and lead
    // over a second cluster cannot refuse it.
    grabcuttest::SetList(list, {{6000, Colour{0.45f, 0.45f, 0.45f}}});
    EXPECT_EQ(g->SplitMainForegroundCluster(list, 3), k.accepted) << k.why;
    if (!k.accepted) continue;
    ASSERT_EQ(list.count, 2) << k.why;
    // A split hands out the members of the old cluster without losing or inventing one.
    EXPECT_EQ(list.clusters[0].count + list.clusters[1].count, 6000) << k.why;
    // Each blob fills 50 x 60 = 3000 pixels. The slack of 60 allows for noisy pixels that fall to
    // the other half.
    EXPECT_NEAR(list.clusters[0].count, 3000, 60) << k.why;
  }
}

TEST(GrabcutLearn, AcceptedSplitOfThreeClustersMergesTheSmallestBack) {
  Image image(100, 60, Bgr{0, 0, 0});
  auto g = TwoBlobs({100, 100, 100}, {100, 140, 100}, 5, image);
  ColorClusterList list;
  // 60 of 100 is over half and leads 30 by 30, so the count rules let this list through to the
  // colour rules.
  grabcuttest::SetList(list, {{60, Colour{0.4f, 0.47f, 0.4f}}, {30, Colour{0.9f, 0.1f, 0.9f}},
                              {10, Colour{0.1f, 0.9f, 0.1f}}});
  ASSERT_TRUE(g->SplitMainForegroundCluster(list, 3));
  // Cutting the 60 in two would make four clusters. The list ends at three while the total stays
  // 100, so the members of the cluster that disappears are folded into another one.
  ASSERT_EQ(list.count, 3);
  EXPECT_EQ(list.clusters[0].count + list.clusters[1].count + list.clusters[2].count, 100);
  // The halves of the main cluster are near (100, 100, 100) and (100, 140, 100).
  EXPECT_NEAR(list.clusters[0].mean[1] * 255.0f, 100.0f, 3.0f);

  // With aggressive selection the model initialisation never splits.
  g->SetAggressiveSelectionMode(false);
  // Turns 2 x 60 = 120 pixels into background, so that InitializeGmm has pixels for both models;
  // the other 5880 keep the two foreground blobs.
  LabelRect(*g, {0, 0, 2, 60}, 2);
  g->InitializeGmm();
  EXPECT_TRUE(g->foregroundSplit);
  // The same object is initialised again with foregroundSplit still true, so this also shows that
  // the flag is rewritten on each initialisation and not merely set.
  g->SetAggressiveSelectionMode(true);
  g->InitializeGmm();
  EXPECT_FALSE(g->foregroundSplit);
}

// Half of the 16 x 8 picture has label 1 and half label 0. Boundary mode must skip the second
// half, though its segment says background.
TEST(GrabcutLearn, BoundaryModeLeavesUnlabelledPixelsOut) {
  Image image(16, 8, Bgr{50, 60, 70});
  for (bool boundary : {false, true}) {
    auto g = Bound(image);
    GMM& fg = *g->foregroundGmm;
    grabcuttest::Learn(fg, {{Colour{0.2f, 0.24f, 0.27f}}});
    grabcuttest::Learn(*g->backgroundGmm, {{Colour{0.2f, 0.24f, 0.27f}}});
    LabelRect(*g, {0, 0, 8, 8}, 1);
    LabelRect(*g, {8, 0, 8, 8}, 0);
    g->boundaryMode = boundary;
    g->DoExpectationStep();
    // Adding both models counts the pixels that took part: 64 labelled ones, or 128 with the rest.
    // The sample each model was learnt from is not in the sum, so the step starts its counts from
    // zero.
    EXPECT_EQ(fg.components[0]->sampleCount + g->backgroundGmm->components[0]->sampleCount, boundary ? 64 : 128);
  }
}

// One grey over 400 x 300 pixels, all background: more members than a
// running float sum keeps exact, yet the component that takes them must
// come out as identical samples do (covariance 0.001 I).
TEST(GrabcutLearn, FlatRegionKeepsTheCovarianceOfIdenticalSamples) {
  Image image(400, 300, Bgr{128, 128, 128});
  auto g = Bound(image);
  // The foreground model gets a far colour and no pixels, as label 0 puts the whole picture in the
  // background segment.
  grabcuttest::Learn(*g->foregroundGmm, {{Colour{0.9f, 0.1f, 0.1f}}});
  grabcuttest::Learn(*g->backgroundGmm, {{Of(Bgr{128, 128, 128})}});
  LabelRect(*g, {0, 0, 400, 300}, 0);
  // The full rectangle and a grid step of 1 make every pixel a sample, which gives the 120000
  // members. Their sum per channel is near 60235, where neighbouring floats are already 0.0039
  // apart.
  g->processRect = {0, 0, 400, 300};
  g->gridStep = 1;
  g->DoExpectationStep();
  const kelto::Gaussian& c = *g->backgroundGmm->components[0];
  ASSERT_EQ(c.sampleCount, 400 * 300);
  // The expectation step leaves just counts and sums; mean and covariance are derived from them
  // here, so they must not be read earlier.
  g->backgroundGmm->UpdateGmm();
  // The expected grey is read back from the planes, so that the comparison does not depend on how
  // bytes are scaled.
  const float grey[3] = {g->planeB[0], g->planeG[0], g->planeR[0]};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(c.mean[i], grey[i], 1e-5f) << i;
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(c.covariance[i * 3 + j], i == j ? 0.001f : 0.0f, 1e-6f) << i << j;
  }
}

// Compares AssignModelRow and AssignModelRowPlain with BestComponent pixel by pixel, not just with
// each other, so an error common to both forms would show. 35 pixels are eight groups of four and
// a tail of three.
TEST(GrabcutLearn, AssignmentFormsAgree) {
  Image image(35, 9, Bgr{0, 0, 0});  // rows of 4 k + 3 pixels
  std::mt19937 rng(3);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 35; ++x) image.Set(x, y, Bgr{(unsigned char)rng(), (unsigned char)rng(), (unsigned char)rng()});
  auto g = Bound(image);
  for (unsigned seed = 1; seed <= 20; ++seed) {
    grabcuttest::RandomModel(*g->foregroundGmm, seed);
    grabcuttest::RandomModel(*g->backgroundGmm, seed + 100);
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 35; ++x) g->segmentMap[size_t(y) * size_t(g->alignedWidth) + size_t(x)] = rng() & 1;
    // The table must be rebuilt after the models change; one left from the previous seed would
    // describe other components.
    g->CreateGmmTable();
    for (int y = 0; y < 9; ++y) {
      const size_t row = size_t(y) * size_t(g->alignedWidth);
      unsigned char lanes[48], plain[48];
      g->AssignModelRow(g->planeB + row, g->planeG + row, g->planeR + row, g->segmentMap + row, lanes, 0, 35);
      g->AssignModelRowPlain(g->planeB + row, g->planeG + row, g->planeR + row, g->segmentMap + row, plain, 0, 35);
      for (int x = 0; x < 35; ++x) {
        const float z[3] = {g->planeB[row + x], g->planeG[row + x], g->planeR[row + x]};
        const GMM& model = g->segmentMap[row + x] ? *g->backgroundGmm : *g->foregroundGmm;
        const int expected = kelto::BestComponent(model, z);
        ASSERT_EQ(lanes[x], expected) << seed << " " << x << "," << y;
        ASSERT_EQ(plain[x], expected) << seed << " " << x << "," << y;
      }
    }
  }
  // Equal components: the lowest index; no valid component: index 0.
  grabcuttest::Learn(*g->foregroundGmm, {{}, {Colour{0.5f, 0.5f, 0.5f}}, {Colour{0.5f, 0.5f, 0.5f}}});
  // Components 1 and 2 now have the same colour and weight, which makes an exact tie; component 0
  // has no samples and must not win.
  g->foregroundGmm->components[1]->weight = g->foregroundGmm->components[2]->weight = 0.5f;
  grabcuttest::Learn(*g->backgroundGmm, {});
  for (int k = 0; k < 3; ++k) g->backgroundGmm->components[k]->weight = 0.0f;
  g->CreateGmmTable();
  // Seven pixels again make a group of four and a tail of three. Label 0 asks the tied foreground
  // and expects 1, label 1 asks the background without weights and expects 0.
  const unsigned char labels[7] = {0, 1, 0, 1, 0, 0, 1};
  const float b[7] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f};
  unsigned char out[7];
  g->AssignModelRow(b, b, b, labels, out, 0, 7);
  const unsigned char expected[7] = {1, 0, 1, 0, 1, 1, 0};
  for (int x = 0; x < 7; ++x) EXPECT_EQ(out[x], expected[x]) << x;
}

TEST(GrabcutModelCheck, BackgroundClusterTrimming) {
  Image image(8, 8, Bgr{0, 0, 0});
  auto g = Bound(image);
  const Colour a{0.5f, 0.3f, 0.2f}, far{0.05f, 0.9f, 0.05f}, other{0.2f, 0.2f, 0.8f};
  struct Case {
    std::vector<std::pair<int, Colour>> fg, bg;
    float edgeRatio;
    std::vector<int> counts;
    const char* why;
  } cases[] = {
      {{{100, a}}, {{50, a}}, 0.0f, {50}, "one background cluster"},
      {{{100, far}, {20, a}}, {{50, a}, {50, other}}, 0.0f, {50, 50}, "under 30 % of the largest"},
      {{{100, far}, {60, a}}, {{100, a}, {100, other}}, 0.002f, {57, 100}, "f 0.6: r 3/7"},
      {{{100, far}, {80, a}, {60, a}}, {{100, a}, {100, other}}, 0.002f, {29, 100}, "matched twice: smaller factor"},
      {{{100, far}, {60, a}, {80, a}}, {{100, a}, {100, other}}, 0.002f, {29, 100}, "either order"},
      {{{100, far}, {99, a}}, {{100, a}, {100, other}}, 0.0f, {1, 100}, "g 1 at no edges, floor 1"},
      {{{100, far}, {99, a}}, {{100, a}, {100, other}}, 0.002f, {20, 100}, "g 0.8 from 0.002"},
      {{{100, a}}, {{100, a}, {100, other}}, 0.0f, {1, 100}, "exact main colour: uncapped"},
  };
  // In the cases matched twice, 80 alone would leave 29 and 60 alone 57. The result is 29 in both
  // orders: the smaller factor wins, and the two are not multiplied, which would leave about 16.
  for (const Case& k : cases) {
    ColorClusterList fg, bg;
    grabcuttest::SetList(fg, k.fg);
    grabcuttest::SetList(bg, k.bg);
    g->localEdgeRatio = k.edgeRatio;
    int64_t before = 0, after = 0;
    for (const auto& c : k.bg) before += c.first;
    const float kept = g->AdjustBackgroundColorCluster(fg, bg, false);
    // Stops the test before the loop below could index past the clusters that are left.
    ASSERT_EQ(size_t(bg.count), k.counts.size()) << k.why;
    for (size_t i = 0; i < k.counts.size(); ++i) {
      EXPECT_EQ(bg.clusters[i].count, k.counts[i]) << k.why << " " << i;
      after += bg.clusters[i].count;
      EXPECT_EQ(bg.clusters[i].mean[0], k.bg[i].second[0]) << k.why;
    }
    // The return value is the share of background members kept: for f = 0.6 that is 157 / 200 =
    // 0.785.
    EXPECT_FLOAT_EQ(kept, float(double(after) / double(before))) << k.why;
  }
  // Every background cluster of a long list can be lowered, the 67th too.
  {
    // The matching cluster sits at index 66 and must fall to 57 just as in the short list, while
    // its neighbour at 65 stays at 100.
    std::vector<std::pair<int, Colour>> many(70, {100, other});
    many[66] = {100, a};
    ColorClusterList fgLong, bgLong;
    grabcuttest::SetList(fgLong, {{100, far}, {60, a}});
    grabcuttest::SetList(bgLong, many);
    g->localEdgeRatio = 0.002f;
    g->AdjustBackgroundColorCluster(fgLong, bgLong, false);
    ASSERT_EQ(bgLong.count, 70);
    EXPECT_EQ(bgLong.clusters[66].count, 57);
    EXPECT_EQ(bgLong.clusters[65].count, 100);
  }
  // Compacting drops clusters at or under 2 % of the largest.
  ColorClusterList fg, bg;
  // This foreground colour matches no background cluster, so what changes below comes from
  // compacting alone.
  grabcuttest::SetList(fg, {{100, Colour{0.9f, 0.9f, 0.05f}}});
  grabcuttest::SetList(bg, {{100, a}, {2, other}, {50, far}});
  g->AdjustBackgroundColorCluster(fg, bg, true);
  // 2 of 100 is exactly 2 % and is dropped, as the limit is inclusive. The cluster of 50 then
  // moves up to index 1.
  EXPECT_EQ(bg.count, 2);
  EXPECT_EQ(bg.clusters[1].count, 50);
}

TEST(GrabcutModelCheck, ColourWeightScale) {
  Image image(8, 8, Bgr{0, 0, 0});
  auto g = Bound(image);
  const Colour a{0.5f, 0.3f, 0.2f}, far{0.05f, 0.9f, 0.05f}, other{0.2f, 0.2f, 0.8f};
  struct Case {
    std::vector<int> fgCounts;
    std::vector<Colour> fgMeans;
    std::vector<int> bgCounts;
    float scale;
    const char* why;
  } cases[] = {
      {{100, 60}, {far, a}, {1000, 5, 0}, float(576.0 / 1005.0), "dominant background: the kept share"},
      {{100}, {a}, {1000, 0, 0}, 0.05f, "never below 0.05"},
      {{100, 60}, {far, a}, {1000, 500, 0}, 1.0f, "two significant clusters"},
  };
  for (const Case& k : cases) {
    auto h = Bound(image);
    grabcuttest::SetCounts(*h->foregroundGmm, k.fgCounts, k.fgMeans);
    grabcuttest::SetCounts(*h->backgroundGmm, k.bgCounts, {a, other, far});
    h->colorWeightScale = 1.0f;
    h->AdjustBackgroundColorModel(h->foregroundGmm, h->backgroundGmm);
    EXPECT_NEAR(h->colorWeightScale, k.scale, 1e-4f) << k.why;
    int64_t total = 0;
    for (int i = 0; i < 3; ++i) total += h->backgroundGmm->components[i]->sampleCount;
    // Weights have to follow the counts the call leaves behind; otherwise they would no longer add
    // up to one.
    EXPECT_NEAR(h->backgroundGmm->components[0]->weight,
                float(h->backgroundGmm->components[0]->sampleCount) / float(total), 1e-6f)
        << k.why;
  }
  // A model of one component is left alone.
  GMM one(1, 3), fgModel(3, 3);
  // The colours are identical, which would shrink the cluster to 1 if the background had a second
  // component.
  grabcuttest::SetCounts(one, {100}, {a});
  grabcuttest::SetCounts(fgModel, {100}, {a});
  g->colorWeightScale = 1.0f;
  g->AdjustBackgroundColorModel(&fgModel, &one);
  EXPECT_EQ(one.components[0]->sampleCount, 100);
  EXPECT_FLOAT_EQ(g->colorWeightScale, 1.0f);
}

TEST(GrabcutModelCheck, MultipleColours) {
  // The squared distance between the component means decides: 0.3 apart gives 0.09 and counts as
  // several colours, 0.25 apart gives 0.0625 and does not. The same model is learnt three times,
  // so each Learn has to replace the components of the one before.
  GMM model(3, 3);
  grabcuttest::Learn(model, {std::vector<Colour>(10, Colour{0.2f, 0.5f, 0.5f}),
                             std::vector<Colour>(10, Colour{0.5f, 0.5f, 0.5f})});
  EXPECT_TRUE(Grabcut::IsMultipleColorGMM(&model));  // 0.09
  grabcuttest::Learn(model, {std::vector<Colour>(10, Colour{0.25f, 0.5f, 0.5f}),
                             std::vector<Colour>(10, Colour{0.5f, 0.5f, 0.5f})});
  EXPECT_FALSE(Grabcut::IsMultipleColorGMM(&model));  // 0.0625
  grabcuttest::Learn(model, {std::vector<Colour>(10, Colour{0.2f, 0.5f, 0.5f})});
  EXPECT_FALSE(Grabcut::IsMultipleColorGMM(&model));
  EXPECT_TRUE(Grabcut::IsSingleColorGMM(&model));
  EXPECT_FALSE(Grabcut::IsMultipleColorGMM(nullptr));
  EXPECT_FALSE(Grabcut::IsSingleColorGMM(nullptr));
}

TEST(GrabcutModelCheck, QualityRecord) {
  const Bgr fgColour{200, 40, 40}, bgColour{40, 200, 40};
  Image image(16, 16, bgColour);
  auto g = Bound(image);
  grabcuttest::Learn(*g->foregroundGmm, {{Of(fgColour)}});
  grabcuttest::Learn(*g->backgroundGmm, {{Of(bgColour)}});
  g->trimapRect = QvRect{0, 0, 16, 16};
  // Filling the whole padded plane with 3 means that no pixel counts as a stroke.
  std::memset(g->strokeTrimap, 3, size_t(g->alignedWidth) * size_t(g->alignedHeight));

  // No stroke pixels: the starting extremes, and the models count as
  // separate.
  g->CheckGMMQuality();
  EXPECT_EQ(g->fgStrokeBgEnergyMin, 14.0f);
  EXPECT_EQ(g->fgStrokeFgEnergyMax, 0.0f);
  EXPECT_TRUE(g->noBackgroundStrokeSample);
  EXPECT_TRUE(g->modelsSeparate);

  // One foreground-stroke pixel whose colour the background explains: both
  // ranges are empty and the ratios are 0 / 0.
  g->strokeTrimap[5 * size_t(g->alignedWidth) + 5] = 1;
  // A background stroke pixel is what turns noBackgroundStrokeSample off; the foreground pixel at
  // (5, 5) would not do that.
  g->strokeTrimap[7 * size_t(g->alignedWidth) + 7] = 2;
  g->CheckGMMQuality();
  EXPECT_FALSE(g->modelsSeparate);
  EXPECT_FALSE(g->noBackgroundStrokeSample);
  // The pixel has exactly the background's colour, so its background energy is about 0 and its
  // foreground energy is larger. That is the wrong way round for a foreground stroke, hence
  // modelsSeparate is false.
  EXPECT_NEAR(g->fgStrokeBgEnergyMin, 0.0f, 1e-4f);
  EXPECT_GT(g->fgStrokeFgEnergyMax, g->fgStrokeBgEnergyMin);
  // NaN is unequal even to itself, so isnan is needed here; an equality check would fail on the
  // right result.
  EXPECT_TRUE(std::isnan(g->energyOverlapMin));
  EXPECT_TRUE(std::isnan(g->energyOverlapMax));

  // A refinement pass sets only modelsSeparate.
  const float before = g->fgStrokeFgEnergyMax;
  // The stroke pixels are still in place, so modelsSeparate turning true comes from the pass
  // number and not from the colours.
  g->refinementPass = 1;
  g->CheckGMMQuality();
  EXPECT_TRUE(g->modelsSeparate);
  EXPECT_EQ(g->fgStrokeFgEnergyMax, before);
  EXPECT_FALSE(g->noBackgroundStrokeSample);
}

// The overlap ratios are plain quotients, and the decay bound reads them:
// an empty foreground range under a positive overlap is a full overlap
// (half the mean cost), 0 / 0 none (the largest cost, at most 10).
TEST(GrabcutModelCheck, OverlapRatiosOfEmptyRangesSteerTheDecayBound) {
  struct Row {
    const char* name;
    std::vector<Colour> strokeColours;  // foreground-stroke pixels
    bool halvesMean;
  };
  // The foreground model sits at 0.5 in channel 0: colours 0.125 either side
  // have the same foreground energy, while the background model (about
  // 0.125) gives them different ones.
  const std::vector<Row> rows = {
      {"one pixel", {{0.375f, 0.5f, 0.5f}}, false},
      {"one foreground energy", {{0.375f, 0.5f, 0.5f}, {0.625f, 0.5f, 0.5f}}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Image image(16, 16, Bgr{40, 200, 40});
    auto g = Bound(image);
    grabcuttest::Learn(*g->foregroundGmm, {{{0.5f, 0.5f, 0.5f}}});
    // The two samples average 0.125 in channel 0 and give the component a spread there. 0.375 is
    // then closer to the background than 0.625, which makes the background energies differ.
    grabcuttest::Learn(*g->backgroundGmm, {{{0.028f, 0.5f, 0.5f}, {0.222f, 0.5f, 0.5f}}});
    g->trimapRect = QvRect{0, 0, 16, 16};
    std::memset(g->strokeTrimap, 3, size_t(g->alignedWidth) * size_t(g->alignedHeight));
    for (size_t i = 0; i < row.strokeColours.size(); ++i) {
      const size_t p = (4 + 2 * i) * size_t(g->alignedWidth) + 4;
      g->strokeTrimap[p] = 1;
      // Colours go straight into the planes because no byte gives exactly 0.375: 0.375 x 255 is
      // 95.6.
      g->planeB[p] = row.strokeColours[i][0];
      g->planeG[p] = row.strokeColours[i][1];
      g->planeR[p] = row.strokeColours[i][2];
    }
    g->CheckGMMQuality();
    ASSERT_FALSE(g->modelsSeparate);
    EXPECT_EQ(g->fgStrokeFgEnergyMax, g->fgStrokeFgEnergyMin);
    EXPECT_LT(g->fgStrokeBgEnergyMin, g->fgStrokeFgEnergyMax);
    if (row.halvesMean) {
      // The background range holds the foreground energy: that ratio alone
      // would not reach either limit.
      ASSERT_LT(g->fgStrokeFgEnergyMax, g->fgStrokeBgEnergyMax);
      // The overlap runs from the lowest background energy to the highest foreground energy, here
      // divided by the length of the background range. The foreground range has length 0, so the
      // other ratio is infinite.
      const float r1 = (g->fgStrokeFgEnergyMax - g->fgStrokeBgEnergyMin) /
                       (g->fgStrokeBgEnergyMax - g->fgStrokeBgEnergyMin);
      EXPECT_FLOAT_EQ(g->energyOverlapMin, r1);
      // Staying below 0.98 shows that the halved bound must come from the infinite ratio.
      EXPECT_LT(r1, 0.98f);
      EXPECT_EQ(g->energyOverlapMax, INFINITY);
    } else {
      EXPECT_TRUE(std::isnan(g->energyOverlapMin));
      EXPECT_TRUE(std::isnan(g->energyOverlapMax));
    }
    // Works out both candidates for the bound from the background costs of the pixels still marked
    // 3, the stroke pixels left out.
    double sum = 0.0;
    int count = 0;
    float largest = 0.0f;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        if (g->strokeTrimap[size_t(y) * size_t(g->alignedWidth) + size_t(x)] != 3) continue;
        float bg, fg;
        g->ComputeColorCosts(x, y, bg, fg);
        sum += bg;
        ++count;
        largest = std::max(largest, bg);
      }
    // If half the mean and the capped largest cost happened to be equal, the check below could not
    // tell which rule was used.
    ASSERT_NE(float(0.5 * sum / count), std::min(largest, 10.0f));
    EXPECT_FLOAT_EQ(g->GetDecayMapUpperBound(),
                    row.halvesMean ? float(0.5 * sum / count) : std::min(largest, 10.0f));
  }
}
