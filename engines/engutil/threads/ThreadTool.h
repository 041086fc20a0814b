// The engines' work hand-off rules over the library's threads: how a poster
// answers for the pieces it handed on (WorkResults, ForkJoin,
// ForkJoinShares), the workers of a class that spreads its work over one
// record and one pool shell a worker (MakeWorkers, SplitEvenly), and a
// dedicated thread serving rounds of work on two events (RoundThread).
//
// Failed work. Whatever a piece of handed-on work throws is caught where it
// runs (a pool's worker, or ServeRound on a dedicated thread): the piece
// still completes, its event set, with the failure kept in its record, and
// the worker goes on serving. The poster waits for every piece it handed on
// and then answers for them all through WorkResults: std::bad_alloc, thrown
// again on its own thread, when a piece ran out of memory (the engine then
// answers E_OUTOFMEMORY); false when one failed otherwise (E_FAIL). A piece
// that failed never leaves its poster waiting and is never taken for done.
//
// Memory scope. Each piece runs with the context word of the thread that
// handed it on, so the blocks it allocates belong to that thread's memory
// restore scope (memory/MemoryRestoreScope.h), through any depth of pools.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "engutil/threads/PThreadTool.h"
#include "engutil/core/VariantSettings.h"
#include "platform/VxBandSplit.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

// ---- the poster's half of the failure rule ----

// Collects how the pieces a poster handed on ended, each recorded after
// its wait, and answers for them all once every one was waited for.
class WorkResults {
 public:
  // `waitResult` is what the piece's wait answered: anything but 0 is a
  // failure, which the record then names.
  void Record(int waitResult, const WorkOutcome& outcome);
  void Record(int waitResult, const PThreadWorkItem& item) {
    Record(waitResult, WorkOutcome{item.bFailed, item.bAllocationFailed});
  }
  // Throws std::bad_alloc when a piece ran out of memory; false when one
  // failed otherwise; true when all ran.
  bool Answer() const;

 private:
  bool m_bFailed = false;
  bool m_bAllocationFailed = false;
};

// Fork and join: starts the first `count` shells in order, waits for each
// in order, then answers as WorkResults does.
bool ForkJoin(PThreadControlShell* shells, int32_t count);

// The workers of a class that spreads its work over one record and one
// shell a worker: `count` new records, `fill`(record, i) setting each one's
// fixed fields, and shell i bound to `function` with record i. They replace
// `records` and `shells` only once all are made (the old shells go first),
// so that a failure (std::bad_alloc) leaves the old workers in place.
template <typename Record, typename Fill>
void MakeWorkers(int32_t count, PThreadFunction function, Fill&& fill, std::unique_ptr<Record[]>& records,
                 std::unique_ptr<PThreadControlShell[]>& shells) {
  auto newRecords = std::make_unique<Record[]>(size_t(count));
  auto newShells = std::make_unique<PThreadControlShell[]>(size_t(count));
  for (int32_t i = 0; i < count; ++i) {
    fill(newRecords[i], i);
    newShells[i].CreateThreadRun(function, &newRecords[i]);
  }
  shells.reset();
  records = std::move(newRecords);
  shells = std::move(newShells);
}

// Fork and join for work cut into disjoint shares, shell i running share i:
// once every shell was waited for, a share that ran out of memory throws
// std::bad_alloc here, and a share whose turn failed otherwise (the pool
// refused it or handed it back unrun) is run by `runShare`(i) on this thread,
// so that the work is whole when this returns.
template <typename RunShare>
void ForkJoinShares(PThreadControlShell* shells, int32_t count, RunShare&& runShare) {
  for (int32_t i = 0; i < count; ++i) shells[i].SignalBegin();
  WorkResults results;
  bool unrun = false;
  for (int32_t i = 0; i < count; ++i) {
    const int wait = shells[i].WaitComplete(-1);
    if (wait != 0 && !shells[i].bAllocationFailed)
      unrun = true;
    else
      results.Record(wait, shells[i]);
  }
  results.Answer();
  if (!unrun) return;
  // The flags stay as the turn left them until the shell is queued again.
  for (int32_t i = 0; i < count; ++i)
    if (shells[i].bFailed) runShare(i);
}

// Share `index` of `count` nearly equal shares of the items 0 ... n - 1, in
// order: [first, end). The first n mod count shares take one item more.
inline void SplitEvenly(int32_t n, int32_t count, int32_t index, int32_t& first, int32_t& end) {
  const vxplatform::Band<int32_t> band = vxplatform::EvenBand(n, count, index);
  first = band.first;
  end = band.end;
}

// ---- a dedicated worker thread ----

// One thread serving rounds of work. The thread's function loops:
//   wait for the start event; leave when the exit flag is set; run one
//   round; set the done event.
// ServeRounds is that loop; a function that keeps its own loop runs each
// round's work through ServeRound. The owner starts a round with
// StartRound and waits for it with WaitRound, or, for several controls,
// starts every one, then waits for each in order and records them in a
// WorkResults. (The photo engines' code names it PThreadControl; the
// library's own PThreadControl is the cycle-driven control of PThreadTool.h.)
class RoundThread {
 public:
  // Both events auto-reset and clear; the exit and created flags clear.
  RoundThread();
  // Closes a running thread (as CloseThread), then destroys both events.
  virtual ~RoundThread();
  RoundThread(const RoundThread&) = delete;
  RoundThread& operator=(const RoundThread&) = delete;

  // Closes a running thread first, clears the exit flag and starts a thread
  // on `function`(`param`). The thread library's result: 0 when it started
  // (ENOMEM, without a thread, when an event is missing); a thread that did
  // not start leaves the control without one.
  int CreateThread_Run(PThreadFunction function, void* param);
  // Sets the exit flag, clears the done event, sets the start event (the
  // thread sees the flag at its next start and returns) and joins; then
  // clears the flag and both events. Nothing when no thread runs.
  void CloseThread();
  bool IsThreadCreated() const { return m_bThreadCreated; }

  // Owner side: hands the calling thread's context word to the round and
  // sets the start event.
  void StartRound();
  // Owner side: waits for the done event. 0 when the round ran, 1 on a
  // time-out (the round still pending), -1 when it failed or the wait did;
  // RoundOutcome() then says how.
  int WaitRound(int32_t ms);
  WorkOutcome RoundOutcome() const;

  // Thread side: runs one round's work with the starter's context word,
  // catching whatever it throws into the round's outcome.
  template <typename Job>
  void ServeRound(Job&& job) {
    SetRoundOutcome(RunHandedWork(m_nRoundContext, job));
  }

  PEvent* m_hStartEvent;
  PEvent* m_hDoneEvent;
  std::atomic<bool> m_bExit;
  pthread_t m_hThread;
  bool m_bThreadCreated;

 private:
  // Runs the thread's function; when it throws out or returns before the
  // control is closed, the round it was in and every later one are answered
  // as failed, so that no owner waits for ever.
  static void* ThreadEntry(void* control);
  void SetRoundOutcome(const WorkOutcome& outcome);

  PThreadFunction m_pFunction = nullptr;
  void* m_pParam = nullptr;
  uintptr_t m_nRoundContext = 0;  // written before the start event is set
  // The last round's outcome (0 ran, 1 failed, 2 ran out of memory), written
  // before the done event is set; atomic because a thread whose function
  // left its loop may answer while its owner still reads.
  std::atomic<int> m_nRoundOutcome{0};
};

// The loop of a dedicated worker: one `job`() per round until the control
// is closed. A thread function writes `return ServeRounds(control, job);`.
template <typename Job>
void* ServeRounds(RoundThread& control, Job job) {
  for (;;) {
    WaitForPEvent(control.m_hStartEvent, -1);
    if (control.m_bExit) return nullptr;
    control.ServeRound(job);
    SetPEvent(control.m_hDoneEvent);
  }
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
