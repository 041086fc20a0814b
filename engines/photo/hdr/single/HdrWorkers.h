// How a worker-owning object of the single-image HDR (guided filter, edge
// and glow processors, block adjuster) sets up its workers and takes a
// pool, in the engine's form (settings::kHdrLazyWorkers, HdrSettings.h).
#pragma once

#include <cstdint>

#include "photo/hdr/single/HdrSettings.h"
#include "photo/base/AmbrelThreads.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// Whether the constructor makes the workers (otherwise the first pool
// handed down does).
inline constexpr bool HdrWorkersAtConstruction() { return !settings::kHdrLazyWorkers; }

// A pool handed to an object whose `count` workers run on `shells`, after
// the object stored it: every shell re-pointed; or, with lazy set-up, the
// workers made by `initialize` when there are none (each new shell given
// the stored pool) and the shells left on the pool they have otherwise.
template <typename Initialize>
void HandHdrWorkersPool(PThreadPool* pool, int32_t count, PThreadControlShell* shells, Initialize&& initialize) {
  if constexpr (settings::kHdrLazyWorkers) {
    if (count == 0) initialize();
  } else {
    for (int32_t k = 0; k < count; ++k) shells[k].SetThreadPool(pool);
  }
}

// New shells onto the pool the object stored before (none: each makes its
// own at its first run).
inline void GiveNewShellsPool(PThreadControlShell* shells, int32_t count, PThreadPool* pool) {
  if (!pool) return;
  for (int32_t k = 0; k < count; ++k) shells[k].SetThreadPool(pool);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
