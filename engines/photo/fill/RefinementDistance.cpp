// The refinement's distance members: the patch kernels over the planes of
// a block set and its pass masks and the patch cost by method (the window
// of a pass map, the remapping distance, the boundary penalty kernel and
// the block variance are in RefinementVariance.cpp).
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "photo/fill/MultiScaleRefinement.h"
#include "photo/fill/RefinementDistance.h"

namespace photo {
// Turns a pixel and an offset into a patch cost. The thin members pair plane pointers, which use
// the planes' stride, with mask pointers, which use the pass stride m_nStride, and call the shared
// kernels. GetBlockDistance does the same from pixel coordinates, chooses the masks from the pass
// flags and adds a variance term according to the method. It reads the variance stored in the
// target block, so that has to be current before any cost is asked for.
inline namespace VX_PHOTO_NS {

namespace {

// The patch of pixel (x, y) of a block set's planes: top-left (x - 8, y - 8).
refinement::PatchSide PatchOf(const BlockSet* set, int32_t x, int32_t y) {
  // The patch covers x - 8 to x + 7 and likewise in y, so near an edge it reaches into the planes'
  // padding. With stride 100, pixel (3, 10) starts at 2 * 100 - 5 = 195, in the padding left of
  // row 2.
  const int64_t at = int64_t(y - 8) * set->m_nStride + (x - 8);
  return refinement::PatchSide{{set->m_ppPlane[0] + at, set->m_ppPlane[1] + at, set->m_ppPlane[2] + at},
                               set->m_nStride};
}

}  // namespace

uint32_t MultiScaleRefinement::GetMaskL2SAD(uint8_t* const target[3], uint8_t* const reference[3],
                                            const uint8_t* targetMask, const uint8_t* referenceMask,
                                            int32_t planeStride, uint32_t bound) const {
  return refinement::MaskedSsd(refinement::Side(target, planeStride), refinement::Side(reference, planeStride),
                               refinement::PatchMask{targetMask, m_nStride},
                               refinement::PatchMask{referenceMask, m_nStride}, bound);
}

uint32_t MultiScaleRefinement::GetSrcMaskL2SAD(uint8_t* const target[3], uint8_t* const reference[3],
                                               const uint8_t* mask, int32_t planeStride, uint32_t bound) const {
  return refinement::MaskedSsd(refinement::Side(target, planeStride), refinement::Side(reference, planeStride),
                               refinement::PatchMask{mask, m_nStride}, refinement::PatchMask{nullptr, 0}, bound);
}

uint32_t MultiScaleRefinement::GetRefMaskL2SAD(uint8_t* const target[3], uint8_t* const reference[3],
                                               const uint8_t* mask, int32_t planeStride, uint32_t bound) const {
  return refinement::MaskedSsd(refinement::Side(target, planeStride), refinement::Side(reference, planeStride),
                               refinement::PatchMask{nullptr, 0}, refinement::PatchMask{mask, m_nStride}, bound);
}

uint32_t MultiScaleRefinement::GetNoMaskL2SAD(uint8_t* const target[3], uint8_t* const reference[3],
                                              int32_t planeStride, uint32_t bound) {
  return refinement::MaskedSsd(refinement::Side(target, planeStride), refinement::Side(reference, planeStride),
                               refinement::PatchMask{nullptr, 0}, refinement::PatchMask{nullptr, 0}, bound);
}

// Gives a mean per counted pixel instead of a sum, and pixels masked in the target are left out
// instead of charged. Its results are therefore not comparable with those of the summing members
// above.
uint32_t MultiScaleRefinement::GetMaskL2SADNoPanelty(uint8_t* const target[3], uint8_t* const reference[3],
                                                     const uint8_t* targetMask, const uint8_t* referenceMask,
                                                     int32_t planeStride) const {
  return refinement::MeanMaskedSsd(refinement::Side(target, planeStride), refinement::Side(reference, planeStride),
                                   refinement::PatchMask{targetMask, m_nStride},
                                   refinement::PatchMask{referenceMask, m_nStride});
}

uint32_t MultiScaleRefinement::GetBlockDistance(BlockSet* set, int32_t x, int32_t y, int32_t dx, int32_t dy,
                                                BlockSADMethod method, uint32_t bound) const {
  // No cost can be below a bound of 0, so the patches are not read.
  if (bound == 0) return refinement::kNoMatchCost;
  const int32_t sx = x + dx, sy = y + dy;
  const refinement::PatchSide target = PatchOf(set, x, y), source = PatchOf(set, sx, sy);
  // A target patch wholly inside the pass, with the flag set, is compared without its mask, so all
  // 256 pixels count by their real difference.
  const bool interior = m_bInteriorBlockDistance && x >= 8 && x + 8 < m_nWidth && y >= 8 && y + 8 < m_nHeight;
  // The mean method ignores the bound, the interior flag and the variance term.
  if (method == BLOCK_SAD_MEAN)
    return refinement::MeanMaskedSsd(target, source, MaskWindow(m_pReferenceMask, x, y), MaskWindow(m_pMask, sx, sy));
  const uint8_t* candidate = m_bPropagateAll ? m_pMask : m_pReferenceMask;
  const uint32_t s = refinement::MaskedSsd(
      target, source, interior ? refinement::PatchMask{nullptr, 0} : MaskWindow(m_pReferenceMask, x, y),
      MaskWindow(candidate, sx, sy), bound);
  // Without block variances each remaining method comes down to the plain sum.
  if (m_bSkipBlockVariance) return s;

  // Stays at saturation when the sum has already reached the bound, the target has no block, or
  // either variance is -1. Then s + v is at most twice the saturation cost, which still fits in 32
  // bits.
  uint32_t v = refinement::kSaturationCost;
  if (s < bound) {
    const Block* block = set->GetBlock(x, y);
    const int32_t tv = block ? block->nVariance : -1;
    // The source's variance is taken through the target's mask window, so both variances cover the
    // same positions within the patch.
    const int32_t cv = refinement::PatchVariance(
        source, interior ? refinement::PatchMask{nullptr, 0} : MaskWindow(m_pReferenceMask, x, y));
    // A variance is a per-pixel figure, and the shift scales it to the 256 pixels of the sum: 120
    // against 90 gives 30 * 256 = 7680, or 3840 for the half-variance method.
    if (tv != -1 && cv != -1) v = uint32_t(std::abs(tv - cv)) << 8;
  }
  switch (method) {
    case BLOCK_SAD_SQUARED: return s;
    case BLOCK_SAD_HALF_VARIANCE: return s + v / 2;
    case BLOCK_SAD_VARIANCE: return s + v;
    // Near sources win close calls: offset (-9, 4) adds 4 + 2 = 6.
    case BLOCK_SAD_VARIANCE_OFFSET: return s + v + uint32_t(std::abs(dx) / 2) + uint32_t(std::abs(dy) / 2);
    default: return s;
  }
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
