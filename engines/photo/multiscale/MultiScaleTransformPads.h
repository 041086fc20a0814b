// The margins of the transform's padded passes: the mirror and periodic
// modes and sides of MultiScaleCoefficient's pads, and how far each pass
// pads.
#pragma once

#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {
namespace transform_pads {

constexpr int kMirror = 1;
constexpr int kPeriodic = 0;
constexpr int kBefore = 0;
constexpr int kAfter = 1;
constexpr int kFirstLevelPad = 9;
constexpr int kFloatPad = 8;
// Float syntheses whose half size, rounded down to even, is below this go
// through padded copies of their bands.
constexpr int kInPlaceHalf = 32;

}  // namespace transform_pads
}  // namespace VX_PHOTO_NS
}  // namespace photo
