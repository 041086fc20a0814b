// The library as the panorama engine carries it: the reference form but for
// its log lines (system log only), its square morphology, which refuses a
// region smaller than the kernel, its size fitting (halves away from zero),
// its thick lines and rectangles (1- and 3-channel images), its resize
// wrapper (a four-channel target keeps its fourth channel) and its resizer
// (selector values from 0, super-sampling falling back to bilinear, the
// single-precision nearest neighbour, every task sliced by ceilings) and its
// morphology, whose sweep operations worked on a copy give back every byte of
// the stride. Its region clone is the reference form (contours on each
// part's own edge pixels, buffers from the heap, a contour of one luminance
// ending the luminance weighting), under the engine's own validity,
// difference and confidence steps (panorama/geometry/MeanValueClonePanorama.h).
#pragma once

namespace engutil {
inline namespace VX_ENGUTIL_NS {
namespace settings {

inline constexpr char kLogTag[] = "[Panorama1.0]";
inline constexpr bool kLogToStandardOutput = false;
inline constexpr bool kMorphRefusesSmallRegion = true;
inline constexpr bool kFitRoundsHalfAway = true;
inline constexpr bool kThickLineReciprocalSqrt = true;
inline constexpr bool kRectanglesSkipFourChannels = true;
inline constexpr bool kResizeKeepsFourthChannel = true;
inline constexpr int kResizeFirstAlgorithm = 0;
inline constexpr bool kResizeSuperFallsBackToBilinear = true;
inline constexpr bool kResizeNearestSingleFloat = true;
inline constexpr bool kResizeCeilingSlices = true;
inline constexpr bool kMorphologyCopiesBackStride = true;

}  // namespace settings
}  // namespace VX_ENGUTIL_NS
}  // namespace engutil

#include "engutil/variants/reference.h"
