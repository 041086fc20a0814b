// The dedicated workers: made once and kept, every round reaching
// every worker once, a failing job answered on the owner's thread after the
// last done event with every worker still parked for the next round, and
// destruction ending every thread.
#include <gtest/gtest.h>

#include <pthread.h>

#include <chrono>
#include <future>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engutil/threads/DedicatedWorkers.h"
#include "TestHarness.h"

namespace {

using engutil::DedicatedWorkers;

struct Record {
  int index = -1;
  int rounds = 0;
  long sum = 0;
  pthread_t thread{};
};

struct Owner {
  int selector = 0;
  int failAt = -1;  // the worker whose job fails, on selector `failOn`
  int failOn = 0;
  bool allocation = true;
  DedicatedWorkers<Record> workers;

  void Make(int count) {
    workers.Make(count, [](Record& r, int i) { r.index = i; }, [this](Record& r) { Serve(r); });
  }
  void Serve(Record& r) {
    ++r.rounds;
    r.thread = pthread_self();
    if (r.index == failAt && selector == failOn) {
      if (allocation) throw std::bad_alloc();
      throw std::runtime_error("job failed");
    }
    r.sum += selector;
  }
  bool Run(int job) {
    selector = job;
    return workers.RunRound();
  }
};

TEST(DedicatedWorkers, MadeOnceAndKept) {
  Owner owner;
  owner.Make(3);
  ASSERT_EQ(owner.workers.Count(), 3);
  ASSERT_TRUE(owner.Run(1));
  std::vector<pthread_t> threads;
  for (int i = 0; i < 3; ++i) threads.push_back(owner.workers[i].thread);
  owner.Make(5);  // a second Initialize of another size
  ASSERT_EQ(owner.workers.Count(), 3);
  ASSERT_TRUE(owner.Run(2));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(owner.workers[i].index, i);
    EXPECT_EQ(owner.workers[i].rounds, 2);
    EXPECT_TRUE(pthread_equal(owner.workers[i].thread, threads[i]));
    EXPECT_FALSE(pthread_equal(owner.workers[i].thread, pthread_self()));
  }
}

TEST(DedicatedWorkers, EveryRoundReachesEveryWorkerOnce) {
  for (int count : {1, 4, 8}) {
    Owner owner;
    owner.Make(count);
    long want = 0;
    for (int job = 1; job <= 25; ++job) {
      ASSERT_TRUE(owner.Run(job % 2 + 1));
      want += job % 2 + 1;
    }
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(owner.workers[i].rounds, 25) << count;
      EXPECT_EQ(owner.workers[i].sum, want) << count;
    }
  }
}

TEST(DedicatedWorkers, FailingJobIsAnsweredOnTheOwnerAndEveryWorkerStaysParked) {
  for (bool allocation : {true, false}) {
    Owner owner;
    owner.Make(4);
    owner.failAt = 1;
    owner.failOn = 2;
    owner.allocation = allocation;
    ASSERT_TRUE(owner.Run(1));
    if (allocation)
      EXPECT_THROW(owner.Run(2), std::bad_alloc);
    else
      EXPECT_FALSE(owner.Run(2));
    // Every worker ran the failed round to its end, and every one serves
    // the next.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(owner.workers[i].rounds, 2) << i;
    EXPECT_TRUE(owner.Run(1));
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(owner.workers[i].rounds, 3) << i;
      EXPECT_EQ(owner.workers[i].sum, i == 1 ? 2 : 4) << i;
    }
  }
}

TEST(DedicatedWorkers, DestructionEndsEveryThread) {
  for (int rounds : {0, 1, 3}) {
    auto owner = std::make_unique<Owner>();
    owner->Make(6);
    for (int r = 0; r < rounds; ++r) ASSERT_TRUE(owner->Run(1));
    // Idle workers wait on their start events; destruction must end them.
    std::promise<void> ended;
    std::future<void> done = ended.get_future();
    std::thread destroyer([&] {
      owner.reset();
      ended.set_value();
    });
    const bool inTime = done.wait_for(vxtest::Patience(std::chrono::seconds(10))) == std::future_status::ready;
    if (!inTime) destroyer.detach();
    ASSERT_TRUE(inTime) << rounds;
    destroyer.join();
  }
}

}  // namespace
