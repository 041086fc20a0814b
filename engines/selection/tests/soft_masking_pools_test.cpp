// Soft masking's initialisation workers: how the rows are cut into bands,
// and that the pooled trimap fill and alpha refinement equal the rules run
// once over the whole image, also when a worker or the band records are
// missing (each case would hang on a lost completion signal otherwise).
#include <gtest/gtest.h>

#include <random>

#include "FailingAlloc.h"
#include "selection/tests/SoftMaskingFixture.h"

namespace {

using kelto::kStrokeMapValues;
using kelto::SoftMasking;
using softtest::Plane;

TEST(SoftMaskingPools, BandsSplitTheRowsInOrder) {
  const struct {
    int rows, workers;
    std::vector<int> heights;
  } cases[] = {
      {5, 8, {1, 1, 1, 1, 1, 0, 0, 0}},
      {10, 4, {3, 3, 2, 2}},
      {7, 1, {7}},
      {0, 3, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    int next = 0;
    for (int i = 0; i < c.workers; ++i) {
      const std::pair<int, int> band = SoftMasking::InitBand(c.rows, i, c.workers);
      EXPECT_EQ(band.first, next) << c.rows << " rows, band " << i;
      EXPECT_EQ(band.second, c.heights[size_t(i)]) << c.rows << " rows, band " << i;
      next += band.second;
    }
    EXPECT_EQ(next, c.rows);
  }
}

// A stroke map of the four stroke values and 0, and an alpha over the
// whole byte range.
struct Inputs {
  Inputs(int w, int h, unsigned seed) : stroke(w, h), alpha(w, h) {
    std::mt19937 rng(seed);
    const unsigned char values[] = {0, 0, 255, 127, 63};
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        stroke.At(x, y) = values[rng() % 5];
        alpha.At(x, y) = static_cast<unsigned char>(rng() % 256);
      }
  }
  Plane stroke, alpha;
};

struct Result {
  std::vector<unsigned char> trimap, alpha;
};

Result RunPooled(SoftMasking& sm, int w, int h) {
  Inputs in(w, h, 7);
  Plane trimap(w, h, 99);
  sm.DoInitializeTask(kelto::TASK_FILL_TRIMAP_BY_STROKE_AND_ALPHA, in.stroke.image, trimap.image, in.alpha.image,
                      &kStrokeMapValues, {w, h});
  sm.DoInitializeTask(kelto::TASK_REFINE_ALPHA_BY_STROKE, in.stroke.image, nullptr, in.alpha.image,
                      &kStrokeMapValues, {w, h});
  return {trimap.Pixels(), in.alpha.Pixels()};
}

Result RunOnce(int w, int h) {
  Inputs in(w, h, 7);
  Plane trimap(w, h, 99);
  SoftMasking::FillTrimapWithStrokeAndAlpha(in.stroke.image, kStrokeMapValues, in.alpha.image, trimap.image,
                                            {0, 0, w, h});
  SoftMasking::RefineAlphaByStrokeMask(in.stroke.image, kStrokeMapValues, in.alpha.image, {0, 0, w, h});
  return {trimap.Pixels(), in.alpha.Pixels()};
}

void ExpectSame(const Result& got, const Result& expected, const char* what) {
  EXPECT_EQ(got.trimap, expected.trimap) << what;
  EXPECT_EQ(got.alpha, expected.alpha) << what;
}

TEST(SoftMaskingPools, OneAndEightWorkersAgree) {
  const int w = 37, h = 29;
  const Result expected = RunOnce(w, h);
  for (int threads : {0, 1, 8}) {
    auto sm = softtest::MakeSoftMasking(threads);
    EXPECT_EQ(sm->m_nThreadCount, threads < 2 ? 1 : threads);
    ExpectSame(RunPooled(*sm, w, h), expected, "pooled");
    // Fewer rows than workers: the empty bands still complete.
    ExpectSame(RunPooled(*sm, w, 3), RunOnce(w, 3), "three rows");
  }
}

TEST(SoftMaskingPools, AnUnknownTaskCompletesAndWritesNothing) {
  auto sm = softtest::MakeSoftMasking(4);
  Inputs in(9, 6, 3);
  Plane trimap(9, 6, 99);
  const std::vector<unsigned char> alpha = in.alpha.Pixels();
  sm->DoInitializeTask(kelto::ThreadTaskType(9), in.stroke.image, trimap.image, in.alpha.image, &kStrokeMapValues,
                       {9, 6});
  sm->DoInitializeTask(kelto::TASK_GATHER_SAMPLES, in.stroke.image, trimap.image, in.alpha.image,
                       &kStrokeMapValues, {9, 6});
  EXPECT_EQ(trimap.Pixels(), std::vector<unsigned char>(54, 99));
  EXPECT_EQ(in.alpha.Pixels(), alpha);
  // The workers still serve the next task.
  ExpectSame(RunPooled(*sm, 9, 6), RunOnce(9, 6), "after the unknown task");
}

TEST(SoftMaskingPools, MissingWorkersOrRecordsRunOnTheCallingThread) {
  const int w = 23, h = 17;
  const Result expected = RunOnce(w, h);
  auto sm = softtest::MakeSoftMasking(8);

  // A worker whose thread is gone (as one the system refused to start).
  sm->m_pInitThreads[3].CloseThread();
  sm->m_pInitThreads[7].CloseThread();
  ExpectSame(RunPooled(*sm, w, h), expected, "two workers without a thread");

  // The band records cannot be had.
  failalloc::FailAfter(0, [](size_t size) { return size == 8 * sizeof(kelto::TParam_Initialize); });
  Inputs in(w, h, 7);
  Plane trimap(w, h, 99);
  sm->DoInitializeTask(kelto::TASK_FILL_TRIMAP_BY_STROKE_AND_ALPHA, in.stroke.image, trimap.image, in.alpha.image,
                       &kStrokeMapValues, {w, h});
  EXPECT_TRUE(failalloc::Failed());
  failalloc::FailNone();
  EXPECT_EQ(trimap.Pixels(), expected.trimap);

  // No pool at all.
  sm->UnInitInitializeThreads();
  ASSERT_EQ(sm->m_pInitThreads, nullptr);
  ExpectSame(RunPooled(*sm, w, h), expected, "no pool");
  // A new pool serves again.
  ASSERT_TRUE(sm->InitInitializeThreads());
  ExpectSame(RunPooled(*sm, w, h), expected, "restarted pool");
}

}  // namespace
