// The level hierarchy on the engine's workers (also under ThreadSanitizer):
// a cancel from another thread, and the same bytes from one worker and
// from three.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>

#include "refinement_hierarchy_fixture.h"

namespace {

// The resampler's row bands run on OpenCV's pool, whose joins the thread
// checker cannot see into; kept on the calling thread, it sees only the
// refinement's workers.
const bool kOpenCVOnCallingThread = [] {
  cv::setNumThreads(0);
  return true;
}();

using hierarchy_test::HierarchyTest;
using hierarchy_test::Inner;
using hierarchy_test::Picture;
using hierarchy_test::RunHierarchy;
using hierarchy_test::Working;

// A cancel set from another thread while the descent runs: the ascent
// starts no level, so the image is never written.
TEST_F(HierarchyTest, CancelFromAnotherThreadEndsTheRunWithinOneLevel) {
  Picture p(400, 320);
  p.Cut(170, 140, 230, 190);
  Working work(p, 0.3);
  const std::vector<uint8_t> before = Inner(p);
  std::atomic<bool> stop{false}, cancelled{false};
  std::thread watcher([&] {
    while (!stop.load()) {
      const int stage = r.m_nProgressStage.load();
      if (stage == 2 || stage == 3) {
        r.SetCancelState(true);
        cancelled = true;
        return;
      }
      std::this_thread::yield();
    }
  });
  r.ResetProgress();
  r.m_nProgressStage.store(1);
  RunHierarchy(r, p, work, 0.3, true);
  stop = true;
  watcher.join();
  ASSERT_TRUE(cancelled.load()) << "the watcher saw the descent";
  EXPECT_EQ(Inner(p), before);
  EXPECT_EQ(r.m_nProgressStage.load(), 0);
  EXPECT_EQ(r.m_ppLevelImage[0], nullptr);
}

// Every job of a run gives the same bytes whatever the number of workers.
TEST_F(HierarchyTest, OneAndThreeWorkersGiveTheSameResult) {
  std::vector<uint8_t> first;
  for (int workers : {1, 3}) {
    Picture p(96, 80);
    p.Cut(36, 30, 60, 50);
    for (int y = 0; y < p.h; ++y)  // a little irregularity, so that matches are not all exact
      for (int x = 0; x < p.w; ++x) p.Px(2, x, y) = uint8_t(p.Px(2, x, y) + (x * 7 + y * 13) % 11);
    Working work(p, 0.5);
    search_test::UseWorkers(r, pool.pool, workers);
    r.SetFillSeed(5);
    RunHierarchy(r, p, work, 0.5, true);
    if (first.empty())
      first = Inner(p);
    else
      EXPECT_EQ(Inner(p), first);
  }
}

}  // namespace
