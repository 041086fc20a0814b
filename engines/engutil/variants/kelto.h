// The library as the selection engine carries it: the reference form but
// for its log tag, its images (8-bit only, rows padded to a multiple of 4
// bytes) and its square morphology, which refuses a region smaller than the
// kernel. Its lock is plain, its "DumpInfo" switch and processor flags are
// read once when the engine is loaded, as in every form.
#pragma once

#include <cstddef>

namespace engutil {
inline namespace VX_ENGUTIL_NS {
namespace settings {

inline constexpr char kLogTag[] = "[Kelto]";
inline constexpr bool kLogToStandardOutput = false;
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

inline constexpr bool kCascadeStageSkipFlag = true;
inline constexpr int kCascadeMaxSubspaces = 3;
inline constexpr bool kCascadeOneBinCountPerStage = true;
inline constexpr bool kCascadeShellChecksWindow = true;
inline constexpr bool kCascadeAttachRaises = false;
inline constexpr bool kCascadeTextKeepsUnmatched = false;
inline constexpr bool kCascadeFailedBinaryKeepsModel = false;

inline constexpr bool kImageDepth8Only = true;
inline constexpr int kImageRowAlignment = 4;
inline constexpr bool kMorphRefusesSmallRegion = true;
// Sizes fitted with halves away from zero, the plain polygon scan, PNG
// files only from qvSaveImage.
inline constexpr bool kFitRoundsHalfAway = true;
inline constexpr bool kPlainPolygonScan = true;
inline constexpr bool kSaveImageWritesRawDumps = false;

}  // namespace settings
}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
