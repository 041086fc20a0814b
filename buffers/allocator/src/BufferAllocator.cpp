// The allocator plug-in: makes the image, animation and encoded buffers of
// every module that opens it. Stateless, so any number of threads may share
// one allocator.
#include "buffers/BufferAllocator.h"

#include <new>

#include "support/DebugLog.h"
#include "definitions/SharedConstants.h"
#include "platform/VxExport.h"

extern "C" {
// Read at every image allocation; nothing in the system changes it.
VX_EXPORT bool g_bEnableChunkAllocate = true;
}

namespace {

int getAllocateType(int nType) { return g_bEnableChunkAllocate ? nType : 0; }

constexpr HRESULT kOutOfMemory = PY_VxQEL_E_OUT_OF_MEMORY;

class CBufferAllocator final : public IBufferAllocator {
 public:
  CBufferAllocator() { d_initEx("CBufferAllocator", L"CBufferAllocator"); }

  HRESULT allocateImageBuffer(CQELImageBuffer*& pBuffer, uint nWidth, uint nHeight,
                              uint nBytesPerPixel, int nAllocateType) override {
    return m_fnAllocate(pBuffer, nWidth, nHeight, nBytesPerPixel, nAllocateType, false);
  }

  HRESULT allocateFileMappingBuffer(CQELImageBuffer*& pBuffer, uint nWidth, uint nHeight,
                                    uint nBytesPerPixel, int nAllocateType) override {
    return m_fnAllocate(pBuffer, nWidth, nHeight, nBytesPerPixel, nAllocateType, true);
  }

  HRESULT allocateEncodeBuffer(IEncodeBuffer*& pBuffer, uint nSize) override {
    pBuffer = CreateEncodeBuffer(nSize);
    return pBuffer ? S_OK : kOutOfMemory;
  }

  HRESULT copyImageBuffer(CQELImageBuffer*& pBuffer, BYTE* pData, int nOffset,
                          unsigned long long nSize, bool bToCaller) override {
    if (!pBuffer || !pData) return E_POINTER;
    return pBuffer->CopyBuffer(pData, nOffset, nSize, bToCaller) ? S_OK : E_POINTER;
  }

  HRESULT allocateGifBuffer(CQELGifBuffer*& pBuffer) override {
    pBuffer = new (std::nothrow) CQELGifBuffer();
    return pBuffer ? S_OK : kOutOfMemory;
  }

 private:
  HRESULT m_fnAllocate(CQELImageBuffer*& pBuffer, uint nWidth, uint nHeight,
                       uint nBytesPerPixel, int nAllocateType, bool bFileMapping) {
    pBuffer = new (std::nothrow) CQELImageBuffer();
    if (!pBuffer) return kOutOfMemory;
    const int nType = getAllocateType(nAllocateType);
    const bool bOk = bFileMapping
                         ? pBuffer->FileMappingAllocate(nWidth, nHeight, nBytesPerPixel, nType)
                         : pBuffer->Allocate(nWidth, nHeight, nBytesPerPixel, nType);
    if (bOk) return S_OK;
    delete pBuffer;
    pBuffer = nullptr;
    return kOutOfMemory;
  }
};

}  // namespace

extern "C" {

VX_EXPORT IBufferAllocator* CreateVxBufferAllocator() {
  return new (std::nothrow) CBufferAllocator();
}

VX_EXPORT void DeleteVxBufferAllocator(IBufferAllocator* pAllocator) {
  delete static_cast<CBufferAllocator*>(pAllocator);
}

// The encoded buffers this plug-in made are known only to it. A script hands
// an encoded buffer over as a number: without this check a stale or made-up
// number would be read as a buffer, so the script interface asks here first.
VX_EXPORT IEncodeBuffer* VxAllocatorAcquireLiveEncodeBuffer(uintptr_t address) {
  return ::VxAcquireLiveEncodeBuffer(address);
}

}  // extern "C"
