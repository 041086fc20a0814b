// Locks, events and a request-serving worker thread over POSIX threads, and
// the processor and timing probes the modules share.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <memory>

#include "platform/VxEvent.h"

// A recursive mutex: the thread that holds it may lock it again, and each
// lock needs its unlock. Results are those of the pthread calls. In a forked
// child, a lock that a thread the child has not (another thread of the
// parent) held at the fork is made anew and taken at the child's first
// use, rather than waited for for ever.
class KCritSec {
 public:
  KCritSec();
  ~KCritSec();
  KCritSec(const KCritSec&) = delete;
  KCritSec& operator=(const KCritSec&) = delete;

  int Lock();
  int Unlock();

 private:
  pthread_mutex_t m_mutex;
};

// Holds `pLock` locked for its scope; a null pointer holds nothing.
class KAutoLock {
 public:
  explicit KAutoLock(KCritSec* pLock);
  ~KAutoLock();
  KAutoLock(const KAutoLock&) = delete;
  KAutoLock& operator=(const KAutoLock&) = delete;

 private:
  KCritSec* m_pLock;
};

// An event in the style of a manual-reset or auto-reset event, clear after
// construction (the platform's event under this library's names). Waits
// measure time on the monotonic clock.
class KEvent {
 public:
  explicit KEvent(bool bManualReset) : m_event(bManualReset, false) {}
  KEvent(const KEvent&) = delete;
  KEvent& operator=(const KEvent&) = delete;

  // Sets the state. A manual-reset event wakes every waiter; an auto-reset
  // event wakes one, which clears the state again.
  void Set() { m_event.Set(); }
  void Reset() { m_event.Reset(); }
  // Milliseconds; all bits set waits without limit and 0 counts as 1. True
  // when the state was set in time (an auto-reset event is then cleared).
  bool Wait(unsigned long nMilliseconds);
  // The state without waiting; a set auto-reset event is cleared.
  bool Check() { return m_event.Check(); }

 private:
  vxplatform::Event m_event;
};

// A worker thread that serves one synchronous request at a time. A derived
// class supplies `WorkerProc`, which loops on `GetRequest` (or polls with
// `CheckRequest`) and answers each request with `Reply`.
//
// `Close` and the destructor wait for `WorkerProc` to return: a derived class
// makes its thread body end (a "stop" request, say) and calls `Close` in its
// own destructor, before its members are gone.
class KThread {
 public:
  KThread();
  virtual ~KThread();
  KThread(const KThread&) = delete;
  KThread& operator=(const KThread&) = delete;

  // True only when a new thread was started.
  bool Create();
  void Close();
  bool ThreadExists();
  // One round trip: the worker's reply, or all bits set when no thread
  // exists, when called from the worker itself, or when the worker's body
  // has returned (or returns without replying): none of them could reply.
  unsigned long CallWorker(unsigned long nRequest);

 protected:
  // The thread body; its result becomes the thread's exit value.
  virtual unsigned long WorkerProc() = 0;

  unsigned long GetRequest();
  bool CheckRequest(unsigned long* pnRequest);
  void Reply(unsigned long nReply);

  static void* InitialThreadProc(void* pObject);

 private:
  // Run on the worker thread once its body has returned: later requests get
  // no answer at once, and one that the body left unanswered gets none.
  void m_fnWorkerEnded();

  KEvent m_evRequest;  // manual reset: set while a request waits
  KEvent m_evReply;    // auto reset: set when the worker has replied
  uint64_t m_nRequest;
  uint64_t m_nReply;
  std::unique_ptr<pthread_t> m_pThread;
  KCritSec m_csThread;  // creation, closing, the existence test, a whole round trip
  // Whether the thread's body has returned, and whether a request of a
  // round trip waits for its reply.
  KCritSec m_csWorker;
  bool m_bWorkerEnded = false;
  bool m_bAwaitingReply = false;
};

// The processor's SIMD level: 0 none, 1 SSE, 2 SSE2, 3 SSE3, 4 SSSE3,
// 5 SSE4.1, 6 SSE4.2, each level requiring every lower one.
int GetSSEInfo();

// The processor count, read once per library and kept; 0 when it cannot be
// read (and then read again on the next call).
int GetNumOfProcessors();

// Elapsed time from one start, in milliseconds.
class PerfProfiler {
 public:
  void StartCounter();
  // Milliseconds since the last `StartCounter`; the start is kept, so several
  // readings can follow one start.
  double EndCounter();

 private:
  uint64_t m_nStartTime = 0;  // monotonic clock ticks
};
