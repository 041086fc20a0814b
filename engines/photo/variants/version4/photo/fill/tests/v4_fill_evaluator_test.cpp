// The version-4 boundary evaluator: the 32-pixel candidate radius, the
// palette of one colour, the pair flag, points without a known pixel, the
// points each worker takes, the same units from any number of workers, and
// a worker's short point list or failed scratch (FailingAlloc) failing the
// job with std::bad_alloc on the signalling thread.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <random>
#include <stdexcept>
#include <vector>

#include "FailingAlloc.h"
#include "photo/fill/BoundaryEvaluator.h"
#include "photo/base/AmbrelThreads.h"

namespace {

using photo::BoundaryEvaluator;
using photo::BoundaryThreadParameter;
using photo::DisimilarityUnit;
using photo::FillPoint;
using Points = std::vector<FillPoint>;

struct Color {
  uint8_t c0, c1, c2;
};

// Three planes and a mask (0 known) sharing one stride.
struct Picture {
  int w, h;
  std::vector<uint8_t> planes[3];
  std::vector<uint8_t> mask;
  uint8_t* ptr[3];
  Picture(int width, int height) : w(width), h(height), mask(size_t(width) * height, 0) {
    for (int k = 0; k < 3; ++k) {
      planes[k].assign(size_t(width) * height, 0);
      ptr[k] = planes[k].data();
    }
  }
  void Rect(int x0, int y0, int x1, int y1, Color c) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        planes[0][size_t(y) * w + x] = c.c0;
        planes[1][size_t(y) * w + x] = c.c1;
        planes[2][size_t(y) * w + x] = c.c2;
      }
  }
  void Hole(int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; ++y) std::memset(&mask[size_t(y) * w + x0], 255, size_t(x1 - x0));
  }
  void Noise(unsigned seed) {
    std::mt19937 rng(seed);
    for (auto& plane : planes)
      for (uint8_t& v : plane) v = uint8_t(rng() % 256);
  }
};

// The units and done bytes of one job over the given points.
struct Job {
  std::vector<DisimilarityUnit> units;
  std::vector<uint8_t> done;
  explicit Job(size_t n) : units(n, DisimilarityUnit{{0, 0}, -1.0f}), done(n, 0) {}
};

// Worker record t of a job with `threads` workers, as the evaluation fills it.
BoundaryThreadParameter Record(BoundaryEvaluator& evaluator, int t, Picture& p, Job& job, const Points& boundary,
                               const Points& candidates) {
  BoundaryThreadParameter r;
  r.nThreadIndex = t;
  r.pEvaluator = &evaluator;
  r.ppImage = p.ptr;
  r.pMask = p.mask.data();
  r.pResult = job.units.data();
  r.pResultFlag = job.done.data();
  r.pInnerPoint = &boundary;
  r.pOuterPoint = &candidates;
  r.nWidth = p.w;
  r.nHeight = p.h;
  r.nImageStride = p.w;
  r.nMaskStride = p.w;
  r.nInnerNumber = int32_t(boundary.size());
  r.nOuterNumber = int32_t(candidates.size());
  return r;
}

// Every worker's share run on this thread, worker 0 first.
Job RunShares(int threads, Picture& p, const Points& boundary, const Points& candidates) {
  BoundaryEvaluator evaluator;
  evaluator.m_nTaskMode = 1;
  evaluator.m_nThreadNumber = threads;
  Job job(boundary.size());
  for (int t = 0; t < threads; ++t) {
    BoundaryThreadParameter r = Record(evaluator, t, p, job, boundary, candidates);
    BoundaryEvaluator::BoundaryEvaluatorMultiCore(&r);
  }
  return job;
}

TEST(V4FillEvaluator, OnlyCandidatesCloserThanThirtyTwoPixelsCount) {
  struct Case {
    int dx, dy;
    bool counted;
  };
  const Case cases[] = {{31, 0, true}, {32, 0, false}, {0, -32, false}, {22, 22, true},
                        {22, 23, true}, {23, 23, false}, {-31, -1, true}};
  Picture p(128, 128);
  p.Rect(0, 0, 128, 128, {40, 90, 200});
  for (const Case& c : cases) {
    const Points boundary{{60, 60}};
    const Points candidates{{int16_t(60 + c.dx), int16_t(60 + c.dy)}};
    const Job job = RunShares(1, p, boundary, candidates);
    EXPECT_EQ(job.done[0], c.counted ? 255 : 0) << c.dx << "," << c.dy;
    if (c.counted) {
      EXPECT_EQ(job.units[0].ptCenter.x, 60);
      EXPECT_EQ(job.units[0].ptCenter.y, 60);
      EXPECT_EQ(job.units[0].fDisimilarity, 0.0f) << "one colour everywhere";
    } else {
      EXPECT_EQ(job.units[0].fDisimilarity, -1.0f) << "the unit is left as it was";
    }
  }
}

// A point whose known pixels hold one colour (the rest of its window being
// in the hole, in another colour) has a palette of 128 entries of it: 0
// against a block of that colour, and every entry of a block's palette is
// that colour too.
TEST(V4FillEvaluator, OneKnownColourGivesOneColourPalette) {
  Picture p(64, 64);
  p.Rect(0, 0, 64, 64, {30, 60, 90});
  p.Rect(32, 0, 64, 64, {200, 10, 250});
  p.Hole(32, 0, 64, 64);
  const Points boundary{{31, 30}}, candidates{{12, 30}};
  const Job job = RunShares(1, p, boundary, candidates);
  ASSERT_EQ(job.done[0], 255);
  EXPECT_EQ(job.units[0].fDisimilarity, 0.0f);

  BoundaryEvaluator evaluator;
  photo::BoundaryModel<32> model;
  model.Initialize(0, 16, 5);
  std::vector<uint8_t> ref(3 * 128, 0), block(3 * 128, 0), used(2 * 128);
  for (int i = 0; i < 128; ++i) ref[size_t(i)] = 30, ref[128 + size_t(i)] = 60, ref[256 + size_t(i)] = 90;
  uint8_t* const refPlanes[3] = {ref.data(), ref.data() + 128, ref.data() + 256};
  uint8_t* const blockPlanes[3] = {block.data(), block.data() + 128, block.data() + 256};
  float weights[8];
  uint16_t row[128];
  EXPECT_EQ(evaluator.GetBlockDisimilarityByColorModel(p.ptr, p.mask.data(), FillPoint{12, 30}, p.w, p.h, p.w, p.w,
                                                       weights, &model, refPlanes, blockPlanes, used.data(),
                                                       used.data() + 128, row),
            0.0f);
  for (int i = 0; i < 128; ++i)
    ASSERT_TRUE(block[size_t(i)] == 30 && block[128 + size_t(i)] == 60 && block[256 + size_t(i)] == 90) << i;
}

TEST(V4FillEvaluator, PairsAnswerTheirDistanceOr765) {
  Picture p(96, 64);
  p.Rect(0, 0, 48, 64, {10, 20, 30});
  p.Rect(48, 0, 96, 64, {110, 20, 30});
  p.Hole(70, 20, 96, 50);  // (84, 35)'s window holds no known pixel
  const Points first{{20, 30}, {20, 30}, {20, 30}, {84, 35}, {84, 35}};
  const Points second{{30, 30}, {70, 10}, {70, 10}, {20, 30}, {20, 30}};
  const std::vector<bool> flags{true, true, false, true, false};
  const float want[] = {0.0f, 100.0f, 765.0f, 765.0f, 765.0f};
  std::vector<float> values(first.size(), -1.0f);
  BoundaryEvaluator evaluator;
  evaluator.CalculatePairDisimilarity(p.ptr, p.mask.data(), p.w, p.h, p.w, first, second, flags, values.data(),
                                      int32_t(first.size()));
  for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(values[i], want[i]) << "pair " << i;
}

TEST(V4FillEvaluator, APointWithoutAKnownPixelGetsNoUnit) {
  Picture p(96, 96);
  p.Rect(0, 0, 96, 96, {70, 70, 70});
  p.Hole(30, 30, 70, 70);
  const Points boundary{{50, 50}, {25, 50}}, candidates{{40, 20}, {20, 30}};
  const Job job = RunShares(1, p, boundary, candidates);
  EXPECT_EQ(job.done[0], 0);
  EXPECT_EQ(job.done[1], 255);
}

// With 3 workers over 10 points, worker t takes t, t + 3, ...: each share
// run alone marks exactly its points done.
TEST(V4FillEvaluator, WorkersTakeThePointsByStride) {
  Picture p(128, 64);
  p.Noise(3);
  Points boundary, candidates{{64, 32}};
  for (int i = 0; i < 10; ++i) boundary.push_back(FillPoint{int16_t(40 + 5 * i), 32});
  const std::vector<std::vector<int>> want{{0, 3, 6, 9}, {1, 4, 7}, {2, 5, 8}};
  BoundaryEvaluator evaluator;
  evaluator.m_nTaskMode = 1;
  evaluator.m_nThreadNumber = 3;
  for (int t = 0; t < 3; ++t) {
    Job job(boundary.size());
    BoundaryThreadParameter r = Record(evaluator, t, p, job, boundary, candidates);
    BoundaryEvaluator::BoundaryEvaluatorMultiCore(&r);
    std::vector<int> done;
    for (int i = 0; i < 10; ++i)
      if (job.done[size_t(i)] == 255) done.push_back(i);
    EXPECT_EQ(done, want[size_t(t)]) << "worker " << t;
  }
  // Another job kind, or no record, does nothing.
  Job job(boundary.size());
  BoundaryThreadParameter r = Record(evaluator, 0, p, job, boundary, candidates);
  evaluator.m_nTaskMode = 2;
  EXPECT_EQ(BoundaryEvaluator::BoundaryEvaluatorMultiCore(&r), nullptr);
  EXPECT_EQ(BoundaryEvaluator::BoundaryEvaluatorMultiCore(nullptr), nullptr);
  for (uint8_t d : job.done) EXPECT_EQ(d, 0);
}

bool SameUnits(const Job& a, const Job& b) {
  for (size_t i = 0; i < a.done.size(); ++i) {
    if (a.done[i] != b.done[i]) return false;
    if (a.done[i] == 255 && (a.units[i].fDisimilarity != b.units[i].fDisimilarity ||
                             a.units[i].ptCenter.x != b.units[i].ptCenter.x))
      return false;
  }
  return true;
}

// One worker, eight, and the evaluator's own shells on their pool give the
// same units for a hole in a noisy picture.
TEST(V4FillEvaluator, AnyNumberOfWorkersGivesTheSameUnits) {
  Picture p(160, 120);
  p.Noise(9);
  p.Rect(0, 0, 60, 120, {20, 200, 90});
  p.Hole(60, 40, 100, 80);
  Points boundary, candidates;
  for (int i = 0; i < 20; ++i) {
    boundary.push_back(FillPoint{int16_t(59 + (i % 2) * 42), int16_t(40 + 2 * i)});
    candidates.push_back(FillPoint{int16_t(43 + (i % 2) * 74), int16_t(38 + 2 * i)});
  }
  const Job one = RunShares(1, p, boundary, candidates);
  const Job eight = RunShares(8, p, boundary, candidates);
  EXPECT_TRUE(SameUnits(one, eight));

  BoundaryEvaluator evaluator;
  photo::PThreadPool pool;
  pool.CreateThread(4, 0);
  evaluator.SetThreadPool(&pool);
  evaluator.m_nTaskMode = 1;
  Job pooled(boundary.size());
  for (int t = 0; t < evaluator.m_nThreadNumber; ++t)
    evaluator.m_pThreadParameter[t] = Record(evaluator, t, p, pooled, boundary, candidates);
  EXPECT_TRUE(photo::ForkJoin(evaluator.m_pThreadShell.get(), evaluator.m_nThreadNumber));
  EXPECT_TRUE(SameUnits(one, pooled));
  int done = 0;
  for (uint8_t d : one.done) done += d == 255;
  EXPECT_GT(done, 10);
}

// A point list shorter than its count: the kernel raises the list's range
// error; the worker entry fails as an allocation does, so that the thread
// that signalled the shells gets std::bad_alloc.
TEST(V4FillEvaluator, AShortListFailsTheJobAsAnAllocation) {
  Picture p(64, 64);
  p.Rect(0, 0, 64, 64, {1, 2, 3});
  const Points boundary{{30, 30}}, candidates{{32, 30}};
  BoundaryEvaluator evaluator;
  Job job(4);
  EXPECT_THROW(evaluator.GetBoundaryDisimilarityThreadKernel(p.ptr, p.mask.data(), job.units.data(), job.done.data(),
                                                             p.w, p.h, p.w, p.w, 0, 1, 2, 1, &boundary, &candidates),
               std::out_of_range);
  EXPECT_THROW(evaluator.GetBoundaryDisimilarityThreadKernel(p.ptr, p.mask.data(), job.units.data(), job.done.data(),
                                                             p.w, p.h, p.w, p.w, 0, 1, 1, 2, &boundary, &candidates),
               std::out_of_range);

  evaluator.m_nTaskMode = 1;
  for (int t = 0; t < evaluator.m_nThreadNumber; ++t) {
    evaluator.m_pThreadParameter[t] = Record(evaluator, t, p, job, boundary, candidates);
    evaluator.m_pThreadParameter[t].nOuterNumber = 3;
  }
  BoundaryThreadParameter direct = evaluator.m_pThreadParameter[0];
  EXPECT_THROW(BoundaryEvaluator::BoundaryEvaluatorMultiCore(&direct), std::bad_alloc);
  EXPECT_THROW(photo::ForkJoin(evaluator.m_pThreadShell.get(), evaluator.m_nThreadNumber), std::bad_alloc);
}

// A worker whose scratch cannot be had fails the evaluation on the calling
// thread; nothing is added, and the next evaluation gives the same units.
TEST(V4FillEvaluator, AWorkerOutOfMemoryFailsTheEvaluation) {
  Picture p(160, 120);
  p.Noise(4);
  p.Hole(60, 40, 100, 80);
  BoundaryEvaluator evaluator;
  std::vector<DisimilarityUnit> reference;
  evaluator.GetBoundaryDisimilarity(p.ptr, p.mask.data(), p.w, p.h, p.w, p.w, 255, reference);
  ASSERT_FALSE(reference.empty());
  static const auto workerScratch = [](size_t bytes) { return bytes == BoundaryEvaluator::kWorkerScratchBytes + 32; };
  failalloc::FailAfter(0, workerScratch);
  std::vector<DisimilarityUnit> units;
  EXPECT_THROW(evaluator.GetBoundaryDisimilarity(p.ptr, p.mask.data(), p.w, p.h, p.w, p.w, 255, units),
               std::bad_alloc);
  EXPECT_TRUE(failalloc::Failed());
  failalloc::FailNone();
  EXPECT_TRUE(units.empty());
  evaluator.GetBoundaryDisimilarity(p.ptr, p.mask.data(), p.w, p.h, p.w, p.w, 255, units);
  ASSERT_EQ(units.size(), reference.size());
  for (size_t i = 0; i < units.size(); ++i) EXPECT_EQ(units[i].fDisimilarity, reference[i].fDisimilarity) << i;
}

}  // namespace
