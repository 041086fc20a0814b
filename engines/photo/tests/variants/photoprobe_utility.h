// The utility library as the test engine carries it.
#pragma once

#include <cstddef>

namespace engutil {
inline namespace VX_ENGUTIL_NS {
// The engine's switches, read when it is loaded (defined by the engine).
void MakeEngineSwitches();

namespace settings {

inline constexpr char kLogTag[] = "[PhotoProbe]";
inline constexpr bool kLogToStandardOutput = false;
inline constexpr bool kRecursiveCritSec = true;
inline constexpr bool kShellBindsWithCreateThread_Run = false;
inline constexpr bool kRandomGeneratorStartsAtZero = false;
inline constexpr void (*kEngineSwitches)() = &engutil::VX_ENGUTIL_NS::MakeEngineSwitches;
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

// The cascade: stages carry no skip flag (every stage with weak classifiers
// is set up and evaluated; the pose pruning narrows the kept paths, empties
// no stage, and a mask of 0 changes nothing); up to five subspaces; stages
// of one cascade may differ in bin count; the shell leaves the window's
// position to its caller; binding a shell raises std::bad_alloc when its
// storage cannot be had; a text line that does not match keeps the field;
// a binary file refused leaves the model as it was.
inline constexpr bool kCascadeStageSkipFlag = false;
inline constexpr int kCascadeMaxSubspaces = 5;
inline constexpr bool kCascadeOneBinCountPerStage = false;
inline constexpr bool kCascadeShellChecksWindow = false;
inline constexpr bool kCascadeAttachRaises = true;
inline constexpr bool kCascadeTextKeepsUnmatched = true;
inline constexpr bool kCascadeFailedBinaryKeepsModel = true;

}  // namespace settings
}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
