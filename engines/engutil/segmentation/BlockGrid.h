// The records of the block-parallel flow's grid: a block, the border of
// two neighbouring blocks, and what a worker is started with. Shared by
// every form of the driver.
#pragma once

#include <cstdint>

#include "engutil/core/VariantSettings.h"
#include "engutil/segmentation/NodeQueue.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

// One block of the grid; right and bottom exclusive.
struct BlockInfo {
  int32_t nX0 = 0;
  int32_t nY0 = 0;
  int32_t nX1 = 0;
  int32_t nY1 = 0;
  bool bBusy = false;      // a worker solves the region this block belongs to
  int32_t nTimestamp = 0;  // the solver's step clock after the region's last run
};

// The border of two neighbouring blocks: where their ranges meet (the larger
// starts, the smaller ends), a line of zero width or height.
struct BlockBoundary {
  BlockBoundary() = default;
  // Releases the node queue.
  ~BlockBoundary() = default;
  BlockBoundary(const BlockBoundary&) = delete;
  BlockBoundary& operator=(const BlockBoundary&) = delete;

  int32_t nBlockA = 0;  // the left or upper block
  int32_t nBlockB = 0;  // the right or lower block
  int32_t nX0 = 0;
  int32_t nY0 = 0;
  int32_t nX1 = 0;
  int32_t nY1 = 0;
  int32_t nScore = 0;      // crossing arcs whose ends lie in different trees
  NodeQueue activeNodes;   // border nodes to activate when the boundary is joined
  bool bVertical = false;  // the x ranges meet: the blocks lie side by side
};

class MaxFlowMultiThreadProcessor;

// What a worker is started with.
struct MaxFlowThreadParam {
  int32_t nIndex = 0;
  MaxFlowMultiThreadProcessor* pProcessor = nullptr;
};

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
