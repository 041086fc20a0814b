// The patch comparison kernels: the masked sums in their plain and vector
// forms, the mean distance, the boundary cost and the patch variance.
#include "photo/fill/RefinementDistance.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace photo {
// Reduces three-plane patches to one integer: a bounded sum of squares, a mean per counted pixel,
// a sum over the pixels outside the target's mask, or the variance of a single patch. Each measure
// has a plain loop and a vector entry, which picks a template by the masks that are present or
// calls the plain loop where SSE2 is absent. Both forms accumulate in integers and leave at the
// same points, so a change to one has to be made in the other to keep their results equal. No
// state is kept between calls.
inline namespace VX_PHOTO_NS {
namespace refinement {

namespace {

// Clipping at kNoMatchCost lets a sum stop early even when the caller's bound is larger; a bound
// below it stops the sum sooner still.
inline uint32_t RowLimit(uint32_t bound) { return std::min(bound, kNoMatchCost); }

// A mask with null data reads as 0 everywhere, so the plain loops need no separate branch for an
// absent mask.
inline uint8_t MaskAt(PatchMask m, int32_t row, int32_t col) {
  return m.data ? m.data[int64_t(row) * m.stride + col] : uint8_t(0);
}

inline const uint8_t* Row(const PatchSide& s, int c, int32_t row) { return s.plane[c] + int64_t(row) * s.stride; }

#if defined(__SSE2__)
// A patch may start at any pixel, so the load must not assume 16-byte alignment. It takes 16 bytes
// at once, which ties the vector forms to patches 16 pixels wide.
inline __m128i LoadRow(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// The masks of one row OR-ed together; the template drops absent masks.
template <bool kTarget, bool kReference>
inline __m128i RowMask(PatchMask t, PatchMask r, int32_t row) {
  __m128i m = _mm_setzero_si128();
  if constexpr (kTarget) m = LoadRow(t.data + int64_t(row) * t.stride);
  if constexpr (kReference) m = _mm_or_si128(m, LoadRow(r.data + int64_t(row) * r.stride));
  return m;
}

// A flag may be true only when that mask's data is non-null, because RowMask then reads through
// the pointer without a test.
template <bool kTarget, bool kReference>
uint32_t MaskedSsdVectorT(const PatchSide& target, const PatchSide& reference, PatchMask tm, PatchMask rm,
                          uint32_t bound) {
  const uint32_t limit = RowLimit(bound);
  const __m128i zero = _mm_setzero_si128();
  uint32_t sum = 0;
  for (int32_t row = 0; row < kPatchSide; ++row) {
    // One mask row serves all three planes, so it is built once outside the plane loop.
    const __m128i mask = RowMask<kTarget, kReference>(tm, rm, row);
    __m128i acc = zero;
    for (int c = 0; c < 3; ++c) {
      const __m128i t = LoadRow(Row(target, c, row)), r = LoadRow(Row(reference, c, row));
      // Unsigned subtraction that saturates at 0 leaves the difference in one direction and 0 in
      // the other, so OR-ing both gives |t - r|: for 10 and 14 the parts are 0 and 4, giving 4.
      __m128i d = _mm_or_si128(_mm_subs_epu8(t, r), _mm_subs_epu8(r, t));
      if constexpr (kTarget || kReference) d = _mm_or_si128(d, mask);
      // Widening with zeros makes 16-bit values of 0 to 255, which stay non-negative in the signed
      // multiply-add below.
      const __m128i lo = _mm_unpacklo_epi8(d, zero), hi = _mm_unpackhi_epi8(d, zero);
      // Each multiply-add squares two neighbours and adds them, at most 2 * 65025 = 130050 in a
      // 32-bit lane.
      acc = _mm_add_epi32(acc, _mm_add_epi32(_mm_madd_epi16(lo, lo), _mm_madd_epi16(hi, hi)));
    }
    // Swapping the halves and then the neighbouring lanes, with an addition after each, leaves the
    // total of all four lanes in the lowest one.
    acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(1, 0, 3, 2)));
    acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(2, 3, 0, 1)));
    sum += uint32_t(_mm_cvtsi128_si32(acc));
    // The test comes once per row, as in the plain form. Moving it to another place in only one of
    // them could let one saturate where the other returns a sum.
    if (sum > limit) return kSaturationCost;
  }
  return sum;
}
#endif

}  // namespace

// A mask byte is OR-ed into the absolute difference, so 255 in either mask forces the worst cost
// whatever the pixels hold: a difference of 3 becomes 255 and adds 65025 per plane. A partial byte
// merges by bits, so 3 with a mask of 4 gives 7. A sum equal to the limit is still returned; only
// a larger one becomes kSaturationCost.
uint32_t MaskedSsdPlain(const PatchSide& target, const PatchSide& reference, PatchMask targetMask,
                        PatchMask referenceMask, uint32_t bound) {
  const uint32_t limit = RowLimit(bound);
  uint32_t sum = 0;
  for (int32_t row = 0; row < kPatchSide; ++row) {
    for (int32_t col = 0; col < kPatchSide; ++col) {
      const uint32_t m = MaskAt(targetMask, row, col) | MaskAt(referenceMask, row, col);
      for (int c = 0; c < 3; ++c) {
        const uint32_t d = uint32_t(std::abs(int(Row(target, c, row)[col]) - int(Row(reference, c, row)[col]))) | m;
        sum += d * d;
      }
    }
    if (sum > limit) return kSaturationCost;
  }
  return sum;
}

// The choice of template happens once per call, which keeps tests for absent masks out of the row
// loop.
uint32_t MaskedSsdVector(const PatchSide& target, const PatchSide& reference, PatchMask targetMask,
                         PatchMask referenceMask, uint32_t bound) {
#if defined(__SSE2__)
  if (targetMask.data && referenceMask.data)
    return MaskedSsdVectorT<true, true>(target, reference, targetMask, referenceMask, bound);
  if (targetMask.data) return MaskedSsdVectorT<true, false>(target, reference, targetMask, referenceMask, bound);
  if (referenceMask.data)
    return MaskedSsdVectorT<false, true>(target, reference, targetMask, referenceMask, bound);
  return MaskedSsdVectorT<false, false>(target, reference, targetMask, referenceMask, bound);
#else
  return MaskedSsdPlain(target, reference, targetMask, referenceMask, bound);
#endif
}

// The two masks act differently here: a nonzero target byte drops the pixel from both sum and
// count, while a reference byte sets a floor under each plane's difference. With a difference of 3
// and a reference byte of 4, the plane adds max(9, 16) = 16. There is no early exit, since the
// divisor is known only after the last row.
uint32_t MeanMaskedSsdPlain(const PatchSide& target, const PatchSide& reference, PatchMask targetMask,
                            PatchMask referenceMask) {
  uint32_t sum = 0, count = 0;
  for (int32_t row = 0; row < kPatchSide; ++row)
    for (int32_t col = 0; col < kPatchSide; ++col) {
      if (MaskAt(targetMask, row, col)) continue;
      ++count;
      const uint32_t r = MaskAt(referenceMask, row, col), r2 = r * r;
      for (int c = 0; c < 3; ++c) {
        const int d = int(Row(target, c, row)[col]) - int(Row(reference, c, row)[col]);
        sum += std::max(uint32_t(d * d), r2);
      }
    }
  // The division truncates and is per pixel, not per plane, so three planes adding 16 each for one
  // pixel give 48. A fully masked target has no mean and gets kPixelMaxCost, which also avoids
  // dividing by zero.
  return count ? sum / count : kPixelMaxCost;
}

namespace {

#if defined(__SSE2__)
// Sixteen pixels of a row at a step: max((T - R)^2, r^2) is max(|T - R|, r)^2
// as both are at least 0, so the larger byte is squared; the counted pixels
// are the bytes of the target's mask that are 0.
template <bool kTarget, bool kReference>
uint32_t MeanMaskedSsdVectorT(const PatchSide& target, const PatchSide& reference, PatchMask tm, PatchMask rm) {
  const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi8(1);
  __m128i acc = zero, counted = zero;
  for (int32_t row = 0; row < kPatchSide; ++row) {
    __m128i keep = _mm_set1_epi8(-1), referenceBytes = zero;
    // The comparison yields 255 only where the mask byte is exactly 0, so a partial value excludes
    // the pixel just as the plain form's test does.
    if constexpr (kTarget) keep = _mm_cmpeq_epi8(LoadRow(tm.data + int64_t(row) * tm.stride), zero);
    if constexpr (kReference) referenceBytes = LoadRow(rm.data + int64_t(row) * rm.stride);
    // Keeping the lowest bit turns each counted pixel into 1, and the sum against zero adds these
    // ones separately in each 8-byte half.
    counted = _mm_add_epi64(counted, _mm_sad_epu8(_mm_and_si128(keep, one), zero));
    for (int c = 0; c < 3; ++c) {
      const __m128i t = LoadRow(Row(target, c, row)), r = LoadRow(Row(reference, c, row));
      __m128i e = _mm_or_si128(_mm_subs_epu8(t, r), _mm_subs_epu8(r, t));
      if constexpr (kReference) e = _mm_max_epu8(e, referenceBytes);
      // Clearing has to follow the maximum: in the other order, a pixel set in both masks would
      // still add its reference byte squared.
      if constexpr (kTarget) e = _mm_and_si128(e, keep);
      const __m128i lo = _mm_unpacklo_epi8(e, zero), hi = _mm_unpackhi_epi8(e, zero);
      acc = _mm_add_epi32(acc, _mm_add_epi32(_mm_madd_epi16(lo, lo), _mm_madd_epi16(hi, hi)));
    }
  }
  acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(1, 0, 3, 2)));
  acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(2, 3, 0, 1)));
  const uint32_t sum = uint32_t(_mm_cvtsi128_si32(acc));
  // The two halves hold the counts of the left and right eight columns, so both are needed for the
  // divisor.
  const uint32_t count =
      uint32_t(_mm_cvtsi128_si32(counted)) + uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(counted, 8)));
  return count ? sum / count : kPixelMaxCost;
}
#endif

}  // namespace

uint32_t MeanMaskedSsdVector(const PatchSide& target, const PatchSide& reference, PatchMask targetMask,
                             PatchMask referenceMask) {
#if defined(__SSE2__)
  if (targetMask.data && referenceMask.data)
    return MeanMaskedSsdVectorT<true, true>(target, reference, targetMask, referenceMask);
  if (targetMask.data) return MeanMaskedSsdVectorT<true, false>(target, reference, targetMask, referenceMask);
  if (referenceMask.data) return MeanMaskedSsdVectorT<false, true>(target, reference, targetMask, referenceMask);
  return MeanMaskedSsdVectorT<false, false>(target, reference, targetMask, referenceMask);
#else
  return MeanMaskedSsdPlain(target, reference, targetMask, referenceMask);
#endif
}

// Like the mean, this skips pixels set in the target's mask, but it returns the raw sum and merges
// the reference byte by OR: a difference of 3 with a byte of 4 gives 7 and adds 49. A fully masked
// target therefore costs 0 here, and sums over different numbers of counted pixels are not on the
// same scale.
uint32_t BoundaryCostPlain(const PatchSide& target, const PatchSide& reference, PatchMask targetMask,
                           PatchMask referenceMask) {
  uint32_t sum = 0;
  for (int32_t row = 0; row < kPatchSide; ++row)
    for (int32_t col = 0; col < kPatchSide; ++col) {
      if (MaskAt(targetMask, row, col)) continue;
      const uint32_t r = MaskAt(referenceMask, row, col);
      for (int c = 0; c < 3; ++c) {
        const uint32_t e =
            uint32_t(std::abs(int(Row(target, c, row)[col]) - int(Row(reference, c, row)[col]))) | r;
        sum += e * e;
      }
    }
  return sum;
}

namespace {

#if defined(__SSE2__)
// Sixteen pixels of a row at a step: the pixels outside the target's mask
// count, each difference OR-ed with the reference's mask byte (at most 255,
// so its square fits the 16-bit multiply-add); the whole sum fits 32 bits.
template <bool kTarget, bool kReference>
uint32_t BoundaryCostVectorT(const PatchSide& target, const PatchSide& reference, PatchMask tm, PatchMask rm) {
  const __m128i zero = _mm_setzero_si128();
  __m128i acc = zero;
  for (int32_t row = 0; row < kPatchSide; ++row) {
    __m128i keep = _mm_set1_epi8(-1), referenceBytes = zero;
    if constexpr (kTarget) keep = _mm_cmpeq_epi8(LoadRow(tm.data + int64_t(row) * tm.stride), zero);
    if constexpr (kReference) referenceBytes = LoadRow(rm.data + int64_t(row) * rm.stride);
    for (int c = 0; c < 3; ++c) {
      const __m128i t = LoadRow(Row(target, c, row)), r = LoadRow(Row(reference, c, row));
      __m128i e = _mm_or_si128(_mm_subs_epu8(t, r), _mm_subs_epu8(r, t));
      if constexpr (kReference) e = _mm_or_si128(e, referenceBytes);
      // The target's mask is applied last so that the reference byte merged above cannot bring
      // back an excluded pixel.
      if constexpr (kTarget) e = _mm_and_si128(e, keep);
      const __m128i lo = _mm_unpacklo_epi8(e, zero), hi = _mm_unpackhi_epi8(e, zero);
      acc = _mm_add_epi32(acc, _mm_add_epi32(_mm_madd_epi16(lo, lo), _mm_madd_epi16(hi, hi)));
    }
  }
  acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(1, 0, 3, 2)));
  acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(2, 3, 0, 1)));
  return uint32_t(_mm_cvtsi128_si32(acc));
}
#endif

}  // namespace

uint32_t BoundaryCostVector(const PatchSide& target, const PatchSide& reference, PatchMask targetMask,
                            PatchMask referenceMask) {
#if defined(__SSE2__)
  if (targetMask.data && referenceMask.data)
    return BoundaryCostVectorT<true, true>(target, reference, targetMask, referenceMask);
  if (targetMask.data) return BoundaryCostVectorT<true, false>(target, reference, targetMask, referenceMask);
  if (referenceMask.data) return BoundaryCostVectorT<false, true>(target, reference, targetMask, referenceMask);
  return BoundaryCostVectorT<false, false>(target, reference, targetMask, referenceMask);
#else
  return BoundaryCostPlain(target, reference, targetMask, referenceMask);
#endif
}

namespace {

// The variance from the weight (255 per counted pixel), the per-plane sums
// and the sum of squares of the weighted pixel values.
int32_t VarianceOf(uint32_t weight, uint32_t squares, const uint32_t sums[3]) {
  // Weights add up across pixels before the division, so partial mask bytes pool together; a total
  // below 255 gives no whole pixel and the result is -1, which a caller must tell apart from a
  // variance.
  const uint32_t n = weight / 255u;
  if (n == 0) return -1;
  const float fn = float(n);
  float means = 0.0f;
  for (int c = 0; c < 3; ++c) means += (float(sums[c]) / fn) * (float(sums[c]) / fn);
  // The mean of the squares minus the squared means, summed over the planes. Two counted pixels of
  // 10 and 20 in one plane, with the others 0, give 500 / 2 - 15 * 15 = 25.
  return int32_t(std::lrintf(float(squares) / fn - means));
}

#if defined(__SSE2__)
// 255 - m is ~m for a byte, so a pixel's weighted value p & (255 - m) is
// andnot(m, p); the byte sums come from the sum of absolute differences
// against zero, the squares from 16-bit multiply-adds (at most 2 * 255^2 a
// lane, and the whole sum fits 32 bits).
template <bool kMask>
int32_t PatchVarianceVectorT(const PatchSide& patch, PatchMask mask) {
  const __m128i zero = _mm_setzero_si128(), ones = _mm_set1_epi8(-1);
  __m128i weight = zero, squares = zero, sums[3] = {zero, zero, zero};
  for (int32_t row = 0; row < kPatchSide; ++row) {
    __m128i m = zero;
    if constexpr (kMask) m = LoadRow(mask.data + int64_t(row) * mask.stride);
    // XOR with all ones gives 255 - m, so without a mask each pixel weighs the full 255.
    weight = _mm_add_epi64(weight, _mm_sad_epu8(_mm_xor_si128(m, ones), zero));
    for (int c = 0; c < 3; ++c) {
      const __m128i s = _mm_andnot_si128(m, LoadRow(Row(patch, c, row)));
      sums[c] = _mm_add_epi64(sums[c], _mm_sad_epu8(s, zero));
      const __m128i lo = _mm_unpacklo_epi8(s, zero), hi = _mm_unpackhi_epi8(s, zero);
      squares = _mm_add_epi32(squares, _mm_add_epi32(_mm_madd_epi16(lo, lo), _mm_madd_epi16(hi, hi)));
    }
  }
  // Two 64-bit halves of each byte sum, four 32-bit lanes of the squares.
  const auto halves = [](__m128i v) {
    // Each half gathers at most 8 * 16 * 255 = 32640, so reading its low 32 bits loses nothing.
    return uint32_t(_mm_cvtsi128_si32(v)) + uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(v, 8)));
  };
  squares = _mm_add_epi32(squares, _mm_shuffle_epi32(squares, _MM_SHUFFLE(1, 0, 3, 2)));
  squares = _mm_add_epi32(squares, _mm_shuffle_epi32(squares, _MM_SHUFFLE(2, 3, 0, 1)));
  const uint32_t planeSums[3] = {halves(sums[0]), halves(sums[1]), halves(sums[2])};
  return VarianceOf(halves(weight), uint32_t(_mm_cvtsi128_si32(squares)), planeSums);
}
#endif

}  // namespace

// The weight is applied as a bit mask, not a multiplication: a mask byte of 0 keeps the pixel
// value and 255 clears it to 0. Both forms hand the same integers to VarianceOf, so the
// floating-point rounding happens in one shared place.
int32_t PatchVariancePlain(const PatchSide& patch, PatchMask mask) {
  uint32_t weight = 0, squares = 0, sums[3] = {0, 0, 0};
  for (int32_t row = 0; row < kPatchSide; ++row)
    for (int32_t col = 0; col < kPatchSide; ++col) {
      const uint32_t w = 255u - MaskAt(mask, row, col);
      weight += w;
      for (int c = 0; c < 3; ++c) {
        const uint32_t s = Row(patch, c, row)[col] & w;
        sums[c] += s;
        squares += s * s;
      }
    }
  return VarianceOf(weight, squares, sums);
}

int32_t PatchVarianceVector(const PatchSide& patch, PatchMask mask) {
#if defined(__SSE2__)
  return mask.data ? PatchVarianceVectorT<true>(patch, mask) : PatchVarianceVectorT<false>(patch, mask);
#else
  return PatchVariancePlain(patch, mask);
#endif
}

}  // namespace refinement
}  // namespace VX_PHOTO_NS
}  // namespace photo
