// Eye records for the eye detector's tests.
#pragma once

#include <cstdint>

#include "faceswap/models/detector/BoostEyeDetector.h"

namespace eyetest {

inline ::yoska::BoostEye Eye(int32_t x, int32_t y, int32_t w, int32_t h, int32_t neighbours = 1,
                             int32_t pose = 0) {
  ::yoska::BoostEye e;
  e.rect = engutil::QvRect{x, y, w, h};
  e.nNeighbors = neighbours;
  e.nPose = pose;
  return e;
}

}  // namespace eyetest
