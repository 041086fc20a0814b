// The pass masks of a level: the framed hole map, the target-exclude map
// and each block's depth into the hole.
#include <algorithm>
#include <cstring>

#include "photo/fill/MultiScaleRefinement.h"
#include "engutil/memory/MemoryManager.h"

namespace photo {
inline namespace VX_PHOTO_NS {

uint8_t* MultiScaleRefinement::MaskPreprocessing(BlockSet* set, uint8_t* paddedMask, int32_t width, int32_t height,
                                                 int32_t stride, int32_t pad) {
  m_nStride = stride;
  engutil::AlignedFreeByManager(m_pPaddedMask);
  m_pPaddedMask = nullptr;
  uint8_t* scratch = nullptr;
  engutil::AutoAlignedMallocByManager<uint8_t> hold(scratch, std::max<uint64_t>(uint64_t(stride) * uint64_t(height), 1));
  const int64_t rows = int64_t((height + 15) & ~15) + 2 * int64_t(pad);
  m_pPaddedMask = static_cast<uint8_t*>(engutil::AlignedMallocByManager(uint64_t(rows) * uint64_t(stride)));

  // The frame: pad rows above and below and the bytes left and right of the
  // inner area are masked in both maps.
  const int64_t s = stride;
  for (int64_t y = 0; y < height + 2 * int64_t(pad); ++y) {
    uint8_t* row = paddedMask + y * s;
    if (y < pad || y >= pad + height) {
      std::memset(row, 255, size_t(stride));
    } else {
      std::memset(row, 255, size_t(pad));
      std::memset(row + pad + width, 255, size_t(stride - width - pad));
    }
  }
  std::memset(m_pPaddedMask, 255, size_t(rows * s));
  std::memset(scratch, 0, size_t(s * height));
  for (int64_t y = 0; y < height; ++y) {
    const uint8_t* hole = paddedMask + (y + pad) * s + pad;
    uint8_t* reference = m_pPaddedMask + (y + pad) * s + pad;
    if (m_bPropagateAll)
      std::memcpy(reference, hole, size_t(width));
    else
      std::memset(reference, 0, size_t(width));
    for (int32_t x = 0; x < width; ++x) scratch[y * s + x] = hole[x] ? 0 : 255;
  }

  // A ramp falling by 1 a pixel into the hole: its complement is a block's
  // depth into the hole.
  m_Morphology.Initialize(width, height);
  m_Morphology.BoundGradient(scratch, stride, 1);
  const RECT r = set->GetBoundingRect();
  for (int64_t y = std::max<int64_t>(r.top, 0); y < std::min<int64_t>(r.bottom, height); ++y)
    for (int64_t x = std::max<int64_t>(r.left, 0); x < std::min<int64_t>(r.right, width); ++x)
      if (Block* block = set->GetBlock(int32_t(x), int32_t(y))) block->nBoundaryRank = uint8_t(255 - scratch[y * s + x]);

  m_pMask = paddedMask + s * pad + pad;
  m_pReferenceMask = m_pPaddedMask + s * pad + pad;
  return m_pReferenceMask;
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
