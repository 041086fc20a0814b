// Row kernels of the dehaze effect with vector forms (Dehaze_SSE4.cpp): each
// gives, sample for sample, the plain rule written beside it in Dehaze.cpp,
// with the same conversions and single-precision order of operations.
// Callers reach them only after the run-time SSE4.1 check; every row is of
// four-channel pixels whose fourth sample is left as it is.
#pragma once

#include "definitions/BufferDescriptors.h"

namespace dehazerows {

// The recovered scene: d = A + (g - A) / t, t = max(mask, 1) / 65535,
// clamped to 0 ... 65535 and truncated.
void RecoverSSE41(const PIXEL* gamma, const PIXEL* mask, PIXEL* dst, int width, const float* atm);

// The self-guided filter's last step with the enhancement's blend: the
// filtered sample f = trunc(clamp(B + A * (row / 65535))), then
// row = clamp(trunc(baseGain * f + detailGain * (row - f))).
void GuidedBlendSSE41(PIXEL* row, const PIXEL* a, const PIXEL* b, int width, float baseGain, float detailGain);

// The sky cleanup of channel c: s = min(g[3] / 65535, 0.75),
// v = G - (D * (1 - s) + (G - r) * s), r = linear[clamp(trunc(v))].
void CleanupSSE41(const PIXEL* gamma, const int* diff, PIXEL* result, int width, int c,
                  const unsigned short* linear);

}  // namespace dehazerows
