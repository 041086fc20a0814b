// Threads the system refuses to start (RefusedThreads.h).
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <vector>

#include "Bounded.h"
#include "RefusedThreads.h"
#include "photo/base/AmbrelThreads.h"

namespace {

using namespace photo;
using refusedthreads::Refusing;

struct Slice {
  PThreadControlShell shell;
  pthread_t thread{};
  int runs = 0;
  static void* Run(void* param) {
    Slice* self = static_cast<Slice*>(param);
    self->thread = pthread_self();
    ++self->runs;
    return nullptr;
  }
};

// A pool none of whose workers started, and a shell whose private pool got
// none, run their work on the thread that hands it on.
TEST(ThreadStarts, WorkForAPoolWithoutWorkersRunsOnTheCaller) {
  bounded::Within("a pool without workers", [] {
    Refusing refusing;
    PThreadPool pool;
    pool.CreateThread(3, 0);
    EXPECT_EQ(pool.m_nThreadCount, 3);
    EXPECT_EQ(pool.m_nQueueSize, 6);
    std::vector<Slice> slices(5);
    for (Slice& slice : slices) {
      slice.shell.CreateThread_Run(&Slice::Run, &slice);
      slice.shell.SetThreadPool(&pool);
    }
    Slice own;
    own.shell.CreateThread_Run(&Slice::Run, &own);
    EXPECT_TRUE(ForkJoin(&own.shell, 1));
    for (Slice& slice : slices) EXPECT_EQ(slice.shell.SignalBegin(), 1);
    for (Slice& slice : slices) EXPECT_EQ(slice.shell.WaitComplete(-1), 0);
    for (const Slice* slice : {&slices[0], &slices[4], &own}) {
      EXPECT_EQ(slice->runs, 1);
      EXPECT_TRUE(pthread_equal(slice->thread, pthread_self()));
    }
  });
}

void* NeverRuns(void*) { return nullptr; }

TEST(ThreadStarts, AControlWhoseThreadCannotStartHasNone) {
  bounded::Within("a control without a thread", [] {
    PThreadControl control;
    {
      Refusing refusing;
      EXPECT_EQ(control.CreateThread_Run(&NeverRuns, nullptr), EAGAIN);
    }
    EXPECT_FALSE(control.IsThreadCreated());
    control.StartRound();
    EXPECT_EQ(control.WaitRound(-1), -1);  // at once: no thread can end it
    control.CloseThread();
  });
}

}  // namespace
