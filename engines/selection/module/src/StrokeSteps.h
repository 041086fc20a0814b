// The steps of a stroke that can reach a mask: the brushes space their
// stamps evenly from the last point to the new one, and only the stamps
// near the mask need visiting, however far away the points are.
#pragma once

#include <algorithm>
#include <cmath>

namespace selkit {

// Narrows [first, last] to the steps k whose position start + k·step (on
// one axis) lies within [lo, hi]; empties it (last < first) when none does.
inline void NarrowSteps(double start, double step, double lo, double hi, double& first, double& last) {
  if (step == 0.0) {
    if (start < lo || start > hi) last = first - 1;
    return;
  }
  double a = (lo - start) / step, z = (hi - start) / step;
  if (a > z) std::swap(a, z);
  first = std::max(first, std::ceil(a));
  last = std::min(last, std::floor(z));
}

}  // namespace selkit
