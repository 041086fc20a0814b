// The tone adjusters' pool: copies per thread, disabled and queued runs, the
// result rule, lazily made and reused workers, failures inside workers.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "FakeHost.h"
#include "panorama/hdr/HdrThreadPool.h"
#include "imaging/exec/CoreThread.h"

namespace {

using panorama::HdrThreadPool;
using panorama::ThreadProc;

// A unit that counts its runs and records the parts it was asked to make.
struct Counted : ThreadProc {
  // The result is what Exec returns and what each copy inherits, so a test can tell from a run's
  // answer whether units or copies ran. With bDuplicates false the unit still records the
  // requested part but hands out no copy.
  explicit Counted(HRESULT hr = S_OK, bool bDuplicates = true) : hr(hr), bDuplicates(bDuplicates) {}
  HRESULT Exec() override {
    runs.fetch_add(1);
    if (pShared) pShared->fetch_add(1);
    return hr;
  }
  ThreadProc* m_fnDuplicate(int nIndex, int nCount) override {
    parts.emplace_back(nIndex, nCount);
    if (!bDuplicates) return nullptr;
    auto* pCopy = new Counted(hr);
    // A copy counts into the counter of the unit it came from, and a copy of a copy into that same
    // one, because the test keeps no pointer to the copies. The unit must therefore outlive every
    // run of its copies.
    pCopy->pShared = pShared ? pShared : &copyRuns;
    return pCopy;
  }
  HRESULT hr;
  bool bDuplicates;
  // Atomic because copies may run on several workers at once. The parts vector has no lock, so
  // m_fnDuplicate must not be called on one unit from two threads at the same time.
  std::atomic<int> runs{0};
  std::atomic<int> copyRuns{0};
  std::atomic<int>* pShared = nullptr;
  std::vector<std::pair<int, int>> parts;
};

struct Throwing : ThreadProc {
  HRESULT Exec() override { throw std::runtime_error("unit failed"); }
};

TEST(PanoramaTonePool, ThreadCountFollowsTheProcessorQueryCappedAtFourAndAtLeastOne) {
  struct Case {
    std::vector<fakehost::Answer> answers;
    int expected;
  };
  // 8 processors are cut to 4 and 2 stay 2; an answer of 0 and a query without an answer both give
  // 1.
  const Case cases[] = {{{{"hw.ncpu", 8}}, 4}, {{{"hw.ncpu", 2}}, 2}, {{{"hw.ncpu", 0}}, 1}, {{}, 1}};
  for (const Case& c : cases) {
    fakehost::FakeHost host(c.answers);
    HdrThreadPool pool;
    EXPECT_EQ(pool.GetThreadCount(), c.expected);
  }
}

TEST(PanoramaTonePool, CopiesAreMadeOnePerThreadWithTheStep) {
  fakehost::FakeHost host({{"hw.ncpu", 8}});
  for (int step : {1, 2}) {
    HdrThreadPool pool;
    Counted unit;
    EXPECT_EQ(pool.RunThreadTasks(&unit, step), S_OK);
    std::vector<std::pair<int, int>> expected;
    // With step 2 the four copies are asked for (0, 8), (2, 8), (4, 8) and (6, 8): both the index
    // and the count are scaled by the step.
    for (int k = 0; k < 4; ++k) expected.emplace_back(k * step, 4 * step);
    EXPECT_EQ(unit.parts, expected) << "step " << step;
    EXPECT_EQ(unit.copyRuns.load(), 4);
    EXPECT_EQ(unit.runs.load(), 0) << "the unit itself runs only on a disabled pool";
  }
}

TEST(PanoramaTonePool, DisabledPoolRunsTheUnitItselfOnce) {
  fakehost::FakeHost host({{"hw.ncpu", 4}});
  HdrThreadPool pool;
  pool.SetEnable(0);
  Counted unit(7);
  EXPECT_EQ(pool.RunThreadTasks(&unit, 1), 7);
  EXPECT_EQ(unit.runs.load(), 1);
  EXPECT_TRUE(unit.parts.empty());
  EXPECT_EQ(pool.GetWorkerCount(), 0);
  EXPECT_EQ(pool.RunThreadTasks(nullptr, 1), E_POINTER);
}

TEST(PanoramaTonePool, UnitWithoutCopiesRunsNothingAndSucceeds) {
  fakehost::FakeHost host({{"hw.ncpu", 4}});
  HdrThreadPool pool;
  // E_FAIL would show up in the result if the unit were run after all.
  Counted unit(E_FAIL, /*bDuplicates=*/false);
  EXPECT_EQ(pool.RunThreadTasks(&unit, 1), S_OK);
  EXPECT_EQ(unit.runs.load(), 0);
  EXPECT_EQ(pool.RunThreadTasks(), S_OK) << "an empty queue";
  EXPECT_EQ(pool.GetWorkerCount(), 0) << "no worker for a run without contexts";
}

TEST(PanoramaTonePool, QueuedRunResults) {
  fakehost::FakeHost host({{"hw.ncpu", 4}});
  {
    // Disabled: the first non-zero result ends the run; what follows it is
    // not run, and the queue is empty afterwards.
    HdrThreadPool pool;
    pool.SetEnable(0);
    // The 1 is no failure by HRESULT's sign rule, yet it ends the disabled run: a and b run, c
    // does not.
    Counted a(0), b(1), c(0);
    for (Counted* p : {&a, &b, &c}) pool.AddThreadTask(p);
    EXPECT_EQ(pool.RunThreadTasks(), 1);
    EXPECT_EQ(a.runs + b.runs + c.runs, 2);
    EXPECT_EQ(c.runs.load(), 0);
    EXPECT_EQ(pool.RunThreadTasks(), S_OK);
  }
  {
    // Enabled: a failure of an earlier unit is not hidden by a later success.
    HdrThreadPool pool;
    Counted a(-5), b(0);
    pool.AddThreadTask(&a);
    pool.AddThreadTask(&b);
    EXPECT_EQ(pool.RunThreadTasks(), -5);
    EXPECT_EQ(a.runs + b.runs, 2);
  }
}

TEST(PanoramaTonePool, WorkersAreMadeOnDemandAndReused) {
  fakehost::FakeHost host({{"hw.ncpu", 8}});
  HdrThreadPool pool;
  Counted a, b;
  pool.AddThreadTask(&a);
  pool.AddThreadTask(&b);
  EXPECT_EQ(pool.RunThreadTasks(), S_OK);
  EXPECT_EQ(pool.GetWorkerCount(), 2);
  Counted unit;
  for (int i = 0; i < 100; ++i) ASSERT_EQ(pool.RunThreadTasks(&unit, 1), S_OK);
  // 100 runs of 4 copies each; the pool grows from the 2 workers of the queued run to 4 and stays
  // there.
  EXPECT_EQ(unit.copyRuns.load(), 400);
  EXPECT_EQ(pool.GetWorkerCount(), 4);
}

TEST(PanoramaTonePool, FailuresInsideWorkersComeBackAsResults) {
  fakehost::FakeHost host({{"hw.ncpu", 4}});
  HdrThreadPool pool;
  Throwing throwing;
  pool.AddThreadTask(&throwing);
  EXPECT_EQ(pool.RunThreadTasks(), E_FAIL);

  // No worker can be started: the queue still runs, on the calling thread.
  HdrThreadPool starved;
  // The starter is shared by the process, so the previous one goes back before the checks, or
  // later pools could start no thread.
  const auto previous = vxretouch::SetCoreThreadStarter([](pthread_t*, void* (*)(void*), void*) { return EAGAIN; });
  Counted unit(-3);
  const HRESULT hr = starved.RunThreadTasks(&unit, 1);
  vxretouch::SetCoreThreadStarter(previous);
  EXPECT_EQ(hr, -3);
  // Each copy returns -3 and all four still run: a failure does not cut an enabled run short.
  EXPECT_EQ(unit.copyRuns.load(), 4);
  EXPECT_EQ(starved.GetWorkerCount(), 0);
}

}  // namespace
