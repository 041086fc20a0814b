// The refinement's cancel flag across threads, and its workers run as made
// by the constructor while a cancel arrives (also under ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "photo/fill/MultiScaleRefinement.h"

namespace {

using photo::MultiScaleRefinement;

TEST(V4RefinementCancel, ACancelFromAnotherThreadIsSeenAtTheNextCheck) {
  MultiScaleRefinement r;
  std::atomic<bool> polling{false};
  std::thread run([&] {
    polling.store(true);
    while (!r.IsCancelled()) std::this_thread::yield();
  });
  while (!polling.load()) std::this_thread::yield();
  r.CancelFillProcess();
  run.join();
  EXPECT_TRUE(r.IsCancelled());
  r.ResetCancelState();
  EXPECT_FALSE(r.IsCancelled());
}

TEST(V4RefinementCancel, WorkersRunTheirJobsWhileACancelArrives) {
  MultiScaleRefinement r;
  std::thread cancel([&] { r.CancelFillProcess(); });
  for (int round = 0; round < 20; ++round) {
    r.m_nTaskMode = MultiScaleRefinement::kTaskThinAirThreshold;
    EXPECT_TRUE(photo::ForkJoin(r.m_pThreadShell.get(), r.m_nThreadNumber)) << round;
  }
  cancel.join();
  EXPECT_TRUE(r.IsCancelled());
}

}  // namespace
