// The patch comparison kernels of the refinement's search: masked sums of
// squared differences over a 16 x 16 patch of three 8-bit planes with a
// per-row early-out, the mean distance over the valid pixels, the boundary
// cost and the patch variance. Pure functions, called concurrently by every
// search worker.
//
// A kernel gets the three plane pointers of each side already at the
// patch's top-left pixel; a mask pointer sits at the same pixel of its map.
// In the masked sums a pixel's absolute difference is OR-ed with its mask
// bytes (0 or 255), so a masked pixel costs 255^2 in every plane.
#pragma once

#include <cstdint>

#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {
namespace refinement {

inline constexpr uint32_t kSaturationCost = 49939200u;  // 16 * 16 * 3 * 255^2
inline constexpr uint32_t kNoMatchCost = 99878400u;     // twice the saturation cost
inline constexpr uint32_t kPixelMaxCost = 195075u;      // 3 * 255^2
inline constexpr int32_t kPatchSide = 16;

// The engine's settings choose the 16-byte vector form of the masked sums
// or the plain loop; without SSE2 the plain loop serves.
#if defined(__SSE2__)
inline constexpr bool kVectorDistance = settings::kFillVectorDistance;
#else
inline constexpr bool kVectorDistance = false;
#endif

// One side of a comparison.
struct PatchSide {
  const uint8_t* plane[3];
  int32_t stride;
};

inline PatchSide Side(uint8_t* const planes[3], int32_t planeStride) {
  return PatchSide{{planes[0], planes[1], planes[2]}, planeStride};
}

// An optional mask: null for none; rows `stride` bytes apart.
struct PatchMask {
  const uint8_t* data;
  int32_t stride;
};

// Sum over the patch of d^2, d = |T - R| | target mask | reference mask;
// after each row a sum above min(bound, kNoMatchCost) ends the kernel with
// kSaturationCost.
uint32_t MaskedSsdPlain(const PatchSide& target, const PatchSide& reference, PatchMask targetMask,
                        PatchMask referenceMask, uint32_t bound);
uint32_t MaskedSsdVector(const PatchSide& target, const PatchSide& reference, PatchMask targetMask,
                         PatchMask referenceMask, uint32_t bound);
inline uint32_t MaskedSsd(const PatchSide& target, const PatchSide& reference, PatchMask targetMask,
                          PatchMask referenceMask, uint32_t bound) {
  if constexpr (kVectorDistance)
    return MaskedSsdVector(target, reference, targetMask, referenceMask, bound);
  else
    return MaskedSsdPlain(target, reference, targetMask, referenceMask, bound);
}

// Mean over the pixels whose target mask byte is 0 of the three planes'
// max((T - R)^2, r^2), r the reference mask byte; kPixelMaxCost when no
// pixel counts. Both forms make the same integer sums.
uint32_t MeanMaskedSsdPlain(const PatchSide& target, const PatchSide& reference, PatchMask targetMask,
                            PatchMask referenceMask);
uint32_t MeanMaskedSsdVector(const PatchSide& target, const PatchSide& reference, PatchMask targetMask,
                             PatchMask referenceMask);
inline uint32_t MeanMaskedSsd(const PatchSide& target, const PatchSide& reference, PatchMask targetMask,
                              PatchMask referenceMask) {
  if constexpr (kVectorDistance)
    return MeanMaskedSsdVector(target, reference, targetMask, referenceMask);
  else
    return MeanMaskedSsdPlain(target, reference, targetMask, referenceMask);
}

// Sum over the pixels whose target mask byte is 0 of (|T - R| | r)^2, r the
// reference mask byte; no early-out. Both forms make the same integer sum,
// the vector one 16 pixels at a time.
uint32_t BoundaryCostPlain(const PatchSide& target, const PatchSide& reference, PatchMask targetMask,
                           PatchMask referenceMask);
uint32_t BoundaryCostVector(const PatchSide& target, const PatchSide& reference, PatchMask targetMask,
                            PatchMask referenceMask);
inline uint32_t BoundaryCost(const PatchSide& target, const PatchSide& reference, PatchMask targetMask,
                             PatchMask referenceMask) {
  if constexpr (kVectorDistance)
    return BoundaryCostVector(target, reference, targetMask, referenceMask);
  else
    return BoundaryCostPlain(target, reference, targetMask, referenceMask);
}

// Colour variance of the pixels the mask leaves out (weight 255 - mask
// byte), -1 when there is none; a null mask counts all 256 pixels. Both
// forms make the same integer sums, the vector one 16 pixels at a time, and
// share the final division. In the address-sanitizer build the plain loop,
// one checked load per pixel and plane, was most of a fill's time: the fill
// manager's working-size test took 87 s (113 CPU-s), 40 s (44) with the
// vector form.
int32_t PatchVariancePlain(const PatchSide& patch, PatchMask mask);
int32_t PatchVarianceVector(const PatchSide& patch, PatchMask mask);
inline int32_t PatchVariance(const PatchSide& patch, PatchMask mask) {
  if constexpr (kVectorDistance)
    return PatchVarianceVector(patch, mask);
  else
    return PatchVariancePlain(patch, mask);
}

}  // namespace refinement
}  // namespace VX_PHOTO_NS
}  // namespace photo
