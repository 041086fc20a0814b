// What the depth cues take and give back.
#pragma once

#include <cstdint>

#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// The planes of the working picture (ImageInfo::smallYV12), by value: luma
// at stride nAlignedWidth, Cb and Cr half of it each way at half the stride.
struct DepthCueImage {
  uint8_t* pY = nullptr;
  uint8_t* pU = nullptr;
  uint8_t* pV = nullptr;
};

// The outcome of one map's producer: whether the map may be fused, and how
// far it is trusted (0..255).
struct DepthCueResult {
  bool bValid = false;
  int32_t nConfidence = 0;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
