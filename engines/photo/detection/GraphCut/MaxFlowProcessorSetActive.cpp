/*
 * Puts a node on the current push queue unless its flag already marks it active, which prevents
 * duplicate entries.
 */
#include "photo/detection/GraphCut/MaxFlowProcessor.h"

namespace photo {
inline namespace VX_PHOTO_NS {

void MaxFlowProcessor::SetActiveNode(int node) {
  Node& active = m_pNodes[node];
  if (active.bActive) return;
  m_activeQueue[m_nPushQueue].Push(node);
  active.bActive = true;
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
