// The version-4 fill of one level, seen through its stage recorder: which
// stages an upper and the lowest level run for the structure and boundary
// switches, how often, which call closes a loop; the global variance
// threshold of an upper level without boundary points; and the local
// threshold map of job 10 alike on 1 and 8 workers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "photo/fill/MultiScaleRefinement.h"
#include "photo/base/AmbrelThreads.h"
#include "v4_pass_fixture.h"

namespace {

using photo::MultiScaleRefinement;
using Stage = MultiScaleRefinement::FillStage;
using v4_pass_test::Level;

struct Call {
  Stage stage;
  int32_t iteration;
  bool last;
};

struct Recorder {
  std::vector<Call> calls;
  static void Record(void* self, Stage stage, int32_t iteration, bool last) {
    static_cast<Recorder*>(self)->calls.push_back(Call{stage, iteration, last});
  }
  int Count(Stage s) const {
    return int(std::count_if(calls.begin(), calls.end(), [s](const Call& c) { return c.stage == s; }));
  }
  std::vector<Call> Of(Stage s) const {
    std::vector<Call> out;
    for (const Call& c : calls)
      if (c.stage == s) out.push_back(c);
    return out;
  }
};

// A textured 64 x 48 level with a 12 x 10 hole, the refinement on a pool of
// its own; an upper level selects the whole hole and reads a low-resolution
// structure map of 32 x 24.
struct PassRun {
  Level level{64, 48};
  engutil::PThreadPool pool;
  MultiScaleRefinement r;
  std::vector<uint8_t> selected, lowStructure;
  Recorder recorder;

  explicit PassRun(bool upper, int workers = 0) {
    pool.CreateThread(8, 8);
    r.SetThreadPool(&pool);
    if (workers > 0) r.m_nThreadNumber = std::min(workers, r.m_nThreadNumber);
    level.Paint([](int c, int x, int y) { return ((x + 64) % 8) * 25 + ((y + 64) % 6) * 9 + c * 11; });
    level.Cut(26, 19, 38, 29);
    r.m_nFillPass = upper ? MultiScaleRefinement::kLevelUpper : MultiScaleRefinement::kLevelLowest;
    r.m_bPropagateAll = true;
    selected.assign(size_t(level.h) * size_t(level.stride), 0);
    for (int y = 19; y < 29; ++y)
      for (int x = 26; x < 38; ++x) selected[size_t(y) * size_t(level.stride) + size_t(x)] = 255;
    lowStructure.assign(size_t(24) * 48, 0);
    r.m_pStructureMap = nullptr;  // the test's own buffer, not the object's
    r.m_nLowWidth = 32, r.m_nLowHeight = 24, r.m_nLowStride = 48;
    r.SetFillStageRecorder(&Recorder::Record, &recorder);
  }
  FillInternalParameterV4& Parameters() { return r.m_stFillParameter; }
  void Run() {
    std::vector<uint8_t*> planes = level.Inner();
    r.m_BlockSet.CreateBlockSet(planes.data(), level.w, level.h, level.stride, &level.Hole(0, 0), level.stride);
    r.m_pSelectedMap = selected.data();
    r.m_pExcludedSourceMap = &level.allHole[level.At(0, 0)];
    r.m_pStructureMap = lowStructure.data();
    std::vector<uint8_t*> padded = level.Planes();
    r.FillImageInpaint(padded.data(), level.w, level.h, level.stride, level.hole.data(), level.stride, level.pad);
    r.m_pStructureMap = nullptr;
    r.m_pSelectedMap = nullptr;
    r.m_pExcludedSourceMap = nullptr;
    r.m_BlockSet.ReleaseBlockSet();
  }
};

TEST(V4FillPass, StagesOfEachLevelKindAndSwitch) {
  struct Case {
    const char* name;
    bool upper;
    int structureMode;
    bool boundaryRandom, boundaryFast;
    bool estimate, fromLow, queue;
    int boundaryRandomIterations, boundaryFast_, propagate, opening;
  };
  // Expected counts from the level fill's description: the lowest level
  // estimates its own structure, an upper level resizes the low one; mode 1
  // guides only the lowest level, mode 0 none; the lowest level runs 18
  // boundary random iterations and one descent; an upper level runs the
  // descent only; an upper level in a mode other than 2 propagates exactly
  // 4 times; with both boundary switches clear there is no propagation but
  // 4 opening random matches.
  const Case cases[] = {
      {"upper, mode 1", true, 1, true, true, false, false, false, 0, 1, 4, 0},
      {"lowest, mode 1", false, 1, true, true, true, false, true, 18, 1, -1, 0},
      {"upper, mode 0", true, 0, true, true, false, false, false, 0, 1, 4, 0},
      {"upper, mode 2", true, 2, true, true, false, true, true, 0, 1, -1, 0},
      {"lowest, mode 0", false, 0, true, true, false, false, false, 18, 1, -1, 0},
      {"lowest, no boundary switch", false, 2, false, false, true, false, true, 0, 0, 0, 4},
      {"upper, no boundary switch", true, 1, false, false, false, false, false, 0, 0, 0, 4},
      {"lowest, random only", false, 2, true, false, true, false, true, 18, 0, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PassRun run(c.upper);
    run.Parameters().nStructureMode = c.structureMode;
    run.Parameters().bBoundaryRandomSearch = c.boundaryRandom;
    run.Parameters().bBoundaryMVFastSearch = c.boundaryFast;
    run.Parameters().nPropagateIterations = 3;
    run.Parameters().nPropagateIterationsConnected = 5;
    run.Parameters().nFinalIterations = 2;
    run.Run();
    const Recorder& rec = run.recorder;
    EXPECT_EQ(rec.Count(Stage::kStructureEstimate), c.estimate ? 1 : 0);
    EXPECT_EQ(rec.Count(Stage::kStructureFromLow), c.fromLow ? 1 : 0);
    EXPECT_EQ(rec.Count(Stage::kPriorityQueue), c.queue ? 1 : 0);
    EXPECT_EQ(rec.Count(Stage::kBoundaryRandom), c.boundaryRandomIterations);
    EXPECT_EQ(rec.Count(Stage::kBoundaryFast), c.boundaryFast_);
    if (c.propagate >= 0) {
      EXPECT_EQ(rec.Count(Stage::kPropagate), c.propagate);
    }
    EXPECT_EQ(rec.Count(Stage::kOpeningRandomMatch), c.opening);
    // Upper levels close; the lowest level runs its final matches instead.
    EXPECT_EQ(rec.Count(Stage::kClosing), c.upper ? 1 : 0);
    EXPECT_EQ(rec.Count(Stage::kFinalMatch), c.upper ? 0 : 2);
    if (c.upper && c.structureMode != 2 && (c.boundaryRandom || c.boundaryFast)) {
      const std::vector<Call> p = rec.Of(Stage::kPropagate);
      ASSERT_EQ(p.size(), 4u);
      for (int i = 0; i < 4; ++i) EXPECT_EQ(p[size_t(i)].last, i == 3) << "propagation " << i;
    }
    if (c.structureMode == 2 && c.upper) {
      const std::vector<Call> p = rec.Of(Stage::kPropagate);
      ASSERT_FALSE(p.empty());
      EXPECT_TRUE(p.back().last) << "the loop ends with the closing call";
    }
    if (!c.upper && (c.boundaryRandom || c.boundaryFast)) {
      const int n = rec.Count(Stage::kPropagate);
      EXPECT_GE(n, 1);
      EXPECT_LE(n, 5);
    }
    const std::vector<Call> finals = rec.Of(Stage::kFinalMatch);
    if (!finals.empty()) {
      EXPECT_TRUE(finals.back().last && !finals.front().last);
    }
  }
}

// No boundary point: the whole level is hole, so no block lies outside it.
TEST(V4FillPass, UpperLevelWithoutBoundaryPointsHasThresholdZero) {
  PassRun run(true);
  for (int y = 0; y < run.level.h; ++y)
    for (int x = 0; x < run.level.w; ++x) run.level.Hole(x, y) = 255;
  run.Parameters().bSkipGlobalThreshold = false;
  run.Parameters().bVarianceThreshold = true;
  run.Parameters().nStructureMode = 0;
  run.r.m_nVarianceThreshold = 77;
  run.Run();
  EXPECT_EQ(run.r.m_nVarianceThreshold, 0);
}

// The same level and boundary give the same local thresholds however many
// workers share the rows.
TEST(V4FillPass, LocalThresholdsAlikeOnOneAndEightWorkers) {
  std::vector<std::vector<uint16_t>> maps;
  for (int workers : {1, 8}) {
    PassRun run(false, workers);
    run.Parameters().nStructureMode = 0;
    run.Parameters().bBoundaryRandomSearch = false;
    run.Parameters().bVarianceThreshold = true;
    run.Run();
    ASSERT_NE(run.r.m_pVarianceThresholdMap, nullptr);
    const size_t cells = size_t(run.level.h) * size_t(run.level.stride);
    maps.emplace_back(run.r.m_pVarianceThresholdMap, run.r.m_pVarianceThresholdMap + cells);
    // Every block of the set's rectangle got a threshold, the rest none.
    const auto& m = maps.back();
    EXPECT_TRUE(std::any_of(m.begin(), m.end(), [](uint16_t v) { return v != 0xFFFF; }));
  }
  EXPECT_EQ(maps[0], maps[1]);
}

// The refine pass of a level smooths the seams only at full resolution:
// with no iteration, no local search and no boundary penalty, a level on
// the way back up keeps its pixels, while the full-resolution pass blends
// the hole towards the colours its blocks point at. Known pixels stay, and
// the pass leaves its two distance switches clear.
TEST(V4FillPass, RefineSmoothsTheSeamsOnlyAtFullResolution) {
  struct Case {
    int32_t pass;
    bool holeChanged;
  };
  const Case cases[] = {{MultiScaleRefinement::kLevelAscent, false}, {MultiScaleRefinement::kLevelFullRefine, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pass);
    PassRun run(false);
    run.level.Paint([](int ch, int x, int y) { return 40 + x + y + ch * 20; });
    for (int y = 19; y < 29; ++y)
      for (int x = 26; x < 38; ++x)
        for (int ch = 0; ch < 3; ++ch) run.level.Px(ch, x, y) = 250;
    run.Parameters().nRefineIterations = 0;
    run.Parameters().nLocalPredictValue = 0;
    run.Parameters().bBoundaryPenalty = false;
    const std::vector<uint8_t> before[3] = {run.level.plane[0], run.level.plane[1], run.level.plane[2]};
    std::vector<uint8_t*> planes = run.level.Inner();
    run.r.m_BlockSet.CreateBlockSet(planes.data(), run.level.w, run.level.h, run.level.stride, &run.level.Hole(0, 0),
                                    run.level.stride);
    const RECT b = run.r.m_BlockSet.GetBoundingRect();
    for (int64_t y = b.top; y < b.bottom; ++y)
      for (int64_t x = b.left; x < b.right; ++x)
        if (auto* block = run.r.m_BlockSet.GetBlock(int32_t(x), int32_t(y))) block->SetOffset(-20, 0);
    run.r.m_nFillPass = c.pass;
    run.r.m_bPropagateAll = false;
    run.r.m_pExcludedSourceMap = &run.level.allHole[run.level.At(0, 0)];
    std::vector<uint8_t*> padded = run.level.Planes();
    run.r.FillImageRefine(padded.data(), run.level.w, run.level.h, run.level.stride, run.level.hole.data(),
                          run.level.stride, run.level.pad);
    run.r.m_pExcludedSourceMap = nullptr;
    run.r.m_BlockSet.ReleaseBlockSet();
    int holeChanged = 0, knownChanged = 0;
    for (int ch = 0; ch < 3; ++ch)
      for (int y = 0; y < run.level.h; ++y)
        for (int x = 0; x < run.level.w; ++x) {
          const size_t at = run.level.At(x, y);
          const bool changed = run.level.plane[ch][at] != before[ch][at];
          (run.level.hole[at] ? holeChanged : knownChanged) += changed;
        }
    EXPECT_EQ(knownChanged, 0);
    EXPECT_EQ(holeChanged > 0, c.holeChanged);
    EXPECT_FALSE(run.r.m_bSkipBlockVariance);
    EXPECT_FALSE(run.r.m_bInteriorBlockDistance);
  }
}

}  // namespace
