// The rows of the resizer's exact halving and doubling passes, each in a
// plain form and an SSE2 form giving the same samples (engutil::RowForm
// picks). avgU(a, b) = (a + b + 1) >> 1.
//
// The 16-bit rows are defined for samples 0 ... 32767: they average the
// samples as unsigned 16-bit numbers, as the vector averages do, and clamp
// each result, read as signed, to 0 ... 32767.
#pragma once

#include <cstdint>

#include "engutil/resize/SizeConvertRows.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

using engutil::RowForm;

// out(x) = avgU(avgU(u(2x), l(2x)), avgU(u(2x + 1), l(2x + 1))): the
// vertical pairs first (the 8-bit halving, engutil::BilinearHalfRow, takes
// the horizontal pairs first).
void HalfRow16(const int16_t* upper, const int16_t* lower, int16_t* out, int32_t width,
               RowForm form = RowForm::kVector);

// A row of `width` samples to 2 width: out(0) = in(0), out(2 width - 1) =
// in(width - 1), and for k = 0 ... width - 2 with m = avgU(in(k), in(k + 1)):
// out(2k + 1) = avgU(in(k), m), out(2k + 2) = avgU(in(k + 1), m).
void HorizontalTwiceRow8(const uint8_t* in, uint8_t* out, int32_t width, RowForm form = RowForm::kVector);
void HorizontalTwiceRow16(const int16_t* in, int16_t* out, int32_t width, RowForm form = RowForm::kVector);

// Two output rows between two input rows, per column with m = avgU(upper,
// lower): first = avgU(upper, m), second = avgU(lower, m).
void VerticalTwiceRows8(const uint8_t* upper, const uint8_t* lower, uint8_t* first, uint8_t* second,
                        int32_t width, RowForm form = RowForm::kVector);
void VerticalTwiceRows16(const int16_t* upper, const int16_t* lower, int16_t* first, int16_t* second,
                         int32_t width, RowForm form = RowForm::kVector);

}  // namespace VX_PHOTO_NS
}  // namespace photo
