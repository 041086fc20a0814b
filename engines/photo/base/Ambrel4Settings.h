// The version-4 engine, Ambrel4.
#pragma once

namespace photo {
inline namespace VX_PHOTO_NS {
namespace settings {

inline constexpr char kLogTag[] = "[Ambrel4]";
inline constexpr int kVersion = 4;
// The fill search compares patches with 16-byte vectors where the target has them.
inline constexpr bool kFillVectorDistance = true;

// Its colour converter is its own (variants/version4/photo/colour/ColorConvert.h): no source
// of the engine may compile the shared class of that name.
inline constexpr bool kOwnColorConverter = true;

// Single-image HDR: interleaved worker rows, logged refusals and the guided
// filter's source scale, as version 5; workers made when the first pool is
// handed down.
inline constexpr bool kHdrInterleavedRows = true;
inline constexpr bool kHdrLogInvalidImage = true;
inline constexpr float kHdrGuidedSourceScale = 1000.0f;
inline constexpr bool kHdrLazyWorkers = true;

// The subject detector's and the view creator's workers are dedicated
// threads of their own, made by their first Initialize.
inline constexpr bool kRoiDedicatedWorkers = true;
inline constexpr bool kStereoDedicatedWorkers = true;
// So are the face detector's (its set-up in variants/version4/photo/detection/face/
// PhotoFaceDetectorConstruct.cpp).
inline constexpr bool kFaceDedicatedWorkers = true;

// The fill's mean-value pre-fill has no options: no border mask ratio, no
// cancel, a region explorer of each labelling (photo/fill/MeanValueFill.h).
inline constexpr bool kMeanValueFillOptions = false;

// The multi-scale denoiser's later levels return their low band to the first
// level's 16-bit samples rounded to nearest, so that a flat grey comes back
// unchanged (photo/multiscale/MultiScaleCoefficient.cpp).
inline constexpr bool kLowerLevelsRoundToNearest = true;

}  // namespace settings
}  // namespace VX_PHOTO_NS
}  // namespace photo
