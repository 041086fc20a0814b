// The object's life, its allocator, the per-thread last error and the
// factory methods.
#include "PyQelBufferUtility.h"

#include <cstdio>
#include <string>

#include "ModuleSupport.h"
#include "Soloader.h"  // m_fnGetModulePath
#include "TLSErrorCode.h"

using namespace vxbu;

namespace {

// The module's one thread-local key, made when the library is loaded.
VxThreadLastError gdwTlsIndex;

}  // namespace

// The result of the load goes to the debug log alone, since a constructor cannot return it. An
// object whose load failed still exists, which is why the factory methods test m_pBufferAllocator
// before using it.
PyQelBufferUtility::PyQelBufferUtility() : m_hBufferAllocatorLib(nullptr), m_pBufferAllocator(nullptr) {
  LogEntry("PyQelBufferUtility::PyQelBufferUtility()");
  const HRESULT hr = m_fnLoadBufferAllocator();
  dprintf(" [Constructor]m_pBufferAllocator, HR = %x", unsigned(hr));
  LogEnd("PyQelBufferUtility::PyQelBufferUtility()");
}

PyQelBufferUtility::~PyQelBufferUtility() {
  LogEntry("virtual PyQelBufferUtility::~PyQelBufferUtility()");
  Uninitialize();
  LogEnd("virtual PyQelBufferUtility::~PyQelBufferUtility()");
}

// An allocator already held is kept, and the call still returns S_OK. Otherwise the module path
// and BFRALC_PATH are joined with nothing between them, so any separator has to be part of one of
// the two strings.
HRESULT PyQelBufferUtility::m_fnLoadBufferAllocator() {
  if (m_pBufferAllocator) {
    dprintf("Buffer Allocator has existed");
    return S_OK;
  }
  const std::string path = m_fnGetModulePath() + BFRALC_PATH;
  return VxOpenBufferAllocator(path.c_str(), m_hBufferAllocatorLib, m_pBufferAllocator);
}

// The library handle, not the allocator pointer, decides whether there is anything to free. The
// destructor calls this too, so it has to cope with an object that never loaded a library.
HRESULT PyQelBufferUtility::Uninitialize() {
  LogEntry("HRESULT PyQelBufferUtility::Uninitialize()");
  if (m_hBufferAllocatorLib) {
    VxFreeBufferAllocator(m_hBufferAllocatorLib, m_pBufferAllocator);
    dprintf("free BufferAllocator");
  }
  LogEnd("HRESULT PyQelBufferUtility::Uninitialize()");
  return S_OK;
}

HRESULT PyQelBufferUtility::Open() { return S_OK; }

// The key is shared by the whole library and is not a member, so this acts on the last error of
// every instance.
HRESULT PyQelBufferUtility::Close() {
  gdwTlsIndex.Free();
  return S_OK;
}

HRESULT PyQelBufferUtility::GetLastErrorHr() { return gdwTlsIndex.Get(); }

HRESULT PyQelBufferUtility::m_fnSetLastErrorHr(HRESULT hr) { return gdwTlsIndex.Set(hr); }

// A failed allocation is printed and not thrown; the caller gets what the allocator left in
// pBuffer, which starts as null.
CQELGifBuffer* PyQelBufferUtility::GetGifBuffer() {
  if (!m_pBufferAllocator) return nullptr;
  CQELGifBuffer* pBuffer = nullptr;
  const HRESULT hr = m_pBufferAllocator->allocateGifBuffer(pBuffer);
  if (hr < 0)
    std::printf("[Assert] m_pBufferAllocator->allocateGifBuffer(pBuffer) , Error! hr=%x\n",
                unsigned(hr));
  return pBuffer;
}

// Only negative values are refused here. Zero sizes and unusual pixel sizes go on to the
// allocator, whose HRESULT is printed on failure but not returned.
CQELImageBuffer* PyQelBufferUtility::GetEmptyBuffer(int nWidth, int nHeight, int nBPP,
                                                    bool bImageMemory) {
  if (!m_pBufferAllocator) return nullptr;
  // A negative size would be read as a count of four thousand million.
  if (nWidth < 0 || nHeight < 0 || nBPP < 0) return nullptr;
  CQELImageBuffer* pBuffer = nullptr;
  const HRESULT hr =
      bImageMemory
          ? m_pBufferAllocator->allocateImageBuffer(pBuffer, uint(nWidth), uint(nHeight), uint(nBPP), 0)
          : m_pBufferAllocator->allocateFileMappingBuffer(pBuffer, uint(nWidth), uint(nHeight),
                                                          uint(nBPP), 0);
  if (hr < 0)
    std::printf("[Assert] m_pBufferAllocator->%s(pBuffer, (uint)nWidth, (uint)nHeight, (uint)nBPP, "
                "0) , Error! hr=%x\n",
                bImageMemory ? "allocateImageBuffer" : "allocateFileMappingBuffer", unsigned(hr));
  return pBuffer;
}

CQELImageBuffer* PyQelBufferUtility::Reconstruct(CQELImageBuffer*, float, float, float) {
  return nullptr;
}
