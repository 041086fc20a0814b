// The millisecond clock of the grab-cut budgets: the monotonic clock's
// nanoseconds scaled by 10^-6 in double precision and truncated, as the
// platform's tick count scaled by its timebase was. Budgets compare the
// difference of two readings narrowed to int32. A form without budgets
// (kSegmentationTimeBudget false) never reads the clock: every budget holds.
#pragma once

#include <time.h>

#include <cstdint>

#include "engutil/core/VariantSettings.h"
#include "engutil/segmentation/SegmentationSettings.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

inline uint64_t GetTickMilliseconds() {
  if constexpr (!settings::kSegmentationTimeBudget) return 0;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const double nanoseconds = double(now.tv_sec) * 1e9 + double(now.tv_nsec);
  return uint64_t(nanoseconds * 1e-6);
}

inline int32_t ElapsedMilliseconds(uint64_t since, uint64_t now) { return int32_t(uint32_t(now - since)); }

// A budget of `budget` milliseconds from `start`: whether time is left, and
// how much (negative once spent).
inline bool HaveBudgetTime(uint64_t start, int32_t budget) {
  if constexpr (!settings::kSegmentationTimeBudget) return true;
  return ElapsedMilliseconds(start, GetTickMilliseconds()) < budget;
}
inline int RemainingBudget(uint64_t start, int32_t budget) {
  return int(int64_t(budget) + int64_t(start) - int64_t(GetTickMilliseconds()));
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
