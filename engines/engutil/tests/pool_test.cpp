// The worker pool, the work shells and the cycle-driven thread control.
#include <gtest/gtest.h>

#include <atomic>
#include <initializer_list>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Bounded.h"
#include "FakeHost.h"
#include "InChild.h"
#include "engutil/threads/PThreadTool.h"

namespace {

using namespace engutil;

constexpr int32_t kLongWait = 30000;  // ms; an outcome that takes longer is a hang

// A work item whose function reports its start on `arrived` (when given),
// waits for `gate` (when given) and counts its runs.
struct GatedItem {
  PThreadWorkItem item{};
  PSemaphore* arrived = nullptr;
  PEvent* gate = nullptr;
  std::atomic<int> runs{0};

  GatedItem() {
    item.pParam = this;
    item.pFunc = &Run;
    item.pEvent = CreatePEvent(false, false);
  }
  ~GatedItem() { ClosePEvent(item.pEvent); }

  static void* Run(void* param) {
    GatedItem* self = static_cast<GatedItem*>(param);
    if (self->arrived) ReleaseSemaphore(self->arrived, 1, nullptr);
    if (self->gate) WaitForPEvent(self->gate, -1);
    ++self->runs;
    return nullptr;
  }
};

struct Gate {
  PEvent* event = CreatePEvent(true, false);
  PSemaphore* arrivals = CreateSemaphore(nullptr, 0, 1000, nullptr);
  ~Gate() {
    ClosePEvent(event);
    CloseHandle(arrivals);
  }
  void Hold(GatedItem& item) {
    item.gate = event;
    item.arrived = arrivals;
  }
  void Open() { SetPEvent(event); }
  bool Arrived(int count) {
    for (int i = 0; i < count; ++i)
      if (WaitForPSemaphore(arrivals, kLongWait) != 0) return false;
    return true;
  }
};

TEST(PThreadPools, DefaultsToOneWorkerPerHardwareThreadAndTwoSlotsEach) {
  fakehost::FakeHost host({{"machdep.cpu.thread_count", 8}});
  PThreadPool pool;
  pool.CreateThread(0, 0);
  EXPECT_EQ(pool.m_nThreadCount, 8);
  EXPECT_EQ(pool.m_nQueueSize, 16);
  // Eight items held at their gate all arrive: eight workers run at once.
  Gate gate;
  std::vector<GatedItem> items(8);
  for (GatedItem& item : items) {
    gate.Hold(item);
    ASSERT_EQ(pool.AddWorkItem(item.item, 0), 1);
  }
  EXPECT_TRUE(gate.Arrived(8));
  gate.Open();
  for (GatedItem& item : items) EXPECT_EQ(WaitForPEvent(item.item.pEvent, kLongWait), 0);
}

TEST(PThreadPools, AFullRingRefusesAtZeroAndWaitsAtMinusOne) {
  PThreadPool pool;
  pool.CreateThread(1, 2);
  Gate gate;
  GatedItem busy, second, third, fourth;
  gate.Hold(busy);
  ASSERT_EQ(pool.AddWorkItem(busy.item, 0), 1);
  ASSERT_TRUE(gate.Arrived(1));  // the only worker is busy and its slot free again
  EXPECT_EQ(pool.AddWorkItem(second.item, 0), 1);
  EXPECT_EQ(pool.AddWorkItem(third.item, 0), 1);
  EXPECT_EQ(pool.AddWorkItem(fourth.item, 0), 0);
  EXPECT_EQ(pool.AddWorkItem(fourth.item, 10), 0);

  std::atomic<int> queued{-1};
  bounded::Within("queueing on a full ring", [&] {
    std::thread producer([&] { queued = pool.AddWorkItem(fourth.item, -1); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(queued, -1);  // no slot can come free while the worker is held
    gate.Open();
    producer.join();
  });
  EXPECT_EQ(queued, 1);
  for (GatedItem* item : {&busy, &second, &third, &fourth})
    EXPECT_EQ(WaitForPEvent(item->item.pEvent, kLongWait), 0);
}

TEST(PThreadPools, StopsWithFewerSlotsThanWorkers) {
  // The item semaphore's ceiling is 1: a stop that only gave it a unit per
  // worker would leave three of the four asleep and never join them.
  bounded::Within("stopping a 4-worker pool with 1 slot", [] {
    auto pool = std::make_unique<PThreadPool>();
    pool->CreateThread(4, 1);
    GatedItem item;
    ASSERT_EQ(pool->AddWorkItem(item.item, kLongWait), 1);
    ASSERT_EQ(WaitForPEvent(item.item.pEvent, kLongWait), 0);
    pool->FreeThread();
    EXPECT_EQ(pool->AddWorkItem(item.item, 0), 0);  // stopped: nothing is queued
    pool->CreateThread(4, 1);                       // and it starts again
    ASSERT_EQ(pool->AddWorkItem(item.item, kLongWait), 1);
    ASSERT_EQ(WaitForPEvent(item.item.pEvent, kLongWait), 0);
    pool.reset();
  });
}

TEST(PThreadPools, ItemsLeftInTheRingAtTheStopAreHandedBackFailed) {
  auto owner = std::make_unique<PThreadPool>();
  PThreadPool* pool = owner.get();
  pool->CreateThread(1, 4);
  Gate gate;
  GatedItem busy;
  std::vector<GatedItem> queued(3);
  gate.Hold(busy);
  ASSERT_EQ(pool->AddWorkItem(busy.item, 0), 1);
  ASSERT_TRUE(gate.Arrived(1));
  for (GatedItem& item : queued) ASSERT_EQ(pool->AddWorkItem(item.item, 0), 1);

  bounded::Within("destroying a pool with queued items", [&] {
    std::thread stopper([&] { owner.reset(); });
    // Let the busy item end only once the stop has begun.
    while (!pool->m_bExit) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    gate.Open();
    stopper.join();
  });
  EXPECT_EQ(busy.runs, 1);
  EXPECT_FALSE(busy.item.bFailed);
  // One worker may take one more item on its way out; the rest are not run,
  // but their callers are told: failed, the event set.
  int ran = 0;
  for (GatedItem& item : queued) {
    ran += item.runs;
    EXPECT_EQ(WaitForPEvent(item.item.pEvent, 0), 0);
    EXPECT_EQ(item.item.bFailed, item.runs == 0);
  }
  EXPECT_LE(ran, 1);
}

// A producer waiting for a slot when the pool stops is let go with 0; its
// item was never queued.
TEST(PThreadPools, AStopReleasesProducersWaitingForASlot) {
  const inchild::Outcome outcome = inchild::Run([] {
    PThreadPool pool;
    pool.CreateThread(1, 1);
    Gate gate;
    GatedItem busy, filler, late;
    gate.Hold(busy);
    if (pool.AddWorkItem(busy.item, 0) != 1 || !gate.Arrived(1) || pool.AddWorkItem(filler.item, 0) != 1)
      return int64_t{-1};
    int queued = -2;
    std::thread producer([&] { queued = pool.AddWorkItem(late.item, -1); });
    std::thread stopper([&] { pool.FreeThread(); });
    while (!pool.m_bExit) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    gate.Open();
    stopper.join();
    producer.join();
    return inchild::Codes({queued, late.runs, WaitForPEvent(late.item.pEvent, 0)});
  });
  ASSERT_TRUE(outcome.finished);
  EXPECT_EQ(outcome.value, inchild::Codes({0, 0, 1}));
}

void* Throws(void*) { throw std::runtime_error("work failed"); }

TEST(PThreadPools, AThrowingItemIsMarkedFailedAndTheWorkerGoesOn) {
  PThreadPool pool;
  pool.CreateThread(1, 1);
  PThreadWorkItem failing{nullptr, &Throws, CreatePEvent(false, false)};
  ASSERT_EQ(pool.AddWorkItem(failing, kLongWait), 1);
  EXPECT_EQ(WaitForPEvent(failing.pEvent, kLongWait), 0);
  EXPECT_TRUE(failing.bFailed);
  GatedItem after;  // the worker lives on
  after.item.bFailed = true;  // what an earlier failed run would have left
  ASSERT_EQ(pool.AddWorkItem(after.item, kLongWait), 1);
  EXPECT_EQ(WaitForPEvent(after.item.pEvent, kLongWait), 0);
  EXPECT_FALSE(after.item.bFailed);
  EXPECT_EQ(after.runs, 1);
  // An item without a function or event is refused, not queued to crash a
  // worker.
  PThreadWorkItem empty{nullptr, nullptr, failing.pEvent};
  PThreadWorkItem silent{nullptr, &Throws, nullptr};
  EXPECT_EQ(pool.AddWorkItem(empty, 0), 0);
  EXPECT_EQ(pool.AddWorkItem(silent, 0), 0);
  ClosePEvent(failing.pEvent);
}

// Many producers on a small ring; every item runs exactly once and every
// event is waited for.
TEST(PThreadPools, ManyProducersSmallRing) {
  constexpr int kProducers = 8;
  constexpr int kPerProducer = 1250;
  PThreadPool pool;
  pool.CreateThread(4, 3);
  std::vector<std::vector<GatedItem>> items(kProducers);
  for (auto& batch : items) batch = std::vector<GatedItem>(kPerProducer);
  bounded::Within("10 000 items", [&] {
    std::vector<std::thread> producers;
    for (auto& batch : items) {
      producers.emplace_back([&pool, &batch] {
        for (GatedItem& item : batch) ASSERT_EQ(pool.AddWorkItem(item.item, -1), 1);
        for (GatedItem& item : batch) EXPECT_EQ(WaitForPEvent(item.item.pEvent, kLongWait), 0);
      });
    }
    for (std::thread& t : producers) t.join();
  });
  int total = 0;
  for (auto& batch : items)
    for (GatedItem& item : batch) {
      EXPECT_EQ(item.runs, 1);
      total += item.runs;
    }
  EXPECT_EQ(total, kProducers * kPerProducer);
}

// ---- shells ----

struct ShellRecord {
  std::mutex mutex;
  std::vector<std::string> log;
  pthread_t ranOn{};
  void Add(const std::string& line) {
    std::lock_guard<std::mutex> hold(mutex);
    log.push_back(line);
  }
};

struct NamedRun {
  ShellRecord* record;
  const char* name;
};

void* LogRun(void* param) {
  NamedRun* run = static_cast<NamedRun*>(param);
  run->record->Add(std::string(run->name) + " start");
  run->record->ranOn = pthread_self();
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  run->record->Add(std::string(run->name) + " end");
  return nullptr;
}

TEST(PThreadShells, WithoutAPoolRunOnAPrivateThreadKeptForLater) {
  ShellRecord record;
  NamedRun run{&record, "a"};
  PThreadControlShell shell;
  shell.CreateThreadRun(&LogRun, &run);
  bounded::Within("a shell's own pool", [&] {
    shell.SignalBegin();
    shell.WaitComplete(-1);
  });
  ASSERT_NE(shell.m_pOwnThreadPool, nullptr);
  EXPECT_EQ(shell.m_pThreadPool, shell.m_pOwnThreadPool.get());
  EXPECT_EQ(shell.m_pOwnThreadPool->m_nThreadCount, 1);
  EXPECT_EQ(shell.m_pOwnThreadPool->m_nQueueSize, 1);
  EXPECT_EQ(record.log, (std::vector<std::string>{"a start", "a end"}));
  EXPECT_EQ(WaitForPEvent(shell.pEvent, 0), 1);  // one run, one completion
  const pthread_t first = record.ranOn;
  EXPECT_FALSE(pthread_equal(first, pthread_self()));

  PThreadPool* own = shell.m_pOwnThreadPool.get();
  bounded::Within("a shell's second run", [&] {
    shell.SignalBegin();
    shell.WaitComplete(-1);
  });
  EXPECT_EQ(shell.m_pOwnThreadPool.get(), own);
  EXPECT_TRUE(pthread_equal(record.ranOn, first));

  // A shared pool set later is used from then on; the private one stays.
  PThreadPool shared;
  shared.CreateThread(1, 1);
  shell.SetThreadPool(&shared);
  bounded::Within("a shell on a shared pool", [&] {
    shell.SignalBegin();
    shell.WaitComplete(-1);
  });
  EXPECT_EQ(shell.m_pOwnThreadPool.get(), own);
  EXPECT_FALSE(pthread_equal(record.ranOn, first));
}

TEST(PThreadShells, TwoShellsOnOneWorkerRunOneAfterTheOther) {
  PThreadPool pool;
  pool.CreateThread(1, 2);
  ShellRecord record;
  NamedRun runA{&record, "a"}, runB{&record, "b"};
  PThreadControlShell a, b;
  a.CreateThreadRun(&LogRun, &runA);
  b.CreateThreadRun(&LogRun, &runB);
  a.SetThreadPool(&pool);
  b.SetThreadPool(&pool);
  bounded::Within("two shells", [&] {
    a.SignalBegin();
    b.SignalBegin();
    a.WaitComplete(-1);
    {
      std::lock_guard<std::mutex> hold(record.mutex);
      EXPECT_EQ(record.log.size() >= 2 ? record.log[1] : "", "a end");
    }
    b.WaitComplete(-1);
  });
  EXPECT_EQ(record.log, (std::vector<std::string>{"a start", "a end", "b start", "b end"}));
  EXPECT_EQ(a.m_pOwnThreadPool, nullptr);
}

TEST(PThreadShells, WaitCompleteTimesOutLeavingTheEvent) {
  Gate gate;
  GatedItem held;
  gate.Hold(held);
  PThreadControlShell shell;
  shell.CreateThreadRun(held.item.pFunc, &held);
  bounded::Within("a held shell", [&] {
    shell.SignalBegin();
    ASSERT_TRUE(gate.Arrived(1));
    shell.WaitComplete(0);
    shell.WaitComplete(5);
    EXPECT_EQ(held.runs, 0);
    gate.Open();
    shell.WaitComplete(-1);
  });
  EXPECT_EQ(held.runs, 1);
}

void* ThrowsWhenAsked(void* param) {
  if (*static_cast<bool*>(param)) throw std::runtime_error("turn failed");
  return nullptr;
}

// A pool that refuses the shell: the turn is answered at once as failed,
// and the shell works again on a running pool.
TEST(PThreadShells, ARefusedTurnIsAnsweredAtOnce) {
  for (const bool startedThenStopped : {false, true}) {
    SCOPED_TRACE(startedThenStopped ? "stopped pool" : "pool never started");
    const inchild::Outcome outcome = inchild::Run([startedThenStopped] {
      PThreadPool pool;
      if (startedThenStopped) {
        pool.CreateThread(1, 1);
        pool.FreeThread();
      }
      bool fail = false;
      PThreadControlShell shell;
      shell.CreateThreadRun(&ThrowsWhenAsked, &fail);
      shell.SetThreadPool(&pool);
      const int refused = shell.SignalBegin();
      const int answered = shell.WaitComplete(-1);
      pool.CreateThread(1, 1);
      const int queued = shell.SignalBegin();
      const int ran = shell.WaitComplete(-1);
      return inchild::Codes({refused, answered, queued, ran});
    });
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.value, inchild::Codes({0, -1, 1, 0}));
  }
}

TEST(PThreadShells, AThrowingTurnFailsAndTheNextOneRunsClean) {
  bool fail = true;
  PThreadControlShell shell;
  shell.CreateThreadRun(&ThrowsWhenAsked, &fail);
  bounded::Within("a throwing shell", [&] {
    EXPECT_EQ(shell.SignalBegin(), 1);
    EXPECT_EQ(shell.WaitComplete(-1), -1);
    fail = false;
    EXPECT_EQ(shell.SignalBegin(), 1);
    EXPECT_EQ(shell.WaitComplete(-1), 0);
  });
  // A shell never bound has nothing to run or wait on.
  PThreadControlShell unbound;
  EXPECT_EQ(unbound.SignalBegin(), 0);
  EXPECT_EQ(unbound.WaitComplete(-1), -1);
}

// A shell still in the ring when its pool stops is handed back unrun. The
// single worker takes items in ring order, so the filler ahead of the shell
// is the only one it could still run on its way out.
TEST(PThreadShells, AShellLeftInTheRingAtAStopFails) {
  const inchild::Outcome outcome = inchild::Run([] {
    PThreadPool pool;
    pool.CreateThread(1, 2);
    Gate gate;
    GatedItem busy, filler;
    gate.Hold(busy);
    if (pool.AddWorkItem(busy.item, 0) != 1 || !gate.Arrived(1) || pool.AddWorkItem(filler.item, 0) != 1)
      return int64_t{-1};
    bool fail = false;
    PThreadControlShell shell;
    shell.CreateThreadRun(&ThrowsWhenAsked, &fail);
    shell.SetThreadPool(&pool);
    const int queued = shell.SignalBegin();
    std::thread stopper([&] { pool.FreeThread(); });
    while (!pool.m_bExit) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    gate.Open();
    stopper.join();
    return inchild::Codes({queued, shell.WaitComplete(-1)});
  });
  ASSERT_TRUE(outcome.finished);
  EXPECT_EQ(outcome.value, inchild::Codes({1, -1}));
}

// ---- PThreadControl ----

// The cycle loop of an engine's dedicated thread. The control is the last
// member, so that its destructor joins the thread before the rest goes.
struct CycleProbe {
  std::atomic<int> cycles{0};
  std::atomic<int> exits{0};
  PEvent* gate = nullptr;  // when set, each cycle waits for it
  PThreadControl control;
};

void* CycleBody(void* param) {
  CycleProbe* probe = static_cast<CycleProbe*>(param);
  while (probe->control.WaitForStart()) {
    if (probe->gate) WaitForPEvent(probe->gate, -1);
    ++probe->cycles;
    probe->control.SignalComplete();
  }
  ++probe->exits;
  return nullptr;
}

TEST(PThreadControls, CyclesRunOnOneThread) {
  CycleProbe probe;
  probe.control.CloseThread();  // no thread: nothing happens
  EXPECT_FALSE(probe.control.m_bThreadCreated);

  bounded::Within("cycles", [&] {
    ASSERT_EQ(probe.control.CreateThreadRun(&CycleBody, &probe), 0);
    ASSERT_EQ(probe.control.CreateThreadRun(&CycleBody, &probe), 0);
    EXPECT_EQ(probe.exits, 1);  // the first thread was closed
    for (int i = 1; i <= 3; ++i) {
      probe.control.SignalStart();
      probe.control.WaitCycleComplete();
      EXPECT_EQ(probe.cycles, i);  // one thread answers each start
    }
    probe.control.CloseThread();
    EXPECT_EQ(probe.exits, 2);
    probe.control.CloseThread();
  });
  EXPECT_FALSE(probe.control.m_bThreadCreated);
}

TEST(PThreadControls, WaitCompleteOfAnUnfinishedCycleReturnsAtOnce) {
  CycleProbe probe;
  probe.gate = CreatePEvent(true, false);
  bounded::Within("an unfinished cycle", [&] {
    ASSERT_EQ(probe.control.CreateThreadRun(&CycleBody, &probe), 0);
    probe.control.SignalStart();
    probe.control.WaitComplete(0);
    probe.control.WaitComplete(5);
    pthread_mutex_lock(&probe.control.m_mutexComplete);
    EXPECT_FALSE(probe.control.m_bComplete);
    pthread_mutex_unlock(&probe.control.m_mutexComplete);
    EXPECT_EQ(probe.cycles, 0);
    SetPEvent(probe.gate);
    probe.control.WaitCycleComplete();
    EXPECT_EQ(probe.cycles, 1);
    probe.control.CloseThread();
  });
  ClosePEvent(probe.gate);
}

void* ThrowingBody(void*) { throw std::runtime_error("thread body failed"); }

TEST(PThreadControls, AThreadWhoseFunctionThrowsIsStillClosedAndJoined) {
  PThreadControl control;
  bounded::Within("a throwing thread", [&] {
    ASSERT_EQ(control.CreateThreadRun(&ThrowingBody, nullptr), 0);
    control.CloseThread();
  });
  EXPECT_FALSE(control.m_bThreadCreated);
}

// Thread functions that fail in the ways an engine's might.
enum class Fault { kNone, kThrowsInFirstCycle, kThrowsBeforeItsLoop, kReturnsAfterFirstCycle, kNoThread };

struct FaultyCycles {
  Fault fault = Fault::kNone;
  int cycles = 0;  // the thread's own count
  PThreadControl control;
};

void* FaultyBody(void* param) {
  FaultyCycles* f = static_cast<FaultyCycles*>(param);
  if (f->fault == Fault::kThrowsBeforeItsLoop) throw std::runtime_error("set-up failed");
  while (f->control.WaitForStart()) {
    if (++f->cycles == 1 && f->fault == Fault::kThrowsInFirstCycle) throw std::runtime_error("cycle failed");
    f->control.SignalComplete();
    if (f->fault == Fault::kReturnsAfterFirstCycle) return nullptr;
  }
  return nullptr;
}

// Three cycles each: a failed one is answered -1 instead of never, and the
// thread goes on serving; closing still joins it.
TEST(PThreadControls, FailedCyclesAreAnsweredAndTheThreadServesOn) {
  struct Case {
    Fault fault;
    std::initializer_list<int> results;
  };
  const Case cases[] = {
      {Fault::kNone, {0, 0, 0}},
      {Fault::kThrowsInFirstCycle, {-1, 0, 0}},
      {Fault::kThrowsBeforeItsLoop, {-1, -1, -1}},
      {Fault::kReturnsAfterFirstCycle, {0, -1, -1}},
      {Fault::kNoThread, {-1, -1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.fault));
    const Fault fault = c.fault;
    const inchild::Outcome outcome = inchild::Run([fault] {
      FaultyCycles f;
      f.fault = fault;
      if (fault != Fault::kNoThread && f.control.CreateThreadRun(&FaultyBody, &f) != 0) return int64_t{-1};
      int results[3];
      for (int& r : results) {
        f.control.SignalStart();
        r = f.control.WaitCycleComplete();
      }
      f.control.CloseThread();
      return inchild::Codes({results[0], results[1], results[2]});
    });
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.value, inchild::Codes(c.results));
  }
}

}  // namespace
