// The library as the selection engine carries it: the reference form but
// for its log lines (system log only), its images (8-bit only, rows padded
// to a multiple of 4 bytes) and its square morphology, which refuses a
// region smaller than the kernel. Its lock is plain and its "DumpInfo"
// switch and processor flags are read once when the engine is loaded, as in
// the reference form.
#pragma once

namespace engutil {
inline namespace VX_ENGUTIL_NS {
namespace settings {

inline constexpr char kLogTag[] = "[Kelto]";
inline constexpr bool kLogToStandardOutput = false;
inline constexpr bool kImageDepth8Only = true;
inline constexpr int kImageRowAlignment = 4;
inline constexpr bool kMorphRefusesSmallRegion = true;
// Sizes fitted with halves away from zero, the plain polygon scan, PNG
// files only from qvSaveImage.
inline constexpr bool kFitRoundsHalfAway = true;
inline constexpr bool kPlainPolygonScan = true;
inline constexpr bool kSaveImageWritesRawDumps = false;

}  // namespace settings
}  // namespace VX_ENGUTIL_NS
}  // namespace engutil

#include "engutil/variants/reference.h"
