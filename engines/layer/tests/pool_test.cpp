/*
 * Runs the layer worker pool on real threads to check its worker count, its refusals while
 * stopped, restarts, queueing behind busy workers and the callers' wait protocol. A test hands a
 * function to AssignTask with an argument, a result address, a condition and a mutex, then sleeps
 * on that condition until an atomic count shows the work is done. Arguments and results live on
 * the test's stack, so a test that hands out work must wait for it before returning.
 */
#include <gtest/gtest.h>
#include <sched.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <chrono>

#include "layer/base/TaskSlots.h"
#include "layer/base/LayerWorkerPool.h"
#include "TestHarness.h"

using Dorvik::LayerWorkerPool;

namespace {

// A failed ASSERT leaves only this helper, so the calling test is marked failed but carries on.
// The deadline uses the steady clock, which wall clock changes do not move.
void WaitAllIdle(const LayerWorkerPool& pool) {
  const auto until = std::chrono::steady_clock::now() + vxtest::Patience(std::chrono::seconds(20));
  while (!pool.AllIdleForTest() && std::chrono::steady_clock::now() < until) sched_yield();
  ASSERT_TRUE(pool.AllIdleForTest());
}

// Tasks that report to one shared condition: how many ran, how many at most
// at once.
struct Counted {
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t cond = PTHREAD_COND_INITIALIZER;
  std::atomic<int> started{0};
  std::atomic<int> finished{0};
  int runs[16] = {};
  // Goes straight into tv_nsec, so it must stay below 1,000,000,000; 0 skips the pause.
  long sleepNs = 0;
};
struct CountedTask {
  Counted* shared;
  int index;
};

// Never signals the condition itself: a waiting test is woken by the pool once this function has
// returned. The index must be below 16, the size of runs.
void RunCounted(void* argument, int* result) {
  auto* task = static_cast<CountedTask*>(argument);
  task->shared->started++;
  if (task->shared->sleepNs) {
    timespec pause{0, task->shared->sleepNs};
    nanosleep(&pause, nullptr);
  }
  pthread_mutex_lock(&task->shared->lock);
  task->shared->runs[task->index]++;
  pthread_mutex_unlock(&task->shared->lock);
  // The answer is written before the count that tells the waiter it may read it.
  *result = task->index;
  task->shared->finished++;
}

void Nothing(void*, int*) {}

TEST(LayerThreadPool, CountsAndRefusals) {
  LayerWorkerPool never;  // destroyed without start: nothing happens
  EXPECT_EQ(never.QueryThreadCount(), 0);
  int result = 0;
  pthread_cond_t cond = PTHREAD_COND_INITIALIZER;
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  EXPECT_EQ(never.AssignTask(Nothing, nullptr, &result, &cond, &lock), E_INVALIDARG);

  LayerWorkerPool pool;
  // Twelve workers are asked for and eight are reported. The later calls restart the pool without
  // Uninitialize, and 0 or a negative count leaves it stopped yet still returns S_OK.
  EXPECT_EQ(pool.Initialize(12), S_OK);
  EXPECT_EQ(pool.QueryThreadCount(), 8);
  EXPECT_EQ(pool.AssignTask(nullptr, nullptr, &result, &cond, &lock), E_INVALIDARG);
  EXPECT_EQ(pool.Initialize(0), S_OK);
  EXPECT_EQ(pool.QueryThreadCount(), 0);
  EXPECT_EQ(pool.Initialize(-3), S_OK);
  EXPECT_EQ(pool.QueryThreadCount(), 0);
  EXPECT_EQ(pool.Initialize(4), S_OK);
  EXPECT_EQ(pool.Uninitialize(), S_OK);
  EXPECT_EQ(pool.QueryThreadCount(), 0);
  EXPECT_EQ(pool.AssignTask(Nothing, nullptr, &result, &cond, &lock), E_INVALIDARG);
  EXPECT_EQ(pool.Uninitialize(), S_OK);  // twice is harmless
}

TEST(LayerThreadPool, RestartBeginsAfterSlotZero) {
  LayerWorkerPool pool;
  Counted shared;
  CountedTask task{&shared, 0};
  int result = -1;
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(pool.Initialize(4), S_OK);
    ASSERT_EQ(pool.QueryThreadCount(), 4);
    // With all workers idle, the slot chosen depends only on where the search begins, which makes
    // the check for slot 1 repeatable.
    WaitAllIdle(pool);
    ASSERT_EQ(pool.AssignTask(RunCounted, &task, &result, &shared.cond, &shared.lock), S_OK);
    EXPECT_EQ(pool.LastAssignedSlotForTest(), 1);
    pthread_mutex_lock(&shared.lock);
    while (shared.finished.load() < round + 1) pthread_cond_wait(&shared.cond, &shared.lock);
    pthread_mutex_unlock(&shared.lock);
  }
  EXPECT_EQ(shared.runs[0], 2);
}

TEST(LayerThreadPool, MoreTasksThanWorkersEachRunOnce) {
  LayerWorkerPool pool;
  ASSERT_EQ(pool.Initialize(4), S_OK);
  WaitAllIdle(pool);
  Counted shared;
  // 20 ms per task keeps all four workers busy while the fifth task is handed over.
  shared.sleepNs = 20 * 1000 * 1000;
  CountedTask tasks[8];
  int results[8];
  for (int k = 0; k < 8; ++k) {
    tasks[k] = {&shared, k};
    results[k] = -1;
    ASSERT_EQ(pool.AssignTask(RunCounted, &tasks[k], &results[k], &shared.cond, &shared.lock), S_OK);
    // The fifth hand-over needs an idle worker, so one has finished.
    if (k == 4) {
      EXPECT_GE(shared.finished.load(), 1);
    }
  }
  pthread_mutex_lock(&shared.lock);
  while (shared.finished.load() < 8) pthread_cond_wait(&shared.cond, &shared.lock);
  pthread_mutex_unlock(&shared.lock);
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(shared.runs[k], 1) << k;
    EXPECT_EQ(results[k], k);
  }
}

// The callers' protocol as the tools run it: each slice handed over under
// its own lock, then waited for on its own condition and done flag.
struct Slice {
  int value = 0;
};

// Needs no lock, because Wait(k) comes before the next Start(k) and so a slice never has two tasks
// running.
void RunSlice(void* argument, int* result) {
  static_cast<Slice*>(argument)->value++;
  *result = S_OK;
}

TEST(LayerThreadPool, CallerProtocolLosesNoWakeUp) {
  LayerWorkerPool pool;
  ASSERT_EQ(pool.Initialize(4), S_OK);
  Dorvik::CTaskSlots<4> slots;
  Slice slices[4];
  int results[4];
  for (int round = 0; round < 10000; ++round) {
    for (int k = 0; k < 4; ++k) slots.Start(k, &pool, RunSlice, &slices[k], &results[k]);
    for (int k = 0; k < 4; ++k) slots.Wait(k);
  }
  for (const Slice& slice : slices) EXPECT_EQ(slice.value, 10000);
  // 4 slices times 10000 rounds: the full count shows that no slice fell back to the calling
  // thread. A lost wake-up would hang the loop above.
  EXPECT_EQ(pool.AssignedTaskCountForTest(), 40000);

  // A stopped pool: the slices run on the calling thread.
  pool.Uninitialize();
  for (int k = 0; k < 4; ++k) slots.Start(k, &pool, RunSlice, &slices[k], &results[k]);
  for (int k = 0; k < 4; ++k) slots.Wait(k);
  for (const Slice& slice : slices) EXPECT_EQ(slice.value, 10001);
}

int FailSlotsTwoAndThree(pthread_t* id, const pthread_attr_t* attributes, void* (*body)(void*),
                         void* argument, int attempt) {
  if (attempt == 2 || attempt == 3) return EAGAIN;
  return pthread_create(id, attributes, body, argument);
}

TEST(LayerThreadPool, OnlyStartedWorkersCount) {
  LayerWorkerPool::SetStartThreadForTest(FailSlotsTwoAndThree);
  LayerWorkerPool pool;
  EXPECT_EQ(pool.Initialize(4), S_OK);
  // The hook is static and outlives this pool, so it is cleared as soon as Initialize has used it.
  LayerWorkerPool::SetStartThreadForTest(nullptr);
  ASSERT_EQ(pool.QueryThreadCount(), 2);
  Counted shared;
  CountedTask tasks[6];
  int results[6];
  // Six tasks share the two workers that did start; a task given to a slot without a thread would
  // never finish and the wait below would hang.
  for (int k = 0; k < 6; ++k) {
    tasks[k] = {&shared, k};
    ASSERT_EQ(pool.AssignTask(RunCounted, &tasks[k], &results[k], &shared.cond, &shared.lock), S_OK);
  }
  pthread_mutex_lock(&shared.lock);
  while (shared.finished.load() < 6) pthread_cond_wait(&shared.cond, &shared.lock);
  pthread_mutex_unlock(&shared.lock);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(shared.runs[k], 1);
}

TEST(LayerThreadPool, WorkerWithoutSlotEnds) {
  EXPECT_EQ(reinterpret_cast<intptr_t>(LayerWorkerPool::WorkerThread(nullptr)),
            static_cast<intptr_t>(E_POINTER));
}

}  // namespace
