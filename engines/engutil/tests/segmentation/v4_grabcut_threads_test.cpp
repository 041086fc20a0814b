// The version-4 segmenter's own threads: none before the first Initialize,
// one per suggested thread from it on, the same ones for every later
// Initialize of any size, all ended by destruction; a worker of the flow
// that runs out of memory answered on the caller with every thread kept;
// the budget is reset by every Initialize.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "FailingAlloc.h"
#include "GrabcutTestKit.h"
#include "ThreadsKit.h"
#include "engutil/segmentation/Grabcut.h"
#include "engutil/memory/MemoryManager.h"

namespace {

using engutil::Grabcut;
using threadskit::ProcessThreads;

// A segmenter over a disc picture with a rectangle of unknown pixels.
void Prepare(Grabcut& cut, grabcut_kit::TestPicture& info, int w, int h) {
  cut.Initialize(info.View(), engutil::GRABCUT_MODE_DEFAULT);
  cut.SetTrimap(2, 2, w - 3, h - 3, engutil::TRIMAP_UNKNOWN);
}

TEST(V4GrabcutThreads, MadeByTheFirstInitializeAndKeptForLife) {
  grabcut_kit::SetSuggestedThreads(3);
  auto small = grabcut_kit::MakeDiscPicture(24, 20, 6, 1);
  auto large = grabcut_kit::MakeDiscPicture(64, 48, 15, 2);
  const int baseline = threadskit::BaselineThreads();

  auto cut = std::make_unique<Grabcut>();
  EXPECT_EQ(cut->m_nThreadCount, 0);
  EXPECT_EQ(ProcessThreads(), baseline);
  // The exponential table comes with construction.
  for (int k : {0, 1, 400, 5599})
    EXPECT_NEAR(cut->m_expTable.m_pfTable[k], std::exp(-0.0025 * k), 1e-6 * std::exp(-0.0025 * k)) << k;

  Prepare(*cut, *small, 24, 20);
  ASSERT_EQ(cut->m_nThreadCount, 3);
  EXPECT_EQ(ProcessThreads(), baseline + 3);
  std::vector<const engutil::GrabcutThreadParam*> records;
  for (int i = 0; i < 3; ++i) {
    records.push_back(&cut->WorkerRecord(i));
    EXPECT_EQ(records[i]->nIndex, i);
    EXPECT_EQ(records[i]->pOwner, cut.get());
  }
  EXPECT_TRUE(cut->ProcessGrabcut(2, true));

  // Another size: the same workers, with rows for the new width.
  grabcut_kit::SetSuggestedThreads(5);
  Prepare(*cut, *large, 64, 48);
  ASSERT_EQ(cut->m_nThreadCount, 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(&cut->WorkerRecord(i), records[i]);
    EXPECT_EQ(cut->WorkerRecord(i).components.size(), 64u);
  }
  const int afterSecond = ProcessThreads();
  EXPECT_EQ(afterSecond, baseline + 3);
  EXPECT_TRUE(cut->ProcessGrabcut(3, true));
  // The graph of 64 x 48 nodes goes to the block solver, whose threads come
  // with its first solve: five of them, the count suggested by then.
  EXPECT_EQ(cut->m_graph.m_parallelSolver.m_nThreadCount, 5);
  EXPECT_EQ(ProcessThreads(), afterSecond + 5);

  ASSERT_TRUE(threadskit::DestroyedInTime(cut));
  EXPECT_EQ(ProcessThreads(), baseline);
  grabcut_kit::SetSuggestedThreads(4);
}

TEST(V4GrabcutThreads, IdleWorkersEndWithTheObject) {
  grabcut_kit::SetSuggestedThreads(6);
  auto info = grabcut_kit::MakeDiscPicture(40, 30, 9, 3);
  const int baseline = threadskit::BaselineThreads();
  for (int runs : {0, 1}) {
    auto cut = std::make_unique<Grabcut>();
    Prepare(*cut, *info, 40, 30);
    for (int r = 0; r < runs; ++r) EXPECT_TRUE(cut->ProcessGrabcut(2, true));
    EXPECT_GE(ProcessThreads(), baseline + 6);
    ASSERT_TRUE(threadskit::DestroyedInTime(cut)) << runs;
    EXPECT_EQ(ProcessThreads(), baseline) << runs;
  }
  grabcut_kit::SetSuggestedThreads(4);
}

// The first join of the block solver (at grid step 2 of a 64 x 48 picture)
// cannot grow a node queue on its worker: the run throws std::bad_alloc on
// the caller after every worker is done, and every thread serves the next
// run.
TEST(V4GrabcutThreads, FlowWorkerOutOfMemoryThrowsOnTheCaller) {
  grabcut_kit::SetSuggestedThreads(3);
  auto info = grabcut_kit::MakeDiscPicture(64, 48, 15, 5);
  Grabcut cut;
  Prepare(cut, *info, 64, 48);
  const int threads = ProcessThreads();
  engutil::MaxFlowMultiThreadProcessor& solver = cut.m_graph.m_parallelSolver;
  solver.m_pRegionHook = [](void*, uint32_t, bool begin) {
    if (!begin) return;
    engutil::g_memory_manager.FreeUnused();
    failalloc::FailAfter(0, [](size_t size) { return size >= sizeof(int32_t) * engutil::NodeQueue::kChunkValues; });
  };
  EXPECT_THROW(cut.ProcessGrabcut(3, true), std::bad_alloc);
  EXPECT_TRUE(failalloc::Failed());
  failalloc::FailNone();
  engutil::g_memory_manager.bMemoryAllocationFailed = false;
  solver.m_pRegionHook = nullptr;
  ASSERT_EQ(solver.m_nThreadCount, 3);
  for (int b = 0; b < 16; ++b) EXPECT_FALSE(solver.m_pBlocks[b].bBusy) << b;
  EXPECT_EQ(ProcessThreads(), threads + 3);

  Prepare(cut, *info, 64, 48);
  EXPECT_TRUE(cut.ProcessGrabcut(3, true));
  EXPECT_EQ(ProcessThreads(), threads + 3);
  grabcut_kit::SetSuggestedThreads(4);
}

TEST(V4GrabcutThreads, InitializeResetsTheBudget) {
  auto info = grabcut_kit::MakeDiscPicture(40, 30, 9, 4);
  Grabcut cut;
  cut.SetTimeConstraintMs(0);  // lost: Initialize sets the budget back to unlimited
  Prepare(cut, *info, 40, 30);
  EXPECT_TRUE(cut.ProcessGrabcut(2, true));
  cut.SetTimeConstraintMs(0);
  EXPECT_FALSE(cut.ProcessGrabcut(2, true));
  Prepare(cut, *info, 40, 30);
  EXPECT_TRUE(cut.ProcessGrabcut(2, true));
}

}  // namespace
