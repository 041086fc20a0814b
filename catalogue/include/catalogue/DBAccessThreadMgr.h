// The worker pool of one catalogue object: a priority queue of tasks and up
// to 16 worker threads that run them.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <vector>

#include "catalogue/DBTask.h"
#include "support/KThread.h"

class CDBAccessThreadMgr {
 public:
  static constexpr int kMaxThreads = 16;

  CDBAccessThreadMgr();
  ~CDBAccessThreadMgr();  // stops and joins the workers once the queue has drained
  CDBAccessThreadMgr(const CDBAccessThreadMgr&) = delete;
  CDBAccessThreadMgr& operator=(const CDBAccessThreadMgr&) = delete;

  // Starts the workers: a count below 1 starts one, above 16 starts 16.
  // Returns 0; ThreadCount() tells how many could be started.
  int CreateDBThread(int nCount);
  // Queues the task after every task of its priority or higher and wakes one
  // parked worker. The pool does not own the task. Returns 0; once every
  // worker has ended (TerminateDBThread), -1: the task is not run, its code
  // is -1 and it is answered at once (its event set, or its completion
  // called on the caller's thread).
  int AddTask(DBTask& task);
  // One worker step: 0 when a task ran, 1 when the queue was empty.
  int HandleDBTask();
  static void* DBTaskThread(void* pPool);
  void PrintQueueInfo() const;
  // Stops and joins every worker (they first run what is queued) and frees
  // the idle events. Returns 0.
  int TerminateDBThread();

  uint32_t ThreadCount() const { return m_nThreadCount; }
  // The workers started, to tell them later without the pool.
  std::vector<pthread_t> Workers() const;

 private:
  pthread_t m_hThreads[kMaxThreads];
  bool m_bStarted[kMaxThreads];
  std::atomic<bool> m_bTerminate;
  uint32_t m_nThreadCount;
  std::list<DBTask*> m_TaskList;        // highest priority first
  mutable KCritSec m_Lock;              // guards the three lists
  std::list<KEvent*> m_FreeEvents;      // idle events nobody waits on
  std::list<KEvent*> m_WaitingEvents;   // most recently parked first
  uint32_t m_nExited = 0;               // workers past their last step, under m_Lock
};
