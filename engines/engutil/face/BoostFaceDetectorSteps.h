// Small steps the detector's search files share.
#pragma once

#include <cmath>
#include <cstdint>
#include <deque>

#include "engutil/BasicClass/PThreadTool.h"
#include "engutil/BasicClass/QvImage.h"
#include "engutil/VariantSettings.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {
namespace facedetect {

// To nearest, ties to even (the processor's default mode).
inline int32_t RoundHalfEven(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

// A constraint's rectangle is used only when none of its values is negative.
inline bool UsableRect(const QvRect& r) {
  return r.x >= 0 && r.y >= 0 && r.width >= 0 && r.height >= 0;
}

// Takes the front entry under the lock; false when the queue is empty.
template <typename T>
bool TakeFront(std::deque<T>& queue, PCritSec& lock, T& out) {
  PAutoLock hold(lock);
  if (queue.empty()) return false;
  out = queue.front();
  queue.pop_front();
  return true;
}

}  // namespace facedetect
}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
