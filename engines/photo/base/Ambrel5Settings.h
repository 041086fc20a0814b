// The version-5 engine, Ambrel5.
#pragma once

namespace photo {
inline namespace VX_PHOTO_NS {
namespace settings {

inline constexpr char kLogTag[] = "[Ambrel5]";
inline constexpr int kVersion = 5;
// The fill search compares patches with 16-byte vectors where the target has them.
inline constexpr bool kFillVectorDistance = true;
// A strip that starts more rows above the previous strip's end than the
// strip overlap writes "Warning!! Wrong Overlap Parameter" (debug lines).
inline constexpr bool kWrongOverlapWarning = true;
// A first strip whose row cache or strip-overlap buffer cannot be had
// throws std::bad_alloc out of the denoise delivery (the engine object
// answers E_OUTOFMEMORY) instead of failing the call.
inline constexpr bool kStripBuffersFailureThrows = true;

// Every Get call of the clone manager logs its call and its completion
// (clone/CloneSettings.h).
inline constexpr bool kCloneLogsEveryGet = true;

// Single-image HDR: worker k of N takes rows k, k + N, ... of each step
// (otherwise one contiguous band); a picture the manager refuses is logged
// as "HDRManager::SetImage invalid!" / "HDRManager::GetImage invalid!".
inline constexpr bool kHdrInterleavedRows = true;
inline constexpr bool kHdrLogInvalidImage = true;
// The guided filter sums its source values and squares at scale 1000.
inline constexpr float kHdrGuidedSourceScale = 1000.0f;

// The frame aligner's numeric kernels in their version-5 form
// (alignment/AlignmentSettings.h).
inline constexpr bool kAlignmentVersion5Kernels = true;


// The multi-scale denoiser's later levels return their low band to the first
// level's 16-bit samples rounded to nearest, so that a flat grey keeps its
// level (photo/multiscale/MultiScaleCoefficient.cpp).
inline constexpr bool kLowerLevelsRoundToNearest = true;

}  // namespace settings
}  // namespace VX_PHOTO_NS
}  // namespace photo
