// The 8-bit resize (SizeConvert.h), in a file of its own: engines list
// their own form of it.
#include "photo/resizesmooth/SizeConvert.h"

namespace photo {
inline namespace VX_PHOTO_NS {

bool SizeConvert::Resize(const uint8_t* src, uint8_t* dst, Ambrel_Resize_Algorithm algorithm, int32_t channels) {
  return ResizePlane(src, dst, algorithm, channels);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
