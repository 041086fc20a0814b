/*
 * Lays out the block grid and the borders between neighbouring blocks for the next solve. Blocks
 * are filled first, since each border is computed as the overlap of its two blocks' half-open
 * rectangles. The tables are built in locals and moved into the members at the end, with each
 * block starting as its own root.
 */
#include "engutil/segmentation/MaxFlowMultiThreadProcessor.h"

#include <algorithm>

namespace engutil {
inline namespace VX_ENGUTIL_NS {

void MaxFlowMultiThreadProcessor::InitializeGrid(Node* nodes, int width, int height) {
  // Every table is made before any is replaced, so a failed allocation
  // leaves the old grid whole.
  auto blocks = std::make_unique<BlockInfo[]>(size_t(kBlockCount));
  auto boundaries = std::make_unique<BlockBoundary[]>(size_t(kBoundaryCount));
  auto setParent = std::make_unique<int32_t[]>(size_t(kBlockCount));

  m_pNodes = nodes;
  m_nWidth = width;
  m_nHeight = height;
  m_nStride = width;
  m_nRemainTime = kUnlimitedTime;
  m_nBlockColumns = kBlockColumns;
  m_nBlockRows = kBlockRows;
  // Rounded up, so the last column takes what is left: width 18 gives blocks 5 wide starting at 0,
  // 5, 10 and 15, the last only 3 wide. Above 16 columns, as ImageGraph requires for this driver,
  // no block is empty.
  m_nBlockWidth = (width + kBlockColumns - 1) / kBlockColumns;
  m_nBlockHeight = (height + kBlockRows - 1) / kBlockRows;
  m_nBlockCount = kBlockCount;
  m_nBoundaryCount = kBoundaryCount;

  for (int32_t r = 0; r < kBlockRows; ++r) {
    for (int32_t c = 0; c < kBlockColumns; ++c) {
      BlockInfo& block = blocks[r * kBlockColumns + c];
      block.nX0 = c * m_nBlockWidth;
      block.nY0 = r * m_nBlockHeight;
      block.nX1 = std::min(width, block.nX0 + m_nBlockWidth);
      block.nY1 = std::min(height, block.nY0 + m_nBlockHeight);
    }
  }

  int32_t index = 0;
  auto meet = [&](int32_t a, int32_t b) {
    BlockBoundary& boundary = boundaries[index++];
    boundary.nBlockA = a;
    boundary.nBlockB = b;
    // For an 18 x 18 grid, blocks 0 and 1 meet in x from 5 to 5 and y from 0 to 5: a vertical
    // border of no width, with column 4 on its left and column 5 on its right.
    boundary.nX0 = std::max(blocks[a].nX0, blocks[b].nX0);
    boundary.nY0 = std::max(blocks[a].nY0, blocks[b].nY0);
    boundary.nX1 = std::min(blocks[a].nX1, blocks[b].nX1);
    boundary.nY1 = std::min(blocks[a].nY1, blocks[b].nY1);
    // A degenerate grid can meet in a point; it then counts as horizontal.
    if (boundary.nX0 == boundary.nX1) boundary.bVertical = true;
    if (boundary.nY0 == boundary.nY1) boundary.bVertical = false;
  };
  // The 12 vertical borders get indices 0 to 11, the 12 horizontal ones 12 to 23; the boundary
  // queue carries these indices.
  for (int32_t r = 0; r < kBlockRows; ++r)
    for (int32_t c = 0; c + 1 < kBlockColumns; ++c) meet(r * kBlockColumns + c, r * kBlockColumns + c + 1);
  for (int32_t r = 0; r + 1 < kBlockRows; ++r)
    for (int32_t c = 0; c < kBlockColumns; ++c) meet(r * kBlockColumns + c, (r + 1) * kBlockColumns + c);

  std::fill_n(setParent.get(), kBlockCount, -1);
  m_pBlocks = std::move(blocks);
  m_pBoundaries = std::move(boundaries);
  m_pSetParent = std::move(setParent);
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
