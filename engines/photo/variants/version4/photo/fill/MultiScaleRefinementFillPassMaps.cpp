// The version-4 level fill's maps: the hole and target-exclude maps with
// their frame and the blocks' depth into the hole, and the dilated mask of
// GenerateNeedMaskInfoBuffer.
#include <algorithm>
#include <cstring>

#include "photo/fill/MultiScaleRefinement.h"
#include "engutil/memory/MemoryManager.h"
// after the memory manager it names
#include "engutil/memory/ManagerBuffer.h"

namespace photo {
inline namespace VX_PHOTO_NS {

uint8_t* MultiScaleRefinement::MaskPreprocessing(BlockSet* set, uint8_t* paddedMask, int32_t width, int32_t height,
                                                 int32_t stride, int32_t pad) {
  m_nStride = stride;
  engutil::AlignedFreeByManager(m_pFrameMapBuffer);
  m_pFrameMapBuffer = nullptr;
  m_pReferenceMask = nullptr;
  const int64_t s = stride, rows = int64_t(height) + 2 * int64_t(pad);
  uint8_t* known = nullptr;
  engutil::AutoAlignedMallocByManager<uint8_t> hold(known, std::max<uint64_t>(uint64_t(s) * uint64_t(height), 1));
  m_pFrameMapBuffer = static_cast<uint8_t*>(engutil::AlignedMallocByManager(std::max<uint64_t>(uint64_t(rows * s), 1)));

  // The frame of both maps: the pad rows above and below, and in every
  // picture row the bytes left of the picture and right of it to the stride.
  std::memset(known, 0, size_t(s * height));
  for (int64_t y = 0; y < rows; ++y) {
    uint8_t* hole = paddedMask + y * s;
    uint8_t* frame = m_pFrameMapBuffer + y * s;
    if (y < pad || y >= pad + height) {
      std::memset(hole, 255, size_t(s));
      std::memset(frame, 255, size_t(s));
      continue;
    }
    std::memset(hole, 255, size_t(pad));
    std::memset(frame, 255, size_t(pad));
    if (m_bPropagateAll)
      std::memcpy(frame + pad, hole + pad, size_t(width));
    else
      std::memset(frame + pad, 0, size_t(width));
    std::memset(hole + pad + width, 255, size_t(s - width - pad));
    std::memset(frame + pad + width, 255, size_t(s - width - pad));
    uint8_t* k = known + (y - pad) * s;
    for (int32_t x = 0; x < width; ++x) k[x] = uint8_t(255 - hole[pad + x]);
  }

  // A ramp falling by 1 a pixel into the hole; its complement is how deep a
  // block lies in it.
  m_Morphology.Initialize(width, height);
  m_Morphology.BoundGradient(known, stride, 1);
  const RECT r = set->GetBoundingRect();
  for (int64_t y = std::max<int64_t>(r.top, 0); y < std::min<int64_t>(r.bottom, height); ++y)
    for (int64_t x = std::max<int64_t>(r.left, 0); x < std::min<int64_t>(r.right, width); ++x)
      if (Block* block = set->GetBlock(int32_t(x), int32_t(y))) block->nBoundaryRank = uint8_t(~known[y * s + x]);

  m_pMask = paddedMask + s * pad + pad;
  m_pReferenceMask = m_pFrameMapBuffer + s * pad + pad;
  return m_pReferenceMask;
}

void MultiScaleRefinement::GenerateNeedMaskInfoBuffer(uint8_t* mask, int32_t width, int32_t height, int32_t stride) {
  m_Morphology.Initialize(width, height);
  m_Morphology.Dilate(mask, stride, 8);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
