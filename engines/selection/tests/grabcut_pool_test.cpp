// The segmenter's workers: started with the object, idle between
// dispatches, every one answering each dispatch, stopped and joined by the
// destructor.
#include <gtest/gtest.h>

#include "GrabcutFixture.h"

using grabcuttest::MakeGrabcut;
using kelto::Grabcut;

TEST(GrabcutPool, DispatchesReachEveryWorkerAndTheDestructorJoinsThem) {
  for (int32_t count : {1, 2, 5}) {
    auto g = MakeGrabcut(count);
    ASSERT_EQ(g->threadCount, count);
    for (int32_t task : {Grabcut::kTaskAssignComponents, Grabcut::kTaskSmoothness, Grabcut::kTaskDecayRays, 0, 99}) {
      EXPECT_TRUE(g->DispatchThreadTask(task)) << count << " workers, task " << task;
      EXPECT_EQ(g->threadTask, task);
    }
  }
}

// No image is bound here: binding runs OpenCV's edge detector, whose
// thread pool the checker cannot see into.
TEST(GrabcutPool, ObjectsMadeAndDroppedBetweenRuns) {
  for (int i = 0; i < 4; ++i) {
    auto g = MakeGrabcut(3);
    ASSERT_TRUE(g->Prepare(4));
    EXPECT_TRUE(g->DispatchThreadTask(Grabcut::kTaskSmoothness));
    g->Uninitialize();
  }
  // Dropped at once after construction.
  for (int i = 0; i < 4; ++i) MakeGrabcut(4).reset();
}
