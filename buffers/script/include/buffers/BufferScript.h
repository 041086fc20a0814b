// Native side of the free functions of the buffer script interface.
#pragma once

#include "buffers/EncodeBuffer.h"
#include "buffers/QELImageBuffer.h"

// A new encoded buffer of `nSize` bytes holding one reference for the
// script, or null.
IEncodeBuffer* VxScriptCreateEncodeBuffer(unsigned int nSize);

// A new, allocated `CImageBuffer` holding one reference, or null when the
// allocation failed.
IImageBuffer* CreateImageBuffer(unsigned int nWidth, unsigned int nHeight,
                                unsigned int nBytesPerPixel = 4);

// Blocks for scripts: `aligned_malloc` gives null for a negative size or an
// alignment that is not a power of two and a multiple of the pointer size.
// `aligned_free` frees only blocks that `aligned_malloc` made and not yet
// freed (in any module of the process), takes null as nothing to free, and
// answers false for anything else.
void* VxScriptAlignedMalloc(int nSize, int nAlignment);
bool VxScriptAlignedFree(void* pBlock);
