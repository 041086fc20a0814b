// The slices a tool hands to the pool, each with its own completion
// condition, lock and done flag. A slice's function runs inside a small
// wrapper that sets the done flag under the slice's lock before the pool
// signals, and the caller waits while the flag is clear, so a spurious
// wake-up cannot return before the slice has run. A slice the pool does not
// take (a stopped pool, no pool) runs on the calling thread. The caller
// holds one slice lock at a time.
#pragma once

#include <pthread.h>

#include "layer/base/ThreadPool.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {

template <int kSlots>
class CTaskSlots {
 public:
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
  void Start(int k, CThreadPool* pool, ThreadTask task, void* argument, int* result) {
    Slot& slot = m_slots[k];
    pthread_mutex_lock(&slot.lock);
    slot.done = false;
    slot.task = task;
    slot.argument = argument;
    const bool handed = pool && pool->AssignTask(&Run, &slot, result, &slot.condition, &slot.lock) == S_OK;
    pthread_mutex_unlock(&slot.lock);
    if (!handed) {
      task(argument, result);
      pthread_mutex_lock(&slot.lock);
      slot.done = true;
      pthread_mutex_unlock(&slot.lock);
    }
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
  };

  static void Run(void* argument, int* result) {
    Slot* slot = static_cast<Slot*>(argument);
    slot->task(slot->argument, result);
    pthread_mutex_lock(&slot->lock);
    slot->done = true;
    pthread_mutex_unlock(&slot->lock);
  }

  Slot m_slots[kSlots];
};

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
