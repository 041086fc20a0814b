// Per-owner holders of the core's service objects. A thread that an owner
// registered gets the owner's object; any other thread gets one of its own,
// made on first use, and MaxAmoutPolicy bounds how many of those are kept.
// Objects are handed out as shared pointers, so a caller keeps its object
// alive after the holder let go of it.
//
// On this platform a holder also forgets a thread when the thread ends (its
// registration, its own object and its use count): a new thread that is
// given the identity of an ended one starts clean. POSIX reuses the
// identities of ended threads at once, so a coworker could otherwise find an
// ended driving thread's registration and drive that owner's pool beside the
// owner's own thread. A registered thread's
// lookups take no lock once it has found its owner's object: each thread
// caches it together with the holder's generation, which every change of
// the maps advances.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "imaging/exec/CoreMutex.h"
#include "retouch/exec/MaxAmoutPolicy.h"

namespace vxretouch {

// Supplies the calling thread's identity.
template <class TID>
struct ThreadIDPolicy {
  static TID GetID() { return pthread_self(); }
};

// The part of every holder that does not depend on its types: its process-
// wide identity, the per-thread caches and forgetting at thread end.
class HolderBase {
 public:
  HolderBase();
  virtual ~HolderBase();
  HolderBase(const HolderBase&) = delete;
  HolderBase& operator=(const HolderBase&) = delete;

  uint64_t GetHolderId() const { return m_nHolderId; }

 protected:
  struct ThreadSlot {
    uint64_t nHolderId = 0;
    uint64_t nGeneration = 0;  // 0: nothing cached
    std::weak_ptr<void> pObject;
  };

  // The calling thread's slot for this holder, or null; takes no lock.
  ThreadSlot* m_fnFindSlot() const;
  // The same, made when missing; the thread then forgets this holder's
  // entries for it when it ends.
  ThreadSlot& m_fnTouchSlot() const;
  // Drops the calling thread's entries; what it returns is released by the
  // caller, outside every lock.
  virtual std::shared_ptr<void> m_fnForgetThread() = 0;
  // Stops thread-end forgetting; the derived destructor calls it first.
  void m_fnLeaveRegistry();

 private:
  friend struct ThreadHolderState;
  const uint64_t m_nHolderId;
  bool m_bInRegistry = false;
};

template <class T, class TID = pthread_t, class OID = long long,
          template <class> class IDPolicy = ThreadIDPolicy,
          template <class> class LimitPolicy = MaxAmoutPolicy>
class ObjectHolder : public LimitPolicy<TID>, public HolderBase {
 public:
  using ObjectPtr = std::shared_ptr<T>;

  ObjectHolder() = default;

  ~ObjectHolder() override {
    m_fnLeaveRegistry();
    std::map<TID, ObjectPtr> threadObjects;
    std::map<OID, ObjectPtr> ownerObjects;
    std::vector<ObjectPtr> dropped;
    {
      std::lock_guard<CRecursiveMutex> guard(m_lock);
      m_bDestroyed.store(true, std::memory_order_release);
      threadObjects.swap(m_mapThreadObject);
      ownerObjects.swap(m_mapOwnerObject);
      m_mapThreadOwner.clear();
      dropped.swap(m_vecDropped);
      m_nGeneration.fetch_add(1, std::memory_order_release);
    }
    // The objects go outside the lock: a pool's coworkers end as it goes,
    // and an ending thread asks the holders to forget it.
  }

  // The calling thread's object: its owner's when registered (empty when
  // the owner has none), else one of its own. Empty once the holder is
  // being destroyed. An owner without an object gets no empty entry here:
  // one would make a later CreateObject for that owner hand out nothing.
  ObjectPtr Get() {
    if (m_bDestroyed.load(std::memory_order_acquire)) return {};
    if (ThreadSlot* pSlot = m_fnFindSlot()) {
      if (pSlot->nGeneration == m_nGeneration.load(std::memory_order_acquire)) {
        if (std::shared_ptr<void> pCached = pSlot->pObject.lock())
          return std::static_pointer_cast<T>(pCached);
      }
    }
    return m_fnGetLocked();
  }

  // Maps the calling thread to the owner, replacing an earlier owner.
  bool Register(OID owner) {
    std::lock_guard<CRecursiveMutex> guard(m_lock);
    m_fnTouchSlot();
    const TID tid = IDPolicy<TID>::GetID();
    auto found = m_mapThreadOwner.find(tid);
    if (found == m_mapThreadOwner.end() || found->second != owner) {
      m_mapThreadOwner[tid] = owner;
      m_fnAdvance();
    }
    return true;
  }

  // The owner's object; made and the calling thread registered when the
  // owner had none.
  ObjectPtr CreateObject(OID owner) {
    std::lock_guard<CRecursiveMutex> guard(m_lock);
    auto found = m_mapOwnerObject.find(owner);
    if (found != m_mapOwnerObject.end()) return found->second;
    ObjectPtr pObject = std::make_shared<T>();
    m_mapOwnerObject[owner] = pObject;
    m_fnAdvance();
    Register(owner);
    return pObject;
  }

  bool QueryInstance(ObjectPtr& pObject, OID owner) {
    if (m_bDestroyed.load(std::memory_order_acquire)) return false;
    std::lock_guard<CRecursiveMutex> guard(m_lock);
    auto found = m_mapOwnerObject.find(owner);
    if (found == m_mapOwnerObject.end()) return false;
    pObject = found->second;
    return true;
  }

  // Removes the owner's object (returned, empty when none) and every
  // registration naming the owner.
  ObjectPtr ReleaseObject(OID owner) {
    std::lock_guard<CRecursiveMutex> guard(m_lock);
    ObjectPtr pObject;
    auto found = m_mapOwnerObject.find(owner);
    if (found != m_mapOwnerObject.end()) {
      pObject = std::move(found->second);
      m_mapOwnerObject.erase(found);
    }
    for (auto it = m_mapThreadOwner.begin(); it != m_mapThreadOwner.end();)
      it = it->second == owner ? m_mapThreadOwner.erase(it) : std::next(it);
    m_fnAdvance();
    return pObject;
  }

  // Lets go of the thread's own object: 0, or -1 when it has none. Runs
  // under the holder's lock, but the object is released after the lock: a
  // pool that goes ends its coworkers, which ask this holder to forget them
  // and would wait for the lock held by the thread waiting for them.
  int32_t destroyer_(const TID& tid) override {
    auto found = m_mapThreadObject.find(tid);
    if (found == m_mapThreadObject.end()) return -1;
    m_vecDropped.push_back(std::move(found->second));
    m_mapThreadObject.erase(found);
    return 0;
  }

  // For inspection.
  size_t GetThreadObjectCount() {
    std::lock_guard<CRecursiveMutex> guard(m_lock);
    return m_mapThreadObject.size();
  }
  std::map<TID, int32_t> GetUseCountsCopy() {
    std::lock_guard<CRecursiveMutex> guard(m_lock);
    return this->GetUseCounts();
  }

 private:
  void m_fnAdvance() { m_nGeneration.fetch_add(1, std::memory_order_release); }

  ObjectPtr m_fnGetLocked() {
    const TID tid = IDPolicy<TID>::GetID();
    std::vector<ObjectPtr> dropped;
    ObjectPtr result;
    {
      std::lock_guard<CRecursiveMutex> guard(m_lock);
      if (m_bDestroyed.load(std::memory_order_relaxed)) return {};
      ThreadSlot& slot = m_fnTouchSlot();
      auto registered = m_mapThreadOwner.find(tid);
      if (registered != m_mapThreadOwner.end()) {
        auto owned = m_mapOwnerObject.find(registered->second);
        if (owned != m_mapOwnerObject.end()) {
          result = owned->second;
          slot.nGeneration = m_nGeneration.load(std::memory_order_relaxed);
          slot.pObject = result;
        }
        return result;
      }
      ObjectPtr& entry = m_mapThreadObject[tid];
      if (!entry) {
        entry.reset(new (std::nothrow) T());
        if (!entry) {
          m_mapThreadObject.erase(tid);
          return {};
        }
      }
      result = entry;
      this->Operating(tid);
      dropped.swap(m_vecDropped);
    }
    return result;
  }

  std::shared_ptr<void> m_fnForgetThread() override {
    const TID tid = IDPolicy<TID>::GetID();
    std::lock_guard<CRecursiveMutex> guard(m_lock);
    std::shared_ptr<void> pObject;
    auto found = m_mapThreadObject.find(tid);
    if (found != m_mapThreadObject.end()) {
      pObject = std::move(found->second);
      m_mapThreadObject.erase(found);
    }
    m_mapThreadOwner.erase(tid);
    this->ForgetKey(tid);
    m_fnAdvance();
    return pObject;
  }

  std::map<TID, ObjectPtr> m_mapThreadObject;
  std::map<OID, ObjectPtr> m_mapOwnerObject;
  std::map<TID, OID> m_mapThreadOwner;
  std::atomic<bool> m_bDestroyed{false};
  CRecursiveMutex m_lock;
  std::atomic<uint64_t> m_nGeneration{1};
  std::vector<ObjectPtr> m_vecDropped;  // let go by a recycle, freed after the lock
};

}  // namespace vxretouch
