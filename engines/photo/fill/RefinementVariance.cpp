// The refinement's pass-map windows, the patch distance of the offset
// remapping, the boundary penalty of a patch pair and the block variance,
// on the shared patch kernels.
#include "photo/fill/MultiScaleRefinement.h"
#include "photo/fill/RefinementDistance.h"

namespace photo {
// Adapts the class's raw plane and mask pointers to the shared patch kernels: each method pairs
// the pointers with their strides and returns the kernel's result unchanged. Nothing is stored, so
// the main thing to get right is which stride belongs to which buffer.
inline namespace VX_PHOTO_NS {

// Planes and masks share planeStride here, unlike in GetBoundaryPenaltyKernel.
uint32_t MultiScaleRefinement::GetMaskL2SADForRemap(uint8_t* const target[3], uint8_t* const reference[3],
                                                    const uint8_t* targetMask, const uint8_t* referenceMask,
                                                    int32_t planeStride, uint32_t bound) {
  return refinement::MaskedSsd(refinement::Side(target, planeStride), refinement::Side(reference, planeStride),
                               refinement::PatchMask{targetMask, planeStride},
                               refinement::PatchMask{referenceMask, planeStride}, bound);
}

refinement::PatchMask MultiScaleRefinement::MaskWindow(const uint8_t* map, int32_t x, int32_t y) const {
  // The window starts 8 columns left of and 8 rows above (x, y): with a stride of 100, (20, 10)
  // gives index 212. A null map stays null instead of becoming an offset pointer.
  return refinement::PatchMask{map ? map + int64_t(y - 8) * m_nStride + (x - 8) : nullptr, m_nStride};
}

uint32_t MultiScaleRefinement::GetBoundaryPenaltyKernel(uint8_t* const target[3], uint8_t* const source[3],
                                                        const uint8_t* targetMask, const uint8_t* sourceMask,
                                                        int32_t planeStride) const {
  // The masks are stepped by the level's own m_nStride, whatever stride the planes have.
  return refinement::BoundaryCost(refinement::Side(target, planeStride), refinement::Side(source, planeStride),
                                  refinement::PatchMask{targetMask, m_nStride},
                                  refinement::PatchMask{sourceMask, m_nStride});
}

int32_t MultiScaleRefinement::GetBlockVariance(uint8_t* const planes[3], const uint8_t* mask, int32_t planeStride,
                                               int32_t maskStride) {
  return refinement::PatchVariance(refinement::Side(planes, planeStride), refinement::PatchMask{mask, maskStride});
}

// The null mask takes the place of a real one, and the last argument is ignored.
int32_t MultiScaleRefinement::GetNoMaskBlockVariance(uint8_t* const planes[3], int32_t planeStride, int32_t) {
  return refinement::PatchVariance(refinement::Side(planes, planeStride), refinement::PatchMask{nullptr, 0});
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
