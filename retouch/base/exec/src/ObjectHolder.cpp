#include "retouch/exec/ObjectHolder.h"

#include <mutex>
#include <unordered_map>

namespace vxretouch {

namespace {

// Live holders by identity. Made once and never destroyed, so that threads
// ending during the process's own teardown still find it.
struct HolderRegistry {
  std::mutex lock;
  std::unordered_map<uint64_t, HolderBase*> holders;
};

HolderRegistry& Registry() {
  static HolderRegistry* const pRegistry = new HolderRegistry();
  return *pRegistry;
}

std::atomic<uint64_t> g_nextHolderId{1};

}  // namespace

// One per thread: its caches, and the holders to tell when it ends.
struct ThreadHolderState {
  std::vector<HolderBase::ThreadSlot> slots;

  ~ThreadHolderState() {
    std::vector<std::shared_ptr<void>> dropped;
    {
      HolderRegistry& registry = Registry();
      std::lock_guard<std::mutex> guard(registry.lock);
      for (const HolderBase::ThreadSlot& slot : slots) {
        auto found = registry.holders.find(slot.nHolderId);
        if (found != registry.holders.end()) dropped.push_back(found->second->m_fnForgetThread());
      }
    }
    slots.clear();
    // The dropped objects go here, after both locks.
  }
};

namespace {
thread_local ThreadHolderState t_holderState;
}

HolderBase::HolderBase() : m_nHolderId(g_nextHolderId.fetch_add(1)) {
  HolderRegistry& registry = Registry();
  std::lock_guard<std::mutex> guard(registry.lock);
  registry.holders[m_nHolderId] = this;
  m_bInRegistry = true;
}

HolderBase::~HolderBase() { m_fnLeaveRegistry(); }

void HolderBase::m_fnLeaveRegistry() {
  if (!m_bInRegistry) return;
  HolderRegistry& registry = Registry();
  std::lock_guard<std::mutex> guard(registry.lock);
  registry.holders.erase(m_nHolderId);
  m_bInRegistry = false;
}

HolderBase::ThreadSlot* HolderBase::m_fnFindSlot() const {
  for (ThreadSlot& slot : t_holderState.slots)
    if (slot.nHolderId == m_nHolderId) return &slot;
  return nullptr;
}

HolderBase::ThreadSlot& HolderBase::m_fnTouchSlot() const {
  if (ThreadSlot* pSlot = m_fnFindSlot()) return *pSlot;
  t_holderState.slots.emplace_back();
  t_holderState.slots.back().nHolderId = m_nHolderId;
  return t_holderState.slots.back();
}

}  // namespace vxretouch
