// The engine object when the system refuses its threads (RefusedThreads.h):
// it is still made, keeps no worker, runs every dispatch on the caller, and
// a job or a tool's stage whose thread cannot start is refused.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "BurstShotHost.h"
#include "CinemaGraphFixture.h"
#include "RefusedThreads.h"
#include "panorama/engine/PanoramaProcess.h"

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

// A burst-shot stage whose worker cannot be created: the request answers
// E_FAIL and no notification follows; the next request runs.
TEST(PanoramaThreadStarts, ABurstShotStageWithoutAWorkerIsRefused) {
  PanoramaProcess o;
  bstest::Host host;
  host.frames = {{"f0", {8, 8}}, {"f1", {8, 8}}};
  ASSERT_EQ(o.BSInitialize(&host, &bstest::Host::Pixels, &bstest::Host::Size, &host, &bstest::Host::Notify, &host,
                           &bstest::Host::Progress),
            S_OK);
  ASSERT_EQ(o.BSStartProduction(), S_OK);
  std::vector<unsigned char> pixels(8 * 32);
  Burst_Shot_Render_Data render{8, 8, 3, 32, 0, pixels.data(), 0, 1};
  {
    refusedthreads::Refusing refusing;
    EXPECT_EQ(o.BSRender(render), E_FAIL);
  }
  EXPECT_EQ(o.BSEndProduction(), S_OK);
  EXPECT_TRUE(host.Notes().empty());
  ASSERT_EQ(o.BSStartProduction(), S_OK);
  ASSERT_EQ(o.BSRender(render), S_OK);
  EXPECT_EQ(host.WaitForNotes(1), (std::vector<int32_t>{BS_NOTIFY_END_RENDER_FAIL}));
}

// A cinemagraph analysis whose worker cannot be created: E_FAIL, no
// notification, and the list it took is let go, so the next request takes
// it and runs.
TEST(PanoramaThreadStarts, ACinemaGraphStageWithoutAWorkerIsRefused) {
  PanoramaProcess o;
  bstest::Host host;
  host.frames = {{"f0", {8, 8}}, {"f1", {8, 8}}};
  ASSERT_EQ(o.CGInitialize(&host, &bstest::Host::Pixels, &bstest::Host::Size, &host, &bstest::Host::Notify, &host,
                           &bstest::Host::Progress),
            S_OK);
  ASSERT_EQ(o.CGStartProduction(), S_OK);
  cgtest::FrameList frames({"f0", "f1"}, 0, 8, 8);
  {
    refusedthreads::Refusing refusing;
    EXPECT_EQ(o.CGAnalyze(frames.data), E_FAIL);
  }
  EXPECT_TRUE(host.Notes().empty());
  EXPECT_TRUE(o.m_vImagePaths.empty());
  ASSERT_EQ(o.CGAnalyze(frames.data), S_OK);
  const std::vector<int32_t> notes = host.WaitForNotes(1);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_TRUE(notes[0] == CG_NOTIFY_END_ANALYZE || notes[0] == CG_NOTIFY_END_ANALYZE_FAIL) << notes[0];
}

}  // namespace
