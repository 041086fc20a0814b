// A reusable work buffer: grown to the largest size asked for, never shrunk,
// its data pointer aligned as asked. The engine object keeps two of them for
// its operations, and the shape and layer-styles tools keep their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include "platform/VxResult.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {

template <class T>
class AutoBuffer {
 public:
  AutoBuffer() = default;
  ~AutoBuffer() { Free(); }
  AutoBuffer(const AutoBuffer&) = delete;
  AutoBuffer& operator=(const AutoBuffer&) = delete;

  // Makes `size` elements usable at an `alignment`-byte boundary: S_OK;
  // E_INVALIDARG when the alignment is not a non-zero power of two. The
  // allocation is kept when its capacity holds `size` and its data pointer
  // is aligned; otherwise it is freed and size + alignment bytes are
  // allocated without throwing (E_OUTOFMEMORY, buffer empty, when they
  // cannot be had or do not fit a size_t). With `zero` the `size` elements
  // are zeroed.
  HRESULT Config(size_t size, bool zero, size_t alignment) {
    if (alignment == 0 || (alignment & (alignment - 1)) != 0) return E_INVALIDARG;
    const bool aligned = (reinterpret_cast<uintptr_t>(m_pData) & (alignment - 1)) == 0;
    if (m_nCapacity < size || !aligned) {
      Free();
      if (size > (std::numeric_limits<size_t>::max() - alignment) / sizeof(T)) return E_OUTOFMEMORY;
      const size_t bytes = size * sizeof(T) + alignment;
      unsigned char* raw = new (std::nothrow) unsigned char[bytes];
      if (!raw) return E_OUTOFMEMORY;
      const uintptr_t address = reinterpret_cast<uintptr_t>(raw);
      const uintptr_t first = (address + alignment - 1) & ~static_cast<uintptr_t>(alignment - 1);
      m_pRaw = raw;
      m_pData = reinterpret_cast<T*>(raw + (first - address));
      m_nAllocated = bytes;
      m_nCapacity = (bytes - (first - address)) / sizeof(T);
    }
    m_nSize = size;
    if (zero && size) std::memset(static_cast<void*>(m_pData), 0, size * sizeof(T));
    return S_OK;
  }

  // Gives the allocation back; the buffer is empty afterwards.
  void Free() {
    delete[] m_pRaw;
    m_pRaw = nullptr;
    m_pData = nullptr;
    m_nAllocated = 0;
    m_nCapacity = 0;
    m_nSize = 0;
  }

  T* Data() const { return m_pData; }
  size_t Size() const { return m_nSize; }
  size_t Capacity() const { return m_nCapacity; }
  size_t AllocatedBytes() const { return m_nAllocated; }
  const void* Allocation() const { return m_pRaw; }

 private:
  unsigned char* m_pRaw = nullptr;
  T* m_pData = nullptr;
  size_t m_nAllocated = 0;  // bytes
  size_t m_nCapacity = 0;   // elements from m_pData on
  size_t m_nSize = 0;       // elements asked for last
};

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
