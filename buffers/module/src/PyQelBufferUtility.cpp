// The object's life, its allocator, the per-thread last error and the
// factory methods.
#include "PyQelBufferUtility.h"

#include "ModuleSupport.h"
#include "buffers/TLSErrorCode.h"

namespace {

// The module's one thread-local key, made when the library is loaded.
VxThreadLastError gdwTlsIndex;

}  // namespace

// A failed load is only logged. The object still exists, with an empty m_Allocator, and the
// factory methods test for that and return null.
PyQelBufferUtility::PyQelBufferUtility() {
  VX_FUNCTION_ENTRY("PyQelBufferUtility::PyQelBufferUtility()");
  const HRESULT hr = m_fnLoadBufferAllocator();
  dprintf(" [Constructor]m_pBufferAllocator, HR = %x", unsigned(hr));
  VX_FUNCTION_END();
}

PyQelBufferUtility::~PyQelBufferUtility() {
  VX_FUNCTION_ENTRY("virtual PyQelBufferUtility::~PyQelBufferUtility()");
  Uninitialize();
  VX_FUNCTION_END();
}

HRESULT PyQelBufferUtility::m_fnLoadBufferAllocator() {
  // A second load keeps the present allocator and does not replace it.
  if (m_Allocator) {
    dprintf("Buffer Allocator has existed");
    return S_OK;
  }
  return m_Allocator.OpenFromModule();
}

// The destructor calls this as well, so a script may call it early; the IsOpen test makes the
// second call harmless.
HRESULT PyQelBufferUtility::Uninitialize() {
  VX_FUNCTION_ENTRY("HRESULT PyQelBufferUtility::Uninitialize()");
  if (m_Allocator.IsOpen()) {
    m_Allocator.Reset();
    dprintf("free BufferAllocator");
  }
  VX_FUNCTION_END();
  return S_OK;
}

// Neither this nor Close touches the allocator, whose life runs from the constructor to
// Uninitialize.
HRESULT PyQelBufferUtility::Open() { return S_OK; }

HRESULT PyQelBufferUtility::Close() {
  gdwTlsIndex.Free();
  return S_OK;
}

HRESULT PyQelBufferUtility::GetLastErrorHr() { return gdwTlsIndex.Get(); }

// The result tells whether the value was stored, not what it was: storing a failure code
// successfully returns S_OK.
HRESULT PyQelBufferUtility::m_fnSetLastErrorHr(HRESULT hr) {
  if (gdwTlsIndex.Set(hr) == S_OK) return S_OK;
  VxPrintNullPointer("pTlsErrCode");
  return E_POINTER;
}

CQELGifBuffer* PyQelBufferUtility::GetGifBuffer() {
  if (!m_Allocator) return nullptr;
  CQELGifBuffer* pBuffer = nullptr;
  const HRESULT hr = m_Allocator->allocateGifBuffer(pBuffer);
  // The failure goes to the log only; the thread's last error stays as it was.
  if (hr < 0) VxPrintFailedCall("m_pBufferAllocator->allocateGifBuffer(pBuffer)", hr);
  return pBuffer;
}

// Makes a buffer of allocate type 0, in image memory or in a file mapping as bImageMemory says.
// Only the signs of the sizes are checked here; whether nBPP is usable is left to the allocator.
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
    VxPrintFailedCall(bImageMemory ? "m_pBufferAllocator->allocateImageBuffer(pBuffer, (uint)nWidth, "
                                     "(uint)nHeight, (uint)nBPP, 0)"
                                   : "m_pBufferAllocator->allocateFileMappingBuffer(pBuffer, (uint)nWidth, "
                                     "(uint)nHeight, (uint)nBPP, 0)",
                      hr);
  return pBuffer;
}

CQELImageBuffer* PyQelBufferUtility::Reconstruct(CQELImageBuffer*, float, float, float) {
  return nullptr;
}
