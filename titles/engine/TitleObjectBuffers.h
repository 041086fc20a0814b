// The image buffers and the allocator plug-in as the title objects use
// them. The buffer headers and the title records each declare their own
// base types, so these calls are compiled apart from the records (their
// source is kept out of the module's unity file).
#pragma once

#include <cstdint>

class CQELImageBuffer;
class IBufferAllocator;

namespace titlebuffers {

// Opens the plug-in below the module's own folder and makes the allocator;
// 0, or E_FAIL with the reason logged (`szNoFactoryLine` when the factory
// is missing). An allocator already made is kept ("Buffer Allocator has
// existed"). `bPathLines` adds the lines of the title text object: the
// module folder before the path is made, the full path of a plug-in that
// does not open, and "free BufferAllocator" before the plug-in is closed.
int32_t LoadAllocator(void*& hLib, IBufferAllocator*& pAllocator, const char* szNoFactoryLine,
                      bool bPathLines = false);
void FreeAllocator(void*& hLib, IBufferAllocator*& pAllocator, bool bPathLines = false);
// A new 4-byte-a-pixel buffer with one reference, or null.
CQELImageBuffer* NewImage(IBufferAllocator* pAllocator, unsigned int nWidth, unsigned int nHeight);
// The same with every pixel zero (when the buffer locks).
CQELImageBuffer* NewClearedImage(IBufferAllocator* pAllocator, unsigned int nWidth, unsigned int nHeight);
bool Lock(CQELImageBuffer* pBuffer, void*& pPixels, unsigned int& nWidth, unsigned int& nHeight);
void Unlock(CQELImageBuffer* pBuffer);
void AddRef(CQELImageBuffer* pBuffer);
// The count left.
long Release(CQELImageBuffer* pBuffer);
unsigned int Width(CQELImageBuffer* pBuffer);
unsigned int Height(CQELImageBuffer* pBuffer);
unsigned int BytesPerPixel(CQELImageBuffer* pBuffer);

}  // namespace titlebuffers
