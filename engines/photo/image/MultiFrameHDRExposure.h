// One position of a multi-frame HDR merge's exposure order, as the exposure
// estimator decides it and the frame aligner reads it.
#pragma once

#include <cstdint>

#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

struct MultiFrameHDRExposure {
  int32_t index;   // the frame at this position of the order, darkest first
  float exposure;  // its exposure value
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
