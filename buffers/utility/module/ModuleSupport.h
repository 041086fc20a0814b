// Plumbing shared by the methods of PyQelBufferUtility: log lines, buffer
// locks, views of locked buffers and new buffers from the allocator.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "BufferAllocator.h"
#include "DebugLog.h"
#include "PixelView.h"
#include "PyQelBufferUtility.h"  // E_INVALIDARG

namespace vxbu {

// "FUNCTION : <declaration>() entry" and "... () end" debug lines.
inline void LogEntry(const char* szDecl) { dprintf("FUNCTION : %s%s", szDecl, "() entry"); }
inline void LogEnd(const char* szDecl) { dprintf("FUNCTION : %s%s", szDecl, "() end"); }

// Holds one buffer's lock for its scope and what Lock reported.
class LockedBuffer {
 public:
  LockedBuffer() = default;
  explicit LockedBuffer(CQELImageBuffer* pBuffer) { Take(pBuffer); }
  ~LockedBuffer() { Release(); }
  LockedBuffer(const LockedBuffer&) = delete;
  LockedBuffer& operator=(const LockedBuffer&) = delete;

  void Take(CQELImageBuffer* pBuffer) {
    Release();
    m_pBuffer = pBuffer;
    m_pBuffer->Lock(m_pData, m_nWidth, m_nHeight);
  }
  void Release() {
    if (m_pBuffer) m_pBuffer->Unlock();
    m_pBuffer = nullptr;
  }

  void* Data() const { return m_pData; }
  uint Width() const { return m_nWidth; }
  uint Height() const { return m_nHeight; }
  BYTE** Rows() const {
    BYTE** ppRows = nullptr;
    m_pBuffer->GetStrideTable(ppRows);
    return ppRows;
  }
  // The pixels as a view through the row table (or packed rows without one).
  PixelView View() const {
    PixelView v = PixelView::Packed(m_pData, m_nWidth, m_nHeight, int(m_pBuffer->GetBytesPerPixel()));
    v.rows = Rows();
    return v;
  }

 private:
  CQELImageBuffer* m_pBuffer = nullptr;
  void* m_pData = nullptr;
  uint m_nWidth = 0;
  uint m_nHeight = 0;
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
  pTo->SetProfileContext(pFrom->GetProfileContext());
  pTo->SetRawSrcInfo(pFrom->GetRawSrcInfo());
}

inline void ReleaseBuffer(CQELImageBuffer*& pBuffer) {
  if (pBuffer) pBuffer->Release();
  pBuffer = nullptr;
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
