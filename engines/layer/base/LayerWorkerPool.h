// The engine's fixed set of worker threads. There is no queue: a task goes
// straight to an idle worker (the caller spins, yielding, while all are
// busy), and each worker signals the caller's own condition when its task
// has run. Callers take their lock k before AssignTask and wait on their
// condition k with it afterwards, so the signal cannot come before the wait
// (the blend tool and the other splitting tools).
#pragma once

#include <pthread.h>

#include <atomic>

#include "platform/VxResult.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {

using ThreadTask = void (*)(void* argument, int* result);

// One worker's hand-over record. busy, quit and stop requested are read
// by the other side outside the slot lock, hence atomic. The task fields
// are stored and taken under the slot lock; a pending task is a non-null
// task function, so a wake-up without one goes back to waiting.
struct WorkerSlot {
  std::atomic<bool> bBusy{true};
  std::atomic<bool> bQuit{false};
  ThreadTask pTask = nullptr;
  void* pArgument = nullptr;
  pthread_cond_t wake;
  pthread_mutex_t lock;
  pthread_cond_t* pDoneCondition = nullptr;
  pthread_mutex_t* pDoneLock = nullptr;
  int* pResult = nullptr;
  std::atomic<bool> bStopRequested{false};
};

class LayerWorkerPool {
 public:
  LayerWorkerPool() = default;
  ~LayerWorkerPool();
  LayerWorkerPool(const LayerWorkerPool&) = delete;
  LayerWorkerPool& operator=(const LayerWorkerPool&) = delete;

  // Stops a running pool, then starts min(n, 8) workers. n <= 0 leaves the
  // pool stopped (S_OK); E_OUTOFMEMORY, stopped, when the slots cannot be
  // had. Workers that fail to start are not counted; when none starts the
  // pool is stopped. A slot without a worker would stay busy for good, so
  // counting it would leave AssignTask spinning without end once only such
  // slots were left; uncounted, a pool without workers refuses the task.
  HRESULT Initialize(int n);
  // E_INVALIDARG when the pool has no workers or `task` is null.
  HRESULT AssignTask(ThreadTask task, void* argument, int* result, pthread_cond_t* done_condition,
                     pthread_mutex_t* done_lock);
  int QueryThreadCount() const { return m_nThreadCount; }
  HRESULT Uninitialize();

  // The body of each worker; E_POINTER as its exit value without a slot.
  static void* WorkerThread(void* slot);

  // Test hooks: the slot the last task went to, and a start function that
  // stands in for pthread_create (null: the real one).
  using StartThread = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*, int slot);
  int LastAssignedSlotForTest() const { return m_nNextSlot; }
  long AssignedTaskCountForTest() const { return m_nAssignedForTest; }
  bool AllIdleForTest() const;
  static void SetStartThreadForTest(StartThread start);
  // While set, every pool refuses every task (E_FAIL), whatever its count.
  static void SetRefuseTasksForTest(bool refuse);

 private:
  int m_nThreadCount = 0;
  WorkerSlot* m_pSlots = nullptr;
  pthread_t* m_pThreadIDs = nullptr;
  int m_nNextSlot = 0;
  long m_nAssignedForTest = 0;
};

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
