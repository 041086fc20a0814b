/*
 * Checks how the solver relates each frame to the one before it. Setting a frame after the first
 * counts pixel pairs per channel in a 256 x 256 joint histogram, turns the counts into a forward
 * map (earlier to later frame) and a backward map, and tracks how many samples run against the
 * brightness order. Start plants a marker in the map slots so that untouched entries can be told
 * from a written -1, and Relate runs one pair and copies out its maps. pairCursor serves as a
 * trace: it stays at 0 in a new solver unless the pair search for weak relations has run.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <thread>
#include <vector>

#include "CurveSolverFrames.h"
#include "photo/hdr/multiframe/CameraCurveSolver.h"

namespace {

using curve_test::Frame;
using photo::CameraCurveSolver;

// 30583 as a number, outside the -1 to 255 that map entries take, so an entry still holding it was
// not written.
constexpr int16_t kUnwritten = 0x7777;

// A solver for one series whose map slots hold a marker.
void Start(CameraCurveSolver& solver, int width, int height, int frames, bool dropSparse = true) {
  MultiFrameHDRInternalParameter parameter;
  parameter.dropSparseJointBins = dropSparse;
  solver.SetInternalParameter(parameter);
  solver.Initialize(width, height, 3, frames);
  // The markers go in after Initialize, so nothing done there can replace them.
  for (int f = 0; f < frames; ++f)
    for (int i = 0; i < 3 * 256; ++i) solver.forwardMaps[f][i] = solver.backwardMaps[f][i] = kUnwritten;
}

// A fixed pseudo-random level per position.
int Noise(int x, int y, int c, int salt) {
  // The unsigned products wrap modulo 2^32 by definition, so the pattern is the same on each run
  // and platform. Different salts give unrelated patterns.
  uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(c) * 83492791u ^ uint32_t(salt) * 2654435761u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return int(h % 256u);
}

TEST(CameraCurveRelation, FrameZeroOnlyStoresItself) {
  CameraCurveSolver solver;
  Start(solver, 8, 4, 3);
  Frame frame(8, 4);
  frame.Fill([](int x, int y, int c) { return 10 * x + y + c; });
  solver.SetImage(&frame.view, 0, 2.5f);
  EXPECT_EQ(solver.exposureTimes[0], 2.5f);
  EXPECT_EQ(solver.maxReversalCount, 0);
  ASSERT_NE(solver.previousFrame, nullptr);
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 8; ++x)
        ASSERT_EQ(solver.previousFrame->planes[c][y * solver.previousFrame->stride + x], 10 * x + y + c);
  // Frame 0 has no predecessor, so no slot may be touched, not even with -1.
  for (int f = 0; f < 3; ++f)
    for (int i = 0; i < 3 * 256; ++i) {
      ASSERT_EQ(solver.forwardMaps[f][i], kUnwritten);
      ASSERT_EQ(solver.backwardMaps[f][i], kUnwritten);
    }
}

// Maps of slot 0, channel c, after relating `bright` to `dark`.
struct Relation {
  std::vector<int16_t> forward, backward;
  // The solver's pairCursor and maxReversalCount after the second frame.
  int cursor;
  int reversals;
};

Relation Relate(const Frame& bright, const Frame& dark, int channel = 0, bool dropSparse = true) {
  CameraCurveSolver solver;
  Start(solver, bright.width, bright.height, 2, dropSparse);
  // SetImage takes a pointer to a non-const view, hence the casts. The brighter frame goes first,
  // so forward leads from bright to dark and backward from dark to bright.
  solver.SetImage(const_cast<photo::MHDRImagePlanar*>(&bright.view), 0, 2.0f);
  solver.SetImage(const_cast<photo::MHDRImagePlanar*>(&dark.view), 1, 1.0f);
  const int16_t* f = solver.forwardMaps[0] + 256 * channel;
  const int16_t* b = solver.backwardMaps[0] + 256 * channel;
  // Two frames form one pair, which belongs to slot 0. Slot f relates frames f and f + 1, so the
  // last slot has no partner.
  for (int i = 0; i < 3 * 256; ++i) {
    EXPECT_EQ(solver.forwardMaps[1][i], kUnwritten) << "the last slot is never written";
  }
  // The maps are copied into vectors because the solver is destroyed on return.
  return {{f, f + 256}, {b, b + 256}, solver.pairCursor, solver.maxReversalCount};
}

// Each sample is 0 or 255 in both frames, and pairs with such a level are not counted. The
// histogram stays empty, and the maps must then be filled with -1 rather than left alone.
TEST(CameraCurveRelation, SaturatedFramesMapNothing) {
  Frame bright(16, 16), dark(16, 16);
  bright.Fill([](int x, int, int) { return x % 2 ? 255 : 0; });
  dark.Fill([](int x, int y, int) { return (x + y) % 2 ? 0 : 255; });
  const Relation r = Relate(bright, dark);
  EXPECT_EQ(r.cursor, 0) << "no pair search";
  for (int k = 0; k < 256; ++k) {
    EXPECT_EQ(r.forward[k], -1) << k;
    EXPECT_EQ(r.backward[k], -1) << k;
  }
}

TEST(CameraCurveRelation, IdenticalFramesMapLevelsToThemselves) {
  // Levels 30 ... 90, each on a whole column.
  Frame frame(61, 8);
  frame.Fill([](int x, int, int) { return 30 + x; });
  const Relation r = Relate(frame, frame, 1, false);
  EXPECT_EQ(r.cursor, 0);
  EXPECT_EQ(r.reversals, 0);
  for (int k = 0; k < 256; ++k) {
    // Levels without pixels give -1. The highest populated level, 90, goes to 255 instead of to
    // itself, because the cumulative count of the target no longer grows after it.
    const int expected = k < 30 || k > 90 ? -1 : (k == 90 ? 255 : k);
    EXPECT_EQ(r.forward[k], expected) << k;
    EXPECT_EQ(r.backward[k], expected) << k;
  }

  // Levels 10 and 20 only: 10 goes to the last level whose count has not
  // passed its own.
  Frame two(8, 8);
  two.Fill([](int x, int, int) { return x < 4 ? 10 : 20; });
  const Relation t = Relate(two, two, 0, false);
  // Level 10 has a cumulative count of 32. The target's count is 32 from level 10 through 19 and
  // jumps to 64 at 20, so 19 is the last level that does not pass it.
  EXPECT_EQ(t.forward[10], 19);
  EXPECT_EQ(t.forward[20], 255);
  EXPECT_EQ(t.backward[10], 19);
  EXPECT_EQ(t.forward[15], -1);
}

TEST(CameraCurveRelation, DarkerFrameMapsDownAndTopLevelToWhite) {
  // The darker frame is half as bright: level p becomes p / 2.
  Frame bright(101, 4), dark(101, 4);
  bright.Fill([](int x, int, int) { return 100 + x; });
  dark.Fill([](int x, int, int) { return (100 + x) / 2; });
  const Relation r = Relate(bright, dark, 2, false);
  EXPECT_EQ(r.cursor, 0) << "strongly correlated: no pair search";
  EXPECT_EQ(r.forward[200], 255);
  EXPECT_EQ(r.backward[100], 255);
  for (int p = 100; p < 200; ++p) {
    // Level p covers columns up to p - 100; the dark levels whose counts
    // stay within that are those up to p / 2 (an odd p shares its level).
    const int expected = p % 2 ? p / 2 : p / 2 - 1;
    EXPECT_EQ(r.forward[p], expected) << p;
  }
  // Dark level q gathers the bright levels 2 q and 2 q + 1, so its count is matched at the upper
  // of the two: 50 leads to 101.
  for (int q = 50; q < 100; ++q) EXPECT_EQ(r.backward[q], 2 * q + 1) << q;
}

TEST(CameraCurveRelation, WeakRelationsAreCleanedStrongOnesAreNot) {
  Frame a(64, 64), b(64, 64);
  // Taking % 254 and adding 1 keeps the levels within 1 to 254, so no pair is lost to saturation.
  // The salts differ, so the two frames are unrelated.
  a.Fill([](int x, int y, int c) { return 1 + Noise(x, y, c, 1) % 254; });
  b.Fill([](int x, int y, int c) { return 1 + Noise(x, y, c, 2) % 254; });
  const Relation weak = Relate(a, b);
  EXPECT_GE(weak.cursor, 1) << "the pair search ran";
  for (int k = 0; k < 256; ++k) EXPECT_NE(weak.forward[k], kUnwritten) << k;

  Frame c(64, 64);
  // Here each level of one frame determines the level of the other, which is a strong relation
  // however noisy the picture is.
  c.Fill([&a](int x, int y, int ch) { return a.data[size_t(ch)][size_t(y) * 64 + x] * 3 / 4; });
  EXPECT_EQ(Relate(a, c).cursor, 0);
}

TEST(CameraCurveRelation, RemoveInvalidMappingEndsWithoutUsableLevels) {
  // A flat brighter frame: one populated row, no correlation.
  CameraCurveSolver solver;
  Start(solver, 32, 32, 2);
  std::vector<float> histogram(256 * 256, 0.0f);
  // Level 100 is paired evenly with each level from 1 to 254. One side never varies, so no
  // correlation can be found.
  for (int q = 1; q < 255; ++q) histogram[size_t(100) * 256 + size_t(q)] = 4.0f;
  EXPECT_FALSE(solver.IsMappingCurveGood(histogram.data()));
  std::vector<int16_t> mapping(256, -1);
  mapping[100] = 127;
  mapping[7] = 0;  // 0 is no more usable than -1
  const std::vector<float> before = histogram;
  // An odd starting value shows that the search wraps round the table and stops where it began,
  // instead of at a fixed end.
  solver.pairCursor = 1234;
  // Runs on another thread so that an endless search turns into a failure with a time limit rather
  // than a hanging test.
  auto done = std::async(std::launch::async, [&] { solver.RemoveInvalidMapping(histogram.data(), mapping.data()); });
  if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << "RemoveInvalidMapping does not end";
    // Returning is no way out here: the destructor of a future from std::async waits for its task,
    // which would hang as well. _Exit ends the process without running destructors.
    std::_Exit(1);
  }
  EXPECT_EQ(histogram, before);
  EXPECT_EQ(solver.pairCursor, 1234) << "one whole pass through the table";

  // The same through a whole frame pair.
  Frame flat(32, 32), noisy(32, 32);
  flat.Fill([](int, int, int) { return 100; });
  noisy.Fill([](int x, int y, int c) { return 1 + Noise(x, y, c, 3) % 254; });
  auto related = std::async(std::launch::async, [&] { return Relate(flat, noisy); });
  if (related.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << "a flat frame does not end";
    std::_Exit(1);
  }
  const Relation r = related.get();
  // 100 is the only populated level and so also the highest, which sends it to 255.
  EXPECT_EQ(r.forward[100], 255);
  EXPECT_EQ(r.forward[99], -1);
}

TEST(CameraCurveRelation, RemoveInvalidMappingKeepsTheBandAroundTheBestCurve) {
  CameraCurveSolver solver;
  Start(solver, 32, 32, 2);
  // The identity relation with outliers far from it.
  std::vector<float> histogram(256 * 256, 0.0f);
  std::vector<int16_t> mapping(256, -1);
  for (int p = 20; p <= 200; ++p) {
    histogram[size_t(p) * 256 + size_t(p)] = 50.0f;
    // 255 - p never equals p, as 255 is odd, so the outliers do not land on the diagonal bins of
    // 50.
    histogram[size_t(p) * 256 + size_t(255 - p)] += 1.0f;
    mapping[size_t(p)] = int16_t(p);
  }
  solver.RemoveInvalidMapping(histogram.data(), mapping.data());
  // The cursor starts at 0 in a new solver, so this shows that the search really advanced through
  // the table.
  EXPECT_GT(solver.pairCursor, 10000 - 1);
  for (int p = 20; p <= 200; ++p) {
    EXPECT_EQ(histogram[size_t(p) * 256 + size_t(p)], 50.0f) << p;
    // The 41 x 41 window around the diagonal keeps |q - p| <= 40.
    EXPECT_EQ(histogram[size_t(p) * 256 + size_t(255 - p)], std::abs(255 - 2 * p) > 40 ? 0.0f : 1.0f) << p;
  }
}

TEST(CameraCurveRelation, SparseBinsDropAtOneMegapixel) {
  constexpr int kSide = 1000;
  Frame bright(kSide, kSide), dark(kSide, kSide);
  // A clean halving relation, plus 19 pixels at 200 -> 100 and 20 at
  // 180 -> 90 in channel 0.
  const auto level = [](int x, int y) {
    const int i = y * kSide + x;
    if (i < 19) return 200;
    if (i < 39) return 180;
    // The background covers levels 20 to 150 only, so 180 and 200 occur solely in the first 39
    // pixels.
    return 20 + (x * 7 + y) % 131;
  };
  bright.Fill([&](int x, int y, int) { return level(x, y); });
  dark.Fill([&](int x, int y, int) { return level(x, y) / 2; });
  const Relation dropped = Relate(bright, dark, 0, true);
  EXPECT_EQ(dropped.cursor, 0);
  EXPECT_EQ(dropped.forward[200], -1) << "19 pixels are below the 20 of a megapixel";
  // The 20 pixels at 180 just meet the limit. With 200 dropped, 180 is the highest level left and
  // goes to 255.
  EXPECT_EQ(dropped.forward[180], 255);
  const Relation kept = Relate(bright, dark, 0, false);
  EXPECT_EQ(kept.forward[200], 255);
  // With 200 kept, 180 is populated but no longer the highest, so it gets an ordinary level.
  EXPECT_NE(kept.forward[180], -1);
  EXPECT_NE(kept.forward[180], 255);
}

TEST(CameraCurveRelation, GhostSuggestionNeedsMoreThanAThousandthReversed) {
  constexpr int kSide = 1000;
  Frame bright(kSide, kSide);
  bright.Fill([](int x, int y, int) { return 20 + (x + 3 * y) % 200; });
  // The frame has 1000 x 1000 x 3 samples, and a thousandth of these is 3000. Exactly 3000
  // reversals must not suggest ghosts yet, 3001 must.
  struct Case {
    int reversed;
    bool ghost;
  } cases[] = {{0, false}, {3000, false}, {3001, true}};
  for (const Case& c : cases) {
    // The copy owns its planes and points its view at them, so the edits below leave bright
    // unchanged.
    Frame dark = bright;
    // Channel 1 of the first pixels runs six levels against the order
    // (five are not enough to count).
    for (int i = 0; i < c.reversed; ++i) dark.data[1][size_t(i)] = uint8_t(bright.data[1][size_t(i)] + 6);
    // Another 500 samples in channel 2 rise by exactly 5 and must not add to the count. Levels end
    // at 219 before the edits, so neither 5 nor 6 more saturates.
    for (int i = c.reversed; i < c.reversed + 500; ++i) dark.data[2][size_t(i)] = uint8_t(bright.data[2][size_t(i)] + 5);
    CameraCurveSolver solver;
    Start(solver, kSide, kSide, 2);
    solver.SetImage(&bright.view, 0, 1.0f);
    solver.SetImage(&dark.view, 1, 1.0f);
    EXPECT_EQ(solver.maxReversalCount, c.reversed);
    // Starts as the opposite of the expected answer, so a call that writes nothing fails.
    bool ghost = !c.ghost;
    solver.GetSuggestedGhostMode(&ghost);
    EXPECT_EQ(ghost, c.ghost) << c.reversed;
  }
}

TEST(CameraCurveRelation, InterleavedFormMatchesThePlanarForm) {
  Frame bright(40, 30), dark(40, 30), third(40, 30);
  bright.Fill([](int x, int y, int c) { return 10 + (x * 5 + y * 3 + c * 11) % 230; });
  dark.Fill([&](int x, int y, int c) { return bright.data[size_t(c)][size_t(y) * 40 + x] * 2 / 3; });
  // The unrelated third frame makes the second pair a weak one, so the comparison also covers the
  // cleaning of weak relations.
  third.Fill([&](int x, int y, int c) { return 1 + Noise(x, y, c, 9) % 254; });

  CameraCurveSolver planar, interleaved;
  Start(planar, 40, 30, 3);
  Start(interleaved, 40, 30, 3);
  const Frame* frames[] = {&bright, &dark, &third};
  for (int f = 0; f < 3; ++f) {
    planar.SetImage(const_cast<photo::MHDRImagePlanar*>(&frames[f]->view), f, float(3 - f));
    const std::vector<uint8_t> pixels = frames[f]->Interleaved();
    // Rows are 160 bytes apart. pixels is gone after this pass, so the check of
    // previousInterleaved further down needs the solver to hold a copy of its own.
    interleaved.SetImage(pixels.data(), 40 * 4, f, float(3 - f));
  }
  EXPECT_EQ(planar.maxReversalCount, interleaved.maxReversalCount);
  EXPECT_EQ(planar.pairCursor, interleaved.pairCursor);
  for (int f = 0; f < 2; ++f)
    for (int i = 0; i < 3 * 256; ++i) {
      ASSERT_EQ(planar.forwardMaps[f][i], interleaved.forwardMaps[f][i]) << f << " " << i;
      ASSERT_EQ(planar.backwardMaps[f][i], interleaved.backwardMaps[f][i]) << f << " " << i;
    }
  ASSERT_NE(interleaved.previousInterleaved, nullptr);
  EXPECT_EQ(interleaved.previousInterleaved[4 * 5 + 2], third.data[2][5]);
}

TEST(CameraCurveRelation, JointMapCountsUnsaturatedPairsAndReversals) {
  CameraCurveSolver solver;
  Start(solver, 6, 1, 2);
  Frame previous(6, 1), current(6, 1);
  const int p[6] = {10, 10, 0, 255, 254, 1};
  const int q[6] = {15, 16, 50, 50, 1, 254};
  previous.Fill([&](int x, int, int c) { return c == 0 ? p[x] : 128; });
  current.Fill([&](int x, int, int c) { return c == 0 ? q[x] : 128; });
  // Prefilled with 9 so that the call has to clear the histograms before it counts.
  std::vector<float> h[3] = {std::vector<float>(65536, 9.0f), std::vector<float>(65536, 9.0f),
                             std::vector<float>(65536, 9.0f)};
  float* histograms[3] = {h[0].data(), h[1].data(), h[2].data()};
  int32_t reversals = -1;
  solver.GetPixelJointMap(previous.pointers.data(), 6, current.pointers.data(), 6, histograms, &reversals);
  // A rise of 5, as in (10, 15), does not count as reversed, a rise of 6 does. The pairs with 0 or
  // 255 in the previous frame are left out altogether, which leaves 4 of 6.
  EXPECT_EQ(reversals, 2);  // (10, 16) and (1, 254)
  float total = 0;
  for (float v : h[0]) total += v;
  EXPECT_EQ(total, 4.0f);
  EXPECT_EQ(h[0][10 * 256 + 15], 1.0f);
  EXPECT_EQ(h[0][254 * 256 + 1], 1.0f);
  EXPECT_EQ(h[1][128 * 256 + 128], 6.0f);
}

TEST(CameraCurveRelation, SmallPieces) {
  CameraCurveSolver solver;
  int32_t histogram[4] = {1, 0, 2, 3};
  int32_t cumulative[4] = {-5, -5, -5, -5};
  // With a length of 0 nothing is written, not even the first entry.
  solver.CalculateAccumulatedHistogram(histogram, cumulative, 0);
  EXPECT_EQ(cumulative[0], -5);
  solver.CalculateAccumulatedHistogram(histogram, cumulative, 4);
  EXPECT_EQ(std::vector<int32_t>(cumulative, cumulative + 4), (std::vector<int32_t>{1, 1, 3, 6}));

  // Four levels: 0 stays below the target's first count, 2 reaches 3.
  const int32_t target[4] = {0, 2, 3, 6};
  int16_t mapping[4];
  solver.CalculateHistogramBinMapping(histogram, cumulative, target, 4, mapping);
  // Level 0 has a count of 1, which target level 0 stays within and level 1, at 2, passes, so it
  // maps to 0. Level 1 has no pixels and gives -1.
  EXPECT_EQ(std::vector<int16_t>(mapping, mapping + 4), (std::vector<int16_t>{0, -1, 2, 3}));

  float slope = -1, factor = -1;
  // Two points of equal height give the fixed answer slope 0 and factor 1, not a factor fitted to
  // the height 40.
  solver.SolveGammaCurve(cvPoint(10, 40), cvPoint(20, 40), slope, factor);
  EXPECT_EQ(slope, 0.0f);
  EXPECT_EQ(factor, 1.0f);
  // y = 2 x: the log-log slope is 1, the offset ln 2.
  solver.SolveGammaCurve(cvPoint(10, 20), cvPoint(40, 80), slope, factor);
  // The curve is y = factor * x^slope, so the factor is the exponential of the offset: 2 * 40 = 80
  // meets the second point.
  EXPECT_NEAR(slope, 1.0f, 1e-5);
  EXPECT_NEAR(factor, 2.0f, 1e-4);
}

}  // namespace
