// Version 5's candidate test on a periodic level (the patch of (x, y)
// repeats 10 columns and 7 rows away): which candidates are refused, which
// replace the present offset, the penalty stored with an accepted one, and
// the worker entry's refusals (null record, job kinds outside 1 to 10, a
// set cancel flag).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "refinement_search_fixture.h"
#include "v5_search_fixture.h"

namespace {

using photo::Block;
using photo::FillPoint;
using refinement_test::Level;
using v5_search_test::SetOffset;

constexpr uint32_t kNoMatch = 99878400u;
constexpr int kX = 20, kY = 20;

struct Case {
  const char* name;
  FillPoint start;
  FillPoint candidate;
  uint32_t bias;
  bool excludeCandidate;  // the level source mask is set at the candidate's source
  bool excludePresent;    // ... and at the present source
  bool flat;              // every patch equal (every distance 0)
  int answer;
  FillPoint offset;
  int64_t penalty;  // -1: not checked
};

TEST(V5Candidate, AnswersAndReplacement) {
  const Case cases[] = {
      {"zero offset", {3, 0}, {0, 0}, 0, false, false, false, 0, {3, 0}, -1},
      {"past the right edge", {3, 0}, {20, 0}, 0, false, false, false, 0, {3, 0}, -1},
      {"past the left edge", {3, 0}, {-21, 0}, 0, false, false, false, 0, {3, 0}, -1},
      {"past the bottom edge", {3, 0}, {0, 20}, 0, false, false, false, 0, {3, 0}, -1},
      {"past the top edge", {3, 0}, {0, -21}, 0, false, false, false, 0, {3, 0}, -1},
      {"source in the level source mask", {3, 0}, {10, 0}, 0, true, false, false, 0, {3, 0}, -1},
      {"better candidate", {3, 0}, {10, 0}, 0, false, false, false, 1, {10, 0}, 0},
      {"worse candidate", {10, 0}, {3, 0}, 0, false, false, false, 1, {10, 0}, -1},
      {"worse candidate, present source excluded", {10, 0}, {3, 0}, 0, false, true, false, 1, {3, 0}, -1},
      {"tie keeps the present offset", {10, 0}, {-10, 0}, 0, false, false, false, 1, {10, 0}, -1},
      {"bias outweighs a perfect match", {3, 0}, {10, 0}, 0xFFFFFFF0u, false, false, false, 1, {3, 0}, -1},
      {"bias cannot wrap a poor match into a winner", {3, 0}, {13, 0}, 0xFFFFFFF0u, false, false, false, 1,
       {3, 0}, -1},
      {"one-pixel offset with a distance", {3, 0}, {1, 0}, 0, false, true, false, 1, {1, 0}, 49939200},
      {"one-pixel diagonal with a distance", {3, 0}, {-1, 1}, 0, false, true, false, 1, {-1, 1}, 49939200},
      {"one-pixel offset at distance 0", {3, 0}, {1, 1}, 0, false, false, true, 1, {1, 1}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Level level;
    search_test::Prepare(level);
    if (c.flat) {
      for (auto& p : level.plane) std::fill(p.begin(), p.end(), uint8_t(90));
    } else {
      search_test::Periodic(level);
    }
    photo::MultiScaleRefinement& r = level.r;
    std::vector<uint8_t> excluded(level.hole.size(), 0);
    auto mark = [&](FillPoint o) { excluded[size_t((kY + o.y + refinement_test::kPad) * level.MS + kX + o.x +
                                                   refinement_test::kPad)] = 255; };
    if (c.excludeCandidate) mark(c.candidate);
    if (c.excludePresent) mark(c.start);
    r.m_pExcludedSourceMap = &excluded[size_t(refinement_test::kPad * level.MS + refinement_test::kPad)];
    SetOffset(level, kX, kY, c.start);
    Block* b = level.At(kX, kY);
    // A limit of 0 answers "no match" unmeasured: give the flat level's
    // block a stale cost so that the candidate is measured.
    if (c.flat) b->SetDistance(1000);
    const uint32_t distanceBefore = b->nDistance();

    EXPECT_EQ(r.UpdateReferenceBlock(b, &r.m_BlockSet, kX, kY, c.candidate.x, c.candidate.y, c.bias), c.answer);
    EXPECT_EQ(b->nOffsetX(), c.offset.x);
    EXPECT_EQ(b->nOffsetY(), c.offset.y);
    if (c.offset.x == c.start.x && c.offset.y == c.start.y) {
      EXPECT_EQ(b->nDistance(), distanceBefore);
    }
    if (c.penalty >= 0) {
      EXPECT_EQ(int64_t(b->nPenalty()), c.penalty);
    }
    r.m_pExcludedSourceMap = nullptr;
  }
}

// The motion penalty counts in the comparison only with bDistancePenalty:
// a one-pixel offset of a small distance loses to a far offset of a larger
// one with it, and wins without it.
TEST(V5Candidate, MotionPenaltySwitch) {
  for (const bool penalty : {true, false}) {
    SCOPED_TRACE(penalty);
    Level level;
    search_test::Prepare(level);
    search_test::Periodic(level);
    photo::MultiScaleRefinement& r = level.r;
    V5_SETTING(r, bDistancePenalty, bAddOffsetPenalty) = penalty;
    SetOffset(level, kX, kY, {3, 0});
    Block* b = level.At(kX, kY);
    const uint32_t far = b->nDistance();
    const uint32_t near =
        r.GetBlockDistance(&r.m_BlockSet, kX, kY, 1, 0, photo::BlockSADMethod(2), kNoMatch);
    ASSERT_LT(near, far);
    r.UpdateReferenceBlock(b, &r.m_BlockSet, kX, kY, 1, 0, 0);
    EXPECT_EQ(b->nOffsetX(), penalty ? 3 : 1);
  }
}

// Propagation with the variance bias: the neighbour at the left offers an
// exact offset (10, 0) whose source square varies strongly; a threshold
// below that variance makes the bias outweigh the present offset (3, 0),
// one above it leaves the candidate to win. Pass kind 2 reads the
// threshold map at the block, other passes the low 16 bits of the
// threshold.
// A periodic level whose variances count, propagating in pass kind `pass`
// whatever the level mask says.
photo::MultiScaleRefinement& BiasLevel(Level& level, int32_t pass) {
  search_test::Prepare(level);
  search_test::Periodic(level);
  photo::MultiScaleRefinement& r = level.r;
  r.m_bSkipBlockVariance = false;
  r.m_bPropagateAll = true;
  r.m_nFillPass = pass;
  return r;
}

TEST(V5Candidate, VarianceBiasOfPropagation) {
  struct Row {
    const char* name;
    int32_t pass;
    int32_t threshold;
    uint16_t map;
    bool withBias;
    bool taken;
  };
  const Row rows[] = {
      {"threshold above the variance", 4, 0xFFFF, 0, true, true},
      {"threshold 0", 4, 0, 0xFFFF, true, false},
      {"threshold's low 16 bits 0", 4, 0x10000, 0xFFFF, true, false},
      {"pass 2 reads the map (high)", 2, 0, 0xFFFF, true, true},
      {"pass 2 reads the map (0)", 2, 0xFFFF, 0, true, false},
      {"no bias", 4, 0, 0, false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Level level;
    photo::MultiScaleRefinement& r = BiasLevel(level, row.pass);
    r.m_nVarianceThreshold = row.threshold;
    std::vector<uint16_t> map(size_t(level.H * level.MS), row.map);
    r.m_pVarianceThresholdMap = map.data();
    SetOffset(level, kX, kY, {3, 0});
    SetOffset(level, kX - 1, kY, {10, 0});
    Block* b = level.At(kX, kY);
    r.PropagateFromNeighbor(b, &r.m_BlockSet, kX, kY, FillPoint{kX - 1, kY}, row.withBias);
    EXPECT_EQ(b->nOffsetX(), row.taken ? 10 : 3);
    r.m_pVarianceThresholdMap = nullptr;
  }
}

// A neighbour whose source centre lies in the last row and column: the
// square read for the bias stays inside the padded planes and masks.
TEST(V5Candidate, VarianceBiasAtTheLevelCorner) {
  Level level;
  photo::MultiScaleRefinement& r = BiasLevel(level, 4);
  const int x = level.W - 1, y = level.H - 1;
  SetOffset(level, x, y, {-7, -7});
  SetOffset(level, x, y - 1, {0, 1});
  Block* b = level.At(x, y);
  const uint32_t before = b->nDistance();
  r.PropagateFromNeighbor(b, &r.m_BlockSet, x, y, FillPoint{int16_t(x), int16_t(y - 1)}, true);
  EXPECT_EQ(b->nOffsetX(), -7);  // the candidate itself leaves the level
  EXPECT_EQ(b->nDistance(), before);
}

// The refresh job (5) on the calling thread as worker 0 of 1: it writes
// every block's variance; kinds outside 1 to 10, a set cancel flag and a
// null record make the entry return without work.
TEST(V5Dispatcher, RefusedJobsDoNothing) {
  struct Row {
    int32_t kind;
    bool cancel;
    bool works;
  };
  const Row rows[] = {{5, false, true}, {0, false, false}, {11, false, false}, {-1, false, false},
                      {1000, false, false}, {5, true, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "kind " << row.kind << " cancel " << row.cancel);
    Level level;
    search_test::Prepare(level);
    photo::MultiScaleRefinement& r = level.r;
    v5_search_test::UseThreads(r, 1);
    for (int y = 0; y < level.H; ++y)
      for (int x = 0; x < level.W; ++x) level.At(x, y)->nVariance = -7;
    r.m_nTaskMode = row.kind;
    v5_search_test::Cancel(r, row.cancel);
    photo::RefinementThreadParameter& record = r.m_pThreadParameter[0];
    record.pBlockSet = &r.m_BlockSet;
    EXPECT_EQ(photo::MultiScaleRefinement::MultiscaleInpaintMultiCore(&record), nullptr);
    EXPECT_FALSE(r.m_bJobFailed.load());
    int changed = 0;
    for (int y = 0; y < level.H; ++y)
      for (int x = 0; x < level.W; ++x) changed += level.At(x, y)->nVariance != -7;
    EXPECT_EQ(changed, row.works ? level.W * level.H : 0);
    record.pBlockSet = nullptr;
  }
  EXPECT_EQ(photo::MultiScaleRefinement::MultiscaleInpaintMultiCore(nullptr), nullptr);
}

}  // namespace
