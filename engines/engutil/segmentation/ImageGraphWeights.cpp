#include <cmath>

#include "engutil/segmentation/ImageGraph.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

void ImageGraph::SetNodeWeight(int x, int y, float source, float sink) {
  const float terminal = source - sink;
  // A terminal capacity that is not a number would be pushed along its
  // path for ever; it carries nothing instead.
  m_pNodes[y * m_nStride + x].fTerminal = std::isnan(terminal) ? 0.0f : terminal;
  m_fFlow += source < sink ? source : sink;
}

void ImageGraph::SetArcWeight(int x, int y, int direction, float capacity, float reverseCapacity) {
  if (direction < 0 || direction > 7) return;
  Node& node = m_pNodes[y * m_nStride + x];
  const int32_t neighbor = node.nNeighbor[direction];
  if (neighbor == kNoNeighbor) return;
  node.fCapacity[direction] = capacity;
  m_pNodes[neighbor].fCapacity[OppositeDirection(direction)] = reverseCapacity;
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
