// Events, semaphores, locks and the wait deadline.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Bounded.h"
#include "engutil/threads/PThreadTool.h"

namespace {

using namespace engutil;

TEST(WaitDeadline, AddsSecondsAndMillisecondsWithCarry) {
  struct Case {
    int64_t seconds;
    int32_t milliseconds, timeout;
    int64_t deadlineSeconds;
    long deadlineNanoseconds;
  };
  // The nanoseconds must stay below one second, as timed waits on a condition reject larger
  // values. 999 + 1 ms is the exact boundary and gives 101 s and 0 ns; 60000 ms adds whole seconds
  // only.
  const Case cases[] = {
      {100, 800, 1500, 102, 300000000},  // 800 + 500 carries a second
      {100, 0, 999, 100, 999000000},
      {100, 999, 1, 101, 0},
      {100, 500, 0, 100, 500000000},
      {7, 250, 60000, 67, 250000000},
  };
  for (const Case& c : cases) {
    const timespec deadline = DeadlineAfter(c.seconds, c.milliseconds, c.timeout);
    EXPECT_EQ(deadline.tv_sec, c.deadlineSeconds) << c.milliseconds << " + " << c.timeout;
    EXPECT_EQ(deadline.tv_nsec, c.deadlineNanoseconds) << c.milliseconds << " + " << c.timeout;
  }
}

TEST(PEvents, AutoResetHoldsOneSetManualResetHoldsUntilReset) {
  // The first argument selects manual reset, the second the initial state. This event resets
  // itself and starts clear.
  PEvent* automatic = CreatePEvent(false, false);
  SetPEvent(automatic);
  SetPEvent(automatic);  // a flag, not a count
  EXPECT_EQ(WaitForPEvent(automatic, 0), 0);
  // The wait before this one took the state, so although the event was set twice, this one times
  // out with 1.
  EXPECT_EQ(WaitForPEvent(automatic, 0), 1);
  ClosePEvent(automatic);

  PEvent* manual = CreatePEvent(true, true);
  // A successful wait leaves a manual-reset event set, so all three succeed until the explicit
  // reset below.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(WaitForSingleObject(manual, 0), 0);
  ResetPEvent(manual);
  EXPECT_EQ(WaitForPEvent(manual, 0), 1);
  ClosePEvent(manual);

  // Closing a null handle must be harmless through either call.
  ClosePEvent(nullptr);
  CloseHandle(nullptr);
}

TEST(PEvents, TimeOutsEndClearWaits) {
  PEvent* event = CreatePEvent(false, false);
  // 0 and any negative time-out but -1 only test the state.
  EXPECT_EQ(WaitForPEvent(event, 0), 1);
  // Only -1 waits without limit; if -7 did too, this test would hang, since nothing sets the
  // event.
  EXPECT_EQ(WaitForPEvent(event, -7), 1);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForPEvent(event, 30), 1);
  // The clock is read at millisecond resolution: at most 1 ms is lost.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(29));
  ClosePEvent(event);
}

TEST(PEvents, WaitWithoutLimitReturnsOnceSet) {
  PEvent* event = CreatePEvent(false, false);
  // Atomic because the waiter writes it while this thread reads it before the join.
  std::atomic<bool> returned{false};
  bounded::Within("waiting for an event", [&] {
    std::thread waiter([&] {
      EXPECT_EQ(WaitForPEvent(event, -1), 0);
      returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(returned);  // nothing could have set it yet
    SetPEvent(event);
    waiter.join();
  });
  EXPECT_TRUE(returned);
  EXPECT_EQ(WaitForPEvent(event, 0), 1);  // the wait took the state
  ClosePEvent(event);
}

TEST(PEvents, SettingAManualResetEventWakesEveryWaiter) {
  PEvent* event = CreatePEvent(true, false);
  // Counts the waiters that have started: each adds one unit before it waits on the event, and
  // this thread takes six units before it sets the event.
  PSemaphore* waiting = CreateSemaphore(nullptr, 0, 100, nullptr);
  constexpr int kWaiters = 6;
  bounded::Within("waking every waiter", [&] {
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i) {
      waiters.emplace_back([&] {
        ReleaseSemaphore(waiting, 1, nullptr);
        EXPECT_EQ(WaitForPEvent(event, -1), 0);
      });
    }
    for (int i = 0; i < kWaiters; ++i) EXPECT_EQ(WaitForPSemaphore(waiting, -1), 0);
    // Give the waiters a moment to be asleep on the event: a set that woke
    // only one would then leave the others asleep and end the test.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    SetPEvent(event);
    for (std::thread& t : waiters) t.join();
  });
  CloseHandle(waiting);
  ClosePEvent(event);
}

TEST(PSemaphores, CountsStayUnderTheCeiling) {
  // Starts at 3 with a ceiling of 4. Releasing 5 more would make 8 but stops at 4, so four waits
  // succeed and the fifth times out.
  PSemaphore* semaphore = CreateSemaphore(nullptr, 3, 4, nullptr);
  int64_t previous = -99;
  EXPECT_EQ(ReleaseSemaphore(semaphore, 5, &previous), 0);
  EXPECT_EQ(previous, -99);  // never written
  for (int i = 0; i < 4; ++i) EXPECT_EQ(WaitForPSemaphore(semaphore, 0), 0) << i;
  EXPECT_EQ(WaitForPSemaphore(semaphore, 0), 1);
  CloseHandle(semaphore);

  PSemaphore* empty = CreateSemaphore(nullptr, 0, 4, nullptr);
  EXPECT_EQ(WaitForPSemaphore(empty, 0), 1);
  EXPECT_EQ(WaitForPSemaphore(empty, -3), 1);
  CloseHandle(empty);
}

TEST(PSemaphores, AReleaseWakesAsManyWaitersAsUnits) {
  PSemaphore* semaphore = CreateSemaphore(nullptr, 0, 8, nullptr);
  bounded::Within("semaphore waiters", [&] {
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) waiters.emplace_back([&] { EXPECT_EQ(WaitForPSemaphore(semaphore, -1), 0); });
    // The order does not matter: units released before a waiter arrives stay in the count until it
    // takes them. Three units for three waiters leave none for the check after the join.
    ReleaseSemaphore(semaphore, 3, nullptr);
    for (std::thread& t : waiters) t.join();
  });
  EXPECT_EQ(WaitForPSemaphore(semaphore, 0), 1);
  CloseHandle(semaphore);
}

TEST(PLocks, AutoLockReleasesWhenAnExceptionLeavesItsScope) {
  PCritSec lock;
  try {
    PAutoLock hold(lock);
    EXPECT_NE(pthread_mutex_trylock(&lock.m_mutex), 0);  // held, and not recursive here
    throw std::runtime_error("leaves the scope");
  } catch (const std::runtime_error&) {
  }
  // Getting the mutex here shows that the unwinding released it. This call now holds it, so it
  // must be unlocked before the threads below compete for it.
  ASSERT_EQ(pthread_mutex_trylock(&lock.m_mutex), 0);
  lock.Unlock();

  // Threads take turns on it.
  int counter = 0;
  bounded::Within("lock turns", [&] {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < 1000; ++i) {
          PAutoLock hold(&lock);
          // The counter is a plain int guarded by the lock alone. Two threads inside at once could
          // lose an increment and end below 4 x 1000.
          ++counter;
        }
      });
    }
    for (std::thread& t : threads) t.join();
  });
  EXPECT_EQ(counter, 4000);
}

}  // namespace
