// The reference form's settings but the cascade's (reference_cascade.h):
// for an engine that takes the reference form with a cascade of its own.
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

}  // namespace settings
}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
