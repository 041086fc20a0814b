#include <utility>

#include "engutil/segmentation/MaxFlowMultiThreadProcessor.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

namespace {

// Calls visit(u, direction, v) for every crossing pair of the boundary in
// its fixed order, u on the left or upper side and `direction` leading
// from u to v. Per row of a vertical border: the straight pair, the
// diagonal from the left node down to the right, the diagonal from the
// right node down to the left; per column of a horizontal border: the
// straight pair, the diagonal from the upper node down to the right, the
// diagonal from the lower node up to the right. The last row or column has
// only the straight pair.
template <typename Visit>
void ForEachCrossingPair(const BlockBoundary& boundary, int32_t stride, Visit&& visit) {
  if (boundary.bVertical) {
    const int32_t c = boundary.nX0;
    for (int32_t y = boundary.nY0; y < boundary.nY1; ++y) {
      const int32_t left = y * stride + c - 1;
      visit(left, 3, left + 1);
      if (y + 1 >= boundary.nY1) continue;
      visit(left, 4, left + stride + 1);
      visit(left + stride, 2, left + 1);
    }
  } else {
    const int32_t r = boundary.nY0;
    for (int32_t x = boundary.nX0; x < boundary.nX1; ++x) {
      const int32_t upper = (r - 1) * stride + x;
      visit(upper, 5, upper + stride);
      if (x + 1 >= boundary.nX1) continue;
      visit(upper, 4, upper + stride + 1);
      visit(upper + 1, 6, upper + stride);
    }
  }
}

}  // namespace

int32_t MaxFlowMultiThreadProcessor::FindRoot(int32_t block) const {
  while (m_pSetParent[block] != -1) block = m_pSetParent[block];
  return block;
}

int32_t MaxFlowMultiThreadProcessor::Union(int32_t a, int32_t b) {
  const int32_t rootA = FindRoot(a);
  const int32_t rootB = FindRoot(b);
  m_pSetParent[rootB] = rootA;
  m_pBlocks[rootA].nTimestamp = std::max(m_pBlocks[rootA].nTimestamp, m_pBlocks[rootB].nTimestamp);
  return rootA;
}

uint32_t MaxFlowMultiThreadProcessor::MarkRegion(int32_t root, bool busy) {
  uint32_t region = 0;
  for (int32_t b = 0; b < m_nBlockCount; ++b)
    if (FindRoot(b) == root) {
      m_pBlocks[b].bBusy = busy;
      region |= uint32_t(1) << b;
    }
  return region;
}

void MaxFlowMultiThreadProcessor::UpdateBlockBoundaryActiveQueue() {
  for (const int32_t index : m_boundaryQueue) {
    BlockBoundary& boundary = m_pBoundaries[index];
    int32_t score = 0;
    ForEachCrossingPair(boundary, m_nStride, [&](int32_t u, int32_t, int32_t v) {
      score += LoadTree(m_pNodes[u]) != LoadTree(m_pNodes[v]) ? 1 : 0;
    });
    boundary.nScore = score;
  }
}

void MaxFlowMultiThreadProcessor::SortBlockBoundaryQueue() {
  const size_t count = m_boundaryQueue.size();
  if (count < 2) return;
  for (size_t p = 0; p + 1 < count; ++p) {
    size_t best = p;
    for (size_t i = p + 1; i < count; ++i)
      if (m_pBoundaries[m_boundaryQueue[i]].nScore > m_pBoundaries[m_boundaryQueue[best]].nScore) best = i;
    if (best != p) std::swap(m_boundaryQueue[p], m_boundaryQueue[best]);
  }
}

std::vector<int32_t> MaxFlowMultiThreadProcessor::GetBlockBoundarySet(int32_t& root) {
  UpdateBlockBoundaryActiveQueue();
  SortBlockBoundaryQueue();
  std::vector<int32_t> set;
  root = -1;
  for (size_t n = m_boundaryQueue.size(); n > 0; --n) {
    const int32_t index = m_boundaryQueue.front();
    m_boundaryQueue.pop_front();
    const BlockBoundary& boundary = m_pBoundaries[index];
    bool take = false;
    if (root == -1) {
      if (!m_pBlocks[boundary.nBlockA].bBusy && !m_pBlocks[boundary.nBlockB].bBusy) {
        root = Union(boundary.nBlockA, boundary.nBlockB);
        take = true;
      }
    } else {
      // Inside the region just formed.
      take = FindRoot(boundary.nBlockA) == root && FindRoot(boundary.nBlockB) == root;
    }
    if (take)
      set.push_back(index);
    else
      m_boundaryQueue.push_back(index);
  }
  return set;
}

void MaxFlowMultiThreadProcessor::SetBlockBoundaryActive(int boundary) {
  BlockBoundary& border = m_pBoundaries[boundary];
  Node* nodes = m_pNodes;
  ForEachCrossingPair(border, m_nStride, [&](int32_t u, int32_t direction, int32_t v) {
    nodes[u].nNeighbor[direction] = v;
    nodes[v].nNeighbor[OppositeDirection(direction)] = u;
    // A tree node beside a free one is woken too: across the cut arc it
    // could not grow into it, and a free node the source reaches would
    // otherwise be cut to the sink side.
    const bool uFree = nodes[u].nParent == kFreeParent, vFree = nodes[v].nParent == kFreeParent;
    if (uFree != vFree || (!uFree && LoadTree(nodes[u]) != LoadTree(nodes[v]))) {
      border.activeNodes.Push(u);
      border.activeNodes.Push(v);
    }
  });
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
