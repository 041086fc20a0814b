// The library as the three photo engines carry it. Their forms differ in
// the tag of their log lines and, for version 4, the memory manager, the
// processor probe, the segmentation's workers and node weights and the
// morphology tool's interior distance (kMemoryReleasedList, kCpuProbeAvx,
// kSegmentationDedicatedWorkers, kGrabcutDoubleLogWeights,
// kMorphologyGradientWholeDistance), which each engine's own header sets
// before it includes this one.
#pragma once

#include <cstdint>

// The engine's processor probe and pooled allocator, in this copy of the
// library (engutil/host/CpuCount.h, engutil/memory/ManagerBuffer.h).
namespace engutil {
inline namespace VX_ENGUTIL_NS {
int32_t GetLogicalCPUCount();
// A block from the engine's pooled allocator at 32 bytes (std::bad_alloc
// when it cannot be had), and its release.
void* AlignedMallocByManager(uint64_t bytes);
void AlignedFreeByManager(void* block);
// The engine's own switches, read from the environment (defined by the
// engine).
void MakeEngineSwitches();
}  // namespace VX_ENGUTIL_NS
}  // namespace engutil

namespace engutil {
inline namespace VX_ENGUTIL_NS {
namespace settings {

inline constexpr bool kLogToStandardOutput = false;
inline constexpr bool kRecursiveCritSec = true;
inline constexpr bool kShellBindsWithCreateThread_Run = true;
inline constexpr bool kRandomGeneratorStartsAtZero = true;
// The engine's switches are read between its processor probe and its memory
// manager (host/EngineObjects.cpp): the probe reads ThreadNumber first.
inline constexpr void (*kEngineSwitches)() = &engutil::VX_ENGUTIL_NS::MakeEngineSwitches;
// A pool asked for 0 workers or fewer takes the engine's suggested thread
// number (ThreadNumber, read when the engine was loaded).
inline constexpr int32_t (*kDefaultPoolThreadCount)() = &engutil::VX_ENGUTIL_NS::GetLogicalCPUCount;
// The smoothing filters' buffers come from the engine's pooled allocator.
inline constexpr void* (*kSmoothingMalloc)(uint64_t) = &engutil::VX_ENGUTIL_NS::AlignedMallocByManager;
inline constexpr void (*kSmoothingFree)(void*) = &engutil::VX_ENGUTIL_NS::AlignedFreeByManager;
// So do the morphology tool's planes and line buffers.
inline constexpr void* (*kMorphologyMalloc)(uint64_t) = &engutil::VX_ENGUTIL_NS::AlignedMallocByManager;
inline constexpr void (*kMorphologyFree)(void*) = &engutil::VX_ENGUTIL_NS::AlignedFreeByManager;
// The segmentation's blocks (the colour models' tables, the graph's nodes,
// the solvers' queues, the grab-cut's planes) too.
inline constexpr void* (*kSegmentationMalloc)(uint64_t) = &engutil::VX_ENGUTIL_NS::AlignedMallocByManager;
inline constexpr void (*kSegmentationFree)(void*) = &engutil::VX_ENGUTIL_NS::AlignedFreeByManager;
// The region clone's buffers too; its contours run on the ring of pixels
// around each part (the skin form: on the part's own edge pixels), their
// differences are read at the point itself (the skin form averages 3 x 3),
// and a point's confidence falls with its distance from the contour's mean
// difference.
inline constexpr void* (*kCloneMalloc)(uint64_t) = &engutil::VX_ENGUTIL_NS::AlignedMallocByManager;
inline constexpr void (*kCloneFree)(void*) = &engutil::VX_ENGUTIL_NS::AlignedFreeByManager;
inline constexpr bool kCloneDifferenceAtPoint = true;
inline constexpr bool kCloneSigmaConfidence = true;
inline constexpr bool kCloneRingContours = true;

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
inline constexpr bool kCascadeRefusesZeroWeights = false;
inline constexpr bool kCascadeTextKeepsUnmatched = true;
inline constexpr bool kCascadeFailedBinaryKeepsModel = true;

}  // namespace settings
}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
