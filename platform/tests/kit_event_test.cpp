#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/VxEvent.h"

namespace {

// A deadline already passed: the wait only looks at the state.
const timespec kPast{0, 0};

TEST(KitEvent, StateAfterEachCall) {
  struct Case {
    bool manual, initial;
    int firstWait, secondWait;  // two waits in a row on a passed deadline
  };
  const Case cases[] = {
      {true, true, 0, 0},    // a manual event stays set
      {false, true, 0, 1},   // an auto-reset event is taken by the first wait
      {true, false, 1, 1},
      {false, false, 1, 1},
  };
  for (const Case& c : cases) {
    vxplatform::Event event(c.manual, c.initial);
    EXPECT_EQ(event.IsSet(), c.initial) << c.manual;
    EXPECT_EQ(event.IsSet(), c.initial) << "looking does not take it";
    EXPECT_EQ(event.WaitUntil(&kPast), c.firstWait) << c.manual << c.initial;
    EXPECT_EQ(event.WaitUntil(&kPast), c.secondWait) << c.manual << c.initial;
    event.Set();
    event.Set();  // a flag, not a count
    EXPECT_TRUE(event.Check());
    EXPECT_EQ(event.Check(), c.manual) << "a check takes an auto-reset event";
    event.Reset();
    EXPECT_FALSE(event.IsSet());
  }
}

// Every waiter of a manual-reset event returns from one Set; each Set of an
// auto-reset event lets one waiter through.
TEST(KitEvent, ManualSetWakesEveryWaiterAutoSetOne) {
  for (const bool manual : {true, false}) {
    constexpr int kWaiters = 3;
    vxplatform::Event event(manual, false);
    std::atomic<int> waiting{0}, through{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kWaiters; ++i)
      threads.emplace_back([&] {
        ++waiting;
        EXPECT_EQ(event.WaitUntil(nullptr), 0);
        ++through;
      });
    while (waiting < kWaiters) std::this_thread::yield();
    for (int sets = manual ? 1 : kWaiters; sets > 0; --sets) {
      const int before = through;
      event.Set();
      if (!manual)
        while (through == before) std::this_thread::yield();
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(through, kWaiters) << manual;
    EXPECT_EQ(event.IsSet(), manual) << "the last waiter took the auto-reset event";
  }
}

}  // namespace
