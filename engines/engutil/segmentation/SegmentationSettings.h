// What the segmentation (the colour models, the graph and its max-flow
// solvers, the grab-cut) takes from the engine that carries it, through the
// settings of its form of the library:
//   kSegmentationMalloc, kSegmentationFree
//                         optional (default std::nullptr_t): the allocator of
//                         the segmentation's blocks (void* (uint64_t bytes),
//                         32-byte aligned, std::bad_alloc when a block cannot
//                         be had; void (void*), null ignored); std::nullptr_t
//                         takes posix_memalign and free
//   kDefaultPoolThreadCount
//                         the worker count of the grab-cut, the graph and the
//                         block-parallel flow (the hardware thread count for
//                         std::nullptr_t), read when each is made
//   kSegmentationDedicatedWorkers
//                         optional (default false): the grab-cut and the
//                         block-parallel flow make their workers on their
//                         first Initialize, each a thread of its own parked
//                         between jobs (DedicatedWorkers), and a job a worker
//                         could not run throws std::bad_alloc; else work items
//                         of the engine's pool made with the object, a share
//                         handed back unrun run on the caller's thread
//   kGrabcutDoubleLogWeights
//                         optional (default false): the grab-cut's node
//                         weights take the logarithms of the colour models'
//                         densities in double precision, else in float
//   kSegmentationTimeBudget
//                         optional (default true): the grab-cut, the graph
//                         and both solvers read the clock against their
//                         budgets, else they never read it (no budget)
//   kSegmentationReportsFailure
//                         optional (default false): ImageGraph::Initialize
//                         refuses empty or oversized grids and answers false
//                         when its nodes cannot be had, coordinates outside
//                         the grid are ignored (0 for reads), and
//                         CalculateMaxFlow answers -1 when a solve ran out of
//                         memory (on any worker); the grab-cut's run then
//                         answers false. Else std::bad_alloc leaves them
//   kMaxFlowOtherAlgorithmSolvesSingle
//                         optional (default false): CalculateMaxFlow with an
//                         algorithm value neither single nor multi-thread
//                         solves with the single-thread solver, else it
//                         answers the flow accumulated so far, solving nothing
//   kGmmTableReciprocalRoot
//                         optional (default false): the four-lane table's
//                         thirteenth array holds 1 / sqrt(det) and the row
//                         densities multiply by it, else it holds sqrt(det)
//                         and they divide
//   kGmmRowLearnerWeightOnly
//                         optional (default false): LearnColorModelRow scores
//                         every component of weight > 0, else only those
//                         whose determinant is > 0 too
//   kGrabcutProtectPlane  optional (default false): the grab-cut keeps a
//                         protect plane (255 on definite background, 0 on
//                         labelled pixels, spread by a gradient bound) that
//                         lowers the source cost of unknown pixels near
//                         definite ones, ProcessGrabcut's third argument
//   kGrabcutFillsHoles    optional (default true): a finished run fills the
//                         mask's holes
//   kGrabcutRepeatableRun optional (default false): a run that finds the mask
//                         already recoded 255/0 by the last finish maps it
//                         back to the cut's labels first (255 foreground 0,
//                         0 background 1)
//   kGrabcutStartTimeLocked
//                         optional (default true): a run writes its start
//                         time under the budget's lock, else without it (the
//                         start time is written and read on the run's own
//                         thread; only the limit comes from another one)
#pragma once

#include <cstdint>

#include "engutil/core/VariantSettings.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

namespace settings {
namespace segmentation_defaults {
inline constexpr std::nullptr_t kSegmentationMalloc = nullptr;
inline constexpr std::nullptr_t kSegmentationFree = nullptr;
inline constexpr bool kSegmentationDedicatedWorkers = false;
inline constexpr bool kGrabcutDoubleLogWeights = false;
inline constexpr bool kSegmentationTimeBudget = true;
inline constexpr bool kSegmentationReportsFailure = false;
inline constexpr bool kMaxFlowOtherAlgorithmSolvesSingle = false;
inline constexpr bool kGmmTableReciprocalRoot = false;
inline constexpr bool kGmmRowLearnerWeightOnly = false;
inline constexpr bool kGrabcutProtectPlane = false;
inline constexpr bool kGrabcutFillsHoles = true;
inline constexpr bool kGrabcutRepeatableRun = false;
inline constexpr bool kGrabcutStartTimeLocked = true;
}  // namespace segmentation_defaults
using namespace segmentation_defaults;
}  // namespace settings

// A 32-byte aligned block of `bytes` from the engine's allocator; throws
// std::bad_alloc when it cannot be had.
void* SegmentationMalloc(uint64_t bytes);
// Null is ignored.
void SegmentationFree(void* block);
// The workers each grab-cut, graph or block-parallel flow makes (at least 1).
int32_t SegmentationThreadCount();

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
