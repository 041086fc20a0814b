// The library as the segmentation test engine carries it: the reference
// form, whose hooks name nothing of an engine (the segmentation's blocks
// from posix_memalign, its workers the hardware thread count).
#pragma once

namespace engutil {
inline namespace VX_ENGUTIL_NS {
namespace settings {

inline constexpr char kLogTag[] = "[SegmentationProbe]";
inline constexpr bool kLogToStandardOutput = false;

}  // namespace settings
}  // namespace VX_ENGUTIL_NS
}  // namespace engutil

#include "engutil/variants/reference.h"
