#include "photo/detection/GraphCut/MaxFlowMultiThreadProcessor.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// A start runs the phase m_nPhase names, for the solve that signalled it;
// this driver has no solve of its own yet, so a start does nothing.
void* MaxFlowMultiThreadProcessor::GraphMultiCore(void*) { return nullptr; }

}  // namespace VX_PHOTO_NS
}  // namespace photo
