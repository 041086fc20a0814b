// The cascade in its reference form (VariantSettings.h).
#pragma once

namespace engutil {
inline namespace VX_ENGUTIL_NS {
namespace settings {

inline constexpr bool kCascadeStageSkipFlag = true;
inline constexpr int kCascadeMaxSubspaces = 3;
inline constexpr bool kCascadeOneBinCountPerStage = true;
inline constexpr bool kCascadeShellChecksWindow = true;
inline constexpr bool kCascadeAttachRaises = false;
inline constexpr bool kCascadeRefusesZeroWeights = true;
inline constexpr bool kCascadeTextKeepsUnmatched = false;
inline constexpr bool kCascadeFailedBinaryKeepsModel = false;

}  // namespace settings
}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
