// Plumbing shared by the methods of PyQelBufferUtility: buffer locks, views
// of locked buffers and new buffers from the allocator.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "buffers/UtilityPixelView.h"
#include "PyQelBufferUtility.h"  // E_INVALIDARG
#include "buffers/BufferAllocator.h"
#include "buffers/BufferLock.h"
#include "buffers/BufferRef.h"
#include "support/AssertLine.h"
#include "support/DebugLog.h"

// The debug lines that open and close a method, naming its declaration.
#define VX_FUNCTION_ENTRY(decl)                   \
  static constexpr const char kFunction[] = decl; \
  dprintf("FUNCTION : %s%s", kFunction, "() entry")
#define VX_FUNCTION_END() dprintf("FUNCTION : %s%s", kFunction, "() end")

namespace vxbu {

// A new buffer on its way to a script: given back on every failure path,
// handed over with Detach.
using ImageRef = BufferRef<CQELImageBuffer>;

// The shared scoped lock of one image buffer, which also reads the buffer's
// row table and views its pixels; Take moves it to another buffer.
class LockedBuffer {
 public:
  LockedBuffer() = default;
  explicit LockedBuffer(CQELImageBuffer* pBuffer) { Take(pBuffer); }

  void Take(CQELImageBuffer* pBuffer) {
    m_pBuffer = pBuffer;
    m_lock.Take(pBuffer);
  }
  void Release() {
    m_lock.Unlock();
    m_pBuffer = nullptr;
  }

  void* Data() const { return m_lock.Data(); }
  uint Width() const { return m_lock.Width(); }
  uint Height() const { return m_lock.Height(); }
  BYTE** Rows() const {
    BYTE** ppRows = nullptr;
    m_pBuffer->GetStrideTable(ppRows);
    return ppRows;
  }
  // The pixels as a view through the row table (or packed rows without one).
  PixelView View() const {
    PixelView v = PixelView::Packed(Data(), Width(), Height(), int(m_pBuffer->GetBytesPerPixel()));
    v.rows = Rows();
    return v;
  }

 private:
  CQELImageBuffer* m_pBuffer = nullptr;
  BufferLock<CQELImageBuffer> m_lock;
};

// Locks two buffers in one global order (by address), whatever order the
// operation names them in, so that two calls over the same pair running
// with the interpreter lock given up cannot wait on each other. The same
// buffer twice is locked twice (the lock is recursive).
class LockedPair {
 public:
  LockedPair(CQELImageBuffer* pA, CQELImageBuffer* pB) {
    if (std::less<CQELImageBuffer*>()(pB, pA)) {
      m_b.Take(pB);
      m_a.Take(pA);
    } else {
      m_a.Take(pA);
      m_b.Take(pB);
    }
  }
  const LockedBuffer& A() const { return m_a; }
  const LockedBuffer& B() const { return m_b; }

 private:
  LockedBuffer m_a;
  LockedBuffer m_b;
};

inline void CopyPictureInfo(CQELImageBuffer* pFrom, CQELImageBuffer* pTo) {
  pTo->CopyRecordsFrom(pFrom);
}

inline CQELImageBuffer* AddRefBuffer(CQELImageBuffer* pBuffer) {
  pBuffer->AddRef();
  return pBuffer;
}

}  // namespace vxbu

namespace vxbu {

// A new zero-filled buffer from the allocator; sizes from scripts arrive as
// signed values, and a negative one is refused here rather than read as a
// count of four thousand million.
inline HRESULT AllocateImage(IBufferAllocator* pAllocator, CQELImageBuffer*& pBuffer,
                             int64_t nWidth, int64_t nHeight, int64_t nBPP, int nKind) {
  pBuffer = nullptr;
  if (!pAllocator) return E_FAIL;
  if (nWidth < 0 || nHeight < 0 || nWidth > UINT32_MAX || nHeight > UINT32_MAX ||
      !IsPixelSize(int(nBPP)))
    return E_INVALIDARG;
  return pAllocator->allocateImageBuffer(pBuffer, uint(nWidth), uint(nHeight), uint(nBPP), nKind);
}

}  // namespace vxbu
