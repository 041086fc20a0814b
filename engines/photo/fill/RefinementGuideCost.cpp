// The distance and offset penalty of a block's current offset; a block
// that follows a guide block is given the no-match distance and no penalty.
#include "photo/fill/MultiScaleRefinement.h"
#include "photo/fill/RefinementSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

void MultiScaleRefinement::UpdateBlockSAD(BlockSet* set, int32_t x, int32_t y) const {
  Block* block = set->GetBlock(x, y);
  if (!block) return;
  const FillPoint o = block->GetOffset();
  if (o.x == 0 && o.y == 0) return;
  if (block->pReference) {
    block->SetDistance(refinement::kNoMatchCost);
    block->SetPenalty(0);
    return;
  }
  const BlockSADMethod method = BlockSADMethod(RefinementSetting::nBlockSADMethod(m_stFillParameter));
  const uint32_t d = GetBlockDistance(set, x, y, o.x, o.y, method, refinement::kNoMatchCost);
  block->SetDistance(d);
  block->SetPenalty(GetPropagatePenalty(x, y, o.x, o.y, d));
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
