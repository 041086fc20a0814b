// The slices a tool hands to the pool, each with its own completion
// condition, lock and done flag. A slice's function runs inside a small
// wrapper that sets the done flag and wakes the waiter under the slice's
// lock, and the caller waits while the flag is clear, so a spurious wake-up
// cannot return before the slice has run; the pool's own completion signal
// goes to a pair that outlives every slot, so a slot may go as soon as its
// waiter has seen it done. A slice the pool does not
// take (a stopped pool, no pool) runs on the calling thread. The caller
// holds one slice lock at a time. Run hands out n slices in order and waits
// for them in order, answering the last negative result in slot order.
#pragma once

#include <pthread.h>

#include "layer/base/LayerWorkerPool.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {

template <int kSlots>
class CTaskSlots {
 public:
  using ValueTask = int (*)(void* argument, int* result);

  CTaskSlots() {
    for (Slot& slot : m_slots) {
      pthread_cond_init(&slot.condition, nullptr);
      pthread_mutex_init(&slot.lock, nullptr);
    }
  }
  ~CTaskSlots() {
    for (Slot& slot : m_slots) {
      pthread_cond_destroy(&slot.condition);
      pthread_mutex_destroy(&slot.lock);
    }
  }
  CTaskSlots(const CTaskSlots&) = delete;
  CTaskSlots& operator=(const CTaskSlots&) = delete;

  // Hands slice k (task, argument, result) to the pool, or runs it here.
  void Start(int k, LayerWorkerPool* pool, ThreadTask task, void* argument, int* result) {
    Slot& slot = m_slots[k];
    pthread_mutex_lock(&slot.lock);
    slot.done = false;
    slot.task = task;
    slot.argument = argument;
    // The pool signals its completion pair after the wrapper returns; the
    // wrapper itself marks and signals the slot, so that a waiter which has
    // seen the slot done may destroy it while the worker still signals: the
    // worker's pair is one that outlives every slot.
    const bool handed =
        pool && pool->AssignTask(&Run, &slot, result, WorkerDoneCondition(), WorkerDoneLock()) == S_OK;
    pthread_mutex_unlock(&slot.lock);
    if (!handed) {
      task(argument, result);
      pthread_mutex_lock(&slot.lock);
      slot.done = true;
      pthread_mutex_unlock(&slot.lock);
    }
  }

  // The same for a function that also returns its result code (the result
  // slot is what counts; the returned value is ignored).
  void Start(int k, LayerWorkerPool* pool, ValueTask task, void* argument, int* result) {
    m_slots[k].valueTask = task;
    m_slots[k].valueArgument = argument;
    Start(k, pool, &RunValue, &m_slots[k], result);
  }

  // Slices 0 to n - 1 (n at most kSlots): task on arguments[k] with
  // results[k], each started S_OK, handed out in order and then waited for
  // in order. The last negative results[k] in slot order, else S_OK.
  template <class Task>
  int Run(int n, LayerWorkerPool* pool, Task task, void* const* arguments, int* results) {
    for (int k = 0; k < n; ++k) {
      results[k] = S_OK;
      Start(k, pool, task, arguments[k], &results[k]);
    }
    int answer = S_OK;
    for (int k = 0; k < n; ++k) {
      Wait(k);
      if (results[k] < 0) answer = results[k];
    }
    return answer;
  }

  // Returns once slice k has run.
  void Wait(int k) {
    Slot& slot = m_slots[k];
    pthread_mutex_lock(&slot.lock);
    while (!slot.done) pthread_cond_wait(&slot.condition, &slot.lock);
    pthread_mutex_unlock(&slot.lock);
  }

 private:
  struct Slot {
    pthread_cond_t condition;
    pthread_mutex_t lock;
    bool done = true;
    ThreadTask task = nullptr;
    void* argument = nullptr;
    ValueTask valueTask = nullptr;
    void* valueArgument = nullptr;
  };

  // Runs a value task recorded in its slot (the slot is the argument).
  static void RunValue(void* argument, int* result) {
    Slot* slot = static_cast<Slot*>(argument);
    slot->valueTask(slot->valueArgument, result);
  }

  // Runs a slice on a worker: marks the slot done and wakes its waiter
  // under the slot's lock, and touches the slot no more after that.
  static void Run(void* argument, int* result) {
    Slot* slot = static_cast<Slot*>(argument);
    slot->task(slot->argument, result);
    pthread_mutex_lock(&slot->lock);
    slot->done = true;
    pthread_cond_signal(&slot->condition);
    pthread_mutex_unlock(&slot->lock);
  }

  // The completion pair handed to the pool: nobody waits on it, and it is
  // never destroyed.
  static pthread_cond_t* WorkerDoneCondition() {
    static pthread_cond_t condition = PTHREAD_COND_INITIALIZER;
    return &condition;
  }
  static pthread_mutex_t* WorkerDoneLock() {
    static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    return &lock;
  }

  Slot m_slots[kSlots];
};

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
