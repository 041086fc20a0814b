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
