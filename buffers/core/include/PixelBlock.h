// The size of an image buffer's pixel block, shared by the buffer classes.
#pragma once

#include <cstdint>

// 1 grey, 2 grey of 16 bits, 3 and 4 of 8-bit channels, 6 and 8 of 16-bit.
bool VxIsPixelSize(unsigned int nBytesPerPixel);

// bytes per pixel × (width × height + 8): the packed rows and 8 pixels of
// slack. False for another pixel size or when it does not fit in 64 bits.
bool VxPixelBlockBytes(unsigned int nWidth, unsigned int nHeight, unsigned int nBytesPerPixel,
                       uint64_t& nBytes);
