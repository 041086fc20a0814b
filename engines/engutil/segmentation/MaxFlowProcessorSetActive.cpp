/*
 * Queues a node at most once at a time, setting bActive only after Push, which may throw.
 */
#include "engutil/segmentation/MaxFlowProcessor.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

void MaxFlowProcessor::SetActiveNode(int node) {
  Node& active = m_pNodes[node];
  if (active.bActive) return;
  m_activeQueue[m_nPushQueue].Push(node);
  active.bActive = true;
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
