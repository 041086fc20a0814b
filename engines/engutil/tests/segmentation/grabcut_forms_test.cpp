// The grab-cut in the three photo engines' forms of the library, in one
// program (the version-4 one on dedicated workers with double-precision
// node weights): the same scenes give the same answers, labels, results and
// graphs, and all
// keep the run's rules: no iteration
// for n <= 0 with the seeding, hole filling and finish still done, the loop
// ending at the first iteration that changes nothing, the coarse-to-fine
// block sizes, a spent budget touching nothing, the label codings, outside
// pixels kept out of the graph. Then a noisy disc found from a rectangle,
// printed beside OpenCV's grab-cut on the same picture.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "grabcut_forms_entry.h"

namespace {

using namespace grabcut_forms;
namespace five = grabcut_forms_entry::ambrel5;
namespace six = grabcut_forms_entry::ambrel6;
namespace four = grabcut_forms_entry::ambrel4;

bool InDisc(int w, int h, float radius, int x, int y) {
  const float dx = x + 0.5f - w * 0.5f, dy = y + 0.5f - h * 0.5f;
  return dx * dx + dy * dy <= radius * radius;
}

// A disc of one colour on another, Gaussian noise of `sigma` (0 ... 1 scale)
// on every channel.
Scene Disc(int w, int h, float radius, float sigma, unsigned seed) {
  Scene s;
  s.width = w;
  s.height = h;
  s.bgra.resize(size_t(w) * h * 4);
  std::mt19937 rng(seed);
  std::normal_distribution<float> noise(0.0f, sigma);
  const float a[3] = {0.25f, 0.35f, 0.75f}, b[3] = {0.65f, 0.55f, 0.30f};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float* base = InDisc(w, h, radius, x, y) ? a : b;
      uint8_t* px = &s.bgra[(size_t(y) * w + x) * 4];
      for (int k = 0; k < 3; ++k) px[k] = uint8_t(std::lround(255.0f * std::fmin(1.0f, std::fmax(0.0f, base[k] + noise(rng)))));
      px[3] = 255;
    }
  return s;
}

// The disc's bounding box grown by `margin`, unknown; with `core`, a
// certain foreground square at the centre.
void MarkAroundDisc(Scene& s, float radius, int margin, bool core) {
  const int cx = s.width / 2, cy = s.height / 2, r = int(std::ceil(radius)) + margin;
  s.trimap.push_back({cx - r, cy - r, cx + r, cy + r, kUnknown});
  if (core) s.trimap.push_back({cx - 3, cy - 3, cx + 3, cy + 3, kForeground});
}

bool OnlyValues(const std::vector<uint8_t>& plane, uint8_t a, uint8_t b) {
  for (uint8_t v : plane)
    if (v != a && v != b) return false;
  return true;
}

void ExpectSameRun(const Outcome& a, const Outcome& v6, const std::string& name) {
  EXPECT_EQ(a.finished, v6.finished) << name;
  EXPECT_EQ(a.modelReady, v6.modelReady) << name;
  EXPECT_EQ(a.coarseLevel, v6.coarseLevel) << name;
  EXPECT_EQ(a.blockSize, v6.blockSize) << name;
  EXPECT_EQ(a.nodes, v6.nodes) << name;
  EXPECT_TRUE(a.labels == v6.labels) << name;
  EXPECT_TRUE(a.result == v6.result) << name;
}

// Runs a scene in the three engines, checks versions 5 and 4 agree with
// version 6 and hands back version 5's.
Outcome RunAll(const Scene& s, const std::string& name) {
  const Outcome v5 = five::Run(s), v6 = six::Run(s), v4 = four::Run(s);
  ExpectSameRun(v5, v6, name + " (version 5)");
  ExpectSameRun(v4, v6, name + " (version 4)");
  return v5;
}

TEST(GrabcutForms, RunsTheVersion6Segmentation) {
  struct Case {
    const char* name;
    int iterations;
    bool coarseToFine;
    int mode;
    bool core;
    bool seeded;
  };
  const Case cases[] = {
      {"three coarse-to-fine", 3, true, 0, true, false}, {"three, matting", 3, true, 1, true, false},
      {"until nothing changes", 40, true, 0, true, false}, {"fine only", 4, false, 0, false, false},
      {"fine only, matting", 4, false, 1, false, false},   {"switch 2", 3, true, 2, true, false},
      {"models already built", 3, true, 0, true, true},    {"rectangle only", 5, true, 0, false, false},
  };
  for (const Case& c : cases) {
    Scene s = Disc(48, 36, 10, 0.06f, 7);
    MarkAroundDisc(s, 10, 4, c.core);
    s.iterations = c.iterations;
    s.coarseToFine = c.coarseToFine;
    s.mode = c.mode;
    s.seeded = c.seeded;
    const Outcome o = RunAll(s, c.name);
    EXPECT_TRUE(o.finished) << c.name;
    EXPECT_TRUE(o.modelReady) << c.name;
    // Only the refinement switch 1 recodes the labels to 255/0; the output
    // is 255/0 either way.
    if (c.mode == 1) {
      EXPECT_TRUE(OnlyValues(o.labels, 0, 255)) << c.name;
      EXPECT_TRUE(o.result == o.labels) << c.name;
    } else {
      EXPECT_TRUE(OnlyValues(o.labels, 0, 1)) << c.name;
      for (size_t i = 0; i < o.labels.size(); ++i) ASSERT_EQ(o.result[i], o.labels[i] == 0 ? 255 : 0) << c.name;
    }
    // Pixels outside the trimap stay background and never become nodes.
    EXPECT_GT(o.nodes, 0) << c.name;
    EXPECT_EQ(o.outsideNodes, 0) << c.name;
    for (size_t i = 0; i < o.labels.size(); ++i) {
      if (o.trimap[i] != kOutside) continue;
      ASSERT_EQ(o.result[i], 0) << c.name << " pixel " << i;
    }
  }
}

TEST(GrabcutForms, CoarseToFineBlockSizesPerIterationCount) {
  // Level 3 first: N = 3, 2, 1; the matting finish keeps N = 2 at level 1.
  const struct {
    int mode;
    bool coarseToFine;
    int sizes[3];
  } cases[] = {{0, true, {3, 2, 1}}, {1, true, {3, 2, 2}}, {0, false, {1, 1, 1}}};
  for (const auto& c : cases)
    for (int n = 1; n <= 3; ++n) {
      Scene s = Disc(48, 36, 10, 0.06f, 9);
      MarkAroundDisc(s, 10, 4, true);
      s.iterations = n;
      s.mode = c.mode;
      s.coarseToFine = c.coarseToFine;
      const std::string name = "mode " + std::to_string(c.mode) + " n " + std::to_string(n);
      EXPECT_EQ(RunAll(s, name).blockSize, c.sizes[n - 1]) << name;
    }
}

TEST(GrabcutForms, LoopEndsAtTheFirstIterationChangingNothing) {
  // Nothing inside the trimap: the first iteration changes no label, so of
  // the five allowed only one runs (one coarse level used).
  Scene s = Disc(24, 18, 5, 0.05f, 3);
  s.iterations = 5;
  const Outcome o = RunAll(s, "all outside");
  EXPECT_TRUE(o.finished);
  EXPECT_EQ(o.coarseLevel, 2);
  EXPECT_EQ(o.blockSize, 3);
  EXPECT_EQ(o.nodes, 0);
  for (uint8_t v : o.result) ASSERT_EQ(v, 0);
}

TEST(GrabcutForms, NoIterationStillSeedsFinishesAndFillsHoles) {
  // An unknown rectangle inside the picture starts as foreground (label 0)
  // enclosed by background; the hole filling clears it. One touching the
  // border stays. With switch 1 the labels come out recoded.
  for (int n : {0, -3})
    for (int mode : {0, 1}) {
      Scene s = Disc(24, 18, 5, 0.05f, 4);
      s.trimap = {{0, 2, 3, 5, kUnknown}, {12, 8, 16, 12, kUnknown}};
      s.iterations = n;
      s.mode = mode;
      const std::string name = "n " + std::to_string(n) + " mode " + std::to_string(mode);
      const Outcome o = RunAll(s, name);
      EXPECT_TRUE(o.finished) << name;
      EXPECT_TRUE(o.modelReady) << name;
      EXPECT_EQ(o.coarseLevel, 3) << name;  // no iteration ran
      EXPECT_TRUE(mode == 1 ? OnlyValues(o.labels, 0, 255) : OnlyValues(o.labels, 0, 1)) << name;
      if (mode != 0) continue;
      for (int y = 0; y < 18; ++y)
        for (int x = 0; x < 24; ++x)
          ASSERT_EQ(o.result[y * 24 + x], (x <= 3 && y >= 2 && y <= 5) ? 255 : 0) << name << " " << x << "," << y;
    }
}

TEST(GrabcutForms, SpentBudgetTouchesNothing) {
  for (int mode : {0, 1}) {
    Scene s = Disc(24, 18, 5, 0.05f, 5);
    MarkAroundDisc(s, 5, 2, true);
    s.mode = mode;
    s.budgetMs = 0;
    const Outcome o = RunAll(s, "budget 0");
    EXPECT_FALSE(o.finished);
    EXPECT_FALSE(o.modelReady);
    EXPECT_TRUE(o.labels == o.before);
    EXPECT_EQ(o.nodes, 0);
  }
}

TEST(GrabcutForms, NoisyDiscFromARectangle) {
  const int W = 160, H = 120;
  const float R = 35;
  Scene s = Disc(W, H, R, 0.12f, 21);
  MarkAroundDisc(s, R, 8, false);
  s.iterations = 5;
  s.mode = 1;  // the stereo parameters' default
  const Outcome v5 = five::Run(s), v4 = four::Run(s);
  ASSERT_TRUE(v5.finished);
  ASSERT_TRUE(v4.finished);
  auto iou = [&](auto isForeground) {
    int both = 0, either = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const bool truth = InDisc(W, H, R, x, y), found = isForeground(y * W + x);
        both += truth && found;
        either += truth || found;
      }
    return double(both) / double(either);
  };
  const double ours = iou([&](int i) { return v5.result[i] == 255; });
  EXPECT_GE(ours, 0.95);
  const double ours4 = iou([&](int i) { return v4.result[i] == 255; });
  EXPECT_GE(ours4, 0.95);

  // OpenCV's grab-cut on the same bytes and rectangle, for comparison only.
  cv::Mat bgra(H, W, CV_8UC4, const_cast<uint8_t*>(s.bgra.data())), bgr, mask, bgModel, fgModel;
  cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
  const Rect& r = s.trimap[0];
  const auto start = std::chrono::steady_clock::now();
  cv::grabCut(bgr, mask, cv::Rect(r.x1, r.y1, r.x2 - r.x1 + 1, r.y2 - r.y1 + 1), bgModel, fgModel, 5,
              cv::GC_INIT_WITH_RECT);
  const double cvMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  const double theirs = iou([&](int i) {
    const uint8_t m = mask.data[i];
    return m == cv::GC_FGD || m == cv::GC_PR_FGD;
  });
  std::printf("noisy disc %dx%d: IoU %.4f in %.2f ms; cv::grabCut IoU %.4f in %.2f ms; time ratio %.2f\n", W, H, ours,
              v5.ms, theirs, cvMs, cvMs > 0 ? v5.ms / cvMs : 0.0);
  std::printf("version 4 (own threads): IoU %.4f in %.2f ms; time ratio %.2f\n", ours4, v4.ms,
              cvMs > 0 ? v4.ms / cvMs : 0.0);
}

}  // namespace
