// The library as the version-4 photo engine, Ambrel4, carries it.
#pragma once

namespace engutil {
inline namespace VX_ENGUTIL_NS {
namespace settings {

inline constexpr char kLogTag[] = "[Ambrel4]";
// The region clone's luminance weighting takes every contour on its own: a
// contour of one luminance keeps its weights, the next ones are weighted.
inline constexpr bool kCloneLuminanceEachContour = true;
// The version-4 memory manager (a released list, pooled blocks serve from an
// eighth of their size) and processor probe (no core count, no AVX flag).
inline constexpr bool kMemoryReleasedList = true;
inline constexpr bool kCpuProbeAvx = false;
// The grab-cut and its block-parallel flow on dedicated threads of their
// own, made by the first Initialize; the node weights' logarithms in double
// precision.
inline constexpr bool kSegmentationDedicatedWorkers = true;
inline constexpr bool kGrabcutDoubleLogWeights = true;
// The morphology tool's interior distance keeps each pixel's whole distance
// (16-bit sums without the 255 limit).
inline constexpr bool kMorphologyGradientWholeDistance = true;

}  // namespace settings
}  // namespace VX_ENGUTIL_NS
}  // namespace engutil

#include "ambrel.h"
