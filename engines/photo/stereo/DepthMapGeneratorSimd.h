// The per-pixel rows of the depth map generator, each in a plain form and an
// SSE2 form giving the same bytes (RowForm picks; the generator takes the
// SSE2 form when the processor probe reports SSE2). Every row takes any
// width: the vector forms do groups of 16 (the fusion and the edge step 4
// floats at a time within them) and finish the last width % 16 pixels
// with the plain loop, so rows need neither padding nor alignment.
#pragma once

#include <cstdint>

#include "engutil/resize/SizeConvertRows.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

using engutil::RowForm;

// The form the processor allows: kVector with SSE2, else kPlain.
RowForm DepthRowForm();

// The per-row terms of the weighted fusion at vertical position p:
// pos8 = 0.8 p, floorPos = 0.2 p, and the weights and floors as given.
struct FuseRowTerms {
  float pos8 = 0, floorPos = 0;
  float geometryWeight = 0, focusWeight = 0, subjectWeight = 0, localWeight = 0;
  float geometryFloor = 0;
  int32_t localOffset = 0;
};

// depth(x) = v truncated toward zero and limited to 0 ... 255, with
// o = (255 - S) (1 / 255), a = (pos8 o + floorPos) wL,
// b = (o (1 - X) + X) wG, v = ((G b + S wS) + F wF) + (L - c) a, single
// precision in this order. A NaN v gives 0.
void FuseDepthRow(const uint8_t* geometry, const uint8_t* focus, const uint8_t* subject, const uint8_t* local,
                  uint8_t* depth, int32_t width, const FuseRowTerms& terms, RowForm form);

// v = depth + trunc(slope weight) (a NaN product counts 0) limited to the
// signed 16-bit range; lo and hi take the smallest and largest v (they come
// in as the running values); depth = v limited to 0 ... 255.
void SlopeTermRow(const uint8_t* slope, uint8_t* depth, int32_t width, float weight, int32_t& lo, int32_t& hi,
                  RowForm form);

// depth = depth + shift limited to 0 ... 255.
void ShiftRow(uint8_t* depth, int32_t width, int32_t shift, RowForm form);

// out = (r0 + r1 + r2 + r3 + r4) x 13107 >> 16 per column; out may be any of
// the inputs, and inputs may repeat.
void FiveRowMeanRow(const uint8_t* r0, const uint8_t* r1, const uint8_t* r2, const uint8_t* r3, const uint8_t* r4,
                    uint8_t* out, int32_t width, RowForm form);

// d = max(d, a, b).
void RaiseRow(uint8_t* d, const uint8_t* a, const uint8_t* b, int32_t width, RowForm form);

// smooth(x) = Y(x - 1) + 2 Y(x) + Y(x + 1), diff(x) = Y(x - 1) - Y(x + 1),
// with Y(-1) = Y(0) and Y(width) = Y(width - 1).
void SobelHorizontalRow(const uint8_t* y, int16_t* smooth, int16_t* diff, int32_t width, RowForm form);

// gx = diffUp + 2 diff + diffDown, gy = |smoothUp - smoothDown|,
// g = |gx| + gy limited to 0 ... 255 (the inputs as SobelHorizontalRow
// makes them).
void SobelVerticalRow(const int16_t* smoothUp, const int16_t* smoothDown, const int16_t* diffUp, const int16_t* diff,
                      const int16_t* diffDown, uint8_t* g, int32_t width, RowForm form);

// depth = min(d 0.9 + (d g) 0.00039215686, 255) truncated, d g an exact
// integer product.
void EdgeRefineRow(uint8_t* depth, const uint8_t* gradient, int32_t width, RowForm form);

// out(x) = the sum of row(x + first) ... row(x + first + 4), columns
// outside 0 ... width - 1 taking the nearest edge column (first is -2 for
// a centred window, 0 for one to the right).
void FiveColumnSumRow(const uint8_t* row, int16_t* out, int32_t width, int32_t first, RowForm form);

// m = (s0 + s1 + s2 + s3 + s4) x 2622 >> 16 limited to 0 ... 255, the sums
// as FiveColumnSumRow makes them; out = m, or max(out, m) with `raise`.
void FiveSumMeanRow(const int16_t* s0, const int16_t* s1, const int16_t* s2, const int16_t* s3, const int16_t* s4,
                    uint8_t* out, int32_t width, bool raise, RowForm form);

// One repetition of the right-hand dilation: row(x) = max(row(x), row(x - 1))
// for x >= 1 from the values before it.
void DilateRightRow(uint8_t* row, int32_t width, RowForm form);

}  // namespace VX_PHOTO_NS
}  // namespace photo
