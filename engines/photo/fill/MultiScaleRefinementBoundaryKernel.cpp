// The worker of the ring's random match (job 2) in version 6's form:
// propagation from the finished neighbours, then the random search of
// known pixels around the best candidate.
#include "photo/fill/MultiScaleRefinement.h"

namespace photo {
inline namespace VX_PHOTO_NS {

void MultiScaleRefinement::PatchMatchByRandomInBoundaryThreadKernel(BlockSet* set, FillScanOrder order,
                                                                    int32_t worker) {
  FillPoint p;
  while (TakeReadyBlock(worker, p)) {
    Block* block = set->GetBlock(p.x, p.y);
    PropagateNotWait(block, set, p.x, p.y, order, false);
    AssignRandomVector2PositionControl(block, set, p.x, p.y);
    SetFinished(block);
    CheckNeighborAvailable(set, p.x, p.y, order, worker);
  }
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
