/*
 * Computes single rows for halving and doubling an image, using rounded-up averages of
 * neighbouring samples. Each public function can first run an SSE2 helper, which handles whole
 * blocks and returns the index where it stopped. A plain loop then carries on from that index, so
 * it serves as the tail of the vector form and as the whole of the plain form. Both must therefore
 * average in the same order with the same rounding, or results would change at the block boundary.
 */
#include "photo/resizesmooth/ResamplerSizeConvertRows.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace photo {
inline namespace VX_PHOTO_NS {
namespace {

// Rounds halves up, as the SSE2 averages do: 0 and 1 give 1. In 32 bits, 65535 + 65535 + 1 cannot
// wrap.
inline uint32_t AvgU(uint32_t a, uint32_t b) { return (a + b + 1) >> 1; }

// The 16-bit rows' arithmetic on one sample: unsigned averages, the result
// read as signed and clamped at 0 (no unsigned average reads above 32767 as
// a positive number).
inline uint32_t U16(int16_t v) { return static_cast<uint16_t>(v); }
inline int16_t Clamp16(uint32_t v) {
  // An input of -5 is averaged as 65531; read back as signed it is -5 again and becomes 0.
  const auto s = static_cast<int16_t>(static_cast<uint16_t>(v));
  return s < 0 ? int16_t{0} : s;
}

#if defined(__SSE2__)
inline __m128i Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void Store(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
inline __m128i Clamp16(__m128i v) { return _mm_max_epi16(v, _mm_setzero_si128()); }

// Returns the number of outputs written, a multiple of 8; the caller finishes the rest.
int32_t HalfRow16SSE2(const int16_t* upper, const int16_t* lower, int16_t* out, int32_t width) {
  const __m128i low = _mm_set1_epi32(0xFFFF);
  const __m128i bias = _mm_set1_epi32(32768);
  // Four outputs from eight samples of each row, in the low halves of 32-bit
  // lanes (at most 65535).
  const auto four = [&](const int16_t* u, const int16_t* l) {
    const __m128i v = _mm_avg_epu16(Load(u), Load(l));
    // Masking keeps the even columns and shifting brings down the odd ones, so one average joins
    // each horizontal pair. Subtracting 32768 moves 0 ... 65535 into the signed range, because the
    // signed pack would otherwise saturate everything above 32767.
    return _mm_sub_epi32(_mm_avg_epu16(_mm_and_si128(v, low), _mm_srli_epi32(v, 16)), bias);
  };
  int32_t x = 0;
  for (; x + 8 <= width; x += 8) {
    const int64_t s = 2 * int64_t{x};
    const __m128i packed = _mm_packs_epi32(four(upper + s, lower + s), four(upper + s + 8, lower + s + 8));
    // Flipping the top bit undoes the bias: 65535 was packed as 32767 and becomes 0xFFFF again.
    // The clamp must come after this, when the sign is the true one.
    Store(out + x, Clamp16(_mm_xor_si128(packed, _mm_set1_epi16(static_cast<int16_t>(0x8000)))));
  }
  return x;
}

// Both doubling rows: p = avgU(a, m), q = avgU(b, m) with m = avgU(a, b).
// The horizontal form's outputs from k on are p(k) q(k) p(k + 1) ...
int32_t HorizontalTwiceRow8SSE2(const uint8_t* in, uint8_t* out, int32_t width) {
  int32_t k = 0;
  // The load at k + 1 reads up to in[k + 16], which must not pass in[width - 1]. Width 17 runs one
  // block, width 16 none.
  for (; k + 16 <= width - 1; k += 16) {
    const __m128i a = Load(in + k), b = Load(in + k + 1);
    const __m128i m = _mm_avg_epu8(a, b);
    const __m128i p = _mm_avg_epu8(a, m), q = _mm_avg_epu8(b, m);
    // Output starts at 1 because the caller writes out[0]. The last block can reach at most out[2
    // width - 2], leaving the final sample to the caller too.
    Store(out + 2 * int64_t{k} + 1, _mm_unpacklo_epi8(p, q));
    Store(out + 2 * int64_t{k} + 17, _mm_unpackhi_epi8(p, q));
  }
  return k;
}

int32_t HorizontalTwiceRow16SSE2(const int16_t* in, int16_t* out, int32_t width) {
  int32_t k = 0;
  for (; k + 8 <= width - 1; k += 8) {
    const __m128i a = Load(in + k), b = Load(in + k + 1);
    const __m128i m = _mm_avg_epu16(a, b);
    const __m128i p = Clamp16(_mm_avg_epu16(a, m)), q = Clamp16(_mm_avg_epu16(b, m));
    Store(out + 2 * int64_t{k} + 1, _mm_unpacklo_epi16(p, q));
    Store(out + 2 * int64_t{k} + 9, _mm_unpackhi_epi16(p, q));
  }
  return k;
}

int32_t VerticalTwiceRows8SSE2(const uint8_t* upper, const uint8_t* lower, uint8_t* first, uint8_t* second,
                               int32_t width) {
  int32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m128i a = Load(upper + x), b = Load(lower + x);
    const __m128i m = _mm_avg_epu8(a, b);
    Store(first + x, _mm_avg_epu8(a, m));
    Store(second + x, _mm_avg_epu8(b, m));
  }
  return x;
}

int32_t VerticalTwiceRows16SSE2(const int16_t* upper, const int16_t* lower, int16_t* first, int16_t* second,
                                int32_t width) {
  int32_t x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m128i a = Load(upper + x), b = Load(lower + x);
    const __m128i m = _mm_avg_epu16(a, b);
    Store(first + x, Clamp16(_mm_avg_epu16(a, m)));
    Store(second + x, Clamp16(_mm_avg_epu16(b, m)));
  }
  return x;
}
#endif

}  // namespace

void HalfRow16(const int16_t* upper, const int16_t* lower, int16_t* out, int32_t width, RowForm form) {
  int32_t x = 0;
#if defined(__SSE2__)
  if (form == RowForm::kVector) x = HalfRow16SSE2(upper, lower, out, width);
#endif
  for (; x < width; ++x) {
    const int64_t s = 2 * int64_t{x};
    // The vertical pairs must come first: upper 0 0 over lower 1 3 gives 1 and 2, then 2, while
    // horizontal pairs first would give 1.
    out[x] = Clamp16(AvgU(AvgU(U16(upper[s]), U16(lower[s])), AvgU(U16(upper[s + 1]), U16(lower[s + 1]))));
  }
}

void HorizontalTwiceRow8(const uint8_t* in, uint8_t* out, int32_t width, RowForm form) {
  // With no samples, the end copies below would index before both rows.
  if (width <= 0) return;
  int32_t k = 0;
#if defined(__SSE2__)
  if (form == RowForm::kVector) k = HorizontalTwiceRow8SSE2(in, out, width);
#endif
  for (; k < width - 1; ++k) {
    const uint32_t m = AvgU(in[k], in[k + 1]);
    out[2 * int64_t{k} + 1] = static_cast<uint8_t>(AvgU(in[k], m));
    out[2 * int64_t{k} + 2] = static_cast<uint8_t>(AvgU(in[k + 1], m));
  }
  out[0] = in[0];
  out[2 * int64_t{width} - 1] = in[width - 1];
}

void HorizontalTwiceRow16(const int16_t* in, int16_t* out, int32_t width, RowForm form) {
  if (width <= 0) return;
  int32_t k = 0;
#if defined(__SSE2__)
  if (form == RowForm::kVector) k = HorizontalTwiceRow16SSE2(in, out, width);
#endif
  for (; k < width - 1; ++k) {
    const uint32_t m = AvgU(U16(in[k]), U16(in[k + 1]));
    out[2 * int64_t{k} + 1] = Clamp16(AvgU(U16(in[k]), m));
    out[2 * int64_t{k} + 2] = Clamp16(AvgU(U16(in[k + 1]), m));
  }
  // The two ends are copied without clamping, so a negative end sample stays negative while the
  // averaged ones become 0. At width 1 both outputs are in[0].
  out[0] = in[0];
  out[2 * int64_t{width} - 1] = in[width - 1];
}

void VerticalTwiceRows8(const uint8_t* upper, const uint8_t* lower, uint8_t* first, uint8_t* second,
                        int32_t width, RowForm form) {
  int32_t x = 0;
#if defined(__SSE2__)
  if (form == RowForm::kVector) x = VerticalTwiceRows8SSE2(upper, lower, first, second, width);
#endif
  for (; x < width; ++x) {
    // For 10 above 200, m is 105, first is 58 and second is 153.
    const uint32_t m = AvgU(upper[x], lower[x]);
    first[x] = static_cast<uint8_t>(AvgU(upper[x], m));
    second[x] = static_cast<uint8_t>(AvgU(lower[x], m));
  }
}

void VerticalTwiceRows16(const int16_t* upper, const int16_t* lower, int16_t* first, int16_t* second,
                         int32_t width, RowForm form) {
  int32_t x = 0;
#if defined(__SSE2__)
  if (form == RowForm::kVector) x = VerticalTwiceRows16SSE2(upper, lower, first, second, width);
#endif
  for (; x < width; ++x) {
    const uint32_t m = AvgU(U16(upper[x]), U16(lower[x]));
    first[x] = Clamp16(AvgU(U16(upper[x]), m));
    second[x] = Clamp16(AvgU(U16(lower[x]), m));
  }
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
