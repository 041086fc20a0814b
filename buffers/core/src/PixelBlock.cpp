#include "PixelBlock.h"

bool VxIsPixelSize(unsigned int nBytesPerPixel) {
  switch (nBytesPerPixel) {
    case 1: case 2: case 3: case 4: case 6: case 8:
      return true;
    default:
      return false;
  }
}

bool VxPixelBlockBytes(unsigned int nWidth, unsigned int nHeight, unsigned int nBytesPerPixel,
                       uint64_t& nBytes) {
  uint64_t nPixels = uint64_t(nWidth) * nHeight;  // cannot wrap: both below 2^32
  return VxIsPixelSize(nBytesPerPixel) && !__builtin_add_overflow(nPixels, 8u, &nPixels) &&
         !__builtin_mul_overflow(nPixels, uint64_t(nBytesPerPixel), &nBytes);
}
