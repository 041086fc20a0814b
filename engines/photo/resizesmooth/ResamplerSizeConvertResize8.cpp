// The 8-bit resize (ResamplerSizeConvert.h), in a file of its own: engines list
// their own form of it.
#include "photo/resizesmooth/ResamplerSizeConvert.h"

namespace photo {
inline namespace VX_PHOTO_NS {

bool ResamplerSizeConvert::Resize(const uint8_t* src, uint8_t* dst, ResamplerAlgorithm algorithm, int32_t channels) {
  return ResizePlane(src, dst, algorithm, channels);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
