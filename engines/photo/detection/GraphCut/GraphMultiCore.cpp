#include "photo/detection/GraphCut/MaxFlowMultiThreadProcessor.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// The phases are the solve's own; until one is given, a start does nothing.
void* MaxFlowMultiThreadProcessor::GraphMultiCore(void*) { return nullptr; }

}  // namespace VX_PHOTO_NS
}  // namespace photo
