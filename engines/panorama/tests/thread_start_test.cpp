// The engine object when the system refuses its threads (RefusedThreads.h):
// it is still made, keeps no worker, runs every dispatch on the caller, and
// a job whose thread cannot start is refused.
#include <gtest/gtest.h>

#include <atomic>

#include "RefusedThreads.h"
#include "panorama/PanoramaProcess/PanoramaProcess.h"

namespace {

using panorama::PanoramaProcess;

std::atomic<int> g_items{0};

TEST(PanoramaThreadStarts, NoWorkerStartedTheCallerRunsTheWork) {
  IPanorama* p = nullptr;
  {
    refusedthreads::Refusing refusing;
    ASSERT_EQ(panorama::CreatePanoramaObject(&p), S_OK);
  }
  auto& o = *static_cast<PanoramaProcess*>(p);
  EXPECT_EQ(o.m_nThreadCount, 0);
  EXPECT_EQ(o.ShareCount(), 1);
  o.m_pTaskBodies[panorama::TASK_SPHERICAL_IMAGE] = [](PanoramaProcess& engine, void*, int32_t worker) {
    for (int k = worker; k < 100; k += engine.ShareCount()) ++g_items;
  };
  g_items = 0;
  EXPECT_TRUE(o.DispatchTask(panorama::TASK_SPHERICAL_IMAGE, nullptr, 0));
  EXPECT_EQ(g_items, 100);

  {
    refusedthreads::Refusing refusing;
    EXPECT_EQ(o.StartJob([](PanoramaProcess&) { ++g_items; }, PA_THREAD_END_STITCH_FAIL), E_FAIL);
  }
  EXPECT_EQ(o.EndProductionStitch(), S_OK);  // nothing to wait for
  EXPECT_EQ(g_items, 100);
  EXPECT_EQ(panorama::ReleasePanoramaObject(&p), S_OK);
}

}  // namespace
