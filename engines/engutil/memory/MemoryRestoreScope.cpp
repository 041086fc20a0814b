#include "engutil/memory/MemoryRestoreScope.h"

#include <mutex>

#include "engutil/threads/PThreadTool.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {
namespace {

// The thread's context word is the id of its scope; ids are never reused,
// so a word outliving its scope names no open scope.
static_assert(sizeof(uintptr_t) >= sizeof(uint64_t), "a scope id must fit the context word");

std::atomic<uint64_t> g_nextScopeId{1};

// The open scopes, so that work carrying a scope's word reaches its mark
// only while the scope is alive.
struct OpenScopes {
  std::mutex lock;
  MemoryRestoreScope* head = nullptr;
};

OpenScopes& OpenScopesOfProcess() {
  static OpenScopes open;
  return open;
}

}  // namespace

MemoryRestoreScope::MemoryRestoreScope(MemoryManager& manager)
    : m_manager(manager), m_nId(g_nextScopeId++), m_nOuterContext(engutil::GetWorkContext()) {
  OpenScopes& open = OpenScopesOfProcess();
  {
    std::lock_guard<std::mutex> hold(open.lock);
    m_pNextOpen = open.head;
    open.head = this;
  }
  engutil::SetWorkContext(static_cast<uintptr_t>(m_nId));
}

MemoryRestoreScope::~MemoryRestoreScope() {
  engutil::SetWorkContext(m_nOuterContext);
  OpenScopes& open = OpenScopesOfProcess();
  std::lock_guard<std::mutex> hold(open.lock);
  for (MemoryRestoreScope** link = &open.head; *link; link = &(*link)->m_pNextOpen) {
    if (*link == this) {
      *link = m_pNextOpen;
      break;
    }
  }
}

void MemoryRestoreScope::RestoreMemory() { m_manager.RestoreMemory(m_nId); }

uint64_t MemoryRestoreScope::CurrentId() { return static_cast<uint64_t>(engutil::GetWorkContext()); }

bool MemoryRestoreScope::CurrentAllocationFailed() {
  const uint64_t id = CurrentId();
  if (id == 0) return false;
  OpenScopes& open = OpenScopesOfProcess();
  std::lock_guard<std::mutex> hold(open.lock);
  for (const MemoryRestoreScope* scope = open.head; scope; scope = scope->m_pNextOpen)
    if (scope->m_nId == id) return scope->m_bAllocationFailed;
  return false;
}

void MemoryRestoreScope::MarkCurrentFailed() {
  const uint64_t id = CurrentId();
  if (id == 0) return;
  OpenScopes& open = OpenScopesOfProcess();
  std::lock_guard<std::mutex> hold(open.lock);
  for (MemoryRestoreScope* scope = open.head; scope; scope = scope->m_pNextOpen) {
    if (scope->m_nId == id) {
      scope->m_bAllocationFailed = true;
      return;
    }
  }
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
