// The worker pool of the warp, the aligner and the KD-tree search: one
// dedicated thread per worker, each with its slot (index, owner, the task
// kind it runs when started, its task record). A round starts the first n
// workers, waits for each and clears the task pointers. A worker whose
// thread could not be started has its task run on the calling thread, so a
// round never loses work.
#pragma once

#include <cstdint>
#include <memory>

#include "engutil/threads/PThreadTool.h"

namespace yoska {

struct ThreadSlot {
  int32_t index = -1;
  void* owner = nullptr;
  int32_t command = 0;  // 0 idle
  void* task = nullptr;
};

// kTaskKind: the command the workers of this pool run; Proc(owner, task)
// runs one task record.
template <int32_t kTaskKind, void (*Proc)(void* owner, void* task)>
class TWorkerPool {
 public:
  TWorkerPool() = default;
  ~TWorkerPool() { UnInitWorkThreads(); }
  TWorkerPool(const TWorkerPool&) = delete;
  TWorkerPool& operator=(const TWorkerPool&) = delete;

  // Frees an earlier pool, then starts `count` workers (at least 1).
  void InitWorkThreads(int count, void* owner) {
    UnInitWorkThreads();
    m_nCount = count < 1 ? 1 : count;
    m_pThreadControls = std::make_unique<engutil::PThreadControl[]>(size_t(m_nCount));
    m_pThreadSlots = std::make_unique<ThreadSlot[]>(size_t(m_nCount));
    m_pEntries = std::make_unique<Entry[]>(size_t(m_nCount));
    for (int i = 0; i < m_nCount; ++i) {
      m_pThreadSlots[size_t(i)].index = i;
      m_pThreadSlots[size_t(i)].owner = owner;
      m_pEntries[size_t(i)] = Entry{this, i};
      m_pThreadControls[size_t(i)].CreateThreadRun(&TWorkerPool::Thread_Worker, &m_pEntries[size_t(i)]);
    }
  }
  // Runs the first n workers (all for n < 0 or beyond the pool) on their
  // slots' tasks and waits for them.
  void DoMultiThreadProcess(int n = -1) {
    if (n < 0 || n > m_nCount) n = m_nCount;
    for (int i = 0; i < n; ++i) m_pThreadControls[size_t(i)].SignalStart();
    for (int i = 0; i < n; ++i) {
      engutil::PThreadControl& control = m_pThreadControls[size_t(i)];
      if (control.m_bThreadCreated)
        control.WaitCycleComplete();
      else
        RunSlot(m_pThreadSlots[size_t(i)]);
    }
    for (int i = 0; i < m_nCount; ++i) m_pThreadSlots[size_t(i)].task = nullptr;
  }
  void UnInitWorkThreads() {
    for (int i = 0; m_pThreadControls && i < m_nCount; ++i) m_pThreadControls[size_t(i)].CloseThread();
    m_pThreadControls.reset();
    m_pThreadSlots.reset();
    m_pEntries.reset();
    m_nCount = 0;
  }

  int Count() const { return m_nCount; }
  ThreadSlot& Slot(int i) { return m_pThreadSlots[size_t(i)]; }

 private:
  struct Entry {
    TWorkerPool* pool;
    int32_t index;
  };
  static void RunSlot(const ThreadSlot& slot) {
    if (slot.command == kTaskKind && slot.task) Proc(slot.owner, slot.task);
  }
  static void* Thread_Worker(void* arg) {
    const Entry* entry = static_cast<const Entry*>(arg);
    engutil::PThreadControl& control = entry->pool->m_pThreadControls[size_t(entry->index)];
    while (control.WaitForStart()) {
      RunSlot(entry->pool->m_pThreadSlots[size_t(entry->index)]);
      control.SignalComplete();
    }
    return nullptr;
  }

  int m_nCount = 0;
  std::unique_ptr<engutil::PThreadControl[]> m_pThreadControls;
  std::unique_ptr<ThreadSlot[]> m_pThreadSlots;
  std::unique_ptr<Entry[]> m_pEntries;
};

}  // namespace yoska
