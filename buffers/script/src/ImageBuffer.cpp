#include "buffers/ImageBuffer.h"

#include <cstdlib>

#include "buffers/PixelBlock.h"

CImageBuffer::CImageBuffer()
    : m_lRefCount(1), m_nWidth(0), m_nHeight(0), m_nBytesPerPixel(0), m_pData(nullptr) {}

CImageBuffer::~CImageBuffer() {
  std::free(m_pData);
  m_pData = nullptr;
  m_lRefCount.store(-1);
}

// The count is atomic and needs no lock. Taking the buffer's lock here
// would make counting wait for whoever holds the pixels; a script thread
// waits holding the interpreter lock, which the holder needs to unlock.
long CImageBuffer::AddRef() { return m_lRefCount.Add(); }

long CImageBuffer::Release() { return m_lRefCount.Release(this); }

bool CImageBuffer::Lock(void*& pData, uint& nWidth, uint& nHeight) {
  m_Lock.Lock();
  pData = m_pData;
  nWidth = m_nWidth;
  nHeight = m_nHeight;
  return true;
}

bool CImageBuffer::Unlock() {
  m_Lock.Unlock();
  return true;
}

uint CImageBuffer::GetWidth() { return m_nWidth; }
uint CImageBuffer::GetHeight() { return m_nHeight; }
uint CImageBuffer::GetBytesPerPixel() { return m_nBytesPerPixel; }

bool CImageBuffer::Allocate(uint nWidth, uint nHeight, uint nBytesPerPixel) {
  constexpr uint64_t kLimit = uint64_t(1) << 31;
  KAutoLock lock(&m_Lock);
  std::free(m_pData);
  m_pData = nullptr;
  m_nWidth = m_nHeight = m_nBytesPerPixel = 0;
  uint64_t nBytes = 0;
  if (!VxPixelBlockBytes(nWidth, nHeight, nBytesPerPixel, nBytes) || nBytes >= kLimit)
    return false;
  void* pBlock = nullptr;
  if (posix_memalign(&pBlock, 16, size_t(nBytes)) != 0) return false;
  m_pData = static_cast<BYTE*>(pBlock);
  m_nWidth = nWidth;
  m_nHeight = nHeight;
  m_nBytesPerPixel = nBytesPerPixel;
  return true;
}
