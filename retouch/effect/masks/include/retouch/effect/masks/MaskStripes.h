// The masked effects' per-pixel work runs through the base's stripe
// runner and pixel walker; what is left here is their own rounding.
#pragma once

#include <algorithm>

#include "imaging/effect/StripeJob.h"
#include "imaging/effect/StripeLoop.h"

inline void WriteClamped(PIXEL* d, const int* v, int nMax = 65535) {
  for (int k = 0; k < 3; ++k) d[k] = static_cast<PIXEL>(std::clamp(v[k], 0, nMax));
}
