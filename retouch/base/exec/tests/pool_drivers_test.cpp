// Several threads driving one coworker pool at once, as an owner's render
// and its lockless calls do: each run's parts and queued units run once,
// only in that run, with that run's result, while another run is open on
// the same pool; a release waits for the runs in progress.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "imaging/exec/CoreThreadPool.h"
#include "TestHarness.h"

namespace vxretouch {
namespace {

using namespace std::chrono_literals;

constexpr HRESULT kWaitGaveUp = static_cast<HRESULT>(0x80004004);
constexpr HRESULT kNotRun = static_cast<HRESULT>(0x8000FFFF);

// A flag that threads wait for; a wait gives up after a minute, so that a
// pool that never lets the other run in fails the test instead of hanging.
class Signal {
 public:
  void Set() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_bSet = true;
    m_set.notify_all();
  }
  bool Wait() {
    std::unique_lock<std::mutex> lock(m_lock);
    return m_set.wait_for(lock, vxtest::Patience(60s), [&] { return m_bSet; });
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_set;
  bool m_bSet = false;
};

// A split run in place: each part counts itself, sets `ran` and then, when
// given, waits for `wait` before it answers.
class SignalUnit : public ThreadProc {
 public:
  SignalUnit(int nParts, Signal* pRan, Signal* pWait) : m_hits(static_cast<size_t>(nParts)), m_pRan(pRan), m_pWait(pWait) {}
  HRESULT Exec() override { return E_NOTIMPL; }
  bool m_fnRunsPartsInPlace() const override { return true; }
  HRESULT m_fnExecPart(int nIndex, int nCount) override {
    if (nCount != static_cast<int>(m_hits.size())) return E_INVALIDARG;
    m_hits[static_cast<size_t>(nIndex)].fetch_add(1);
    if (m_pRan) m_pRan->Set();
    return m_pWait && !m_pWait->Wait() ? kWaitGaveUp : S_OK;
  }
  int Wrong() const {
    return static_cast<int>(std::count_if(m_hits.begin(), m_hits.end(), [](const auto& h) { return h.load() != 1; }));
  }

 private:
  std::vector<std::atomic<int>> m_hits;
  Signal* m_pRan;
  Signal* m_pWait;
};

// One queued unit: counts its runs, then answers as SignalUnit's parts do,
// with `result` when it does not give up.
class QueuedUnit : public ThreadProc {
 public:
  QueuedUnit(Signal* pRan, Signal* pWait, HRESULT result = S_OK) : m_pRan(pRan), m_pWait(pWait), m_result(result) {}
  HRESULT Exec() override {
    runs.fetch_add(1);
    if (m_pRan) m_pRan->Set();
    return m_pWait && !m_pWait->Wait() ? kWaitGaveUp : m_result;
  }
  std::atomic<int> runs{0};

 private:
  Signal* m_pRan;
  Signal* m_pWait;
  HRESULT m_result;
};

int PoolSize() { return std::max(1, std::min(4, ReadProcessorCount())); }

std::unique_ptr<CThreadPool> MakeDrivenPool(int nThreads) {
  auto pool = std::make_unique<CThreadPool>();
  if (nThreads < pool->GetThreadCount()) {
    EXPECT_EQ(pool->SetThreadCount(nThreads), S_OK);
  }
  return pool;
}

// A run is open on the pool, every one of its parts or units held until a
// second thread's run on the same pool has run one of its own: the second
// run goes through while the first is open, and neither takes the other's
// work. Splits and queues, each against each.
TEST(PoolDriversTest, ARunWhileAnotherIsOpenOnThePoolRunsItsOwnWorkOnce) {
  const int size = PoolSize();
  for (bool bFirstQueued : {false, true}) {
    for (bool bSecondQueued : {false, true}) {
      SCOPED_TRACE(testing::Message() << "first " << (bFirstQueued ? "queue" : "split") << ", second "
                                      << (bSecondQueued ? "queue" : "split"));
      auto pool = MakeDrivenPool(size);
      Signal firstRan, secondRan;
      SignalUnit firstSplit(size, &firstRan, &secondRan);
      std::vector<std::unique_ptr<QueuedUnit>> firstUnits;
      HRESULT firstResult = kNotRun;
      std::thread first([&] {
        if (!bFirstQueued) {
          firstResult = pool->RunThreadTasks(&firstSplit);
          return;
        }
        for (int i = 0; i < size; ++i) {
          firstUnits.push_back(std::make_unique<QueuedUnit>(&firstRan, &secondRan));
          pool->AddThreadTask(firstUnits.back().get());
        }
        firstResult = pool->RunThreadTasks();
      });
      ASSERT_TRUE(firstRan.Wait());
      // The first run is open: its parts wait for this one.
      SignalUnit secondSplit(size * 3, &secondRan, nullptr);
      std::vector<std::unique_ptr<QueuedUnit>> secondUnits;
      HRESULT secondResult;
      if (!bSecondQueued) {
        secondResult = pool->RunThreadTasks(&secondSplit, 3);
      } else {
        for (int i = 0; i < 9; ++i) {
          secondUnits.push_back(std::make_unique<QueuedUnit>(&secondRan, nullptr));
          pool->AddThreadTask(secondUnits.back().get());
        }
        secondResult = pool->RunThreadTasks();
      }
      first.join();
      EXPECT_EQ(firstResult, S_OK);
      EXPECT_EQ(secondResult, S_OK);
      if (!bFirstQueued) {
        EXPECT_EQ(firstSplit.Wrong(), 0);
      }
      if (!bSecondQueued) {
        EXPECT_EQ(secondSplit.Wrong(), 0);
      }
      for (const auto& pUnit : firstUnits) EXPECT_EQ(pUnit->runs.load(), 1);
      for (const auto& pUnit : secondUnits) EXPECT_EQ(pUnit->runs.load(), 1);
      EXPECT_EQ(pool->ReleaseThreadPool(), S_OK);
    }
  }
}

// Four threads drive one pool in back-to-back rounds of splits (one part a
// coworker, and three) and queues, whose units answer with a code of their
// thread's own: every part and unit runs once a round and each run answers
// its own first failure. Overlaps are likely; the checks hold for any order.
TEST(PoolDriversTest, BackToBackRunsFromFourThreadsKeepTheirWorkAndResults) {
  auto pool = MakeDrivenPool(PoolSize());
  constexpr int kThreads = 4, kRounds = 60;
  std::atomic<int> wrong{0};
  auto drive = [&](int t) {
    const HRESULT own = static_cast<HRESULT>(0x80041000u + static_cast<unsigned>(t));
    for (int round = 0; round < kRounds; ++round) {
      SignalUnit split(pool->GetThreadCount() * (1 + round % 2 * 2), nullptr, nullptr);
      if (pool->RunThreadTasks(&split, 1 + round % 2 * 2) != S_OK || split.Wrong() != 0) ++wrong;
      std::vector<std::unique_ptr<QueuedUnit>> units;
      for (int i = 0; i < 7; ++i) {
        units.push_back(std::make_unique<QueuedUnit>(nullptr, nullptr, i == 3 || i == 5 ? own : S_OK));
        pool->AddThreadTask(units.back().get());
      }
      if (pool->RunThreadTasks() != own) ++wrong;
      for (const auto& pUnit : units) wrong += pUnit->runs.load() != 1;
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(drive, t);
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

// The pool's release from another thread while a run is open waits for
// that run: every part runs once, the run answers S_OK, and later runs
// still get their work done.
TEST(PoolDriversTest, AReleaseDuringARunWaitsForIt) {
  const int size = PoolSize();
  auto pool = MakeDrivenPool(size);
  Signal running, releasing;
  SignalUnit job(size, &running, &releasing);
  HRESULT result = kNotRun;
  std::thread driver([&] { result = pool->RunThreadTasks(&job); });
  ASSERT_TRUE(running.Wait());
  // The release starts while the parts are held; it may only end after them
  // (a late start of the releasing thread can only let this pass wrongly).
  std::atomic<bool> released{false};
  HRESULT releaseResult = kNotRun;
  std::thread releaser([&] {
    releaseResult = pool->ReleaseThreadPool();
    released = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(released.load());
  releasing.Set();
  releaser.join();
  driver.join();
  EXPECT_EQ(releaseResult, S_OK);
  EXPECT_EQ(result, S_OK);
  EXPECT_EQ(job.Wrong(), 0);
  SignalUnit later(size, nullptr, nullptr);
  EXPECT_EQ(pool->RunThreadTasks(&later), S_OK);
  EXPECT_EQ(later.Wrong(), 0);
}

}  // namespace
}  // namespace vxretouch
