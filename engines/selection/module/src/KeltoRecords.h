// The selection engine's records over the module's select data: views onto
// pixels held elsewhere, filled field by field (the engine's records and
// tagSelectData do not share a layout).
#pragma once

#include <cstdint>

#include "SelectData.h"
#include "selection/include/KeltoInterfaces.h"

namespace selkit {

// An interleaved image: width, height, bytes per pixel, stride, pixel
// format, pixels.
inline KT_Image KeltoImage(const tagSelectData& data) {
  KT_Image image;
  image.width = data.nWidth;
  image.height = data.nHeight;
  image.channels = data.nBytesPerPixel;
  image.stride = data.nStride;
  image.format = data.nPixelFormat;
  image.pixels = data.pBuffer;
  return image;
}

// A planar image: width, height, stride, a zero word, the three planes in
// the order the select data holds them.
inline KT_SplitImage KeltoSplitImage(const tagSelectData& data) {
  KT_SplitImage image;
  image.width = data.nWidth;
  image.height = data.nHeight;
  image.stride = data.nStride;
  image.reserved = 0;
  image.pRed = data.pPlane1;
  image.pGreen = data.pPlane2;
  image.pBlue = data.pPlane3;
  return image;
}

// A 1-byte mask the engine reads or writes in place.
inline KT_AlphaImage KeltoAlphaImage(const tagSelectData& mask) {
  KT_AlphaImage alpha;
  alpha.width = mask.nWidth;
  alpha.height = mask.nHeight;
  alpha.stride = mask.nStride;
  alpha.reserved = 0;
  alpha.pixels = mask.pBuffer;
  return alpha;
}

// The size of the image a tool's engine object was given, 0 × 0 while it
// holds none. The latest mask is shared by the tools: another tool's
// initialisation may have remade it at another size, which this engine
// object must then not be handed.
struct ToolImageSize {
  int32_t nWidth = 0;
  int32_t nHeight = 0;

  bool Fits(const tagSelectData& mask) const {
    return nWidth > 0 && nHeight > 0 && mask.nWidth == nWidth && mask.nHeight == nHeight;
  }
};

}  // namespace selkit
