// The version-4 colour converter's ProPhoto HSV float conversions: 16-bit
// BGRA ProPhoto pixels to and from planar hue (sixths, 0 to 6), saturation
// and value (0 to 100). Nothing in the engine calls them. Strides in bytes;
// `encoded` true goes through the ProPhoto gamma tables (ColorTables.h),
// false takes the words as they are (x / 65535 and back). Alpha words are
// left as they were.
#pragma once

#include <cstdint>

#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

void ConvertProPhotoRGBBGRA64ToPlanarHSVFloat(const uint16_t* source, int32_t sourceStride, float* hue,
                                              float* saturation, float* value, int32_t planeStride, int32_t width,
                                              int32_t height, bool encoded);
// Hue truncated toward zero picks the sector: 0 and 6 alike, 5 and -1
// alike, any other (or a hue that is not a number) gives black.
void ConvertPlanarHSVFloatToProPhotoRGBBGRA64(const float* hue, const float* saturation, const float* value,
                                              int32_t planeStride, uint16_t* target, int32_t targetStride,
                                              int32_t width, int32_t height, bool encoded);

}  // namespace VX_PHOTO_NS
}  // namespace photo
