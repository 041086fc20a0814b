// The guide cells of the sub-sampled search: each whole cell of the
// selection links its blocks to the cell's anchor block, whose offset and
// costs they take.
#include "photo/fill/MultiScaleRefinement.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

// The first value not below `from` that is `residue` modulo `cell`.
int32_t FirstAligned(int32_t from, int32_t cell, int32_t residue) {
  int32_t v = from - ((from % cell) + cell) % cell + residue;
  return v < from ? v + cell : v;
}

// Links each whole cell of side `cell` to its anchor: the top-left pixel in
// the forward order, the bottom-right one otherwise.
void LinkGuideCells(BlockSet* set, FillScanOrder order, int32_t cell, const uint8_t* mask,
                    const uint8_t* region, int32_t stride) {
  MultiScaleRefinement::UninitializeSubsampleMV(set);
  const RECT r = set->GetBoundingRect();
  const bool forward = order == FILL_SCAN_FORWARD;
  const int32_t last = cell - 1;
  const int32_t y0 = forward ? FirstAligned(r.top, cell, 0) : FirstAligned(r.top + last, cell, last);
  const int32_t x0 = forward ? FirstAligned(r.left, cell, 0) : FirstAligned(r.left + last, cell, last);
  const int32_t yEnd = forward ? r.bottom - last : r.bottom, xEnd = forward ? r.right - last : r.right;
  const int32_t from = forward ? 0 : -last;
  for (int32_t y = y0; y < yEnd; y += cell)
    for (int32_t x = x0; x < xEnd; x += cell) {
      Block* anchor = set->GetBlock(x, y);
      const int64_t at = int64_t(y) * stride + x;
      if (!anchor || (region && !region[at]) || !mask[at]) continue;
      for (int32_t dy = from; dy <= from + last; ++dy)
        for (int32_t dx = from; dx <= from + last; ++dx) {
          Block* block = set->GetBlock(x + dx, y + dy);
          if (block && block != anchor) block->pReference = anchor;
        }
    }
}

}  // namespace

void MultiScaleRefinement::UninitializeSubsampleMV(BlockSet* set) {
  const RECT r = set->GetBoundingRect();
  for (int32_t y = r.top; y < r.bottom; ++y)
    for (int32_t x = r.left; x < r.right; ++x)
      if (Block* block = set->GetBlock(x, y)) block->pReference = nullptr;
}

void MultiScaleRefinement::InitializeSubsampleMV4x4(BlockSet* set, FillScanOrder order) {
  LinkGuideCells(set, order, 4, m_pMask, m_pDilatedSelectedMap, m_nStride);
}

void MultiScaleRefinement::InitializeSubsampleMV2x2(BlockSet* set, FillScanOrder order) {
  LinkGuideCells(set, order, 2, m_pMask, m_pDilatedSelectedMap, m_nStride);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
