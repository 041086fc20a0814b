/*
 * Runs tasks on up to eight threads, each with a WorkerSlot as its hand-over point. AssignTask
 * claims an idle slot, fills it and wakes the worker, which copies the task out, runs it, signals
 * the caller's condition and shows itself idle on its next round. Uninitialize raises the quit
 * flags and joins the threads. Finding a slot idle and marking it busy are separate steps, and the
 * pool's own fields are plain, so calls on one pool must not overlap.
 */
#include "layer/base/LayerWorkerPool.h"

#include <sched.h>

#include <cstdint>
#include <new>

#include "layer/base/DorvikDebug.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {
namespace {

constexpr int kMaxThreads = 8;

std::atomic<LayerWorkerPool::StartThread> g_startForTest{nullptr};
std::atomic<bool> g_refuseForTest{false};

int StartWorker(pthread_t* id, WorkerSlot* slot, int attempt) {
  LayerWorkerPool::StartThread start = g_startForTest.load();
  if (start) return start(id, nullptr, &LayerWorkerPool::WorkerThread, slot, attempt);
  return pthread_create(id, nullptr, &LayerWorkerPool::WorkerThread, slot);
}

void ResetSlot(WorkerSlot& slot) {
  // Busy until the worker itself clears it, so no task goes to a thread that has not yet begun to
  // run.
  slot.bBusy = true;
  slot.bQuit = false;
  slot.bStopRequested = false;
  slot.pTask = nullptr;
  slot.pArgument = nullptr;
  slot.pDoneCondition = nullptr;
  slot.pDoneLock = nullptr;
  slot.pResult = nullptr;
}

}  // namespace

void LayerWorkerPool::SetStartThreadForTest(StartThread start) { g_startForTest = start; }
void LayerWorkerPool::SetRefuseTasksForTest(bool refuse) { g_refuseForTest = refuse; }

bool LayerWorkerPool::AllIdleForTest() const {
  for (int i = 0; i < m_nThreadCount; ++i)
    if (m_pSlots[i].bBusy) return false;
  return true;
}

LayerWorkerPool::~LayerWorkerPool() { Uninitialize(); }

HRESULT LayerWorkerPool::Initialize(int n) {
  if (m_pSlots) Uninitialize();
  m_nNextSlot = 0;
  m_nThreadCount = 0;
  const int wanted = n < kMaxThreads ? n : kMaxThreads;
  if (wanted <= 0) return S_OK;

  WorkerSlot* slots = new (std::nothrow) WorkerSlot[wanted];
  pthread_t* ids = new (std::nothrow) pthread_t[wanted];
  if (!slots || !ids) {
    delete[] slots;
    delete[] ids;
    return E_OUTOFMEMORY;
  }
  for (int i = 0; i < wanted; ++i) {
    ResetSlot(slots[i]);
    pthread_cond_init(&slots[i].wake, nullptr);
    pthread_mutex_init(&slots[i].lock, nullptr);
  }
  // Started workers take the slots from the front, so the slots 0 to
  // count - 1 are exactly the running ones; a slot whose start failed is
  // offered to the next start.
  int started = 0;
  for (int attempt = 0; attempt < wanted; ++attempt) {
    // A failed start does not advance the index. With 4 wanted and the second start failing, slots
    // 0 to 2 get workers and slot 3 is torn down below.
    if (StartWorker(&ids[started], &slots[started], attempt) == 0) ++started;
  }
  for (int i = started; i < wanted; ++i) {
    pthread_cond_destroy(&slots[i].wake);
    pthread_mutex_destroy(&slots[i].lock);
  }
  if (started == 0) {
    delete[] slots;
    delete[] ids;
    return S_OK;
  }
  m_pSlots = slots;
  m_pThreadIDs = ids;
  m_nThreadCount = started;
  return S_OK;
}

void* LayerWorkerPool::WorkerThread(void* argument) {
  auto* slot = static_cast<WorkerSlot*>(argument);
  if (!slot) return reinterpret_cast<void*>(static_cast<intptr_t>(E_POINTER));
  for (;;) {
    pthread_mutex_lock(&slot->lock);
    // Cleared under the lock, which is given up only inside the wait. An AssignTask that sees the
    // slot idle early therefore blocks on the lock, and its wake-up cannot be lost.
    slot->bBusy = false;
    while (!slot->pTask && !slot->bStopRequested) pthread_cond_wait(&slot->wake, &slot->lock);
    ThreadTask task = slot->pTask;
    void* taskArgument = slot->pArgument;
    int* result = slot->pResult;
    pthread_cond_t* doneCondition = slot->pDoneCondition;
    pthread_mutex_t* doneLock = slot->pDoneLock;
    // Without this the next round would find the same task pending and run it again.
    slot->pTask = nullptr;
    pthread_mutex_unlock(&slot->lock);

    // Looked at before the task, so a task picked up together with the quit flag is dropped
    // without a signal. Callers must have waited for their tasks before Uninitialize.
    if (slot->bQuit) return nullptr;
    if (task) {
      task(taskArgument, result);
      pthread_mutex_lock(doneLock);
      pthread_cond_signal(doneCondition);
      pthread_mutex_unlock(doneLock);
    }
  }
}

HRESULT LayerWorkerPool::AssignTask(ThreadTask task, void* argument, int* result,
                                pthread_cond_t* done_condition, pthread_mutex_t* done_lock) {
  if (m_nThreadCount == 0 || !task) return E_INVALIDARG;
  if (g_refuseForTest.load()) return E_FAIL;
  WorkerSlot* found = nullptr;
  while (!found) {
    int i = m_nNextSlot;
    for (int looked = 0; looked < m_nThreadCount; ++looked) {
      // Starts after the slot used last, to spread the work: with 4 workers and m_nNextSlot at 0,
      // the order tried is 1, 2, 3, 0.
      i = (i + 1) % m_nThreadCount;
      m_nNextSlot = i;
      if (!m_pSlots[i].bBusy) {
        found = &m_pSlots[i];
        break;
      }
    }
    if (!found) sched_yield();
  }
  // Set here and not by the worker, as the next AssignTask could otherwise find the slot idle
  // before the worker wakes and overwrite the task.
  found->bBusy = true;
  pthread_mutex_lock(&found->lock);
  found->pTask = task;
  found->pArgument = argument;
  found->pDoneCondition = done_condition;
  found->pDoneLock = done_lock;
  found->pResult = result;
  pthread_cond_signal(&found->wake);
  pthread_mutex_unlock(&found->lock);
  ++m_nAssignedForTest;
  return S_OK;
}

HRESULT LayerWorkerPool::Uninitialize() {
  // All workers are told to quit before the first join, so they wind down side by side. On a
  // stopped pool both loops run zero times and the deletes get null, so the destructor may follow
  // an explicit call.
  for (int i = 0; i < m_nThreadCount; ++i) {
    WorkerSlot& slot = m_pSlots[i];
    pthread_mutex_lock(&slot.lock);
    slot.bQuit = true;
    slot.bStopRequested = true;
    pthread_cond_signal(&slot.wake);
    pthread_mutex_unlock(&slot.lock);
  }
  for (int i = 0; i < m_nThreadCount; ++i) {
    WorkerSlot& slot = m_pSlots[i];
    if (pthread_join(m_pThreadIDs[i], nullptr) != 0) DebugMsg("[CThreadPool] thread destroy fail!!!");
    pthread_cond_destroy(&slot.wake);
    pthread_mutex_destroy(&slot.lock);
    slot.pDoneCondition = nullptr;
    slot.pDoneLock = nullptr;
    slot.pTask = nullptr;
    slot.pArgument = nullptr;
    slot.pResult = nullptr;
  }
  delete[] m_pSlots;
  delete[] m_pThreadIDs;
  m_pSlots = nullptr;
  m_pThreadIDs = nullptr;
  m_nThreadCount = 0;
  m_nNextSlot = 0;
  return S_OK;
}

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
