// The simple image buffer of the buffer script interface: one pixel block,
// no colour data, counted references.
#pragma once

#include <atomic>

#include "buffers/VxRefCount.h"
#include "buffers/QELImageBuffer.h"  // IImageBuffer

class CImageBuffer final : public IImageBuffer {
 public:
  CImageBuffer();  // count 1, sizes 0, no block

  long AddRef() override;
  long Release() override;
  bool Lock(void*& pData, uint& nWidth, uint& nHeight) override;
  bool Unlock() override;
  uint GetWidth() override;
  uint GetHeight() override;
  uint GetBytesPerPixel() override;
  ~CImageBuffer() override;

  // A block of (width × height + 8) × bytes per pixel bytes, 16-byte
  // aligned and not cleared, replacing the old one. Bytes per pixel is one
  // of 1, 2, 3, 4, 6, 8, and the block stays below 2^31 bytes. On failure
  // the buffer is empty again (no block, sizes 0).
  bool Allocate(uint nWidth, uint nHeight, uint nBytesPerPixel = 4);

#ifndef SWIG
  CImageBuffer(const CImageBuffer&) = delete;
  CImageBuffer& operator=(const CImageBuffer&) = delete;

 private:
  KCritSec m_Lock;                // recursive
  VxRefCount m_lRefCount;         // 1 when made, -1 once destroyed
  uint m_nWidth;
  uint m_nHeight;
  uint m_nBytesPerPixel;
  BYTE* m_pData;                  // owned; packed rows, then 8 pixels of slack
#endif
};
