// Milliseconds of the monotonic clock, for the stereo pipeline's time limits
// and timings: only differences of two readings mean anything.
#pragma once

#include <time.h>

#include <cstdint>

#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

inline int32_t NowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int32_t(int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
