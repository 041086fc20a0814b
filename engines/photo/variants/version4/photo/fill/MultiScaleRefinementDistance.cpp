// The version-4 block distance: the masked sum of squared differences of a
// target and a candidate window with the level's choice of masks, the
// variance term of methods 1 to 3, and the normalized distance of method 4.
#include <cstdlib>

#include "photo/fill/MultiScaleRefinement.h"
#include "photo/fill/RefinementDistance.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

// The window of pixel (x, y) of a block set's planes: top-left (x - 8, y - 8).
refinement::PatchSide WindowOf(const BlockSet* set, int32_t x, int32_t y) {
  const int64_t at = int64_t(y - 8) * set->m_nStride + (x - 8);
  return refinement::PatchSide{{set->m_ppPlane[0] + at, set->m_ppPlane[1] + at, set->m_ppPlane[2] + at},
                               set->m_nStride};
}

constexpr refinement::PatchMask kNoMask{nullptr, 0};

}  // namespace

uint32_t MultiScaleRefinement::GetBlockDistance(BlockSet* set, int32_t x, int32_t y, int32_t dx, int32_t dy,
                                                BlockSADMethod method, uint32_t threshold) const {
  if (threshold == 0) return refinement::kNoMatchCost;
  const int32_t sx = x + dx, sy = y + dy;
  const auto mapWindow = [this](const uint8_t* map, int32_t px, int32_t py) {
    return map ? refinement::PatchMask{map + int64_t(py - 8) * m_nStride + (px - 8), m_nStride} : kNoMask;
  };
  const refinement::PatchSide target = WindowOf(set, x, y), candidate = WindowOf(set, sx, sy);
  const refinement::PatchMask targetExclude = mapWindow(m_pReferenceMask, x, y);

  if (method == BLOCK_SAD_MEAN)
    return refinement::MeanMaskedSsd(target, candidate, targetExclude, mapWindow(m_pMask, sx, sy));

  // The candidate side reads the mode map: the target-exclude map on the
  // way back up and in the full-resolution refinement, else the hole map.
  // An inner target needs no target mask; a candidate the check map clears
  // needs no candidate mask.
  const uint8_t* mode = (m_nFillPass == kLevelAscent || m_nFillPass == kLevelFullRefine) ? m_pReferenceMask : m_pMask;
  const bool inner = m_bInteriorBlockDistance && x >= 8 && x + 8 < m_nWidth && y >= 8 && y + 8 < m_nHeight;
  const bool clear = m_pCandidateCheckMap && m_pCandidateCheckMap[int64_t(sy) * m_nStride + sx] == 0;
  const uint32_t value = refinement::MaskedSsd(target, candidate, inner ? kNoMask : targetExclude,
                                               clear ? kNoMask : mapWindow(mode, sx, sy), threshold);
  if (m_bSkipBlockVariance || method == BLOCK_SAD_SQUARED) return value;

  uint32_t term = refinement::kSaturationCost;
  if (value < threshold) {
    const Block* block = set->GetBlock(x, y);
    const int32_t vt = block ? block->nVariance : -1;
    const int32_t vc = refinement::PatchVariance(candidate, inner ? kNoMask : targetExclude);
    if (vt != -1 && vc != -1) term = uint32_t(std::abs(vt - vc)) * 256u;
  }
  switch (method) {
    case BLOCK_SAD_HALF_VARIANCE: return value + term / 2;
    case BLOCK_SAD_VARIANCE: return value + term;
    case BLOCK_SAD_VARIANCE_OFFSET: return value + term + uint32_t(std::abs(dx) / 2) + uint32_t(std::abs(dy) / 2);
    default: return value;
  }
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
