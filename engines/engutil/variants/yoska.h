// The library as the face-swap engine carries it: the skin-retouch engine's
// reference form, since the services the two engines share behave the same
// in both (the plain, non-recursive PCritSec among them), but for the face
// detector, whose cascades are built into the engine, and the regression
// landmark fit: 7 points, 5 start shapes from 5 initial shapes of 40 points
// (the engine's faceswap/models/regression/RegFaceStartShapes.cpp), at most 5 workers, the model
// built into the engine, text models without deltas, and the clone's
// luminance weighting, which takes each contour on its own.
#pragma once

#include <cstdint>

// The engine's built-in face cascade: its words and their count.
namespace yoska {
const int32_t* BuiltInFaceCascade(int64_t* pWordCount);
// The engine's built-in regression model: its bytes and their count.
const unsigned char* BuiltInFaceAlignRegressor(int64_t* pLength);
// The seam cut's graph blocks: 32-byte aligned; a block that cannot be had
// prints "memory alloc fail: <error number>" and throws std::bad_alloc.
void* SegmentationMalloc(uint64_t bytes);
void SegmentationFree(void* block);
}  // namespace yoska

namespace engutil {
inline namespace VX_ENGUTIL_NS {
namespace settings {

// A face detector loads both cascades from these words when it is built;
// SetCascadePath and SetCascadeFromDetector then change nothing and answer 1.
inline constexpr const int32_t* (*kFaceBuiltInCascade)(int64_t*) =
    &::yoska::BuiltInFaceCascade;

// Eye corners, nose tip and mouth corners, fitted from the model that the
// aligner's constructor reads from these bytes (no model file is read).
inline constexpr int kRegFaceLandmarkCount = 7;
inline constexpr int kRegFaceStartShapeCount = 5;
inline constexpr int kRegFaceMaxThreads = 5;
inline constexpr int kRegFaceInitShapeAmount = 5;
inline constexpr int kRegFaceInitShapePoints = 40;
inline constexpr const unsigned char* (*kRegFaceBuiltInModel)(int64_t*) =
    &::yoska::BuiltInFaceAlignRegressor;
inline constexpr bool kRegFaceTextWritesDeltas = false;

// The seam cut's graph and max flow: no budget, failures reported (the
// graph's Initialize false, a cut -1), the block-parallel flow's threads
// made by its first Initialize and kept for its life, blocks from the
// engine's allocator. Workers from "machdep.cpu.thread_count". Only the
// multi-thread algorithm value takes the block-parallel flow; any other value
// is solved by the single-thread solver.
inline constexpr bool kSegmentationTimeBudget = false;
inline constexpr bool kSegmentationReportsFailure = true;
inline constexpr bool kMaxFlowOtherAlgorithmSolvesSingle = true;
inline constexpr bool kSegmentationDedicatedWorkers = true;
inline constexpr void* (*kSegmentationMalloc)(uint64_t) = &::yoska::SegmentationMalloc;
inline constexpr void (*kSegmentationFree)(void*) = &::yoska::SegmentationFree;

// The clone's luminance weighting takes every contour of a region on its
// own: a contour of one luminance keeps its weights, the next ones are
// still weighted.
inline constexpr bool kCloneLuminanceEachContour = true;

}  // namespace settings
}  // namespace VX_ENGUTIL_NS
}  // namespace engutil

#include "engutil/variants/faryn.h"
