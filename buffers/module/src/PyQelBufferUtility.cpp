// The object's life, its allocator, the per-thread last error and the
// factory methods.
#include "PyQelBufferUtility.h"

#include "ModuleSupport.h"
#include "buffers/TLSErrorCode.h"

namespace {

// The module's one thread-local key, made when the library is loaded.
VxThreadLastError gdwTlsIndex;

}  // namespace

PyQelBufferUtility::PyQelBufferUtility() {
  VX_DLOG("entry");
  const HRESULT hr = m_fnLoadBufferAllocator();
  VX_DLOG("allocator, HR = %x", unsigned(hr));
  VX_DLOG("end");
}

PyQelBufferUtility::~PyQelBufferUtility() {
  VX_DLOG("entry");
  Uninitialize();
  VX_DLOG("end");
}

HRESULT PyQelBufferUtility::m_fnLoadBufferAllocator() { return m_Allocator.OpenFromModule(); }

HRESULT PyQelBufferUtility::Uninitialize() {
  VX_DLOG("entry");
  if (m_Allocator) {
    m_Allocator.Reset();
    VX_DLOG("allocator freed");
  }
  VX_DLOG("end");
  return S_OK;
}

HRESULT PyQelBufferUtility::Open() { return S_OK; }

HRESULT PyQelBufferUtility::Close() {
  gdwTlsIndex.Free();
  return S_OK;
}

HRESULT PyQelBufferUtility::GetLastErrorHr() { return gdwTlsIndex.Get(); }

HRESULT PyQelBufferUtility::m_fnSetLastErrorHr(HRESULT hr) { return gdwTlsIndex.Set(hr); }

CQELGifBuffer* PyQelBufferUtility::GetGifBuffer() {
  if (!m_Allocator) return nullptr;
  CQELGifBuffer* pBuffer = nullptr;
  const HRESULT hr = m_Allocator->allocateGifBuffer(pBuffer);
  if (hr < 0)
    VX_DLOG("allocateGifBuffer failed, %x", unsigned(hr));
  return pBuffer;
}

CQELImageBuffer* PyQelBufferUtility::GetEmptyBuffer(int nWidth, int nHeight, int nBPP,
                                                    bool bImageMemory) {
  if (!m_Allocator) return nullptr;
  // A negative size would be read as a count of four thousand million.
  if (nWidth < 0 || nHeight < 0 || nBPP < 0) return nullptr;
  CQELImageBuffer* pBuffer = nullptr;
  const HRESULT hr =
      bImageMemory
          ? m_Allocator->allocateImageBuffer(pBuffer, uint(nWidth), uint(nHeight), uint(nBPP), 0)
          : m_Allocator->allocateFileMappingBuffer(pBuffer, uint(nWidth), uint(nHeight),
                                                   uint(nBPP), 0);
  if (hr < 0)
    VX_DLOG("%s failed, %x", bImageMemory ? "allocateImageBuffer" : "allocateFileMappingBuffer", unsigned(hr));
  return pBuffer;
}

CQELImageBuffer* PyQelBufferUtility::Reconstruct(CQELImageBuffer*, float, float, float) {
  return nullptr;
}
