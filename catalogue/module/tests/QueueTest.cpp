// The catalogue's worker pool: priority order, draining on stop, many
// submitting threads, the worker-count range.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "catalogue/DBAccessThreadMgr.h"
#include "support/KThread.h"

namespace {

struct Recorder {
  std::mutex lock;
  std::vector<int> order;
};

struct ProbeTask {
  DBTask task{};
  Recorder* recorder = nullptr;
  KEvent* gate = nullptr;  // the operation waits for it first
  KEvent* started = nullptr;
  int tag = 0;
};

int RunProbe(unsigned long ulParam) {
  auto* p = reinterpret_cast<ProbeTask*>(ulParam);
  if (p->started) p->started->Set();
  if (p->gate) p->gate->Wait(~0UL);
  std::lock_guard<std::mutex> hold(p->recorder->lock);
  p->recorder->order.push_back(p->tag);
  return 0;
}

int NoComplete(unsigned long) { return 0; }

void Fill(ProbeTask& p, Recorder& r, int priority, int tag, bool sync) {
  p.task.nPriority = priority;
  p.task.bSync = sync;
  p.task.pfnTask = &RunProbe;
  p.task.ulParam = reinterpret_cast<unsigned long>(&p);
  if (!sync) p.task.pfnComplete = &NoComplete;
  p.recorder = &r;
  p.tag = tag;
}

TEST(CatalogueQueue, RunsByPriorityThenSubmissionOrder) {
  Recorder r;
  KEvent gate(true), started(true);
  ProbeTask blocker, a, b, c, d;
  Fill(blocker, r, 1000, 0, false);
  blocker.gate = &gate;
  blocker.started = &started;
  Fill(a, r, 1000, 1, false);
  Fill(b, r, 1002, 2, false);
  Fill(c, r, 1001, 3, false);
  Fill(d, r, 1000, 4, false);
  {
    CDBAccessThreadMgr pool;
    pool.CreateDBThread(1);
    pool.AddTask(blocker.task);
    ASSERT_TRUE(started.Wait(5000));  // the only worker is busy from here on
    for (ProbeTask* p : {&a, &b, &c, &d}) pool.AddTask(p->task);
    gate.Set();
  }  // stopping drains the queue
  EXPECT_EQ(r.order, (std::vector<int>{0, 2, 3, 1, 4}));
}

TEST(CatalogueQueue, StopRunsWhatIsQueuedAndJoinsParkedWorkers) {
  Recorder r;
  KEvent gate(true), started(true);
  std::vector<ProbeTask> tasks(50);
  {
    CDBAccessThreadMgr pool;
    pool.CreateDBThread(3);
    Fill(tasks[0], r, 1000, 0, false);
    tasks[0].gate = &gate;
    tasks[0].started = &started;
    pool.AddTask(tasks[0].task);
    ASSERT_TRUE(started.Wait(5000));
    for (int i = 1; i < 50; ++i) {
      Fill(tasks[i], r, 1000, i, false);
      pool.AddTask(tasks[i].task);
    }
    gate.Set();
    pool.TerminateDBThread();
    EXPECT_EQ(r.order.size(), 50u);
  }
  {
    CDBAccessThreadMgr idle;  // every worker parked: stopping still returns
    idle.CreateDBThread(16);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

TEST(CatalogueQueue, TaskQueuedJustBeforeTheStopStillRuns) {
  // The workers are parked (or about to park) when the task arrives, and the
  // stop follows at once: whichever wakes first must still take the task.
  for (int round = 0; round < 50; ++round) {
    Recorder r;
    ProbeTask task;
    Fill(task, r, 1000, round, false);
    {
      CDBAccessThreadMgr pool;
      pool.CreateDBThread(2);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      pool.AddTask(task.task);
      pool.TerminateDBThread();
    }
    ASSERT_EQ(r.order, std::vector<int>{round}) << "round " << round;
  }
}

TEST(CatalogueQueue, ManyThreadsWaitingOnTheirOwnTasks) {
  Recorder r;
  CDBAccessThreadMgr pool;
  pool.CreateDBThread(4);
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 16; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        ProbeTask p;
        Fill(p, r, 1000 + (i % 3), t * 100 + i, true);
        KEvent event(true);
        p.task.pEvent = &event;
        pool.AddTask(p.task);
        ASSERT_TRUE(event.Wait(10000));
        ++done;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(done.load(), 800);
  EXPECT_EQ(r.order.size(), 800u);
}

TEST(CatalogueQueue, TasksAddedWhileThePoolEndsRunOrAreAnsweredFailed) {
  // Calls still in flight when the pool ends (the interpreter's exit ending
  // the store): each task either runs or comes back at once with code -1,
  // so no caller waits on a task no worker will take. After the end every
  // task is answered failed.
  for (int round = 0; round < 20; ++round) {
    Recorder r;
    CDBAccessThreadMgr pool;
    pool.CreateDBThread(2);
    std::atomic<int> ran{0}, refused{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t) {
      callers.emplace_back([&, t] {
        while (!go.load()) std::this_thread::yield();
        for (int i = 0; i < 30; ++i) {
          ProbeTask p;
          Fill(p, r, 1000, t * 100 + i, true);
          p.task.nCode = 7;
          KEvent event(true);
          p.task.pEvent = &event;
          const int added = pool.AddTask(p.task);
          ASSERT_TRUE(event.Wait(10000)) << "round " << round << ": a task nobody answered";
          EXPECT_EQ(added == 0 ? 0 : -1, p.task.nCode);
          (added == 0 ? ran : refused)++;
        }
      });
    }
    go = true;
    pool.TerminateDBThread();
    for (auto& th : callers) th.join();
    EXPECT_EQ(ran.load() + refused.load(), 120);
    EXPECT_EQ(r.order.size(), static_cast<size_t>(ran.load()));
    ProbeTask late;
    Fill(late, r, 1000, -1, true);
    KEvent event(true);
    late.task.pEvent = &event;
    EXPECT_EQ(-1, pool.AddTask(late.task));
    EXPECT_TRUE(event.Wait(0));
    EXPECT_EQ(-1, late.task.nCode);
  }
}

TEST(CatalogueQueue, WorkerCountIsBroughtIntoRange) {
  struct Case {
    int asked;
    uint32_t started;
  } cases[] = {{0, 1}, {-3, 1}, {1, 1}, {16, 16}, {40, 16}};
  for (const Case& c : cases) {
    CDBAccessThreadMgr pool;
    pool.CreateDBThread(c.asked);
    EXPECT_EQ(pool.ThreadCount(), c.started) << c.asked;
  }
}

}  // namespace
