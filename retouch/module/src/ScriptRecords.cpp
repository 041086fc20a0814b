/*
 * Keeps a heap copy of a histogram under an atomic reference count that starts at one, so whoever
 * receives the holder owes one Release.
 */
#include "ScriptRecords.h"

#include <new>

// --- CHistogramDist ----------------------------------------------------------

CHistogramDist::CHistogramDist() : m_pHisdist(new (std::nothrow) HistogramDist()), m_lRefCount(1) {}

CHistogramDist::~CHistogramDist() { delete m_pHisdist; }

long CHistogramDist::AddRef() { return long(m_lRefCount.fetch_add(1, std::memory_order_relaxed) + 1); }

long CHistogramDist::Release() {
  const int64_t left = m_lRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return long(left);
}

CHistogramDist* CHistogramDist::Copy(const HistogramDist& source) {
  CHistogramDist* holder = new (std::nothrow) CHistogramDist();
  if (!holder) return nullptr;
  // The holder was made but its histogram was not; Release drops the only reference, and deleting
  // the null pointer is harmless.
  if (!holder->m_pHisdist) {
    holder->Release();
    return nullptr;
  }
  *holder->m_pHisdist = source;
  return holder;
}

