/*
 * Opens the buffer allocator library and wraps its image buffers in plain functions. LoadAllocator
 * has to fill pAllocator before NewImage can use it, and FreeAllocator takes the same two
 * references back. The buffer functions forward to the buffer they are given, which must not be
 * null.
 */
#include "TemplateBuffers.h"

#include <string>

#include "buffers/BufferAllocator.h"
#include "support/DebugLog.h"
#include "support/Soloader.h"

namespace titlebuffers {

int32_t LoadAllocator(void*& hLib, IBufferAllocator*& pAllocator, const char* szNoFactoryLine) {
  // A second load keeps the open library and answers success.
  if (pAllocator) {
    dprintf("Buffer Allocator has existed");
    return S_OK;
  }
  const std::string path = m_fnGetModulePath() + BFRALC_PATH;
  return VxOpenBufferAllocator(path.c_str(), hLib, pAllocator, szNoFactoryLine);
}

void FreeAllocator(void*& hLib, IBufferAllocator*& pAllocator) { VxFreeBufferAllocator(hLib, pAllocator); }

CQELImageBuffer* NewImage(IBufferAllocator* pAllocator, unsigned int nWidth, unsigned int nHeight) {
  // Starts null, so null comes back if the allocator sets no buffer.
  CQELImageBuffer* pBuffer = nullptr;
  pAllocator->allocateImageBuffer(pBuffer, nWidth, nHeight, 4, 0);
  return pBuffer;
}

bool Lock(CQELImageBuffer* pBuffer, void*& pPixels, unsigned int& nWidth, unsigned int& nHeight) {
  uint w = 0, h = 0;
  const bool ok = pBuffer->Lock(pPixels, w, h);
  // Copied out whether or not the lock succeeded.
  nWidth = w;
  nHeight = h;
  return ok;
}

void Unlock(CQELImageBuffer* pBuffer) { pBuffer->Unlock(); }
void Release(CQELImageBuffer* pBuffer) { pBuffer->Release(); }
unsigned int Width(CQELImageBuffer* pBuffer) { return pBuffer->GetWidth(); }
unsigned int Height(CQELImageBuffer* pBuffer) { return pBuffer->GetHeight(); }
unsigned int BytesPerPixel(CQELImageBuffer* pBuffer) { return pBuffer->GetBytesPerPixel(); }

}  // namespace titlebuffers
