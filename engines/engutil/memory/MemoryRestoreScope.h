// One engine call's share of the memory manager: the large blocks the call
// makes, and its own allocation-failure mark.
//
// A scope is opened on the calling thread for the length of one call. A
// block belongs to it when the thread allocates it while the scope is open,
// or when work that thread handed on does (pool items and dedicated rounds
// carry the scope, see ThreadTool.h), through any depth of pools. Restoring
// the scope frees only its own blocks still listed, never another call's,
// and the failure mark of one call is never seen by another. (The manager
// is one per library, and several engine objects of it work at once on
// their callers' threads: releasing every block made since one
// process-wide restore point would free the planes another call is still
// using, and one call's failure would fail the others.)
//
// The restore protocol of a guarded call (RunMemoryGuarded): on
// std::bad_alloc the caller first releases the buffers of the manager that
// failed, so that whatever of the scope is still listed is held by no code;
// then the scope is restored. A call that needs only its failure mark (a
// denoise) opens a scope and never restores it; its manager reads the mark
// (AllocationFailed, or CurrentAllocationFailed on any of its workers), never
// the process-wide bMemoryAllocationFailed.
//
// Scopes nest on one thread: the innermost one is the thread's scope, and
// the outer one comes back when it closes. A scope must close on the thread
// that opened it, after all work it handed on has ended.
#pragma once

#include <atomic>
#include <cstdint>

#include "engutil/core/VariantSettings.h"
#include "engutil/memory/MemoryManager.h"
#include "platform/VxResult.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

class MemoryRestoreScope {
 public:
  explicit MemoryRestoreScope(MemoryManager& manager = g_memory_manager);
  ~MemoryRestoreScope();
  MemoryRestoreScope(const MemoryRestoreScope&) = delete;
  MemoryRestoreScope& operator=(const MemoryRestoreScope&) = delete;

  // Frees every spare block, then every block of this scope the manager
  // still lists; later frees of those are ignored (RestoreMemory of the
  // manager).
  void RestoreMemory();

  // An allocation of this call failed.
  bool AllocationFailed() const { return m_bAllocationFailed; }
  uint64_t Id() const { return m_nId; }

  // The calling thread's scope (its own, or the one its work was handed on
  // from): its id, 0 outside any scope; its failure mark, false outside.
  static uint64_t CurrentId();
  static bool CurrentAllocationFailed();
  // Raises the mark of the calling thread's scope, when there is one that
  // is still open.
  static void MarkCurrentFailed();

 private:
  MemoryManager& m_manager;
  const uint64_t m_nId;
  const uintptr_t m_nOuterContext;  // the thread's word before this scope
  std::atomic<bool> m_bAllocationFailed{false};
  MemoryRestoreScope* m_pNextOpen = nullptr;  // the open scopes, guarded by their lock
};

// What a guarded call does with the cap: a fill keeps no spare block while
// it runs and puts the default cap back at its end; the HDR calls leave the
// cap alone.
enum class MemoryGuard { kHdr, kFill };

// Runs one guarded facade call (`body`, answering an HRESULT) in a restore
// scope of its own; a fill first frees the spare blocks and sets the cap to
// 0. When std::bad_alloc comes out of `body`: `onOutOfMemory` (which
// releases the buffers of the manager that failed, and may note what the
// caller is told), then the scope's restore, FreeUnused, the default cap
// for a fill, bMemoryAllocationFailed cleared, and E_OUTOFMEMORY. Any other
// exception answers E_FAIL. A fill that ends otherwise frees the spare
// blocks and puts the default cap back.
template <typename Body, typename OnOutOfMemory>
HRESULT RunMemoryGuarded(MemoryGuard guard, Body&& body, OnOutOfMemory&& onOutOfMemory);

// ---- implementation ----

template <typename Body, typename OnOutOfMemory>
HRESULT RunMemoryGuarded(MemoryGuard guard, Body&& body, OnOutOfMemory&& onOutOfMemory) {
  const bool fill = guard == MemoryGuard::kFill;
  if (fill) {
    g_memory_manager.FreeUnused();
    g_memory_manager.SetMaxMemorySize(0);
  }
  HRESULT result = E_FAIL;
  bool outOfMemory = false;
  {
    MemoryRestoreScope scope;
    try {
      result = body();
    } catch (const std::bad_alloc&) {
      outOfMemory = true;
    } catch (...) {
      result = E_FAIL;
    }
    if (outOfMemory) {
      try {
        onOutOfMemory();
      } catch (...) {
      }
      scope.RestoreMemory();
    }
  }
  if (fill || outOfMemory) g_memory_manager.FreeUnused();
  if (fill) g_memory_manager.SetMaxMemorySize(kDefaultMaxMemorySize);
  if (!outOfMemory) return result;
  g_memory_manager.bMemoryAllocationFailed = false;
  return E_OUTOFMEMORY;
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
