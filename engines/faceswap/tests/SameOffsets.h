// Whether two features' integral-image offsets are the same, field by field
// (a float by its bits): the record's bytes include padding after its flag,
// which no copy or read is bound to keep.
#pragma once

#include <cstring>

#include "faceswap/models/smile/HaarFeature.h"

namespace smiletest {

inline bool SameOffsets(const yoska::IntegralOffset& a, const yoska::IntegralOffset& b) {
  if (a.tilted != b.tilted) return false;
  for (int r = 0; r < 3; ++r) {
    const yoska::RectOffset &p = a.rect[r], &q = b.rect[r];
    if (p.p0 != q.p0 || p.p1 != q.p1 || p.p2 != q.p2 || p.p3 != q.p3 ||
        std::memcmp(&p.weight, &q.weight, sizeof p.weight) != 0)
      return false;
  }
  return true;
}

}  // namespace smiletest
