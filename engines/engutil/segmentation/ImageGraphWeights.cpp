#include <cmath>

#include "engutil/segmentation/ImageGraph.h"
#include "engutil/segmentation/SegmentationSettings.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

void ImageGraph::SetNodeWeight(int x, int y, float source, float sink) {
  if constexpr (settings::kSegmentationReportsFailure)
    if (!Inside(x, y)) return;
  const float terminal = source - sink;
  Node& node = m_pNodes[y * m_nStride + x];
  // A terminal capacity that is not a number would be pushed along its
  // path for ever; it carries nothing instead.
  node.fTerminal = std::isnan(terminal) ? 0.0f : terminal;
  node.bValid = true;
  m_fFlow += source < sink ? source : sink;
}

void ImageGraph::SetArcWeight(int x, int y, int direction, float capacity, float reverseCapacity) {
  // A direction outside 0..7 would index past the node's eight arcs.
  if (direction < 0 || direction > 7) return;
  if constexpr (settings::kSegmentationReportsFailure)
    if (!Inside(x, y)) return;
  Node& node = m_pNodes[y * m_nStride + x];
  const int32_t neighbor = node.nNeighbor[direction];
  // No neighbour that way: its reverse arc would be written before the node block.
  if (neighbor == kNoNeighbor) return;
  node.fCapacity[direction] = capacity;
  m_pNodes[neighbor].fCapacity[OppositeDirection(direction)] = reverseCapacity;
}

float ImageGraph::GetArcWeight(int x, int y, int direction) const {
  // A direction outside 0..7 would read past the node's eight arcs.
  if (direction < 0 || direction > 7) return 0.0f;
  if constexpr (settings::kSegmentationReportsFailure)
    if (!Inside(x, y)) return 0.0f;
  return m_pNodes[y * m_nStride + x].fCapacity[direction];
}

bool ImageGraph::IsNodeValid(int x, int y) const {
  if constexpr (settings::kSegmentationReportsFailure)
    if (!Inside(x, y)) return false;
  return m_pNodes[y * m_nStride + x].bValid;
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
