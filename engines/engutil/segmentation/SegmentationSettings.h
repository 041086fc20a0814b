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
#pragma once

#include <cstdint>

#include "engutil/VariantSettings.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

namespace settings {
namespace segmentation_defaults {
inline constexpr std::nullptr_t kSegmentationMalloc = nullptr;
inline constexpr std::nullptr_t kSegmentationFree = nullptr;
inline constexpr bool kSegmentationDedicatedWorkers = false;
inline constexpr bool kGrabcutDoubleLogWeights = false;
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
