// Holds a buffer's lock for a scope: image and animation buffers (data,
// width and height) and encoded buffers (data and size) alike. `Unlock`
// ends it early, before the buffer is released; `Take` moves it to another
// buffer.
#pragma once

#include <cstdint>
#include <functional>
#include <type_traits>

#include "buffers/EncodeBuffer.h"
#include "buffers/QELImageBuffer.h"

template <class Buffer>
class BufferLock {
 public:
  BufferLock() = default;
  explicit BufferLock(Buffer* pBuffer) { Take(pBuffer); }
  // Ends any lock held and takes `pBuffer`'s (none for null).
  void Take(Buffer* pBuffer) {
    Unlock();
    m_pBuffer = pBuffer;
    m_pData = nullptr;
    m_nWidth = m_nHeight = m_nSize = 0;
    if (!m_pBuffer) return;
    if constexpr (std::is_base_of_v<IEncodeBuffer, Buffer>)
      m_bLocked = m_pBuffer->Lock(m_pData, m_nSize);
    else
      m_bLocked = m_pBuffer->Lock(m_pData, m_nWidth, m_nHeight);
  }
  ~BufferLock() { Unlock(); }
  BufferLock(const BufferLock&) = delete;
  BufferLock& operator=(const BufferLock&) = delete;

  void Unlock() {
    if (m_bLocked) m_pBuffer->Unlock();
    m_bLocked = false;
  }
  bool Locked() const { return m_bLocked; }
  uint8_t* Data() const { return static_cast<uint8_t*>(m_pData); }
  uint Width() const { return m_nWidth; }
  uint Height() const { return m_nHeight; }
  unsigned int Size() const { return m_nSize; }

 private:
  Buffer* m_pBuffer = nullptr;
  bool m_bLocked = false;
  void* m_pData = nullptr;
  uint m_nWidth = 0;
  uint m_nHeight = 0;
  unsigned int m_nSize = 0;
};

template <class Buffer>
BufferLock(Buffer*) -> BufferLock<Buffer>;

// Holds two buffers' locks for a scope, taken in one global order (by
// address) whatever order a call names them in, so that two calls over the
// same pair on two threads cannot wait on each other. The same buffer twice
// is locked twice (the lock is recursive).
template <class Buffer>
class BufferPairLock {
 public:
  BufferPairLock(Buffer* pA, Buffer* pB) {
    const bool bSwap = std::less<Buffer*>()(pB, pA);
    m_first.Take(bSwap ? pB : pA);
    m_second.Take(bSwap ? pA : pB);
  }
  BufferPairLock(const BufferPairLock&) = delete;
  BufferPairLock& operator=(const BufferPairLock&) = delete;

 private:
  BufferLock<Buffer> m_first;
  BufferLock<Buffer> m_second;
};
