// The engine's threads: events by their Windows names, fork and join on a
// shared pool and on a shell's private pool, the dedicated worker thread,
// the try-lock, the failure rule for work that throws, and the block
// measures.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Bounded.h"
#include "engutil/blocks/ThreadToolBlocks.h"
#include "photo/engine/StereoEvents.h"
#include "photo/base/AmbrelThreads.h"

namespace {

using namespace photo;

TEST(PhotoEvents, WindowsNamedFormsDriveAnEvent) {
  PEvent* manual = CreateEvent(nullptr, true, false, nullptr);
  PEvent* automatic = CreateEvent(nullptr, false, true, nullptr);
  ASSERT_NE(manual, nullptr);
  ASSERT_NE(automatic, nullptr);
  EXPECT_EQ(WaitForSingleObject(manual, 0), 1);
  SetEvent(manual);
  EXPECT_EQ(WaitForSingleObject(manual, 0), 0);
  EXPECT_EQ(WaitForSingleObject(manual, 0), 0);  // stays set
  ResetEvent(manual);
  EXPECT_EQ(WaitForSingleObject(manual, 0), 1);
  EXPECT_EQ(WaitForSingleObject(automatic, 0), 0);  // made set; the wait takes it
  EXPECT_EQ(WaitForSingleObject(automatic, 0), 1);
  CloseHandle(manual);
  CloseHandle(automatic);
  CloseHandle(static_cast<PEvent*>(nullptr));
}

// One shell's turn: counts its runs and the thread it ran on.
struct Turn {
  PThreadControlShell shell;
  std::atomic<int>* total = nullptr;
  int runs = 0;
  pthread_t thread{};

  static void* Run(void* param) {
    Turn* self = static_cast<Turn*>(param);
    ++self->runs;
    self->thread = pthread_self();
    if (self->total) ++*self->total;
    return nullptr;
  }
};

// Twenty shells queued in a row on a ring of eight: every one runs once.
TEST(PhotoShells, TwentyShellsOnARingOfEightAllRun) {
  PThreadPool pool;
  pool.CreateThread(4, 8);
  ASSERT_EQ(pool.m_nQueueSize, 8);
  std::atomic<int> total{0};
  std::vector<Turn> turns(20);
  std::vector<PThreadControlShell*> shells;
  for (Turn& turn : turns) {
    turn.total = &total;
    turn.shell.CreateThread_Run(&Turn::Run, &turn);
    turn.shell.SetThreadPool(&pool);
  }
  bounded::Within("twenty shells on a ring of eight", [&] {
    for (Turn& turn : turns) EXPECT_EQ(turn.shell.SignalBegin(), 1);
    WorkResults results;
    for (Turn& turn : turns) results.Record(turn.shell.WaitComplete(-1), turn.shell);
    EXPECT_TRUE(results.Answer());
  });
  EXPECT_EQ(total, 20);
  for (const Turn& turn : turns) EXPECT_EQ(turn.runs, 1);
}

TEST(PhotoShells, WithoutAPoolRunOnAPrivatePoolKeptForTheNextStart) {
  Turn turn;
  turn.shell.CreateThread_Run(&Turn::Run, &turn);
  bounded::Within("a shell on its private pool", [&] {
    EXPECT_TRUE(ForkJoin(&turn.shell, 1));
    PThreadPool* const first = turn.shell.m_pThreadPool;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, turn.shell.m_pOwnThreadPool.get());
    EXPECT_EQ(first->m_nThreadCount, 1);
    EXPECT_EQ(first->m_nQueueSize, 1);
    const pthread_t worker = turn.thread;
    EXPECT_FALSE(pthread_equal(worker, pthread_self()));
    EXPECT_TRUE(ForkJoin(&turn.shell, 1));
    EXPECT_EQ(turn.shell.m_pThreadPool, first);
    EXPECT_TRUE(pthread_equal(turn.thread, worker));
  });
  EXPECT_EQ(turn.runs, 2);
}

// ---- the dedicated worker ----

struct Worker {
  PThreadControl control;
  std::atomic<int> rounds{0};
  std::atomic<bool> returned{false};
  // What each round does, by its number from 1.
  std::vector<int> plan;  // 0 runs, 1 runs out of memory, 2 throws otherwise

  static void* Serve(void* param) {
    Worker* self = static_cast<Worker*>(param);
    void* result = ServeRounds(self->control, [self] {
      const int round = ++self->rounds;
      const int what = round <= int(self->plan.size()) ? self->plan[round - 1] : 0;
      if (what == 1) throw std::bad_alloc();
      if (what == 2) throw std::runtime_error("round failed");
    });
    self->returned = true;
    return result;
  }
};

TEST(PhotoControls, StartsStopsAndRestarts) {
  Worker worker;
  // Never started: closing does nothing and no round can be waited for.
  EXPECT_FALSE(worker.control.IsThreadCreated());
  worker.control.CloseThread();
  EXPECT_EQ(worker.control.WaitRound(-1), -1);

  bounded::Within("a dedicated worker", [&] {
    ASSERT_EQ(worker.control.CreateThread_Run(&Worker::Serve, &worker), 0);
    EXPECT_TRUE(worker.control.IsThreadCreated());
    worker.control.StartRound();
    EXPECT_EQ(worker.control.WaitRound(-1), 0);
    EXPECT_EQ(worker.rounds, 1);
    // A second start on a running control stops the old thread first: its
    // function has seen the exit flag and returned.
    ASSERT_EQ(worker.control.CreateThread_Run(&Worker::Serve, &worker), 0);
    EXPECT_TRUE(worker.returned);
    worker.returned = false;
    worker.control.StartRound();
    EXPECT_EQ(worker.control.WaitRound(-1), 0);
    EXPECT_EQ(worker.rounds, 2);
    worker.control.CloseThread();
    EXPECT_TRUE(worker.returned);
    EXPECT_FALSE(worker.control.IsThreadCreated());
  });
}

TEST(PhotoLocks, ATryLockHeldElsewhereIsNotTakenAndStaysHeld) {
  PCritSec lock;
  PEvent* held = CreateEvent(nullptr, true, false, nullptr);
  PEvent* release = CreateEvent(nullptr, true, false, nullptr);
  std::thread holder([&] {
    PAutoLock hold(lock);
    SetEvent(held);
    WaitForSingleObject(release, -1);
  });
  ASSERT_EQ(WaitForSingleObject(held, 30000), 0);
  {
    PAutoTryLock attempt(lock);
    EXPECT_FALSE(attempt.IsLocked());
  }
  // The failed attempt's end did not unlock the holder's lock.
  EXPECT_EQ(pthread_mutex_trylock(&lock.m_mutex), EBUSY);
  SetEvent(release);
  holder.join();
  {
    PAutoTryLock attempt(lock);
    EXPECT_TRUE(attempt.IsLocked());
    PAutoTryLock again(lock);  // the engines' locks are recursive
    EXPECT_TRUE(again.IsLocked());
  }
  ASSERT_EQ(pthread_mutex_trylock(&lock.m_mutex), 0);  // left unlocked
  lock.Unlock();
  CloseHandle(held);
  CloseHandle(release);
}

// ---- work that fails ----

// Shell 0 fails as its case says; the others wait until it has started and
// then finish. The poster learns of the failure only once every shell has
// completed.
struct FailingSlice {
  PSemaphore* started = nullptr;
  std::atomic<int>* finished = nullptr;
  int what = 0;  // as Worker::plan
  int siblings = 0;

  static void* Run(void* param) {
    FailingSlice* self = static_cast<FailingSlice*>(param);
    if (self->what != 0) {
      // Released on the way out, whatever the slice throws.
      struct Announce {
        FailingSlice* slice;
        ~Announce() { ReleaseSemaphore(slice->started, slice->siblings, nullptr); }
      } announce{self};
      if (self->what == 1) throw std::bad_alloc();
      throw std::runtime_error("slice failed");
    }
    WaitForPSemaphore(self->started, -1);
    ++*self->finished;
    return nullptr;
  }
};

TEST(WorkerFailures, APosterAnswersForEveryShellOnceAllCompleted) {
  PThreadPool pool;
  pool.CreateThread(4, 0);
  constexpr int kSlices = 4;
  const struct {
    int what;
    const char* name;
  } cases[] = {{1, "out of memory"}, {2, "another failure"}, {0, "no failure"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PSemaphore* started = CreateSemaphore(nullptr, c.what == 0 ? kSlices : 0, kSlices, nullptr);
    std::atomic<int> finished{0};
    // Shells in an array of their own, one per slice, as the features keep
    // them.
    std::vector<FailingSlice> slices(kSlices);
    std::vector<PThreadControlShell> shells(kSlices);
    for (int i = 0; i < kSlices; ++i) {
      slices[i].started = started;
      slices[i].finished = &finished;
      slices[i].what = i == 0 ? c.what : 0;
      slices[i].siblings = kSlices - 1;
      shells[i].CreateThread_Run(&FailingSlice::Run, &slices[i]);
      shells[i].SetThreadPool(&pool);
    }
    int answer = -1;  // 0 false, 1 true, 2 std::bad_alloc
    int finishedAtAnswer = -1;
    bounded::Within("a failing fork and join", [&] {
      try {
        answer = ForkJoin(shells.data(), kSlices) ? 1 : 0;
      } catch (const std::bad_alloc&) {
        answer = 2;
      }
      finishedAtAnswer = finished;
    });
    EXPECT_EQ(answer, c.what == 1 ? 2 : c.what == 2 ? 0 : 1);
    EXPECT_EQ(finishedAtAnswer, c.what == 0 ? kSlices : kSlices - 1);
    CloseHandle(started);
  }
}

TEST(WorkerFailures, ADedicatedWorkerAnswersFailedRoundsAndTakesTheNext) {
  Worker worker;
  worker.plan = {1, 2, 0};
  bounded::Within("a dedicated worker whose rounds fail", [&] {
    ASSERT_EQ(worker.control.CreateThread_Run(&Worker::Serve, &worker), 0);
    const int expectedWait[] = {-1, -1, 0};
    const int expectedAnswer[] = {2, 0, 1};  // as in the shell case
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(round + 1);
      worker.control.StartRound();
      WorkResults results;
      const int wait = worker.control.WaitRound(-1);
      EXPECT_EQ(wait, expectedWait[round]);
      results.Record(wait, worker.control.RoundOutcome());
      int answer = -1;
      try {
        answer = results.Answer() ? 1 : 0;
      } catch (const std::bad_alloc&) {
        answer = 2;
      }
      EXPECT_EQ(answer, expectedAnswer[round]);
    }
  });
  EXPECT_EQ(worker.rounds, 3);
}

// Thread functions that leave their loop: one throws out of its first
// round, one returns after its first round unasked. The thread answers the
// round it was in and every later one as failed, until it is closed.
void* ThrowsOutOfItsLoop(void* param) {
  PThreadControl* control = static_cast<PThreadControl*>(param);
  WaitForSingleObject(control->m_hStartEvent, -1);
  if (control->m_bExit) return nullptr;
  throw std::bad_alloc();
}

void* ReturnsAfterOneRound(void* param) {
  PThreadControl* control = static_cast<PThreadControl*>(param);
  WaitForSingleObject(control->m_hStartEvent, -1);
  if (control->m_bExit) return nullptr;
  SetEvent(control->m_hDoneEvent);
  return nullptr;
}

TEST(WorkerFailures, AThreadFunctionThatLeavesItsLoopStillAnswersEveryRound) {
  bounded::Within("thread functions that leave their loop", [] {
    {
      PThreadControl control;
      ASSERT_EQ(control.CreateThread_Run(&ThrowsOutOfItsLoop, &control), 0);
      control.StartRound();
      EXPECT_EQ(control.WaitRound(-1), -1);
      EXPECT_TRUE(control.RoundOutcome().bAllocationFailed);
      control.StartRound();
      EXPECT_EQ(control.WaitRound(-1), -1);
      EXPECT_FALSE(control.RoundOutcome().bAllocationFailed);
      control.CloseThread();
    }
    {
      PThreadControl control;
      ASSERT_EQ(control.CreateThread_Run(&ReturnsAfterOneRound, &control), 0);
      control.StartRound();
      control.WaitRound(-1);  // ran; whether its answer is read before the thread's is not fixed
      for (int round = 2; round <= 3; ++round) {
        control.StartRound();
        EXPECT_EQ(control.WaitRound(-1), -1) << "round " << round;
      }
    }  // the destructor closes and joins it
  });
}

// ---- block measures ----

// The texture measure as stated: horizontal and vertical neighbour
// differences over the top n - 1 rows.
int Detail(const uint8_t* block, int step, int n) {
  if (n < 2) return 0;
  int sum = 0;
  for (int r = 0; r + 1 < n; ++r)
    for (int c = 0; c < n; ++c) {
      const int x = block[r * step + c];
      sum += std::abs(x - block[r * step + c + 1]) + std::abs(x - block[(r + 1) * step + c]);
    }
  return sum;
}

TEST(BlockMeasures, DetailOfStatedBlocks) {
  constexpr int kStep = 48;
  std::vector<uint8_t> flat(kStep * 20, 77);
  std::vector<uint8_t> columns(kStep * 20, 0);
  for (int r = 0; r < 20; ++r)
    for (int c = 1; c < 16; c += 2) columns[r * kStep + c] = 255;  // 0, 255, ...; columns 8 and 16 are 0
  const struct {
    const std::vector<uint8_t>* plane;
    int n;
    int expected;
  } cases[] = {
      {&flat, 8, 0}, {&columns, 8, 255 * 8 * 7}, {&columns, 16, 255 * 16 * 15}, {&columns, 1, 0}, {&columns, 0, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(engutil::get_block_detail(c.plane->data(), kStep, c.n), c.expected) << "n " << c.n;

  // Random blocks at every offset of a row: the vector forms and the plain
  // one against the formula.
  std::mt19937 random(7);
  std::vector<uint8_t> noise(kStep * 20);
  for (uint8_t& v : noise) v = uint8_t(random());
  for (int n : {2, 3, 8, 12, 16})
    for (int offset = 0; offset < 16; ++offset)
      EXPECT_EQ(engutil::get_block_detail(noise.data() + offset, kStep, n), Detail(noise.data() + offset, kStep, n))
          << "n " << n << " offset " << offset;
}

TEST(BlockMeasures, Sse2SumsOfDifferencesEqualThePlainForm) {
  constexpr int kStep = 40;
  std::mt19937 random(11);
  std::vector<uint8_t> a(kStep * 17), b(kStep * 17);
  for (int trial = 0; trial < 50; ++trial) {
    for (size_t i = 0; i < a.size(); ++i) {
      a[i] = uint8_t(random());
      b[i] = uint8_t(random());
    }
    const int offset = trial % 7;
    const uint8_t* pa = a.data() + offset;
    const uint8_t* pb = b.data() + 3;
    EXPECT_EQ(engutil::block_sad_16x16_sse2(pa, pb, kStep), engutil::block_sad_c(pa, pb, kStep, 16));
    EXPECT_EQ(engutil::block_sad_8x8_sse2(pa, pb, kStep), engutil::block_sad_c(pa, pb, kStep, 8));
  }
  std::vector<uint8_t> zeros(kStep * 16, 0), full(kStep * 16, 255);
  EXPECT_EQ(engutil::block_sad_c(zeros.data(), full.data(), kStep, 16), 255 * 256);
  EXPECT_EQ(engutil::block_sad_16x16_sse2(zeros.data(), full.data(), kStep), 255 * 256);
  EXPECT_EQ(engutil::block_sad_c(zeros.data(), full.data(), kStep, 0), 0);
  EXPECT_EQ(engutil::block_sad_c(zeros.data(), full.data(), kStep, -3), 0);
}

}  // namespace
