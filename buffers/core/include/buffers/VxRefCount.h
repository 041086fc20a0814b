// The reference count every buffer class keeps: 1 when made, -1 once
// destroyed. It sits in the field where each class has always kept its
// count and has the size of one signed 64-bit atomic, so no class's fields
// or virtual slots move. The count is atomic and takes no lock: counting
// must never wait for whoever holds a buffer's pixels.
#pragma once

#include <atomic>

class VxRefCount {
 public:
  explicit VxRefCount(long nInitial = 1) : m_nCount(nInitial) {}
  VxRefCount(const VxRefCount&) = delete;
  VxRefCount& operator=(const VxRefCount&) = delete;

  // The count after adding one.
  long Add() { return m_nCount.fetch_add(1) + 1; }
  // Adds one unless the count already reached 0 (the object is ending):
  // whether it did.
  bool AddIfAlive() {
    long nCount = m_nCount.load();
    while (nCount > 0) {
      if (m_nCount.compare_exchange_weak(nCount, nCount + 1)) return true;
    }
    return false;
  }
  // Gives one reference back and deletes `pOwner` when it was the last;
  // the count left. A count already at 0 or below is never deleted again.
  template <class Owner>
  long Release(Owner* pOwner) {
    const long nLeft = m_nCount.fetch_sub(1) - 1;
    if (nLeft == 0) delete pOwner;
    return nLeft;
  }
  // The same, with `fnCounted(nLeft)` called once the count has dropped and
  // before a last release deletes the owner. It must not touch the owner:
  // when references remain, another thread may already have deleted it.
  template <class Owner, class Counted>
  long Release(Owner* pOwner, Counted&& fnCounted) {
    const long nLeft = m_nCount.fetch_sub(1) - 1;
    fnCounted(nLeft);
    if (nLeft == 0) delete pOwner;
    return nLeft;
  }
  long load(std::memory_order order = std::memory_order_seq_cst) const {
    return m_nCount.load(order);
  }
  void store(long nValue) { m_nCount.store(nValue); }

 private:
  std::atomic<long> m_nCount;
};

static_assert(sizeof(VxRefCount) == sizeof(std::atomic<long>) &&
                  alignof(VxRefCount) == alignof(std::atomic<long>),
              "the count keeps the place and size of the field it replaces");
