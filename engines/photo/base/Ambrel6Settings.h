// The version-6 engine, Ambrel6: the reference form of the shared sources.
#pragma once

namespace photo {
inline namespace VX_PHOTO_NS {
namespace settings {

inline constexpr char kLogTag[] = "[Ambrel6]";
inline constexpr int kVersion = 6;
// The fill search compares patches with 16-byte vectors where the target has them.
inline constexpr bool kFillVectorDistance = true;
// A strip that starts more rows above the previous strip's end than the
// strip overlap writes "Warning!! Wrong Overlap Parameter" (debug lines).
inline constexpr bool kWrongOverlapWarning = false;
// A first strip whose row cache or strip-overlap buffer cannot be had
// throws std::bad_alloc out of the denoise delivery (the engine object
// answers E_OUTOFMEMORY) instead of failing the call.
inline constexpr bool kStripBuffersFailureThrows = false;


// The multi-scale denoiser's later levels return their low band to the first
// level's 16-bit samples rounded to nearest, so that a flat grey keeps its
// level (photo/multiscale/MultiScaleCoefficient.cpp).
inline constexpr bool kLowerLevelsRoundToNearest = true;

}  // namespace settings
}  // namespace VX_PHOTO_NS
}  // namespace photo
