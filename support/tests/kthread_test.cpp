/*
 * Exercises events, locks, worker threads, processor probes and the timer with real threads and,
 * for the locks, a forked child. The worker classes override WorkerProc, which takes a request
 * with GetRequest or CheckRequest and answers with Reply; CallWorker hands over the request and
 * waits for the answer, or gives ULONG_MAX when none can come. Lower time bounds are close to the
 * requested time and upper ones generous, so that a busy machine does not fail the tests. The
 * probe tests install fake setting readers that take their data from globals, and put the previous
 * reader back.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/HostInfo.h"
#include "support/KThread.h"

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock is not moved by changes to the system time. The result keeps fractions, which
// bounds such as 0.9 ms need.
double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

TEST(KEventTest, WaitAndCheckFollowTheResetKind) {
  KEvent clear(false);
  auto start = Clock::now();
  EXPECT_FALSE(clear.Wait(0));  // 0 waits about a millisecond
  EXPECT_GE(MillisecondsSince(start), 0.9);

  KEvent autoReset(false);
  autoReset.Set();
  // On an auto-reset event a successful Wait uses up the signal, so the Check that follows finds
  // none. A successful Check uses it up as well.
  EXPECT_TRUE(autoReset.Wait(0));
  EXPECT_FALSE(autoReset.Check());
  autoReset.Set();
  EXPECT_TRUE(autoReset.Check());
  EXPECT_FALSE(autoReset.Check());

  KEvent manual(true);
  manual.Set();
  // A manual-reset event stays set through Wait and Check until Reset, so even the wait with the
  // largest time-out returns at once.
  EXPECT_TRUE(manual.Wait(0));
  EXPECT_TRUE(manual.Check());
  EXPECT_TRUE(manual.Wait(ULONG_MAX));
  manual.Reset();
  EXPECT_FALSE(manual.Check());
}

TEST(KEventTest, TimedWaitRunsItsTimeOrEndsWhenSet) {
  KEvent event(false);
  auto start = Clock::now();
  EXPECT_FALSE(event.Wait(300));
  const double waited = MillisecondsSince(start);
  // One millisecond below the requested 300 leaves room for timer rounding.
  EXPECT_GE(waited, 299.0);
  EXPECT_LT(waited, 1500.0);

  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    event.Set();
  });
  start = Clock::now();
  // Returning within 5 seconds of a possible 10 shows that Set ended the wait and not the
  // time-out.
  EXPECT_TRUE(event.Wait(10000));
  EXPECT_LT(MillisecondsSince(start), 5000.0);
  setter.join();
}

TEST(KEventTest, ManualResetWakesEveryWaiterAutoResetOnePerSet) {
  KEvent manual(true);
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i) waiters.emplace_back([&] { woken += manual.Wait(3000) ? 1 : 0; });
  // Gives the threads time to be waiting when Set comes. One that arrives late still passes,
  // because the event stays set.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  manual.Set();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woken, 4);

  KEvent autoReset(false);
  std::atomic<int> served{0};
  waiters.clear();
  for (int i = 0; i < 3; ++i) waiters.emplace_back([&] { served += autoReset.Wait(3000) ? 1 : 0; });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Each round waits until the released thread has counted itself, then 20 ms more, so that a
  // second thread released by the same Set would be seen. Setting again before the first signal
  // was taken could merge two signals into one.
  for (int expected = 1; expected <= 3; ++expected) {
    autoReset.Set();
    const auto start = Clock::now();
    while (served < expected && MillisecondsSince(start) < 2000) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(served, expected);  // exactly one waiter per Set
  }
  for (auto& t : waiters) t.join();
  EXPECT_FALSE(autoReset.Check());
}

// Doubles each request; 0 stops it; 1 makes it call itself.
class Doubler : public KThread {
 public:
  // The worker runs this class's WorkerProc, so it has to be stopped here, while the derived part
  // still exists. The 0 comes before Close because it is what ends the loop.
  ~Doubler() override {
    if (ThreadExists()) CallWorker(0);
    Close();
  }
  unsigned long WorkerProc() override {
    for (;;) {
      const unsigned long request = GetRequest();
      if (request == 0) {
        // The stop request is answered before the body returns; its caller is waiting for a reply
        // like any other.
        Reply(0);
        return 7;
      }
      // For request 1 the worker calls itself while it is the only one able to answer. That inner
      // call must give ULONG_MAX, which is then passed on as the reply.
      Reply(request == 1 ? CallWorker(5) : request * 2);
    }
  }
};

// A lock another thread holds (and one the forking thread holds) at a
// fork: the child, which has neither that thread nor its unlock, takes both
// at once, and holds them as its own (a recursive lock again, an unlock).
TEST(KCritSecTest, AForkedChildTakesOverLocksHeldAtTheFork) {
  // One lock for each situation at the fork: held by another thread, held by the forking thread,
  // and held by nobody.
  KCritSec held, mine, free;
  std::atomic<bool> locked{false}, done{false};
  std::thread holder([&] {
    held.Lock();
    locked = true;
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    held.Unlock();
  });
  while (!locked) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  mine.Lock();
  const pid_t child = fork();
  if (child == 0) {
    alarm(20);  // a child that waits for a lock of the parent's ends here
    // Zero means success, and the chain stops at the first failure. The second Lock on the same
    // lock checks that the child is its recorded owner, since only an owner may lock again without
    // waiting.
    const bool bTaken = held.Lock() == 0 && held.Lock() == 0 && held.Unlock() == 0 && held.Unlock() == 0 &&
                        mine.Lock() == 0 && mine.Unlock() == 0 && free.Lock() == 0 && free.Unlock() == 0;
    // _exit leaves without running the exit handlers and buffered output that the child copied
    // from the test program.
    _exit(bTaken ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  mine.Unlock();
  done = true;
  holder.join();
  // A child ended by the alarm signal fails WIFEXITED, so a hang is reported as a failure too.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The parent's own locks are as they were.
  EXPECT_EQ(held.Lock(), 0);
  EXPECT_EQ(held.Unlock(), 0);
}

TEST(KThreadTest, RequestsRoundTripOnlyWhileAThreadRuns) {
  Doubler worker;
  EXPECT_FALSE(worker.ThreadExists());
  EXPECT_EQ(worker.CallWorker(21), ULONG_MAX);

  ASSERT_TRUE(worker.Create());
  // A second Create is refused while the first thread has not been closed; after Close, further
  // down, it works again.
  EXPECT_FALSE(worker.Create());
  EXPECT_TRUE(worker.ThreadExists());
  EXPECT_EQ(worker.CallWorker(21), 42u);
  EXPECT_EQ(worker.CallWorker(1), ULONG_MAX);  // the worker asking itself gets no hang

  EXPECT_EQ(worker.CallWorker(0), 0u);
  worker.Close();
  EXPECT_FALSE(worker.ThreadExists());
  EXPECT_EQ(worker.CallWorker(3), ULONG_MAX);

  ASSERT_TRUE(worker.Create());
  EXPECT_EQ(worker.CallWorker(50), 100u);
}

TEST(KThreadTest, ConcurrentCallersAreServedOneAtATime) {
  Doubler worker;
  ASSERT_TRUE(worker.Create());
  std::atomic<int> wrong{0};
  std::vector<std::thread> callers;
  for (unsigned long c = 0; c < 4; ++c) {
    callers.emplace_back([&, c] {
      // Counting starts at 2 because 0 and 1 are commands to this worker. The ranges do not
      // overlap (2 to 199, 1002 to 1199 and so on), so an answer handed to the wrong caller shows
      // as a wrong value.
      for (unsigned long i = 2; i < 200; ++i) {
        const unsigned long request = c * 1000 + i;
        if (worker.CallWorker(request) != request * 2) ++wrong;
      }
    });
  }
  for (auto& t : callers) t.join();
  EXPECT_EQ(wrong, 0);
}

// Runs `call` on a thread of its own and reports whether it returned within
// the time, so that a hang fails the test instead of stopping the run. A
// call that hangs is left behind with everything it uses.
template <typename Fn>
bool ReturnsWithin(std::chrono::milliseconds limit, Fn call) {
  // The flag is shared by value because the detached thread may outlive this function and still
  // write to it.
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread([done, call]() mutable {
    call();
    done->store(true);
  }).detach();
  const auto start = Clock::now();
  while (!done->load() && Clock::now() - start < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return done->load();
}

// Throws on its first request instead of answering it.
class Thrower : public KThread {
 public:
  // No stop request is needed: the body ends by itself with its first request.
  ~Thrower() override { Close(); }
  unsigned long WorkerProc() override {
    GetRequest();
    // The exception leaves WorkerProc while the caller still waits for a reply. It must end
    // neither the process nor in a hang: the caller gets ULONG_MAX.
    throw std::runtime_error("no answer");
  }
};

TEST(KThreadTest, CallsToAWorkerWhoseBodyEndedGetNoAnswerInsteadOfAHang) {
  struct Case {
    const char* name;
    bool stopFirst;  // a stop request ends the body, then a request follows
  } cases[] = {{"after a stop request", true}, {"body ends without replying", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unsigned long answer = 0;
    if (c.stopFirst) {
      auto* worker = new Doubler;  // leaked if the call hangs
      ASSERT_TRUE(worker->Create());
      ASSERT_EQ(worker->CallWorker(0), 0u);
      // The stop was answered before the body returned, so this call may meet a thread that is
      // just ending or one that has ended. Both must give ULONG_MAX.
      ASSERT_TRUE(ReturnsWithin(std::chrono::seconds(3), [&answer, worker] { answer = worker->CallWorker(21); }));
      EXPECT_EQ(answer, ULONG_MAX);
      // The owner's usual clean-up (stop request, then Close) ends too.
      EXPECT_TRUE(ReturnsWithin(std::chrono::seconds(3), [worker] { delete worker; }));
      // A new thread serves again.
      Doubler again;
      ASSERT_TRUE(again.Create());
      EXPECT_EQ(again.CallWorker(0), 0u);
      again.Close();
      ASSERT_TRUE(again.Create());
      EXPECT_EQ(again.CallWorker(4), 8u);
    } else {
      auto* worker = new Thrower;
      ASSERT_TRUE(worker->Create());
      ASSERT_TRUE(ReturnsWithin(std::chrono::seconds(3), [&answer, worker] { answer = worker->CallWorker(5); }));
      EXPECT_EQ(answer, ULONG_MAX);
      delete worker;
    }
  }
}

// Polls for its requests and ends when it sees 0.
class Poller : public KThread {
 public:
  // Sends no stop request, so a test has to send 0 itself before the object goes; the loop has no
  // other end.
  ~Poller() override { Close(); }
  unsigned long WorkerProc() override {
    for (;;) {
      unsigned long request = 0;
      // CheckRequest does not block: it reports false when nothing is pending, and the loop gives
      // up its time slice and looks again.
      if (!CheckRequest(&request)) {
        std::this_thread::yield();
        continue;
      }
      // The reply is the request plus one, so even the stop request gets an answer, 1, before the
      // body ends.
      Reply(request + 1);
      if (request == 0) return 0;
    }
  }
};

TEST(KThreadTest, PollingWorkerSeesPendingRequests) {
  Poller worker;
  ASSERT_TRUE(worker.Create());
  EXPECT_EQ(worker.CallWorker(9), 10u);
  EXPECT_EQ(worker.CallWorker(0), 1u);
}

// The reader's signature has no room for a context, so the case's features reach it through this
// pointer, which must be set before the probe runs.
std::set<std::string>* g_features = nullptr;
bool FakeReader(const char* name, int32_t* value) {
  *value = g_features->count(name) ? 1 : 0;
  // A missing feature is a successful read of 0, not a failed read.
  return true;
}

TEST(ProcessorProbeTest, SseLevelIsTheLongestCompleteChain) {
  // The level counts features in the order sse, sse2, sse3, supplementalsse3, sse4_1, sse4_2 and
  // stops at the first gap. With sse4_1 present but supplementalsse3 missing it is 3, not 5.
  struct Case {
    std::set<std::string> features;
    int level;
  } cases[] = {
      {{}, 0},
      {{"hw.optional.sse"}, 1},
      {{"hw.optional.sse", "hw.optional.sse2", "hw.optional.sse4_2"}, 2},
      {{"hw.optional.sse", "hw.optional.sse2", "hw.optional.sse3", "hw.optional.sse4_1"}, 3},
      {{"hw.optional.sse", "hw.optional.sse2", "hw.optional.sse3", "hw.optional.supplementalsse3",
        "hw.optional.sse4_1"},
       5},
      {{"hw.optional.sse", "hw.optional.sse2", "hw.optional.sse3", "hw.optional.supplementalsse3",
        "hw.optional.sse4_1", "hw.optional.sse4_2"},
       6},
  };
  const vxsys::HostSettingReader previous = vxsys::SetHostSettingReader(FakeReader);
  for (Case& c : cases) {
    g_features = &c.features;
    EXPECT_EQ(GetSSEInfo(), c.level) << testing::PrintToString(c.features);
  }
  vxsys::SetHostSettingReader(previous);
  EXPECT_GE(GetSSEInfo(), 2);  // every x86-64 processor has SSE2
}

int32_t g_fakeCount = 0;
bool CountReader(const char* name, int32_t* value) {
  // A count of 0 stands for a setting that cannot be read, so the test can have the first attempt
  // fail.
  if (std::string(name) != "hw.ncpu" || g_fakeCount == 0) return false;
  *value = g_fakeCount;
  return true;
}

TEST(ProcessorProbeTest, ProcessorCountIsRetriedUntilReadThenKept) {
  const vxsys::HostSettingReader previous = vxsys::SetHostSettingReader(CountReader);
  // A failed read gives 0 and is not remembered; the first good one, 8, is kept for the rest of
  // the process, and the later 16 goes unseen. The test therefore needs to run before anything
  // else in the process has read the count.
  EXPECT_EQ(GetNumOfProcessors(), 0);
  g_fakeCount = 8;
  EXPECT_EQ(GetNumOfProcessors(), 8);
  g_fakeCount = 16;
  EXPECT_EQ(GetNumOfProcessors(), 8);
  vxsys::SetHostSettingReader(previous);
  int32_t online = 0;
  EXPECT_TRUE(vxsys::ReadHostSetting("hw.ncpu", &online));
  EXPECT_GT(online, 0);
  EXPECT_FALSE(vxsys::ReadHostSetting("hw.unknown", &online));
}

TEST(PerfProfilerTest, ReadingsGrowFromOneStart) {
  PerfProfiler profiler;
  profiler.StartCounter();
  const double first = profiler.EndCounter();
  EXPECT_GE(first, 0.0);
  EXPECT_LT(first, 100.0);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // EndCounter does not restart the count: this reading runs from the same StartCounter and
  // includes the first one as well as the 20 ms sleep.
  const double second = profiler.EndCounter();
  EXPECT_GE(second, 19.0);
  EXPECT_GT(second, first);
}

}  // namespace
