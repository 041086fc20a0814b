// A second form of the library for the tests, differing in every setting
// but the pool's count source.
#pragma once

#include <cstddef>

namespace engutil {
inline namespace VX_ENGUTIL_NS {
namespace settings {

inline constexpr char kLogTag[] = "[Probe]";
inline constexpr bool kLogToStandardOutput = false;
inline constexpr bool kRecursiveCritSec = true;
inline constexpr bool kShellBindsWithCreateThread_Run = true;
inline constexpr bool kRandomGeneratorStartsAtZero = true;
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
