// The cycle handshake of PThreadControl when cycles follow each other
// closely (each side still watching its flag) and when one side has
// already parked on its condition: no start and no completion is lost or
// merged, whichever side comes late.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Bounded.h"
#include "engutil/threads/PThreadTool.h"

namespace {

using engutil::PThreadControl;

// Long enough for the other side to have parked.
constexpr auto kPark = std::chrono::microseconds(PThreadControl::kHandshakeSpinNs / 1000 * 3);

struct Worker {
  PThreadControl control;
  int cycles = 0;           // written by the thread in its cycles only
  bool slowEveryFifth = false;
};

void* Body(void* p) {
  Worker& w = *static_cast<Worker*>(p);
  while (w.control.WaitForStart()) {
    ++w.cycles;
    if (w.slowEveryFifth && w.cycles % 5 == 0) std::this_thread::sleep_for(kPark);
    w.control.SignalComplete();
  }
  return nullptr;
}

TEST(PThreadControlHandshake, EveryCycleRunsOnceWhicheverSideComesLate) {
  enum Late { kNeither, kThread, kController };
  for (Late late : {kNeither, kThread, kController}) {
    bounded::Within("close cycles", [&] {
      constexpr int kWorkers = 3, kCycles = 200;
      Worker workers[kWorkers];
      for (Worker& w : workers) {
        w.slowEveryFifth = late == kThread;
        ASSERT_EQ(w.control.CreateThreadRun(&Body, &w), 0);
      }
      int failed = 0;
      for (int c = 1; c <= kCycles; ++c) {
        if (late == kController && c % 5 == 0) std::this_thread::sleep_for(kPark);
        for (Worker& w : workers) w.control.SignalStart();
        for (Worker& w : workers) failed += w.control.WaitCycleComplete() != 0;
        for (Worker& w : workers) ASSERT_EQ(w.cycles, c) << late;
      }
      EXPECT_EQ(failed, 0) << late;
      for (Worker& w : workers) w.control.CloseThread();
    });
  }
}

}  // namespace

namespace {

struct HomedRun {
  PThreadControl control;
  pthread_t seen{};
  uintptr_t contextAtStart = 1;
  int cycles = 0;
};

void* HomedBody(void* p) {
  HomedRun& run = *static_cast<HomedRun*>(p);
  run.seen = pthread_self();
  run.contextAtStart = engutil::GetWorkContext();
  engutil::SetWorkContext(77);  // left behind: the home clears it
  while (run.control.WaitForStart()) {
    ++run.cycles;
    run.control.SignalComplete();
  }
  return nullptr;
}

}  // namespace

TEST(PThreadControlHome, AClosedRunsThreadServesTheNextHomedRunAndAPlainOneGetsItsOwn) {
  // Runs one after another reuse one thread of the home, each with a clear
  // context word and every cycle served; two at once get two threads; a
  // control not homed gets a thread of its own.
  HomedRun first, second, third, plain;
  first.control.UseThreadHome();
  second.control.UseThreadHome();
  third.control.UseThreadHome();
  ASSERT_EQ(first.control.CreateThreadRun(&HomedBody, &first), 0);
  for (int i = 0; i < 3; ++i) {
    first.control.SignalStart();
    ASSERT_EQ(first.control.WaitComplete(-1), 0);
  }
  first.control.CloseThread();
  EXPECT_EQ(first.cycles, 3);

  ASSERT_EQ(second.control.CreateThreadRun(&HomedBody, &second), 0);
  second.control.SignalStart();
  ASSERT_EQ(second.control.WaitComplete(-1), 0);
  ASSERT_EQ(third.control.CreateThreadRun(&HomedBody, &third), 0);
  third.control.SignalStart();
  ASSERT_EQ(third.control.WaitComplete(-1), 0);
  EXPECT_TRUE(pthread_equal(second.seen, first.seen));
  EXPECT_FALSE(pthread_equal(third.seen, second.seen));
  EXPECT_EQ(second.contextAtStart, 0u);
  EXPECT_EQ(third.contextAtStart, 0u);
  second.control.CloseThread();
  third.control.CloseThread();

  ASSERT_EQ(plain.control.CreateThreadRun(&HomedBody, &plain), 0);
  plain.control.SignalStart();
  ASSERT_EQ(plain.control.WaitComplete(-1), 0);
  plain.control.CloseThread();
  EXPECT_FALSE(pthread_equal(plain.seen, first.seen));
  EXPECT_FALSE(pthread_equal(plain.seen, third.seen));
  EXPECT_EQ(plain.cycles, 1);
}
