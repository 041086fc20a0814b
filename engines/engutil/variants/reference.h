// The settings every form takes unless its own header gives another: the
// library as the skin-retouch engine carries it, but for the log lines,
// which each engine's header sets before it includes this one.
#pragma once

#include <cstddef>

namespace engutil {
inline namespace VX_ENGUTIL_NS {
namespace settings {

inline constexpr bool kRecursiveCritSec = false;
inline constexpr bool kShellBindsWithCreateThread_Run = false;
inline constexpr bool kRandomGeneratorStartsAtZero = false;
inline constexpr std::nullptr_t kDefaultPoolThreadCount = nullptr;
inline constexpr std::nullptr_t kSmoothingMalloc = nullptr;
inline constexpr std::nullptr_t kSmoothingFree = nullptr;
inline constexpr std::nullptr_t kMorphologyMalloc = nullptr;
inline constexpr std::nullptr_t kMorphologyFree = nullptr;
inline constexpr std::nullptr_t kCloneMalloc = nullptr;
inline constexpr std::nullptr_t kCloneFree = nullptr;
inline constexpr bool kCloneDifferenceAtPoint = false;
inline constexpr bool kCloneSigmaConfidence = false;
inline constexpr bool kCloneRingContours = false;

// The cascade in its reference form (VariantSettings.h).
inline constexpr bool kCascadeStageSkipFlag = true;
inline constexpr int kCascadeMaxSubspaces = 3;
inline constexpr bool kCascadeOneBinCountPerStage = true;
inline constexpr bool kCascadeShellChecksWindow = true;
inline constexpr bool kCascadeAttachRaises = false;
inline constexpr bool kCascadeTextKeepsUnmatched = false;
inline constexpr bool kCascadeFailedBinaryKeepsModel = false;

}  // namespace settings
}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
