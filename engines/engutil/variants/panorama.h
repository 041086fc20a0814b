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
// Its segmentation is the burst shot's grab-cut (settings below).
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
// The burst shot's grab-cut: no budgets, failures reported (the graph's
// Initialize false, a cut -1, the run false: a graph or cut that could not
// be made leaves labels no cut decided, which a true would hand out as the
// object's mask), the row learner over every
// component of weight > 0, the table's reciprocal roots, logarithms in
// double precision, the protect plane, no hole filling, a second run on
// the recoded mask from its labels. Workers from "machdep.cpu.thread_count".
inline constexpr bool kSegmentationTimeBudget = false;
inline constexpr bool kSegmentationReportsFailure = true;
inline constexpr bool kGmmRowLearnerWeightOnly = true;
inline constexpr bool kGmmTableReciprocalRoot = true;
inline constexpr bool kGrabcutDoubleLogWeights = true;
inline constexpr bool kGrabcutProtectPlane = true;
inline constexpr bool kGrabcutFillsHoles = false;
inline constexpr bool kGrabcutRepeatableRun = true;

}  // namespace settings
}  // namespace VX_ENGUTIL_NS
}  // namespace engutil

#include "engutil/variants/reference.h"
