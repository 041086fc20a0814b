// The content-aware fill's records.
#pragma once

#include <cstdint>

#include "photo/frame/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// A pixel position of the fill; sums wrap in 16 bits.
struct FillPoint {
  int16_t x;
  int16_t y;

  FillPoint operator+(const FillPoint& other) const {
    return FillPoint{int16_t(x + other.x), int16_t(y + other.y)};
  }
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
