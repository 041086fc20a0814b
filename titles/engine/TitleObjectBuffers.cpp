/*
 * Wraps the allocator plug-in and its image buffers in plain functions, so that callers need only
 * pointers to both classes. LoadAllocator fills a library handle and allocator pair kept by the
 * caller, the image functions then need that allocator, and FreeAllocator takes the same pair
 * back. Nothing is kept here between calls. Buffers are counted: a new one is given back with
 * Release, and each Lock that succeeds needs its Unlock.
 */
#include "TitleObjectBuffers.h"

#include <cstring>
#include <string>

#include "buffers/BufferAllocator.h"
#include "support/DebugLog.h"
#include "support/PluginLoader.h"

namespace titlebuffers {

int32_t LoadAllocator(void*& hLib, IBufferAllocator*& pAllocator, const char* szNoFactoryLine, bool bPathLines) {
  if (pAllocator) {
    dprintf("Buffer Allocator has existed");
    return S_OK;
  }
  const std::string folder = m_fnGetModulePath();
  // Without the path lines VxOpenBufferAllocator does the whole job. The steps below do it piece
  // by piece, because the log needs the folder and path.
  if (!bPathLines) return VxOpenBufferAllocator((folder + BFRALC_PATH).c_str(), hLib, pAllocator, szNoFactoryLine);
  dprintf("load Buffer Allocator sys path %s", folder.c_str());
  const std::string path = folder + BFRALC_PATH;
  switch (VxLoadBufferAllocator(path.c_str(), hLib, pAllocator)) {
    case VxAllocatorLoad::kLoaded: return S_OK;
    case VxAllocatorLoad::kOpenFailed: dprintf("load Buffer Allocator dll fail %s", path.c_str()); break;
    case VxAllocatorLoad::kNoFactory: dprintf("%s", szNoFactoryLine); break;
    case VxAllocatorLoad::kNoAllocator: dprintf("Create Buffer Allocator instance fail"); break;
  }
  return E_FAIL;
}

void FreeAllocator(void*& hLib, IBufferAllocator*& pAllocator, bool bPathLines) {
  if (bPathLines && hLib) dprintf("free BufferAllocator");
  VxFreeBufferAllocator(hLib, pAllocator);
}

CQELImageBuffer* NewImage(IBufferAllocator* pAllocator, unsigned int nWidth, unsigned int nHeight) {
  // Starts null, so a failed allocation that leaves the pointer alone is reported as null; the
  // call's own result is not looked at.
  CQELImageBuffer* pBuffer = nullptr;
  pAllocator->allocateImageBuffer(pBuffer, nWidth, nHeight, 4, 0);
  return pBuffer;
}

CQELImageBuffer* NewClearedImage(IBufferAllocator* pAllocator, unsigned int nWidth, unsigned int nHeight) {
  CQELImageBuffer* pBuffer = NewImage(pAllocator, nWidth, nHeight);
  if (!pBuffer) return nullptr;
  void* pPixels = nullptr;
  unsigned int w = 0, h = 0;
  if (!Lock(pBuffer, pPixels, w, h)) return pBuffer;
  // Widened before multiplying: 40000 x 40000 x 4 is 6,400,000,000, too much for 32 bits.
  std::memset(pPixels, 0, static_cast<uint64_t>(nWidth) * nHeight * 4);
  Unlock(pBuffer);
  return pBuffer;
}

bool Lock(CQELImageBuffer* pBuffer, void*& pPixels, unsigned int& nWidth, unsigned int& nHeight) {
  uint w = 0, h = 0;
  const bool ok = pBuffer->Lock(pPixels, w, h);
  // The sizes are copied out even when the lock fails, so only the returned value tells whether
  // they and the pixels may be used.
  nWidth = w;
  nHeight = h;
  return ok;
}

void Unlock(CQELImageBuffer* pBuffer) { pBuffer->Unlock(); }
void AddRef(CQELImageBuffer* pBuffer) { pBuffer->AddRef(); }
long Release(CQELImageBuffer* pBuffer) { return pBuffer->Release(); }
unsigned int Width(CQELImageBuffer* pBuffer) { return pBuffer->GetWidth(); }
unsigned int Height(CQELImageBuffer* pBuffer) { return pBuffer->GetHeight(); }
unsigned int BytesPerPixel(CQELImageBuffer* pBuffer) { return pBuffer->GetBytesPerPixel(); }

}  // namespace titlebuffers
