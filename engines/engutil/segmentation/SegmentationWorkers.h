// The workers of the grab-cut and the block-parallel flow: one record and
// one worker each, in the form the settings choose
// (settings::kSegmentationDedicatedWorkers, SegmentationSettings.h): work
// items of the engine's pool, or dedicated threads made on the first
// Initialize (engutil/threads/WorkerForms.h).
#pragma once

#include <type_traits>

#include "engutil/segmentation/SegmentationSettings.h"
#include "engutil/threads/WorkerForms.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

template <typename Record>
using SegmentationWorkers = std::conditional_t<settings::kSegmentationDedicatedWorkers,
                                               DedicatedRoundWorkers<Record>, PoolShellWorkers<Record>>;

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
