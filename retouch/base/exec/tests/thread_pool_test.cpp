#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "retouch/exec/AsyncThreadPool.h"
#include "imaging/exec/CoreThread.h"
#include "platform/HostInfo.h"
#include "LogCapture.h"
#include "TestHarness.h"
#include "retouch/exec/RetouchHolders.h"
#include "imaging/exec/CoreThreadPool.h"

namespace vxretouch {
namespace {

using namespace std::chrono_literals;

// Marks items [begin, end) of a shared tally; part i of n covers an even
// share. Results come from a table by part index.
class TallyUnit : public ThreadProc {
 public:
  TallyUnit(std::vector<std::atomic<int>>* pHits, int nBegin, int nEnd, const std::vector<HRESULT>* pResults = nullptr,
            int nPart = 0)
      : m_pHits(pHits), m_nBegin(nBegin), m_nEnd(nEnd), m_pResults(pResults), m_nPart(nPart) {}

  HRESULT Exec() override {
    for (int i = m_nBegin; i < m_nEnd; ++i) (*m_pHits)[static_cast<size_t>(i)].fetch_add(1);
    {
      std::lock_guard<std::mutex> guard(s_lock);
      s_threads.insert(std::this_thread::get_id());
    }
    if (m_pResults && m_nPart < static_cast<int>(m_pResults->size()))
      return (*m_pResults)[static_cast<size_t>(m_nPart)];
    return S_OK;
  }

  ThreadProc* m_fnDuplicate(int nIndex, int nCount) override {
    const int total = static_cast<int>(m_pHits->size());
    return new TallyUnit(m_pHits, total * nIndex / nCount, total * (nIndex + 1) / nCount, m_pResults, nIndex);
  }

  static std::set<std::thread::id> TakeThreads() {
    std::lock_guard<std::mutex> guard(s_lock);
    std::set<std::thread::id> threads;
    threads.swap(s_threads);
    return threads;
  }

 private:
  std::vector<std::atomic<int>>* m_pHits;
  int m_nBegin;
  int m_nEnd;
  const std::vector<HRESULT>* m_pResults;
  int m_nPart;
  static std::mutex s_lock;
  static std::set<std::thread::id> s_threads;
};
std::mutex TallyUnit::s_lock;
std::set<std::thread::id> TallyUnit::s_threads;

// A unit that never splits.
class WholeUnit : public ThreadProc {
 public:
  HRESULT Exec() override {
    ++runs;
    return S_FALSE;
  }
  std::atomic<int> runs{0};
};

void ExpectEachOnce(const std::vector<std::atomic<int>>& hits) {
  int wrong = 0;
  for (const auto& hit : hits) wrong += hit.load() != 1;
  EXPECT_EQ(wrong, 0);
}

// Pool sizes: 1, 2 and every processor.
std::vector<int> PoolSizes() {
  std::vector<int> sizes{1, 2};
  const int all = ReadProcessorCount();
  if (all > 2) sizes.push_back(all);
  return sizes;
}

std::unique_ptr<CThreadPool> MakePool(int nThreads) {
  auto pool = std::make_unique<CThreadPool>();
  if (nThreads < pool->GetThreadCount()) {
    EXPECT_EQ(pool->SetThreadCount(nThreads), S_OK);
  }
  return pool;
}

TEST(ThreadPoolTest, EveryPartAndEveryQueuedUnitRunsOnce) {
  for (int size : PoolSizes()) {
    SCOPED_TRACE(size);
    auto pool = MakePool(size);
    for (int round = 0; round < 20; ++round) {
      std::vector<std::atomic<int>> hits(997);
      TallyUnit job(&hits, 0, 0);
      ASSERT_EQ(pool->RunThreadTasks(&job), S_OK);
      ExpectEachOnce(hits);
    }
    const std::set<std::thread::id> threads = TallyUnit::TakeThreads();
    EXPECT_LE(threads.size(), static_cast<size_t>(size));
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);  // the caller runs no unit

    // k parts a coworker: every part of the n x k runs, once.
    for (int k : {2, 3}) {
      std::vector<std::atomic<int>> parts(997);
      TallyUnit split(&parts, 0, 0);
      ASSERT_EQ(pool->RunThreadTasks(&split, k), S_OK);
      ExpectEachOnce(parts);
    }

    std::vector<std::atomic<int>> hits(300);
    std::vector<std::unique_ptr<TallyUnit>> units;
    for (int i = 0; i < 300; ++i) {
      units.push_back(std::make_unique<TallyUnit>(&hits, i, i + 1));
      EXPECT_EQ(pool->AddThreadTask(units.back().get()), S_OK);
    }
    EXPECT_EQ(pool->RunThreadTasks(), S_OK);
    ExpectEachOnce(hits);
    EXPECT_EQ(pool->RunThreadTasks(), S_OK);  // the queue was emptied
    ExpectEachOnce(hits);
    TallyUnit::TakeThreads();
  }
}

// Back-to-back runs on one pool whose count goes down and up between them,
// so coworkers of higher slots stay alive but must sit the runs out, and
// queues shorter than the count start only some coworkers. Each run keeps
// to the count of coworkers.
TEST(ThreadPoolTest, BackToBackRunsWithAChangingCountRunEveryPartOnceOnAtMostCountThreads) {
  TallyUnit::TakeThreads();
  CThreadPool pool;
  const int all = pool.GetThreadCount();
  ASSERT_GE(all, 1);
  std::vector<int> counts{all};
  if (all >= 3) counts.push_back(2);
  if (all >= 2) counts.push_back(1);
  counts.push_back(all);
  for (int count : counts) {
    SCOPED_TRACE(count);
    if (count < pool.GetThreadCount()) {
      ASSERT_EQ(pool.SetThreadCount(count), S_OK);
    } else {
      pool.ResetThreadCount();
    }
    for (int round = 0; round < 300; ++round) {
      std::vector<std::atomic<int>> hits(static_cast<size_t>(1 + round % 37));
      if (round % 2 == 0) {
        TallyUnit job(&hits, 0, 0);
        ASSERT_EQ(pool.RunThreadTasks(&job), S_OK);
      } else {
        std::vector<std::unique_ptr<TallyUnit>> units;
        for (int i = 0; i < static_cast<int>(hits.size()); ++i) {
          units.push_back(std::make_unique<TallyUnit>(&hits, i, i + 1));
          pool.AddThreadTask(units.back().get());
        }
        ASSERT_EQ(pool.RunThreadTasks(), S_OK);
      }
      ExpectEachOnce(hits);
      ASSERT_LE(TallyUnit::TakeThreads().size(), static_cast<size_t>(count));
    }
  }
}

// Queues units answering results[i] and runs them.
HRESULT RunQueue(CThreadPool& pool, const std::vector<HRESULT>& results) {
  std::vector<std::atomic<int>> hits(results.size());
  std::vector<std::unique_ptr<TallyUnit>> units;
  for (int i = 0; i < static_cast<int>(results.size()); ++i) {
    units.push_back(std::make_unique<TallyUnit>(&hits, i, i + 1, &results, i));
    pool.AddThreadTask(units.back().get());
  }
  const HRESULT hr = pool.RunThreadTasks();
  ExpectEachOnce(hits);  // a failure stops nothing with the pool on
  return hr;
}

// The unit taken last answers the run; a failure is not hidden by a later
// success, the failure taken last answering instead. Every failure is
// logged.
TEST(ThreadPoolTest, ResultIsTheLastTakenUnitsUnlessAFailureCameBefore) {
  for (int size : PoolSizes()) {
    SCOPED_TRACE(size);
    auto pool = MakePool(size);
    std::vector<HRESULT> results(40, S_OK);
    results[7] = E_INVALIDARG;
    {
      LogCapture log;
      EXPECT_EQ(RunQueue(*pool, results), E_INVALIDARG);
      EXPECT_TRUE(log.Contains("[Assert] (*iter)->lResult , Error! (No return) hr=80070057"));
    }
    results[30] = E_OUTOFMEMORY;
    LogCapture log;
    const HRESULT hr = RunQueue(*pool, results);
    EXPECT_TRUE(hr == E_INVALIDARG || hr == E_OUTOFMEMORY) << std::hex << hr;
    EXPECT_TRUE(log.Contains("[Assert] (*iter)->lResult , Error! (No return) hr=80070057"));
    EXPECT_TRUE(log.Contains("[Assert] (*iter)->lResult , Error! (No return) hr=8007000e"));
    EXPECT_EQ(RunQueue(*pool, std::vector<HRESULT>(9, S_FALSE)), S_FALSE);
  }
  // One coworker takes the units in queuing order.
  auto pool = MakePool(1);
  struct Case {
    std::vector<HRESULT> results;
    HRESULT expected;
  };
  const Case cases[] = {
      {{S_OK, S_OK, S_FALSE}, S_FALSE},
      {{S_FALSE, S_OK}, S_OK},  // not the first result other than S_OK
      {{E_FAIL, S_OK}, E_FAIL},
      {{S_OK, E_INVALIDARG, S_OK, E_OUTOFMEMORY, S_FALSE}, E_OUTOFMEMORY},
      {{E_OUTOFMEMORY, E_INVALIDARG}, E_INVALIDARG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.results));
    EXPECT_EQ(RunQueue(*pool, c.results), c.expected);
  }
  std::vector<HRESULT> results{S_OK, S_OK, S_FALSE};
  std::vector<std::atomic<int>> hits(3);
  TallyUnit job(&hits, 0, 0, &results);
  EXPECT_EQ(pool->RunThreadTasks(&job), S_OK);  // one part: part 0
}

TEST(ThreadPoolTest, SwitchedOffRunsTheWholeJobHere) {
  TallyUnit::TakeThreads();
  auto pool = MakePool(4);
  EXPECT_EQ(pool->SetEnable(0), S_OK);
  std::vector<std::atomic<int>> hits(101);
  // Prepared as part 0 of 4, as effects hand their units over.
  std::unique_ptr<ThreadProc> part0(TallyUnit(&hits, 0, 0).m_fnDuplicate(0, 4));
  EXPECT_EQ(pool->RunThreadTasks(part0.get()), S_OK);
  ExpectEachOnce(hits);
  EXPECT_EQ(TallyUnit::TakeThreads(), std::set<std::thread::id>{std::this_thread::get_id()});

  WholeUnit whole;
  EXPECT_EQ(pool->RunThreadTasks(&whole), S_FALSE);
  EXPECT_EQ(whole.runs.load(), 1);

  // Queued: the first result other than S_OK ends the run; later units stay unrun.
  std::vector<HRESULT> results{S_OK, S_FALSE, S_OK};
  std::vector<std::atomic<int>> queued(3);
  std::vector<std::unique_ptr<TallyUnit>> units;
  for (int i = 0; i < 3; ++i) {
    units.push_back(std::make_unique<TallyUnit>(&queued, i, i + 1, &results, i));
    pool->AddThreadTask(units.back().get());
  }
  EXPECT_EQ(pool->RunThreadTasks(), S_FALSE);
  EXPECT_EQ(queued[1].load(), 1);
  EXPECT_EQ(queued[2].load(), 0);
  TallyUnit::TakeThreads();
}

// Counts its runs, and those on a thread other than the one it names.
class OnThreadUnit : public ThreadProc {
 public:
  OnThreadUnit(std::thread::id thread, std::atomic<int>* pRuns, std::atomic<int>* pElsewhere)
      : m_thread(thread), m_pRuns(pRuns), m_pElsewhere(pElsewhere) {}
  HRESULT Exec() override {
    m_pRuns->fetch_add(1);
    if (std::this_thread::get_id() != m_thread) m_pElsewhere->fetch_add(1);
    return S_OK;
  }
  ThreadProc* m_fnDuplicate(int, int) override { return new OnThreadUnit(m_thread, m_pRuns, m_pElsewhere); }

 private:
  std::thread::id m_thread;
  std::atomic<int>* m_pRuns;
  std::atomic<int>* m_pElsewhere;
};

// Each part, inside a scope, runs a job of its own on a second pool.
class ScopedInnerUnit : public ThreadProc {
 public:
  ScopedInnerUnit(CThreadPool* pInner, std::atomic<int>* pRuns, std::atomic<int>* pElsewhere)
      : m_pInner(pInner), m_pRuns(pRuns), m_pElsewhere(pElsewhere) {}
  HRESULT Exec() override {
    const InlineRunScope scope;
    OnThreadUnit job(std::this_thread::get_id(), m_pRuns, m_pElsewhere);
    return m_pInner->RunThreadTasks(&job);
  }
  ThreadProc* m_fnDuplicate(int, int) override { return new ScopedInnerUnit(m_pInner, m_pRuns, m_pElsewhere); }

 private:
  CThreadPool* m_pInner;
  std::atomic<int>* m_pRuns;
  std::atomic<int>* m_pElsewhere;
};

// Work that is already one piece of a split and asks a pool again, on the
// caller or on coworkers, runs that job whole on its own thread; the scope
// ends with it.
TEST(ThreadPoolTest, InsideAnInlineRunScopeASplitRunsWholeOnTheCallingThread) {
  TallyUnit::TakeThreads();
  auto pool = MakePool(ReadProcessorCount());
  std::vector<std::atomic<int>> hits(101);
  {
    const InlineRunScope scope;
    EXPECT_TRUE(InlineRunScope::Active());
    TallyUnit job(&hits, 0, 0);
    EXPECT_EQ(pool->RunThreadTasks(&job), S_OK);
  }
  EXPECT_FALSE(InlineRunScope::Active());
  ExpectEachOnce(hits);
  EXPECT_EQ(TallyUnit::TakeThreads(), std::set<std::thread::id>{std::this_thread::get_id()});

  CThreadPool inner;
  std::atomic<int> runs{0}, elsewhere{0};
  ScopedInnerUnit outer(&inner, &runs, &elsewhere);
  EXPECT_EQ(pool->RunThreadTasks(&outer), S_OK);
  EXPECT_EQ(runs.load(), pool->GetThreadCount());  // one whole inner job per part
  EXPECT_EQ(elsewhere.load(), 0);
}

TEST(ThreadPoolTest, AUnitThatNeverSplitsStillRuns) {
  auto pool = MakePool(2);
  WholeUnit whole;
  EXPECT_EQ(pool->RunThreadTasks(&whole), S_FALSE);
  EXPECT_EQ(whole.runs.load(), 1);
  LogCapture log;
  EXPECT_EQ(pool->RunThreadTasks(nullptr), E_POINTER);
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pThreadProc is nullptr!"));
}

class ThrowingUnit : public ThreadProc {
 public:
  HRESULT Exec() override { throw std::runtime_error("unit failed"); }
};

TEST(ThreadPoolTest, AUnitThatThrowsFailsItsRunAndNothingElse) {
  for (signed char enabled : {1, 0}) {
    auto pool = MakePool(2);
    pool->SetEnable(enabled);
    std::vector<std::atomic<int>> hits(4);
    TallyUnit before(&hits, 0, 2), after(&hits, 2, 4);
    ThrowingUnit thrower;
    pool->AddThreadTask(&before);
    pool->AddThreadTask(&thrower);
    pool->AddThreadTask(&after);
    EXPECT_EQ(pool->RunThreadTasks(), E_FAIL);
    EXPECT_EQ(hits[0].load(), 1);
    EXPECT_EQ(hits[3].load(), enabled ? 1 : 0);  // switched off, a failure ends the run
    EXPECT_EQ(pool->RunThreadTasks(&thrower), E_FAIL);
  }
  TallyUnit::TakeThreads();
}

int FailingStarter(pthread_t*, void* (*)(void*), void*) { return 11; }  // EAGAIN

bool NoProcessorCount(const char* name, int32_t* value) {
  if (std::string(name) == "hw.ncpu") return false;
  return vxsys::DefaultHostSettingReader(name, value);
}

TEST(ThreadPoolTest, WithoutCoworkersTheJobRunsOnTheCallingThread) {
  TallyUnit::TakeThreads();
  {
    const CoreThreadStarter previous = SetCoreThreadStarter(&FailingStarter);
    auto pool = MakePool(3);
    std::vector<std::atomic<int>> hits(50);
    TallyUnit job(&hits, 0, 0);
    EXPECT_EQ(pool->RunThreadTasks(&job), S_OK);
    ExpectEachOnce(hits);
    EXPECT_EQ(TallyUnit::TakeThreads(), std::set<std::thread::id>{std::this_thread::get_id()});
    SetCoreThreadStarter(previous);
  }
  {
    const vxsys::HostSettingReader previous = vxsys::SetHostSettingReader(&NoProcessorCount);
    CThreadPool pool;
    vxsys::SetHostSettingReader(previous);
    EXPECT_EQ(pool.GetThreadCount(), 0);
    std::vector<std::atomic<int>> hits(50);
    TallyUnit job(&hits, 0, 0);
    EXPECT_EQ(pool.RunThreadTasks(&job), S_OK);
    ExpectEachOnce(hits);
    TallyUnit::TakeThreads();
  }
}

TEST(ThreadPoolTest, CountAffinityAndRelease) {
  CThreadPool pool;
  const int all = pool.GetThreadCount();
  ASSERT_GE(all, 1);
  EXPECT_EQ(pool.SetThreadCount(0), E_FAIL);
  EXPECT_EQ(pool.SetThreadCount(-3), E_FAIL);
  EXPECT_EQ(pool.SetThreadCount(all), E_FAIL);
  if (all >= 3) {
    EXPECT_EQ(pool.SetThreadCount(2), S_OK);
    EXPECT_EQ(pool.SetThreadCount(all - 1), E_FAIL);  // only lowered
    EXPECT_EQ(pool.ResetThreadCount(), S_OK);
    EXPECT_EQ(pool.GetThreadCount(), all);
  }
  EXPECT_EQ(pool.SetThreadPoolAffinityMask(0x5), S_OK);  // before any coworker
  EXPECT_EQ(pool.GetThreadPoolAffinityMask(), 0x5u);
  std::vector<std::atomic<int>> hits(64);
  TallyUnit job(&hits, 0, 0);
  EXPECT_EQ(pool.RunThreadTasks(&job), S_OK);
  EXPECT_EQ(pool.SetThreadPoolAffinityMask(0x5), E_NOTIMPL);
  EXPECT_EQ(pool.GetThreadPoolAffinityMask(), 0u);
  EXPECT_EQ(pool.m_fnResetAffinityMask(0), E_FAIL);

  if (all >= 2) {
    EXPECT_EQ(pool.SetThreadCount(1), S_OK);
  }
  EXPECT_EQ(pool.ReleaseThreadPool(), S_OK);  // every slot, whatever the count
  EXPECT_EQ(pool.ReleaseThreadPool(), S_OK);
  EXPECT_EQ(pool.m_fnSetAffinityMask(0, 1), E_FAIL);
  // A released pool has no coworkers; its work still gets done.
  std::vector<std::atomic<int>> later(64);
  TallyUnit again(&later, 0, 0);
  EXPECT_EQ(pool.RunThreadTasks(&again), S_OK);
  ExpectEachOnce(later);
  TallyUnit::TakeThreads();
}

// A process started pinned to some processors (taskset) reads as many and
// makes its pools that size: a split on such a pool runs on at most that
// many threads, every part once.
TEST(ThreadPoolTest, APoolMadeUnderAnAffinityMaskHasOneThreadPerProcessorOfIt) {
  for (int processors : {1, 2, 3}) {
    int32_t read = -1, count = -1;
    size_t used = 0;
    const bool ran = vxtest::RunPinned(processors, [&] {
      read = ReadProcessorCount();
      CThreadPool pool;
      count = pool.GetThreadCount();
      TallyUnit::TakeThreads();
      std::vector<std::atomic<int>> hits(256);
      TallyUnit job(&hits, 0, 0);
      EXPECT_EQ(pool.RunThreadTasks(&job), S_OK);
      ExpectEachOnce(hits);
      used = TallyUnit::TakeThreads().size();
    });
    // One of the processors this process may use can always be pinned.
    if (!ran) {
      EXPECT_GT(processors, 1);
      continue;
    }
    EXPECT_EQ(read, processors);
    EXPECT_EQ(count, processors);
    EXPECT_GE(used, 1u);
    EXPECT_LE(used, size_t(processors));
  }
}

// A unit whose parts ask the holder for a pool and run a job of their own
// on it; each part notes the pool and its thread.
class NestingUnit : public ThreadProc {
 public:
  using Seen = std::vector<std::pair<CThreadPool*, std::thread::id>>;
  NestingUnit(std::vector<std::atomic<int>>* pInner, Seen* pSeen, std::mutex* pLock)
      : m_pInner(pInner), m_pSeen(pSeen), m_pLock(pLock) {}
  HRESULT Exec() override {
    std::shared_ptr<CThreadPool> pool = g_ThreadPoolPtr.Get();
    if (!pool) return E_POINTER;
    {
      std::lock_guard<std::mutex> guard(*m_pLock);
      m_pSeen->emplace_back(pool.get(), std::this_thread::get_id());
    }
    if (pool->GetThreadCount() > 2) pool->SetThreadCount(2);
    TallyUnit job(m_pInner, 0, 0);
    return pool->RunThreadTasks(&job);
  }
  ThreadProc* m_fnDuplicate(int nIndex, int nCount) override {
    return new NestingUnit(&m_pInner[nIndex], m_pSeen, m_pLock);
  }

 private:
  std::vector<std::atomic<int>>* m_pInner;
  Seen* m_pSeen;
  std::mutex* m_pLock;
};

// Every part runs on a coworker, which gets a pool of its own from the
// holder.
TEST(ThreadPoolTest, NestedRunsFromCoworkersUsePoolsOfTheirOwn) {
  const long long owner = 0x1234;
  std::shared_ptr<CThreadPool> outer = g_ThreadPoolPtr.CreateObject(owner);
  ASSERT_TRUE(outer);
  if (outer->GetThreadCount() > 4) outer->SetThreadCount(4);
  const int n = outer->GetThreadCount();
  std::vector<std::vector<std::atomic<int>>> inner;
  for (int i = 0; i < n; ++i) inner.emplace_back(200);
  NestingUnit::Seen seen;
  std::mutex lock;
  NestingUnit job(inner.data(), &seen, &lock);
  EXPECT_EQ(g_ThreadPoolPtr.Get(), outer);  // the creating thread was registered
  EXPECT_EQ(outer->RunThreadTasks(&job), S_OK);
  for (const auto& hits : inner) ExpectEachOnce(hits);
  ASSERT_EQ(seen.size(), static_cast<size_t>(n));
  std::set<CThreadPool*> own;
  for (const auto& [pPool, thread] : seen) {
    EXPECT_NE(pPool, outer.get());
    EXPECT_NE(thread, std::this_thread::get_id());
    own.insert(pPool);
  }
  EXPECT_LE(own.size(), static_cast<size_t>(n));  // one per coworker that took a part
  outer->ReleaseThreadPool();
  g_ThreadPoolPtr.ReleaseObject(owner);
  TallyUnit::TakeThreads();
}

// Parts of a split, in place or as duplicates, noting the threads they run
// on; one part throws when asked to.
class PartsUnit : public ThreadProc {
 public:
  PartsUnit(bool bInPlace, int nThrowPart, int nParts)
      : m_bInPlace(bInPlace), m_nThrowPart(nThrowPart), m_hits(static_cast<size_t>(nParts)) {}

  HRESULT Exec() override { return E_NOTIMPL; }  // only parts are asked for
  bool m_fnRunsPartsInPlace() const override { return m_bInPlace; }
  HRESULT m_fnExecPart(int nIndex, int nCount) override { return Part(nIndex, nCount); }
  ThreadProc* m_fnDuplicate(int nIndex, int nCount) override {
    m_duplicates.fetch_add(1);
    return new Forward(this, nIndex, nCount);
  }

  int Duplicates() const { return m_duplicates.load(); }
  const std::vector<std::atomic<int>>& Hits() const { return m_hits; }
  std::set<std::thread::id> Threads() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_threads;
  }

 private:
  class Forward : public ThreadProc {
   public:
    Forward(PartsUnit* pOwner, int nIndex, int nCount) : m_pOwner(pOwner), m_nIndex(nIndex), m_nCount(nCount) {}
    HRESULT Exec() override { return m_pOwner->Part(m_nIndex, m_nCount); }

   private:
    PartsUnit* m_pOwner;
    int m_nIndex;
    int m_nCount;
  };

  HRESULT Part(int nIndex, int nCount) {
    if (nCount != static_cast<int>(m_hits.size())) return E_INVALIDARG;
    m_hits[static_cast<size_t>(nIndex)].fetch_add(1);
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_threads.insert(std::this_thread::get_id());
    }
    if (nIndex == m_nThrowPart) throw std::runtime_error("part failed");
    return S_OK;
  }

  const bool m_bInPlace;
  const int m_nThrowPart;
  std::vector<std::atomic<int>> m_hits;
  std::atomic<int> m_duplicates{0};
  std::mutex m_lock;
  std::set<std::thread::id> m_threads;
};

// The calling thread runs no part of a split: the coworkers run them all,
// at most one each at a time; a part that throws fails the run and stops
// none of the rest; a unit that runs its parts in place is never
// duplicated.
TEST(ThreadPoolTest, TheCallingThreadRunsNoPartOfASplit) {
  struct Case {
    bool bInPlace;
    int nThrowPart;
    int k;
    HRESULT expected;
  };
  const Case cases[] = {
      {true, -1, 1, S_OK}, {false, -1, 1, S_OK}, {true, -1, 3, S_OK},
      {true, 0, 1, E_FAIL}, {false, 1, 2, E_FAIL},
  };
  for (int size : PoolSizes()) {
    auto pool = MakePool(size);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "size " << size << " in place " << c.bInPlace << " throws "
                                      << c.nThrowPart << " k " << c.k);
      PartsUnit unit(c.bInPlace, c.nThrowPart, size * c.k);
      EXPECT_EQ(pool->RunThreadTasks(&unit, c.k), c.expected);
      ExpectEachOnce(unit.Hits());
      EXPECT_EQ(unit.Duplicates(), c.bInPlace ? 0 : size * c.k);
      const std::set<std::thread::id> threads = unit.Threads();
      EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
      EXPECT_LE(threads.size(), static_cast<size_t>(size));
    }
  }
}

// Notes the (index, count) of every part it runs in place, and its
// duplicates.
class InPlaceRecorder : public ThreadProc {
 public:
  HRESULT Exec() override { return E_NOTIMPL; }
  bool m_fnRunsPartsInPlace() const override { return true; }
  HRESULT m_fnExecPart(int nIndex, int nCount) override {
    std::lock_guard<std::mutex> guard(m_lock);
    m_parts.emplace_back(nIndex, nCount);
    return S_OK;
  }
  ThreadProc* m_fnDuplicate(int, int) override {
    ++m_duplicates;
    return nullptr;
  }
  std::mutex m_lock;
  std::vector<std::pair<int, int>> m_parts;
  int m_duplicates = 0;
};

// Run whole (the pool switched off, inside an InlineRunScope), a unit that
// runs its parts in place runs part 0 of 1, once, without a duplicate.
TEST(ThreadPoolTest, AWholeRunOfAnInPlaceUnitIsItsOnePart) {
  for (bool bScope : {false, true}) {
    SCOPED_TRACE(bScope ? "inline scope" : "switched off");
    auto pool = MakePool(4);
    if (!bScope) pool->SetEnable(0);
    InPlaceRecorder unit;
    {
      std::unique_ptr<InlineRunScope> scope(bScope ? new InlineRunScope : nullptr);
      EXPECT_EQ(pool->RunThreadTasks(&unit), S_OK);
    }
    EXPECT_EQ(unit.m_parts, (std::vector<std::pair<int, int>>{{0, 1}}));
    EXPECT_EQ(unit.m_duplicates, 0);
  }
}

// Counts the threads it runs on.
class ThreadsUnit : public ThreadProc {
 public:
  HRESULT Exec() override {
    std::lock_guard<std::mutex> guard(m_lock);
    m_threads.insert(std::this_thread::get_id());
    ++m_runs;
    return S_OK;
  }
  std::mutex m_lock;
  std::set<std::thread::id> m_threads;
  int m_runs = 0;
};

// Parts that ask the pool they are parts of for a split, a queue of units
// and its release: the split and the queue run whole on the part's own
// thread, with the queue's result; the release is refused.
class SamePoolUnit : public ThreadProc {
 public:
  explicit SamePoolUnit(CThreadPool* pPool) : m_pPool(pPool) {}
  HRESULT Exec() override { return E_NOTIMPL; }
  bool m_fnRunsPartsInPlace() const override { return true; }
  HRESULT m_fnExecPart(int, int) override {
    std::vector<std::atomic<int>> hits(50);
    TallyUnit split(&hits, 0, 0);
    if (m_pPool->RunThreadTasks(&split) != S_OK) return E_FAIL;
    for (const auto& hit : hits)
      if (hit.load() != 1) return E_FAIL;
    ThreadsUnit threads;
    WholeUnit last;  // answers S_FALSE
    m_pPool->AddThreadTask(&threads);
    m_pPool->AddThreadTask(&threads);
    m_pPool->AddThreadTask(&last);
    if (m_pPool->RunThreadTasks() != S_FALSE) return E_FAIL;
    if (threads.m_runs != 2 || threads.m_threads != std::set<std::thread::id>{std::this_thread::get_id()})
      return E_FAIL;
    if (m_pPool->RunThreadTasks() != S_OK) return E_FAIL;  // emptied
    if (m_pPool->ReleaseThreadPool() != E_FAIL) return E_FAIL;
    m_done.fetch_add(1);
    return S_FALSE;  // so the run answers S_FALSE, whichever part is taken last
  }
  std::atomic<int> m_done{0};

 private:
  CThreadPool* m_pPool;
};

TEST(ThreadPoolTest, APartThatAsksItsOwnPoolGetsItsJobsRunWholeOnItsThread) {
  for (int size : PoolSizes()) {
    SCOPED_TRACE(size);
    auto pool = MakePool(size);
    SamePoolUnit unit(pool.get());
    EXPECT_EQ(pool->RunThreadTasks(&unit), S_FALSE);
    EXPECT_EQ(unit.m_done.load(), size);
    // The pool works as before once the run is over.
    std::vector<std::atomic<int>> hits(97);
    TallyUnit after(&hits, 0, 0);
    EXPECT_EQ(pool->RunThreadTasks(&after), S_OK);
    ExpectEachOnce(hits);
  }
  TallyUnit::TakeThreads();
}

struct Gate {
  KEvent started{0};
  KEvent release{0};
  std::atomic<int> ran{0};
  std::atomic<pthread_t> thread{};
};

void GatedTask(void* pContext, int32_t* pResult) {
  auto* gate = static_cast<Gate*>(pContext);
  gate->thread.store(pthread_self());
  gate->started.SetEvent();
  gate->release.Wait(0);
  gate->ran.fetch_add(1);
  *pResult = 7;
}

TEST(AsyncThreadPoolTest, BackToBackTasksUseTwoWorkersThenReuseTheLastIdle) {
  Gate a, b, c;  // outlive the pool, which joins its workers
  int32_t resultA = 0, resultB = 0, resultC = 0;
  CAsyncThreadPool pool;
  ASSERT_EQ(pool.AssignTask(&GatedTask, &a, &resultA), S_OK);
  ASSERT_EQ(pool.AssignTask(&GatedTask, &b, &resultB), S_OK);
  a.started.Wait(0);
  b.started.Wait(0);  // both run at once, so on two workers
  EXPECT_FALSE(pthread_equal(a.thread.load(), b.thread.load()));
  EXPECT_EQ(pool.GetBusyCount(), 2u);
  b.release.SetEvent();
  while (pool.GetIdleCount() != 1) std::this_thread::sleep_for(1ms);
  a.release.SetEvent();
  while (pool.GetIdleCount() != 2) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(resultA, 7);
  EXPECT_EQ(resultB, 7);

  c.release.SetEvent();
  ASSERT_EQ(pool.AssignTask(&GatedTask, &c, &resultC), S_OK);
  c.started.Wait(0);
  EXPECT_TRUE(pthread_equal(c.thread.load(), a.thread.load()));  // idle last, reused first
}

TEST(AsyncThreadPoolTest, TearDownWaitsForRunningTasksAndJoins) {
  Gate gates[3];
  int32_t results[3] = {};
  std::thread releaser;
  {
    CAsyncThreadPool pool;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(pool.AssignTask(&GatedTask, &gates[i], &results[i]), S_OK);
    // All three are running (each on a worker of its own) before tear-down.
    for (Gate& gate : gates) gate.started.Wait(0);
    releaser = std::thread([&] {
      std::this_thread::sleep_for(20ms);
      for (Gate& gate : gates) gate.release.SetEvent();
    });
  }  // returns only once every task has ended
  releaser.join();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(gates[i].ran.load(), 1);
    EXPECT_EQ(results[i], 7);
  }
}

TEST(AsyncThreadPoolTest, AWorkerThatCannotStartIsReported) {
  CAsyncThreadPool pool;
  const CoreThreadStarter previous = SetCoreThreadStarter(&FailingStarter);
  Gate gate;
  int32_t result = 0;
  EXPECT_EQ(pool.AssignTask(&GatedTask, &gate, &result), E_FAIL);
  SetCoreThreadStarter(previous);
  EXPECT_EQ(pool.GetBusyCount(), 0u);
  EXPECT_EQ(pool.GetIdleCount(), 0u);
}

}  // namespace
}  // namespace vxretouch

namespace vxretouch {
namespace {

// The hand-driven marks: a stopped coworker is idle, so waiting on it
// returns; starting it again clears the idle mark until the next stop.
TEST(CoworkerThreadMarks, StopMakesItIdleAndStartClearsThat) {
  ThreadContextHook hook;
  CCoworkerThread coworker(&hook);
  EXPECT_EQ(coworker.StartThread(), S_OK);
  EXPECT_EQ(coworker.StopThread(), S_OK);
  EXPECT_EQ(coworker.WaitThread(), S_OK);
  EXPECT_EQ(coworker.StartThread(), S_OK);
  std::atomic<bool> waited{false};
  std::thread waiter([&] {
    coworker.WaitThread();
    waited = true;
  });
  EXPECT_FALSE(waited.load());
  EXPECT_EQ(coworker.StopThread(), S_OK);
  waiter.join();
  EXPECT_TRUE(waited.load());
}

}  // namespace
}  // namespace vxretouch
