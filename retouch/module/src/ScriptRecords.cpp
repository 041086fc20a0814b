#include "ScriptRecords.h"

#include <mutex>
#include <new>
#include <unordered_map>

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
  if (!holder->m_pHisdist) {
    holder->Release();
    return nullptr;
  }
  *holder->m_pHisdist = source;
  return holder;
}

// --- IntArray ----------------------------------------------------------------

namespace {

// Live arrays by address, with their lengths: the only pointers `frompointer`
// and the bounds checks accept.
std::mutex& Mutex() {
  static std::mutex m;
  return m;
}
std::unordered_map<const void*, size_t>& Live() {
  static auto* live = new std::unordered_map<const void*, size_t>();
  return *live;
}

}  // namespace

IntArray* IntArray::Create(size_t nElements) {
  if (nElements > (size_t(1) << 28)) return nullptr;
  int* data = new (std::nothrow) int[nElements ? nElements : 1]();
  if (!data) return nullptr;
  try {
    std::lock_guard<std::mutex> lock(Mutex());
    Live()[data] = nElements;
  } catch (...) {
    delete[] data;
    return nullptr;
  }
  return reinterpret_cast<IntArray*>(data);
}

void IntArray::Destroy(IntArray* pArray) {
  if (!pArray) return;
  {
    std::lock_guard<std::mutex> lock(Mutex());
    if (Live().erase(pArray) == 0) return;
  }
  delete[] reinterpret_cast<int*>(pArray);
}

int64_t IntArray::LengthOf(const int* p) {
  std::lock_guard<std::mutex> lock(Mutex());
  auto found = Live().find(p);
  return found == Live().end() ? -1 : int64_t(found->second);
}

IntArray* IntArray::frompointer(int* p) { return LengthOf(p) < 0 ? nullptr : reinterpret_cast<IntArray*>(p); }

bool IntArray::Get(size_t index, int* pValue) {
  const int64_t n = LengthOf(cast());
  if (n < 0 || index >= size_t(n)) return false;
  *pValue = cast()[index];
  return true;
}

bool IntArray::Set(size_t index, int value) {
  const int64_t n = LengthOf(cast());
  if (n < 0 || index >= size_t(n)) return false;
  cast()[index] = value;
  return true;
}
