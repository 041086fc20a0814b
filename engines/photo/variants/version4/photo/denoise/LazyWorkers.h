#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "engutil/host/CpuCount.h"
#include "photo/base/AmbrelThreads.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// The workers of a version-4 stage, made once: `requested` of them (0: the
// suggested count), each record filled by `fill`(record, i), each shell bound
// to `function`; the pool already set, if any, goes to every shell.
// `threadNumber` stays 0 until they exist, so a later call makes none.
template <typename Record, typename Fill>
void StartWorkersOnce(int32_t& threadNumber, int32_t requested, PThreadFunction function, Fill&& fill,
                      std::unique_ptr<Record[]>& records, std::unique_ptr<PThreadControlShell[]>& shells,
                      PThreadPool* pool) {
  if (threadNumber != 0) return;
  const int32_t count = requested > 0 ? requested : engutil::g_cpu_count.GetSuggestedThreadNumber();
  MakeWorkers(count, function, std::forward<Fill>(fill), records, shells);
  threadNumber = count;
  if (pool)
    for (int32_t i = 0; i < count; ++i) shells[i].SetThreadPool(pool);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
