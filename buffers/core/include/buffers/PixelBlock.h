// The size of an image buffer's pixel block and the block itself, shared by
// the buffer classes.
#pragma once

#include <cstdint>

// 1 grey, 2 grey of 16 bits, 3 and 4 of 8-bit channels, 6 and 8 of 16-bit.
bool VxIsPixelSize(unsigned int nBytesPerPixel);

// bytes per pixel × (width × height + 8): the packed rows and 8 pixels of
// slack. False for another pixel size or when it does not fit in 64 bits.
bool VxPixelBlockBytes(unsigned int nWidth, unsigned int nHeight, unsigned int nBytesPerPixel,
                       uint64_t& nBytes);

// A zero-filled block of nBytes, null when memory runs out. Blocks of
// kVxLargePixelBlock bytes and more are mapped directly, start on a 2 MB
// boundary and are offered transparent huge pages: their first writes fault
// in 2 MB at a time, and freeing one gives its memory back to the system at
// once (the C library's per-thread pools would keep it). Smaller blocks come
// from the C library, 16-byte aligned.
constexpr uint64_t kVxLargePixelBlock = uint64_t(2) << 20;
uint8_t* VxAllocatePixelBlock(uint64_t nBytes);
// Frees a block of VxAllocatePixelBlock with the size it was made with.
void VxFreePixelBlock(void* pBlock, uint64_t nBytes);
