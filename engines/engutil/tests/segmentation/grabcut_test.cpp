// The grab-cut: trimap and band, seeding, contrast and smoothness weights,
// block labels, the coarse-to-fine schedule, the budget, the finishes and
// the output, worker independence and a quality run on a textured disc.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <thread>
#include <vector>

#include "GrabcutTestKit.h"
#include "engutil/segmentation/Grabcut.h"
#include "engutil/host/CpuCount.h"
#include "engutil/threads/PThreadTool.h"

namespace {

using grabcut_kit::Bgr;
using grabcut_kit::Label;
using grabcut_kit::MakePicture;
using grabcut_kit::Trimap;
using engutil::Grabcut;

Bgr Grey(float v) { return Bgr{v, v, v}; }

// A picture of two colours: `inside`(x, y) picks the red one.
std::unique_ptr<grabcut_kit::TestPicture> TwoColours(int w, int h, const std::function<bool(int, int)>& inside) {
  return MakePicture(w, h, [&](int x, int y) { return inside(x, y) ? Bgr{0.1f, 0.2f, 0.9f} : Bgr{0.8f, 0.7f, 0.1f}; });
}

TEST(GrabcutTrimap, RectanglesAreOrderedClippedOrIgnored) {
  auto info = MakePicture(12, 9, [](int, int) { return Grey(0.5f); });
  Grabcut a, b;
  a.Initialize(info->View(), engutil::GRABCUT_MODE_DEFAULT);
  b.Initialize(info->View(), engutil::GRABCUT_MODE_DEFAULT);
  a.SetTrimap(2, 1, 5, 4, engutil::TRIMAP_FOREGROUND);
  b.SetTrimap(5, 4, 2, 1, engutil::TRIMAP_FOREGROUND);  // swapped corners
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 12; ++x) {
      const bool in = x >= 2 && x <= 5 && y >= 1 && y <= 4;
      ASSERT_EQ(Trimap(a, x, y), in ? engutil::TRIMAP_FOREGROUND : engutil::TRIMAP_NONE) << x << "," << y;
      ASSERT_EQ(Trimap(b, x, y), Trimap(a, x, y));
      ASSERT_EQ(Label(a, x, y), in ? 0 : 1);
      ASSERT_EQ(Label(b, x, y), Label(a, x, y));
    }

  // Clipped: the part inside the picture; background gets label 1.
  a.SetTrimap(-5, 7, 30, 20, engutil::TRIMAP_BACKGROUND);
  for (int x = 0; x < 12; ++x)
    for (int y = 7; y < 9; ++y) {
      EXPECT_EQ(Trimap(a, x, y), engutil::TRIMAP_BACKGROUND);
      EXPECT_EQ(Label(a, x, y), 1);
    }
  // Entirely outside, and foreground rectangles reaching past the picture:
  // nothing changes.
  std::vector<int> before(a.m_pTrimap, a.m_pTrimap + a.m_nStride * 9);
  a.SetTrimap(20, 0, 30, 5, engutil::TRIMAP_UNKNOWN);
  a.SetTrimap(-9, -9, -1, -1, engutil::TRIMAP_UNKNOWN);
  a.SetForegroundRect({0, 0, 12, 3});  // right = W
  a.SetForegroundRect({0, 0, 3, 9});   // bottom = H
  a.SetForegroundRect({4, 0, 3, 3});   // left > right
  a.SetForegroundRect({-1, 0, 3, 3});
  EXPECT_EQ(std::vector<int>(a.m_pTrimap, a.m_pTrimap + a.m_nStride * 9), before);

  a.SetForegroundRect({7, 2, 11, 8});
  EXPECT_EQ(Trimap(a, 11, 8), engutil::TRIMAP_UNKNOWN);
  EXPECT_EQ(Label(a, 11, 8), 0);
  EXPECT_EQ(Trimap(a, 6, 8), engutil::TRIMAP_BACKGROUND);
}

TEST(GrabcutTrimap, BoundaryBandIsASquareDilationIntoOutsidePixels) {
  auto info = MakePicture(16, 12, [](int, int) { return Grey(0.5f); });
  Grabcut cut;
  cut.Initialize(info->View(), engutil::GRABCUT_MODE_DEFAULT);
  cut.SetTrimap(6, 5, 7, 6, engutil::TRIMAP_UNKNOWN);
  cut.SetTrimap(0, 0, 0, 0, engutil::TRIMAP_FOREGROUND);
  std::vector<uint8_t> labels(cut.m_pMask, cut.m_pMask + cut.m_nStride * 12);
  cut.m_nBlockSize = 2;
  cut.SetTrimapBoundary();
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 16; ++x) {
      engutil::TrimapValue want = engutil::TRIMAP_NONE;
      if (x >= 4 && x <= 9 && y >= 3 && y <= 8) want = engutil::TRIMAP_BACKGROUND;
      if (x <= 2 && y <= 2) want = engutil::TRIMAP_BACKGROUND;
      if (x >= 6 && x <= 7 && y >= 5 && y <= 6) want = engutil::TRIMAP_UNKNOWN;
      if (x == 0 && y == 0) want = engutil::TRIMAP_FOREGROUND;
      ASSERT_EQ(Trimap(cut, x, y), want) << x << "," << y;
    }
  EXPECT_EQ(std::vector<uint8_t>(cut.m_pMask, cut.m_pMask + cut.m_nStride * 12), labels);
}

TEST(GrabcutSeeding, EmptyLabelClassSitsAtTheFirstBinCentre) {
  auto info = TwoColours(20, 10, [](int x, int) { return x < 10; });
  Grabcut cut;
  cut.Initialize(info->View(), engutil::GRABCUT_MODE_DEFAULT);
  // Every label background (as Initialize leaves them): no foreground pixel.
  cut.BuildGmmUseHistogram();
  EXPECT_TRUE(cut.m_bModelReady);
  for (int k = 0; k < 5; ++k) {
    const engutil::Gaussian& g = *cut.m_pForegroundGmm->m_ppGaussian[k];
    for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(g.m_pfMean[c], 16.0f / 255.0f) << k;
    EXPECT_FLOAT_EQ(g.m_fWeight, 0.2f);  // no samples at all: 1/K
  }
  // The background model learnt both colours.
  int used = 0;
  for (int k = 0; k < 5; ++k) used += cut.m_pBackgroundGmm->m_ppGaussian[k]->m_nCount;
  EXPECT_EQ(used, 200);
}

TEST(GrabcutSeeding, GreyDiagonalAndBlendingAGivenModel) {
  // Foreground: black and white halves; background: mid grey.
  auto info = MakePicture(16, 8, [](int x, int) { return Grey(x < 4 ? 0.0f : (x < 8 ? 1.0f : 0.5f)); });
  Grabcut cut;
  cut.Initialize(info->View(), engutil::GRABCUT_MODE_DEFAULT);
  cut.SetTrimap(0, 0, 7, 7, engutil::TRIMAP_UNKNOWN);
  cut.BuildGmm();
  EXPECT_TRUE(cut.m_bModelReady);
  // Seeds 0, 0.25, ..., 1: black to component 0, white to 4, grey to 2.
  const engutil::GMM& fg = *cut.m_pForegroundGmm;
  EXPECT_EQ(fg.m_ppGaussian[0]->m_nCount, 32);
  EXPECT_EQ(fg.m_ppGaussian[4]->m_nCount, 32);
  EXPECT_EQ(cut.m_pBackgroundGmm->m_ppGaussian[2]->m_nCount, 64);
  EXPECT_FLOAT_EQ(fg.m_ppGaussian[4]->m_pfMean[1], 1.0f);

  // A fresh one-component source (weight 1/3) at black joins component 0:
  // its weight becomes (0.5 + 1/3) / 2, then all are normalised.
  engutil::GMM source(1, 3);
  cut.SetGMMInitial(&source, 1);
  const float blended = (0.5f + 1.0f / 3.0f) * 0.5f, total = blended + 0.5f;
  EXPECT_FLOAT_EQ(fg.m_ppGaussian[0]->m_fWeight, blended / total);
  EXPECT_FLOAT_EQ(fg.m_ppGaussian[4]->m_fWeight, 0.5f / total);
  EXPECT_FLOAT_EQ(fg.m_ppGaussian[0]->m_pfMean[0], 0.0f);
  // The background model is left alone.
  EXPECT_FLOAT_EQ(cut.m_pBackgroundGmm->m_ppGaussian[2]->m_fWeight, 1.0f);
}

TEST(GrabcutWeights, ContrastFactorOverEightNeighbourPairs) {
  struct Case {
    int w, h;
    std::function<Bgr(int, int)> colour;
    float beta;
  };
  const Case cases[] = {
      // Pairs (0, 1) and (1, 2): squared distances 0.25 and 1.
      {3, 1, [](int x, int) { return Bgr{x == 0 ? 0.0f : (x == 1 ? 0.5f : 1.5f), 0, 0}; }, 0.8f},
      // Six pairs, three of them (right, up, up-left) reaching the corner.
      {2, 2, [](int x, int y) { return Bgr{0, x == 1 && y == 1 ? 1.0f : 0.0f, 0}; }, 1.0f},
      // The same corner through the up-right pair of the row below.
      {2, 2, [](int x, int y) { return Bgr{0, 0, x == 1 && y == 0 ? 1.0f : 0.0f}; }, 1.0f},
      // One colour: no contrast.
      {5, 4, [](int, int) { return Grey(0.3f); }, 0.0f},
  };
  for (const Case& c : cases) {
    auto info = MakePicture(c.w, c.h, [](int, int) { return Grey(0); });
    grabcut_kit::SetPlanes(*info, c.colour);
    Grabcut cut;
    cut.Initialize(info->View(), engutil::GRABCUT_MODE_DEFAULT);
    EXPECT_FLOAT_EQ(cut.m_fBeta, c.beta) << c.w << "x" << c.h;
  }
}

TEST(GrabcutWeights, OneColourGivesGammaOverBlockSize) {
  auto info = MakePicture(10, 8, [](int, int) { return Grey(0.4f); });
  Grabcut cut;
  cut.Initialize(info->View(), engutil::GRABCUT_MODE_DEFAULT);
  ASSERT_EQ(cut.m_fBeta, 0.0f);
  for (int n : {1, 3}) {
    cut.m_nBlockSize = n;
    const int S = cut.m_nStride;
    for (int y = 0; y < 8; y += n)
      cut.ComputeSmoothnessRow(cut.m_pfBlue + y * S, cut.m_pfGreen + y * S, cut.m_pfRed + y * S,
                               cut.m_pEdgeEnergy + y * S, y);
    const float axial = 50.0f / float(n), diagonal = 50.0f / (1.4142135f * float(n));
    const Grabcut::EdgeEnergy& top = cut.m_pEdgeEnergy[0];
    EXPECT_FLOAT_EQ(top.fRight, axial);
    const Grabcut::EdgeEnergy& e = cut.m_pEdgeEnergy[n * S + n];
    EXPECT_FLOAT_EQ(e.fUpLeft, diagonal) << n;
    EXPECT_FLOAT_EQ(e.fUp, axial) << n;
    EXPECT_FLOAT_EQ(e.fUpRight, diagonal) << n;
    EXPECT_FLOAT_EQ(e.fRight, axial) << n;
  }
}

TEST(GrabcutWeights, SmoothnessFallsWithColourDifference) {
  // Two columns of different colour: the arcs across them are weaker than
  // the arcs along them, by the table's exp(-beta d^2).
  auto info = TwoColours(2, 3, [](int x, int) { return x == 1; });
  Grabcut cut;
  cut.Initialize(info->View(), engutil::GRABCUT_MODE_DEFAULT);
  const int S = cut.m_nStride;
  const Grabcut::EdgeEnergy& e = cut.m_pEdgeEnergy[S];
  const float b0 = cut.m_pfBlue[0] - cut.m_pfBlue[1], g0 = cut.m_pfGreen[0] - cut.m_pfGreen[1],
              r0 = cut.m_pfRed[0] - cut.m_pfRed[1];
  const float d2 = b0 * b0 + g0 * g0 + r0 * r0;
  const float expected = 50.0f * cut.m_expTable.m_pfTable[int(d2 * cut.m_fBeta * 400.0f)];
  EXPECT_FLOAT_EQ(e.fUp, 50.0f);
  EXPECT_FLOAT_EQ(e.fRight, expected);
  EXPECT_LT(e.fRight, 50.0f);
}

// A picture whose left part is red, the rest yellow, run to the first cut.
struct CutFixture {
  CutFixture(int w, int h, int mode) : info(TwoColours(w, h, [](int x, int) { return x < 4; })) {
    cut.SetRefinementMode(mode);
    cut.Initialize(info->View(), engutil::GRABCUT_MODE_DEFAULT);
  }
  void Seed() {
    cut.SetTrimapBoundary();
    cut.BuildGmmUseHistogram();
  }
  std::unique_ptr<grabcut_kit::TestPicture> info;
  Grabcut cut;
};

TEST(GrabcutCut, CertainPixelsKeepTheirSideAfterEveryUpdate) {
  CutFixture f(12, 9, 1);
  Grabcut& cut = f.cut;
  cut.m_bCoarseToFine = false;
  cut.SetTrimap(0, 0, 11, 8, engutil::TRIMAP_UNKNOWN);
  cut.SetTrimap(8, 2, 9, 3, engutil::TRIMAP_FOREGROUND);  // in the yellow part
  cut.SetTrimap(0, 6, 1, 7, engutil::TRIMAP_BACKGROUND);  // in the red part
  cut.SetTrimap(11, 0, 11, 8, engutil::TRIMAP_NONE);      // label 0 from SetTrimap
  f.Seed();
  for (int round = 0; round < 3; ++round) {
    cut.RefineOnce();
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 12; ++x) {
        const engutil::TrimapValue v = Trimap(cut, x, y);
        if (v == engutil::TRIMAP_FOREGROUND) {
          ASSERT_EQ(Label(cut, x, y), 0) << x << "," << y;
        }
        if (v == engutil::TRIMAP_BACKGROUND || v == engutil::TRIMAP_NONE) {
          ASSERT_EQ(Label(cut, x, y), 1) << x << "," << y;
        }
      }
  }
}

TEST(GrabcutCut, AllOutsideGivesAnEmptyMask) {
  for (int mode : {0, 1}) {
    CutFixture f(20, 12, mode);
    EXPECT_TRUE(f.cut.ProcessGrabcut(3, true));
    for (uint8_t v : grabcut_kit::Result(f.cut)) ASSERT_EQ(v, 0) << mode;
    // No node took a terminal weight or an arc.
    const engutil::ImageGraph& g = f.cut.m_graph;
    for (int i = 0; i < g.m_nStride * g.m_nHeight; ++i) {
      ASSERT_EQ(g.m_pNodes[i].fTerminal, 0.0f);
      for (float c : g.m_pNodes[i].fCapacity) ASSERT_EQ(c, 0.0f);
    }
  }
}

TEST(GrabcutCut, BlocksTakeTheLabelOfTheirTopLeftPixel) {
  // 10 x 7 with N = 3: node columns 0, 3, 6, 9 and rows 0, 3, 6.
  CutFixture f(10, 7, 0);
  Grabcut& cut = f.cut;
  cut.SetTrimap(0, 0, 9, 6, engutil::TRIMAP_UNKNOWN);
  cut.SetTrimap(3, 3, 3, 3, engutil::TRIMAP_BACKGROUND);
  cut.SetTrimap(6, 0, 6, 0, engutil::TRIMAP_NONE);
  cut.SetTrimap(9, 6, 9, 6, engutil::TRIMAP_FOREGROUND);
  cut.m_nBlockSize = 3;
  f.Seed();
  cut.RefineOnce();  // the coarse step: N = 3
  ASSERT_EQ(cut.m_nBlockSize, 3);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 10; ++x) {
      const engutil::TrimapValue v = Trimap(cut, x, y);
      if (v != engutil::TRIMAP_UNKNOWN) continue;
      ASSERT_EQ(Label(cut, x, y), Label(cut, x - x % 3, y - y % 3)) << x << "," << y;
    }
  EXPECT_EQ(Label(cut, 4, 5), 1);  // unknown, in the block of the background corner
  EXPECT_EQ(Label(cut, 8, 2), 1);  // unknown, in the block of the outside corner
}

TEST(GrabcutCut, CoarseToFineBlockSizes) {
  struct Case {
    int mode;
    bool coarseToFine;
    int sizes[4];
  };
  const Case cases[] = {{0, true, {3, 2, 1, 1}}, {1, true, {3, 2, 2, 2}}, {0, false, {1, 1, 1, 1}}};
  for (const Case& c : cases) {
    auto info = grabcut_kit::MakeDiscPicture(40, 30, 9, 3);
    Grabcut cut;
    cut.SetRefinementMode(c.mode);
    cut.Initialize(info->View(), engutil::GRABCUT_MODE_DEFAULT);
    grabcut_kit::MarkDisc(cut, 9, 0.5f, 1.5f);
    cut.m_bCoarseToFine = c.coarseToFine;
    cut.SetTrimapBoundary();
    cut.BuildGmmUseHistogram();
    for (int i = 0; i < 4; ++i) {
      cut.RefineOnce();
      EXPECT_EQ(cut.m_nBlockSize, c.sizes[i]) << "mode " << c.mode << " iteration " << i;
    }
  }
}

TEST(GrabcutRun, NoIterationsSendTheTrimapLabelsThroughTheFinish) {
  // Plain finish: a foreground rectangle at the border stays, one inside
  // the picture is cleared by the hole filling.
  {
    CutFixture f(16, 12, 0);
    f.cut.SetTrimap(0, 2, 3, 5, engutil::TRIMAP_UNKNOWN);
    f.cut.SetTrimap(8, 6, 11, 9, engutil::TRIMAP_UNKNOWN);
    EXPECT_TRUE(f.cut.ProcessGrabcut(0, true));
    const std::vector<uint8_t> out = grabcut_kit::Result(f.cut);
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 16; ++x)
        ASSERT_EQ(out[y * 16 + x], (x <= 3 && y >= 2 && y <= 5) ? 255 : 0) << x << "," << y;
  }
  // Matting finish: a ring of the red colour with a yellow hole is filled.
  {
    auto info = TwoColours(30, 30, [](int x, int y) {
      const bool square = x >= 6 && x < 24 && y >= 6 && y < 24, hole = x >= 12 && x < 18 && y >= 12 && y < 18;
      return square && !hole;
    });
    Grabcut cut;
    cut.SetRefinementMode(1);
    cut.Initialize(info->View(), engutil::GRABCUT_MODE_DEFAULT);
    cut.SetTrimap(6, 6, 23, 23, engutil::TRIMAP_UNKNOWN);
    cut.SetTrimap(12, 12, 17, 17, engutil::TRIMAP_BACKGROUND);
    EXPECT_TRUE(cut.ProcessGrabcut(-1, true));
    const std::vector<uint8_t> out = grabcut_kit::Result(cut);
    for (int y = 8; y < 22; ++y)
      for (int x = 8; x < 22; ++x) ASSERT_EQ(out[y * 30 + x], 255) << x << "," << y;
    for (int i = 0; i < 30; ++i) EXPECT_EQ(out[i], 0);
  }
}

TEST(GrabcutRun, BudgetRules) {
  CutFixture f(16, 12, 1);
  Grabcut& cut = f.cut;
  cut.SetTimeConstraintMs(0);
  f.cut.Initialize(f.info->View(), engutil::GRABCUT_MODE_DEFAULT);  // replaces the budget
  EXPECT_EQ(cut.m_nTimeLimitMs, INT_MAX);
  cut.SetTrimap(0, 0, 5, 5, engutil::TRIMAP_UNKNOWN);
  for (int budget : {0, -5}) {
    cut.SetTimeConstraintMs(budget);
    EXPECT_FALSE(cut.ProcessGrabcut(3, true));
    EXPECT_FALSE(cut.m_bModelReady);  // nothing ran
    EXPECT_EQ(Label(cut, 0, 0), 0);   // still the 0/1 coding
    EXPECT_EQ(Label(cut, 9, 9), 1);
    EXPECT_EQ(cut.RefineOnce(), 0);
    EXPECT_LE(cut.GetRemainTime(), budget);
  }
  cut.SetTimeConstraintMs(INT_MAX);
  EXPECT_TRUE(cut.HaveTime());
  EXPECT_TRUE(cut.ProcessGrabcut(3, true));
}

TEST(GrabcutRun, BudgetMayChangeFromAnotherThreadWhileRunning) {
  auto info = grabcut_kit::MakeDiscPicture(96, 72, 20, 5);
  Grabcut cut;
  cut.Initialize(info->View(), engutil::GRABCUT_MODE_DEFAULT);
  grabcut_kit::MarkDisc(cut, 20, 0.6f, 1.4f);
  std::atomic<bool> done{false};
  std::thread setter([&] {
    while (!done.load()) cut.SetTimeConstraintMs(INT_MAX - 1);
  });
  const bool finished = cut.ProcessGrabcut(3, true);
  done = true;
  setter.join();
  EXPECT_TRUE(finished);
}

TEST(GrabcutOutput, CodingsSizesAndStride) {
  CutFixture f(6, 4, 0);
  Grabcut& cut = f.cut;
  cut.SetTrimap(0, 0, 1, 3, engutil::TRIMAP_FOREGROUND);
  std::vector<uint8_t> out(8 * 5, 77);
  cut.GetSegmentationResult(out.data(), 8, 5, 8);  // larger than the picture
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 8; ++x) {
      const int want = (x >= 6 || y >= 4) ? 77 : (x <= 1 ? 255 : 0);
      ASSERT_EQ(out[y * 8 + x], want) << x << "," << y;
    }
  std::vector<uint8_t> small(4, 77);
  cut.GetSegmentationResult(small.data(), 0, 4, 1);
  cut.GetSegmentationResult(small.data(), 4, -1, 4);
  EXPECT_EQ(small, std::vector<uint8_t>(4, 77));
  // Mode 1 copies the stored bytes as they are.
  cut.SetRefinementMode(1);
  cut.GetSegmentationResult(small.data(), 2, 2, 2);
  EXPECT_EQ(small, (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST(GrabcutRun, OneAndEightWorkersGiveTheSameMask) {
  std::vector<uint8_t> masks[2];
  const int counts[2] = {1, 8};
  for (int i = 0; i < 2; ++i) {
    grabcut_kit::SetSuggestedThreads(counts[i]);
    engutil::PThreadPool pool;
    pool.CreateThread(counts[i], 0);
    auto info = grabcut_kit::MakeDiscPicture(120, 90, 25, 11);
    Grabcut cut;
    ASSERT_EQ(cut.m_nThreadCount, counts[i]);
    cut.SetThreadPool(&pool);
    cut.Initialize(info->View(), engutil::GRABCUT_MODE_DEFAULT);
    grabcut_kit::MarkDisc(cut, 25, 0.6f, 1.3f);
    EXPECT_TRUE(cut.ProcessGrabcut(3, true));
    masks[i] = grabcut_kit::Result(cut);
  }
  unsetenv("ThreadNumber");
  engutil::g_cpu_count.detect();
  EXPECT_EQ(masks[0], masks[1]);
}

// One grey over 400 x 300 pixels, every label background, learnt on 1 ... 8
// workers: more samples than a running float sum keeps exact, yet the
// background's first component must come out as identical samples do
// (covariance 0.001 I, determinant 1e-9) and with the same sums whatever
// the worker count.
TEST(GrabcutModels, FlatBackgroundLearntAlikeOnAnyWorkerCount) {
  struct RestoreThreads {
    ~RestoreThreads() {
      unsetenv("ThreadNumber");
      engutil::g_cpu_count.detect();
    }
  } restore;
  auto info = MakePicture(400, 300, [](int, int) { return Grey(128.0f / 255.0f); });
  const float grey = info->blue[0];
  std::vector<float> first;
  for (int threads = 1; threads <= 8; ++threads) {
    SCOPED_TRACE(testing::Message() << threads << " workers");
    grabcut_kit::SetSuggestedThreads(threads);
    engutil::PThreadPool pool;
    pool.CreateThread(threads, 0);
    Grabcut cut;
    ASSERT_EQ(cut.m_nThreadCount, threads);
    cut.SetThreadPool(&pool);
    cut.Initialize(info->View(), engutil::GRABCUT_MODE_DEFAULT);
    cut.BuildGmmUseHistogram();
    const engutil::Gaussian& g = *cut.m_pBackgroundGmm->m_ppGaussian[0];
    ASSERT_EQ(g.m_nCount, 400 * 300);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(g.m_pfMean[c], grey, 1e-5f) << c;
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(g.m_pfCovariance[i], i % 4 == 0 ? 0.001f : 0.0f, 1e-5f) << i;
    EXPECT_NEAR(g.m_fDeterminant, 1e-9f, 5e-11f);
    std::vector<float> sums(g.m_pfSum, g.m_pfSum + 3);
    sums.insert(sums.end(), g.m_pfProductSum, g.m_pfProductSum + 9);
    if (first.empty())
      first = sums;
    else
      EXPECT_EQ(sums, first);
  }
}

TEST(GrabcutQuality, TexturedDiscIsFound) {
  const int W = 320, H = 240;
  const float R = 70;
  auto info = grabcut_kit::MakeDiscPicture(W, H, R, 21);
  engutil::PThreadPool pool;
  pool.CreateThread(0, 0);
  Grabcut cut;
  cut.SetThreadPool(&pool);
  cut.Initialize(info->View(), engutil::GRABCUT_MODE_DEFAULT);
  grabcut_kit::MarkDisc(cut, R, 0.6f, 1.3f);
  ASSERT_TRUE(cut.ProcessGrabcut(3, true));
  const std::vector<uint8_t> out = grabcut_kit::Result(cut);
  int both = 0, either = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const bool truth = grabcut_kit::InDisc(W, H, R, x, y), found = out[y * W + x] == 255;
      both += truth && found;
      either += truth || found;
    }
  const double iou = double(both) / double(either);
  EXPECT_GE(iou, 0.95) << iou;
}

}  // namespace
