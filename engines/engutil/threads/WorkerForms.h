// Two forms of an object's workers, one record and one worker each, for
// the objects whose engines differ in how their workers run (the
// segmentation's, by settings::kSegmentationDedicatedWorkers; the photo
// engines' subject detector and view creator, by their own settings).
//
// Both forms: Make(count, function, fill) makes `count` records, fill(record,
// i) setting each one's fields, worker i running function(&record i) once a
// job (only while there are none; std::bad_alloc leaves none); Run(runShare)
// runs one job on every worker and returns once all ended; Close() ends the
// workers before the owner's other members go.
//  - PoolShellWorkers: work items of the engine's pool (a private one-thread
//    pool each while none is given), made with the owner. Run hands a share
//    the pool refused or handed back unrun to runShare(i) on this thread and
//    throws std::bad_alloc when a share ran out of memory.
//  - DedicatedRoundWorkers: threads of their own, made on the owner's first
//    Initialize and parked between jobs; the pool is not used. Run throws
//    std::bad_alloc when a worker failed in any way (a worker without its
//    thread leaves its share undone).
#pragma once

#include <cstdint>
#include <memory>
#include <new>

#include "engutil/threads/PThreadTool.h"
#include "engutil/threads/DedicatedWorkers.h"
#include "engutil/threads/ThreadTool.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

template <typename Record>
class PoolShellWorkers {
 public:
  static constexpr bool kMadeOnFirstInitialize = false;

  int32_t Count() const { return m_nCount; }
  Record& operator[](int32_t i) { return m_pRecords[i]; }
  PThreadControlShell* Shells() const { return m_pShells.get(); }

  template <typename Fill>
  void Make(int32_t count, PThreadFunction function, Fill&& fill) {
    MakeWorkers(count, function, fill, m_pRecords, m_pShells);
    m_nCount = count;
    if (m_pPool)
      for (int32_t i = 0; i < m_nCount; ++i) m_pShells[i].SetThreadPool(m_pPool);
  }
  // Not owned; for the workers made and those made later.
  void SetThreadPool(PThreadPool* pool) {
    m_pPool = pool;
    for (int32_t i = 0; i < m_nCount; ++i) m_pShells[i].SetThreadPool(pool);
  }
  template <typename RunShare>
  void Run(RunShare&& runShare) {
    ForkJoinShares(m_pShells.get(), m_nCount, runShare);
  }
  // The work items go first, the last one first (delete[] runs backwards).
  void Close() {
    m_pShells.reset();
    m_pRecords.reset();
  }

 private:
  int32_t m_nCount = 0;
  std::unique_ptr<Record[]> m_pRecords;
  std::unique_ptr<PThreadControlShell[]> m_pShells;
  PThreadPool* m_pPool = nullptr;
};

template <typename Record>
class DedicatedRoundWorkers {
 public:
  static constexpr bool kMadeOnFirstInitialize = true;

  int32_t Count() const { return m_workers.Count(); }
  Record& operator[](int32_t i) { return m_workers[i]; }

  template <typename Fill>
  void Make(int32_t count, PThreadFunction function, Fill&& fill) {
    m_workers.Make(count, fill, [function](Record& record) { function(&record); });
  }
  void SetThreadPool(PThreadPool*) {}
  template <typename RunShare>
  void Run(RunShare&&) {
    if (!m_workers.RunRound()) throw std::bad_alloc();
  }
  // The threads end before anything they read goes; the records stay.
  void Close() { m_workers.Close(); }

 private:
  DedicatedWorkers<Record> m_workers;
};

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
