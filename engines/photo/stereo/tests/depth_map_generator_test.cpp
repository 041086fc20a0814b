/*
 * Checks a depth map generator in three groups: single steps on flat or hand-filled maps, the
 * reuse of cue results between runs on one picture, and recovery from failed resources. A test
 * builds a padded picture, usually ties the generator to it with Initialize, then calls one step
 * or the full GetDepthMap and reads the picture's depth buffer. A probe reaches internal maps and
 * results where a step needs chosen input. The dump switch, the timer failure flag and the
 * allocation failure hook are global, so a test that sets one puts it back before it ends.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <new>
#include <random>
#include <vector>

#include "DepthMapFixture.h"
#include "FailingAlloc.h"
#include "photo/base/AmbrelConfig.h"
#include "photo/base/AmbrelUtility.h"

namespace photo {
namespace {

using Probe = DepthMapGeneratorProbe;

int Flat(int, int) { return 100; }

bool AllEqual(const uint8_t* map, int32_t S, int32_t R, int v) {
  // Covers the padded area of S x R bytes, not just the visible picture, so padding must hold the
  // level too. The cast comes before the product to keep it out of 32-bit arithmetic.
  for (size_t i = 0; i < size_t(S) * R; ++i)
    if (map[i] != v) return false;
  return true;
}

TEST(DepthMapSteps, UniformMapLosesSixLevelsInPostProcessing) {
  DepthPicture pic(64, 48, Flat);
  DepthMapGenerator g;
  g.SetParameter(AllOff());
  g.Initialize(&pic.info);
  // One five-row mean of a uniform level v is (5v x 13107) >> 16, which is v - 1 for v from 1 to
  // 255, so six passes cost six levels. 6 is the lowest start for which v - 6 still holds, as it
  // lands exactly on 0.
  for (int v : {6, 7, 100, 255}) {
    std::memset(pic.Depth(), v, size_t(pic.S) * pic.R);
    g.PostProcessDepth(pic.Depth());
    EXPECT_TRUE(AllEqual(pic.Depth(), pic.S, pic.R, v - 6)) << v;
  }
}

TEST(DepthMapSteps, AllWeightsZeroGivesTheConvergenceLevel) {
  // Every weight 0, no face, zero slope map: fused 0, shift 168 at 0.66,
  // then the six averages take it to 162.
  DepthPicture pic(64, 48, Flat);
  DepthMapGenerator g;
  g.SetParameter(AllOff());
  g.Initialize(&pic.info);
  EXPECT_TRUE(g.IsFullProcess());
  g.GetDepthMap();
  EXPECT_TRUE(AllEqual(pic.Depth(), pic.S, pic.R, 162));
  EXPECT_FLOAT_EQ(g.SlopeWeightUsed(), 48.0f / 255.0f);
  const auto runs = g.Runs();
  EXPECT_EQ(runs.slope + runs.geometry + runs.focus + runs.subject + runs.local, 0);
  // With the cues switched off, a finished run leaves this state set; in
  // ProducersRunOncePerPicture the run that executes the producers clears it.
  EXPECT_TRUE(g.IsFullProcess());
  EXPECT_EQ(g.CurrentStep(), 4);
}

TEST(DepthMapSteps, FusedValuesAreLimitedToTheByteRange) {
  DepthPicture pic(32, 32, Flat);
  DepthMapGenerator g;
  AmbrelParameter p = AllOff();
  p.bGeometryCue = p.bLocalAdjustCue = p.bSlopeCue = true;  // local detail offset 127
  p.nGeometryWeight = 255;
  p.nLocalAdjustWeight = 255;
  g.SetParameter(p);
  g.Initialize(&pic.info);
  // Results are planted after Initialize because Initialize forgets an earlier subject result.
  // FuseDepthCue can then be called directly on the maps filled below, with no producer run.
  Probe::SetResults(g, true);
  Probe::SetSubject(g, DepthCueResult{}, true);  // no extra slope weight
  uint8_t* geometry = Probe::Map(g, DEPTH_CUE_GEOMETRY);
  uint8_t* local = Probe::Map(g, DEPTH_CUE_LOCAL_ADJUST);
  const size_t n = size_t(pic.S) * pic.R;
  BatchInfo stats;
  g.SetBatchInfo(&stats);
  // This switch is shared by the whole process. It goes back to 0 before the last checks, and
  // since EXPECT failures don't leave the test, the reset is reached even when a case fails.
  g_ambrel_config.nDumpInfo = 1;
  // Off the subject with a face: b = wG = 1; the local detail counts
  // (L - 127) x a. The fused range lands in the statistics slots.
  struct Case {
    // At L = 127 the local term vanishes and geometry 100 passes through. With 200 and 255 the sum
    // 200 + 128a is cut to 255; with 20 and 0 the sum 20 - 127a is cut to 0.
    int geometry, local, fused;
  } cases[] = {{0, 0, 0}, {100, 127, 100}, {255, 255, 255}, {200, 255, 255}, {20, 0, 0}};
  for (const Case& c : cases) {
    std::memset(geometry, c.geometry, n);
    std::memset(local, c.local, n);
    g.FuseDepthCue(pic.Depth());
    EXPECT_EQ(stats.nMinDepth, c.fused) << c.geometry << " " << c.local;
    EXPECT_EQ(stats.nMaxDepth, c.fused) << c.geometry << " " << c.local;
    // One level over the whole map: the shift moves it to trunc(255 r).
    EXPECT_TRUE(AllEqual(pic.Depth(), pic.S, pic.R, 162)) << c.geometry << " " << c.local;
  }
  // Half the map far below the offset, half far above: both ends saturate
  // instead of wrapping.
  for (int32_t y = 0; y < pic.R; ++y) {
    std::memset(local + size_t(y) * pic.S, y < pic.R / 2 ? 0 : 255, pic.S);
    std::memset(geometry + size_t(y) * pic.S, y < pic.R / 2 ? 0 : 255, pic.S);
  }
  g.FuseDepthCue(pic.Depth());
  g_ambrel_config.nDumpInfo = 0;
  EXPECT_EQ(stats.nMinDepth, 0);
  EXPECT_EQ(stats.nMaxDepth, 255);
}

TEST(DepthMapSteps, RowBands) {
  // Both ends are inclusive. For 12 rows and 8 workers, rounding 12 / 8 up to 2 would start the
  // last band at row 14, past the end, so q is 1 and the last band takes rows 7 to 11. For 100
  // rows, 7 x 13 = 91 still lies inside, so rounding up works.
  struct Case {
    int n, workers, index, first, last;
  } cases[] = {
      {48, 1, 0, 0, 47},                                            // one band
      {16, 8, 0, 0, 1},  {16, 8, 3, 6, 7},  {16, 8, 7, 14, 15},     // q = 2
      {12, 8, 0, 0, 0},  {12, 8, 6, 6, 6},  {12, 8, 7, 7, 11},      // q = 1, last takes 5
      {100, 8, 0, 0, 12}, {100, 8, 7, 91, 99},                      // q = ceil(100 / 8)
  };
  for (const Case& c : cases) {
    int32_t first = -1, last = -1;
    DepthMapGenerator::RowBand(c.n, c.workers, c.index, first, last);
    EXPECT_EQ(first, c.first) << c.n << "/" << c.workers << "#" << c.index;
    EXPECT_EQ(last, c.last) << c.n << "/" << c.workers << "#" << c.index;
  }
}

TEST(DepthMapSteps, LevelShiftSaturates) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    // The finite cases fit trunc((255 - (M - m)) x r) - m: the unused part of the range is split
    // by r. For 100, 200 and 0.5 that is trunc(77.5) - 100 = -23; a full range 0 to 255 leaves no
    // room, so the shift is 0.
    int m, M;
    float r;
    int shift;
  } cases[] = {{0, 0, 0.66f, 168}, {0, 255, 0.66f, 0}, {100, 200, 0.5f, -23}, {0, 0, nan, 0}};
  for (const Case& c : cases) EXPECT_EQ(DepthMapGenerator::LevelShift(c.m, c.M, c.r), c.shift) << c.r;
  // A plain cast of a float outside the int range is undefined in C++, so the limits have to be
  // applied before converting. Values in range are cut toward zero, as -2.9 shows.
  EXPECT_EQ(DepthMapGenerator::TruncSaturate(1e20f), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(DepthMapGenerator::TruncSaturate(-1e20f), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(DepthMapGenerator::TruncSaturate(-2.9f), -2);

  // Ratios from the parameter record that no float-to-integer conversion
  // holds: NaN leaves the fused level 0 where it is, huge ratios push it to
  // the ends of the range (then six averages lower 255 to 249).
  struct RatioCase {
    float r;
    int final;
  } ratios[] = {{nan, 0}, {1e20f, 249}, {-1e20f, 0}, {std::numeric_limits<float>::infinity(), 249}};
  DepthPicture pic(32, 32, Flat);
  DepthMapGenerator g;
  g.Initialize(&pic.info);
  for (const RatioCase& c : ratios) {
    AmbrelParameter p = AllOff();
    p.fConvergenceRatio = c.r;
    g.SetParameter(p);
    g.GetDepthMap();
    EXPECT_TRUE(AllEqual(pic.Depth(), pic.S, pic.R, c.final)) << c.r;
  }
}

TEST(DepthMapSteps, GradientAndEdgeRefinementOnAConstantPlane) {
  DepthPicture pic(40, 24, Flat);
  DepthMapGenerator g;
  g.Initialize(&pic.info);
  // Filled with 77 so that a zero below proves the pixel was written. The check spans the full
  // stride, padding columns included, but just the H visible rows.
  std::vector<uint8_t> gradient(size_t(pic.S) * pic.R, 77);
  g.ComputeGradient(pic.info.smallYV12.pY, gradient.data(), pic.W, pic.H, pic.S);
  for (int32_t y = 0; y < pic.H; ++y)
    for (int32_t x = 0; x < pic.S; ++x) ASSERT_EQ(gradient[size_t(y) * pic.S + x], 0) << x << "," << y;
  struct Case {
    // Without any gradient the refined level fits nine tenths of the old one, cut down: 255 gives
    // 229.5 and so 229, 11 gives 9.9 and so 9.
    int depth, refined;
  } cases[] = {{255, 229}, {100, 90}, {11, 9}, {0, 0}};
  for (const Case& c : cases) {
    std::memset(pic.Depth(), c.depth, size_t(pic.S) * pic.R);
    g.EnhanceEdgeDepth(pic.Depth());
    EXPECT_EQ(pic.Depth()[0], c.refined);
    EXPECT_EQ(pic.Depth()[size_t(pic.H - 1) * pic.S + pic.W - 1], c.refined);
    EXPECT_EQ(pic.Depth()[size_t(pic.R - 1) * pic.S + pic.S - 1], c.depth);  // padding left alone
  }
  // A vertical step edge of 100 levels: |gx| = 4 x 100, limited to 255.
  for (int32_t y = 0; y < pic.R; ++y)
    for (int32_t x = 0; x < pic.S; ++x) pic.info.smallYV12.pY[size_t(y) * pic.S + x] = x < 20 ? 0 : 100;
  g.ComputeGradient(pic.info.smallYV12.pY, gradient.data(), pic.W, pic.H, pic.S);
  // Column 19 is the last dark one: its left neighbour is 0 and its right one 100. Column 10 has
  // equal neighbours on both sides.
  EXPECT_EQ(gradient[size_t(5) * pic.S + 19], 255);
  EXPECT_EQ(gradient[size_t(5) * pic.S + 10], 0);
}

TEST(DepthMapSteps, AverageInPlaceEqualsTwoMaps) {
  DepthPicture pic(48, 40, Flat);
  DepthMapGenerator g;
  g.Initialize(&pic.info);
  const size_t n = size_t(pic.S) * pic.R;
  std::vector<uint8_t> src(n), dst(n), same(n);
  std::mt19937 rng(7);
  for (auto& v : src) v = uint8_t(rng());
  same = src;
  g.Average5x1(src.data(), dst.data());
  // With source and destination the same, an averaged row written too early would feed into the
  // sums of its neighbours. Equality with the two-map result shows that the original rows are kept
  // as long as they are needed.
  g.Average5x1(same.data(), same.data());
  EXPECT_EQ(dst, same);
  // Column 0, row 5: the plain five-row mean with the fixed-point factor.
  const int32_t S = pic.S;
  const int sum = src[3 * S] + src[4 * S] + src[5 * S] + src[6 * S] + src[7 * S];
  // 13107 is 65536 / 5 = 13107.2 cut down, so the mean errs low: five pixels of 100 give 500 x
  // 13107 >> 16 = 99.
  EXPECT_EQ(dst[5 * S], (sum * 13107) >> 16);
  // Top row: the edge row counts three times.
  EXPECT_EQ(dst[1], ((3 * src[1] + src[S + 1] + src[2 * S + 1]) * 13107) >> 16);
}

TEST(DepthMapSteps, FiltersOutsideThePipeline) {
  DepthPicture pic(32, 32, Flat);
  DepthMapGenerator g;
  g.Initialize(&pic.info);
  const size_t n = size_t(pic.S) * pic.R;
  std::vector<uint8_t> map(n, 0), before;
  map[size_t(3) * pic.S + 5] = 200;
  before = map;
  g.DilateDepthMapUsingOnePixelRightMask(map.data(), 0);
  EXPECT_EQ(map, before);
  // The count is the reach in pixels, to the right alone: 200 at column 5 spreads to column 7,
  // while columns 4 and 8 stay 0.
  g.DilateDepthMapUsingOnePixelRightMask(map.data(), 2);
  EXPECT_EQ(map[size_t(3) * pic.S + 4], 0);
  EXPECT_EQ(map[size_t(3) * pic.S + 7], 200);
  EXPECT_EQ(map[size_t(3) * pic.S + 8], 0);

  // Uniform 100: five by five mean 2500 x 2622 >> 16 = 100.
  std::vector<uint8_t> flat(n, 100), out(n, 0);
  g.Average5x5(flat.data(), out.data());
  EXPECT_TRUE(AllEqual(out.data(), pic.S, pic.R, 100));
  // Top of the range: 25 x 255 rounds to 255, never beyond.
  std::fill(flat.begin(), flat.end(), 255);
  // 2622 is 65536 / 25 = 2621.44 rounded up, so a uniform map keeps its level, unlike in the
  // five-row mean. The excess stays harmless at the top: 6375 x 2622 >> 16 is still 255.
  g.Average5x5(flat.data(), out.data());
  EXPECT_TRUE(AllEqual(out.data(), pic.S, pic.R, 255));
  // The anisotropic pass never lowers a pixel and lifts a dark dot.
  std::fill(flat.begin(), flat.end(), 100);
  flat[size_t(10) * pic.S + 10] = 0;
  g.AnisotropicSmoothDepth(flat.data());
  EXPECT_TRUE(AllEqual(flat.data(), pic.S, pic.R, 100) || flat[size_t(10) * pic.S + 10] > 0);
  // The bound covers the former dot as well, which has to climb from 0 to at least 96.
  for (uint8_t v : flat) EXPECT_GE(v, 96);
}

TEST(DepthMapSteps, CloseSizeFollowsTheShorterSide) {
  struct Case {
    // The sizes fit the shorter side divided by 300 and rounded to nearest, halves up: 149 gives
    // 0, 150 and 449 give 1, 450 gives 2. Each pair brackets one switching point, and the longer
    // side is varied to show that it doesn't count.
    int w, h, close;
  } cases[] = {{149, 200, 0}, {200, 150, 1}, {449, 600, 1}, {600, 450, 2}};
  for (const Case& c : cases) {
    DepthPicture pic(c.w, c.h, Flat);
    DepthMapGenerator g;
    EXPECT_EQ(g.CloseSize(), 0);
    g.Initialize(&pic.info);
    EXPECT_EQ(g.CloseSize(), c.close) << c.w << "x" << c.h;
  }
}

// ---- the once-per-picture cache ----

int Landscape(int x, int y) { return y < 20 ? 200 : 60 + (x * 7 + y * 3) % 50; }

TEST(DepthMapCache, ProducersRunOncePerPicture) {
  DepthPicture pic(64, 48, Landscape);
  DepthMapGenerator g;
  g.Initialize(&pic.info);
  EXPECT_TRUE(g.IsFullProcess());
  g.GetDepthMap();
  EXPECT_FALSE(g.IsFullProcess());
  auto runs = g.Runs();
  EXPECT_EQ(runs.slope, 1);
  EXPECT_EQ(runs.geometry, 1);
  EXPECT_EQ(runs.focus, 1);
  EXPECT_EQ(runs.subject, 1);
  EXPECT_EQ(runs.local, 1);

  AmbrelParameter p;
  // A weight matters when the maps are fused, not when they are produced, so the total stays at
  // the five runs of the first pass.
  p.nGeometryWeight = 200;
  g.SetParameter(p);
  g.GetDepthMap();
  runs = g.Runs();
  EXPECT_EQ(runs.slope + runs.geometry + runs.focus + runs.subject + runs.local, 5);

  // Unlike a weight, this setting makes the subject result stale: the producer runs once more, and
  // the following run with the same setting reuses the new result.
  p.bSubjectBlend = false;
  g.SetParameter(p);
  g.GetDepthMap();
  EXPECT_EQ(g.Runs().subject, 2);
  g.GetDepthMap();
  EXPECT_EQ(g.Runs().subject, 2);

  // Switching a cue off must not discard its map, so switching it on again costs no further run.
  p.bFocusCue = false;
  g.SetParameter(p);
  g.GetDepthMap();
  p.bFocusCue = true;
  g.SetParameter(p);
  g.GetDepthMap();
  EXPECT_EQ(g.Runs().focus, 1);

  // Initialize drops the results even for the same picture, but the run counters carry on, hence 2
  // for focus and not 1.
  g.Initialize(&pic.info);
  EXPECT_TRUE(g.IsFullProcess());
  g.GetDepthMap();
  EXPECT_EQ(g.Runs().focus, 2);
}

TEST(DepthMapCache, ShortBudgetSkipsTheSubject) {
  DepthPicture pic(64, 48, Landscape);
  DepthMapGenerator g;
  g.Initialize(&pic.info);
  g.SetTimeout(100);
  EXPECT_EQ(g.GetTimeout(), 100);
  g.GetDepthMap();
  // The subject producer is still counted as run; the short budget shows in the quality flag.
  EXPECT_FALSE(g.IsHighQuality());
  EXPECT_EQ(g.Runs().subject, 1);
}

TEST(DepthMapCache, NewPictureForgetsTheEarlierSubject) {
  DepthPicture pic(64, 48, Flat);
  DepthMapGenerator g;
  AmbrelParameter p = AllOff();
  g.SetParameter(p);
  g.Initialize(&pic.info);
  Probe::SetSubject(g, DepthCueResult{true, 200}, true);  // as a face-seeded run leaves it
  EXPECT_TRUE(g.IsHighQuality());
  g.Initialize(&pic.info);
  // With the cues off, nothing recomputes the subject here, so a result or face surviving
  // Initialize would show in the checks below.
  g.GetDepthMap();
  EXPECT_FALSE(g.IsHighQuality());
  EXPECT_FALSE(g.FaceFound());
  EXPECT_FLOAT_EQ(g.SlopeWeightUsed(), 48.0f / 255.0f);
}

TEST(DepthMapCache, Accessors) {
  DepthPicture pic(40, 30, Landscape);
  DepthMapGenerator g;
  g.Initialize(&pic.info);
  g.GetDepthMap();

  uint8_t* map = nullptr;
  int32_t w = 0, h = 0;
  g.GetDepthCueBuffer(&map, &w, &h, DEPTH_CUE_FOCUS);
  // The reported size is that of the padded map, S x R, so callers can step through rows by the
  // returned width.
  EXPECT_EQ(w, pic.S);
  EXPECT_EQ(h, pic.R);
  EXPECT_NE(map, nullptr);
  uint8_t marker = 0;
  map = &marker;
  w = h = 0;
  // A cue type outside the known ones leaves the caller's pointer as it was but still writes both
  // sizes.
  g.GetDepthCueBuffer(&map, &w, &h, DepthCueType(7));
  EXPECT_EQ(map, &marker);
  EXPECT_EQ(w, pic.S);
  EXPECT_EQ(h, pic.R);

  int32_t* profile = nullptr;
  int32_t a = -1, b = -2, c = -3, d = -4, height = 0;
  g.GetSlopeInfo(&profile, &a, &b, &c, &d, &height);
  EXPECT_EQ(height, pic.H);
  // The four outputs keep their start values, -1 - 2 - 3 - 4 = -10; the height is the visible one,
  // not R.
  EXPECT_EQ(a + b + c + d, -10);

  HistogramUnit unit;
  HistogramUnit* list = &unit;
  int32_t count = -5;
  g.GetColorModelDebug(&list, &count, ColorModelDebugMode(1));
  EXPECT_EQ(list, &unit);
  EXPECT_EQ(count, -5);

  TqRect rect;
  int faces = -7;
  g.GetFaceDetectionInfo(faces, &rect);
  EXPECT_EQ(faces, -7);
}

TEST(DepthMapCache, StatisticsSlots) {
  DepthPicture pic(64, 48, Landscape);
  DepthMapGenerator g;
  BatchInfo stats;
  g.Initialize(&pic.info);
  g.SetBatchInfo(&stats);
  g_ambrel_config.nDumpInfo = 1;
  g.GetDepthMap();
  g_ambrel_config.nDumpInfo = 0;
  // The checksum matches the finished map, so it has to be taken after the last filter. It covers
  // W x H pixels and steps by S, which leaves the padding out.
  EXPECT_EQ(stats.nDepthCheckSum, GetCheckSum(pic.Depth(), pic.W, pic.H, pic.S));
  EXPECT_EQ(stats.nFocusCheckSum, GetCheckSum(Probe::Map(g, DEPTH_CUE_FOCUS), pic.W, pic.H, pic.S));
  EXPECT_GE(stats.nMaxDepth, stats.nMinDepth);
  EXPECT_GT(stats.nSubjectTimeLeft, 0);
}

TEST(DepthMapCache, LandscapeBottomIsNearer) {
  // Sky above, textured ground below.
  DepthPicture pic(96, 64, [](int x, int y) { return y < 24 ? 210 : 40 + ((x / 3 + y / 2) % 2) * 80; });
  DepthMapGenerator g;
  g.Initialize(&pic.info);
  g.GetDepthMap();
  // Both sums cover eight rows of W pixels and can be compared without dividing. The lower rows
  // count up from H - 1 so that padding rows stay out; a higher level means nearer.
  double top = 0, bottom = 0;
  for (int32_t x = 0; x < pic.W; ++x)
    for (int32_t k = 0; k < 8; ++k) {
      top += pic.Depth()[size_t(k) * pic.S + x];
      bottom += pic.Depth()[size_t(pic.H - 1 - k) * pic.S + x];
    }
  EXPECT_GT(bottom, top);
}

// ---- failures ----

TEST(DepthMapFailures, MissingTimerDoesNotBlock) {
  DepthPicture pic(32, 32, Landscape);
  // The flag takes effect while the generator is constructed, so it is raised around that one line
  // and lowered at once to spare later generators.
  DepthMapGenerator::s_failTimerStart = true;
  DepthMapGenerator g;
  DepthMapGenerator::s_failTimerStart = false;
  EXPECT_FALSE(g.TimerRunning());
  g.Initialize(&pic.info);
  g.GetDepthMap();
  g.GetDepthMap();
  EXPECT_EQ(g.Runs().slope, 1);
}

TEST(DepthMapFailures, InitializeFailingHalfWay) {
  DepthPicture pic(48, 32, Flat);
  int failures = 0;
  for (int fail = 0; fail < 24; ++fail) {
    DepthMapGenerator g;
    // The first call succeeds, so the failing second one hits a generator that already owns
    // buffers, the harder case for ownership.
    g.Initialize(&pic.info);
    bool threw = false;
    failalloc::FailAfter(fail);
    try {
      g.Initialize(&pic.info);
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    // Lifted before the EXPECT below, whose failure message may itself allocate. Failed() is read
    // afterwards, so it must keep its answer through this call.
    failalloc::FailNone();
    EXPECT_EQ(threw, failalloc::Failed()) << fail;
    failures += threw;
    // The generator is destroyed here, each block freed once.
  }
  // Guards against an empty test: more than 10 of the 24 rounds must really fail, so the failure
  // point moves through many allocations.
  EXPECT_GT(failures, 10);
}

}  // namespace
}  // namespace photo
