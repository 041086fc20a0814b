// What the spot and object generators share: the rectangle tests of their
// items' regions.
#pragma once

#include <algorithm>
#include <cstdint>

#include "retouch/common/VxRect.h"

namespace generator {

// Strict overlap: touching edges do not count.
inline bool Overlaps(const tagVxRECT& a, const tagVxRECT& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

inline tagVxRECT Clip(const tagVxRECT& r, int64_t w, int64_t h) {
  return tagVxRECT{std::max<int64_t>(r.left, 0), std::max<int64_t>(r.top, 0), std::min<int64_t>(r.right, w),
                   std::min<int64_t>(r.bottom, h)};
}

inline tagVxRECT Intersection(const tagVxRECT& a, const tagVxRECT& b) {
  return tagVxRECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                   std::min(a.bottom, b.bottom)};
}

// `r` relative to the corner of `origin`.
inline tagVxRECT RelativeTo(const tagVxRECT& r, const tagVxRECT& origin) {
  return tagVxRECT{r.left - origin.left, r.top - origin.top, r.right - origin.left, r.bottom - origin.top};
}

inline bool ReachesIn(const tagVxRECT& r, int64_t w, int64_t h) {
  return r.left < w && r.right > 0 && r.top < h && r.bottom > 0;
}

}  // namespace generator
