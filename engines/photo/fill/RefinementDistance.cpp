// The patch comparison kernels and the refinement's distance members: the
// masked sums in their plain and vector forms, the mean distance, the
// boundary cost, the patch variance, and the patch cost by method.
#include "photo/fill/RefinementDistance.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "photo/fill/MultiScaleRefinement.h"

namespace photo {
inline namespace VX_PHOTO_NS {
namespace refinement {

namespace {

inline uint32_t RowLimit(uint32_t bound) { return std::min(bound, kNoMatchCost); }

inline uint8_t MaskAt(PatchMask m, int32_t row, int32_t col) {
  return m.data ? m.data[int64_t(row) * m.stride + col] : uint8_t(0);
}

inline const uint8_t* Row(const PatchSide& s, int c, int32_t row) { return s.plane[c] + int64_t(row) * s.stride; }

#if defined(__SSE2__)
inline __m128i LoadRow(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// The masks of one row OR-ed together; the template drops absent masks.
template <bool kTarget, bool kReference>
inline __m128i RowMask(PatchMask t, PatchMask r, int32_t row) {
  __m128i m = _mm_setzero_si128();
  if constexpr (kTarget) m = LoadRow(t.data + int64_t(row) * t.stride);
  if constexpr (kReference) m = _mm_or_si128(m, LoadRow(r.data + int64_t(row) * r.stride));
  return m;
}

template <bool kTarget, bool kReference>
uint32_t MaskedSsdVectorT(const PatchSide& target, const PatchSide& reference, PatchMask tm, PatchMask rm,
                          uint32_t bound) {
  const uint32_t limit = RowLimit(bound);
  const __m128i zero = _mm_setzero_si128();
  uint32_t sum = 0;
  for (int32_t row = 0; row < kPatchSide; ++row) {
    const __m128i mask = RowMask<kTarget, kReference>(tm, rm, row);
    __m128i acc = zero;
    for (int c = 0; c < 3; ++c) {
      const __m128i t = LoadRow(Row(target, c, row)), r = LoadRow(Row(reference, c, row));
      __m128i d = _mm_or_si128(_mm_subs_epu8(t, r), _mm_subs_epu8(r, t));
      if constexpr (kTarget || kReference) d = _mm_or_si128(d, mask);
      const __m128i lo = _mm_unpacklo_epi8(d, zero), hi = _mm_unpackhi_epi8(d, zero);
      acc = _mm_add_epi32(acc, _mm_add_epi32(_mm_madd_epi16(lo, lo), _mm_madd_epi16(hi, hi)));
    }
    acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(1, 0, 3, 2)));
    acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(2, 3, 0, 1)));
    sum += uint32_t(_mm_cvtsi128_si32(acc));
    if (sum > limit) return kSaturationCost;
  }
  return sum;
}
#endif

}  // namespace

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

uint32_t MeanMaskedSsd(const PatchSide& target, const PatchSide& reference, PatchMask targetMask,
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
  return count ? sum / count : kPixelMaxCost;
}

uint32_t BoundaryCost(const PatchSide& target, const PatchSide& reference, PatchMask targetMask,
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

int32_t PatchVariance(const PatchSide& patch, PatchMask mask) {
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
  const uint32_t n = weight / 255u;
  if (n == 0) return -1;
  const float fn = float(n);
  float means = 0.0f;
  for (const uint32_t s : sums) means += (float(s) / fn) * (float(s) / fn);
  return int32_t(std::lrintf(float(squares) / fn - means));
}

}  // namespace refinement

using namespace refinement;

namespace {

PatchSide Side(uint8_t* const planes[3], int32_t planeStride) {
  return PatchSide{{planes[0], planes[1], planes[2]}, planeStride};
}

// The patch of pixel (x, y) of a block set's planes: top-left (x - 8, y - 8).
PatchSide PatchOf(const BlockSet* set, int32_t x, int32_t y) {
  const int64_t at = int64_t(y - 8) * set->m_nStride + (x - 8);
  return PatchSide{{set->m_ppPlane[0] + at, set->m_ppPlane[1] + at, set->m_ppPlane[2] + at}, set->m_nStride};
}

}  // namespace

PatchMask MultiScaleRefinement::MaskWindow(const uint8_t* map, int32_t x, int32_t y) const {
  return PatchMask{map ? map + int64_t(y - 8) * m_nStride + (x - 8) : nullptr, m_nStride};
}

uint32_t MultiScaleRefinement::GetMaskL2SAD(uint8_t* const target[3], uint8_t* const reference[3],
                                            const uint8_t* targetMask, const uint8_t* referenceMask,
                                            int32_t planeStride, uint32_t bound) const {
  return MaskedSsd(Side(target, planeStride), Side(reference, planeStride), PatchMask{targetMask, m_nStride},
                   PatchMask{referenceMask, m_nStride}, bound);
}

uint32_t MultiScaleRefinement::GetMaskL2SADForRemap(uint8_t* const target[3], uint8_t* const reference[3],
                                                    const uint8_t* targetMask, const uint8_t* referenceMask,
                                                    int32_t planeStride, uint32_t bound) {
  return MaskedSsd(Side(target, planeStride), Side(reference, planeStride), PatchMask{targetMask, planeStride},
                   PatchMask{referenceMask, planeStride}, bound);
}

uint32_t MultiScaleRefinement::GetSrcMaskL2SAD(uint8_t* const target[3], uint8_t* const reference[3],
                                               const uint8_t* mask, int32_t planeStride, uint32_t bound) const {
  return MaskedSsd(Side(target, planeStride), Side(reference, planeStride), PatchMask{mask, m_nStride},
                   PatchMask{nullptr, 0}, bound);
}

uint32_t MultiScaleRefinement::GetRefMaskL2SAD(uint8_t* const target[3], uint8_t* const reference[3],
                                               const uint8_t* mask, int32_t planeStride, uint32_t bound) const {
  return MaskedSsd(Side(target, planeStride), Side(reference, planeStride), PatchMask{nullptr, 0},
                   PatchMask{mask, m_nStride}, bound);
}

uint32_t MultiScaleRefinement::GetNoMaskL2SAD(uint8_t* const target[3], uint8_t* const reference[3],
                                              int32_t planeStride, uint32_t bound) {
  return MaskedSsd(Side(target, planeStride), Side(reference, planeStride), PatchMask{nullptr, 0},
                   PatchMask{nullptr, 0}, bound);
}

uint32_t MultiScaleRefinement::GetMaskL2SADNoPanelty(uint8_t* const target[3], uint8_t* const reference[3],
                                                     const uint8_t* targetMask, const uint8_t* referenceMask,
                                                     int32_t planeStride) const {
  return MeanMaskedSsd(Side(target, planeStride), Side(reference, planeStride), PatchMask{targetMask, m_nStride},
                       PatchMask{referenceMask, m_nStride});
}

uint32_t MultiScaleRefinement::GetBoundaryPenaltyKernel(uint8_t* const target[3], uint8_t* const source[3],
                                                        const uint8_t* targetMask, const uint8_t* sourceMask,
                                                        int32_t planeStride) const {
  return BoundaryCost(Side(target, planeStride), Side(source, planeStride), PatchMask{targetMask, m_nStride},
                      PatchMask{sourceMask, m_nStride});
}

int32_t MultiScaleRefinement::GetBlockVariance(uint8_t* const planes[3], const uint8_t* mask, int32_t planeStride,
                                               int32_t maskStride) {
  return PatchVariance(Side(planes, planeStride), PatchMask{mask, maskStride});
}

int32_t MultiScaleRefinement::GetNoMaskBlockVariance(uint8_t* const planes[3], int32_t planeStride, int32_t) {
  return PatchVariance(Side(planes, planeStride), PatchMask{nullptr, 0});
}

uint32_t MultiScaleRefinement::GetBlockDistance(BlockSet* set, int32_t x, int32_t y, int32_t dx, int32_t dy,
                                                BlockSADMethod method, uint32_t bound) const {
  if (bound == 0) return kNoMatchCost;
  const int32_t sx = x + dx, sy = y + dy;
  const PatchSide target = PatchOf(set, x, y), source = PatchOf(set, sx, sy);
  const bool interior = m_bInteriorBlockDistance && x >= 8 && x + 8 < m_nWidth && y >= 8 && y + 8 < m_nHeight;
  if (method == BLOCK_SAD_MEAN)
    return MeanMaskedSsd(target, source, MaskWindow(m_pReferenceMask, x, y), MaskWindow(m_pMask, sx, sy));
  const uint8_t* candidate = m_bPropagateAll ? m_pMask : m_pReferenceMask;
  const uint32_t s = MaskedSsd(target, source, interior ? PatchMask{nullptr, 0} : MaskWindow(m_pReferenceMask, x, y),
                               MaskWindow(candidate, sx, sy), bound);
  if (m_bSkipBlockVariance) return s;

  uint32_t v = kSaturationCost;
  if (s < bound) {
    const Block* block = set->GetBlock(x, y);
    const int32_t tv = block ? block->nVariance : -1;
    const int32_t cv = PatchVariance(source, interior ? PatchMask{nullptr, 0} : MaskWindow(m_pReferenceMask, x, y));
    if (tv != -1 && cv != -1) v = uint32_t(std::abs(tv - cv)) << 8;
  }
  switch (method) {
    case BLOCK_SAD_SQUARED: return s;
    case BLOCK_SAD_HALF_VARIANCE: return s + v / 2;
    case BLOCK_SAD_VARIANCE: return s + v;
    case BLOCK_SAD_VARIANCE_OFFSET: return s + v + uint32_t(std::abs(dx) / 2) + uint32_t(std::abs(dy) / 2);
    default: return s;
  }
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
