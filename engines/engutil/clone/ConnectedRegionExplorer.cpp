/*
 * Instantiates the labelling templates for the clone's ConnectedRegion record, so code including
 * only the class header can link to them.
 */
#include "engutil/clone/ConnectedRegionExplorerImpl.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

// FindConnectedRegion calls this form twice: eight-connected for the parts, four-connected for the
// background.
template bool ConnectedRegionExplorer::FindConnectedComponent(std::vector<ConnectedRegion>&, uint8_t*, bool,
                                                              int32_t, int32_t, int32_t);
template void ConnectedRegionExplorer::FindConnectedRegion(std::vector<ConnectedRegion>&, uint8_t*, int32_t,
                                                           int32_t, int32_t, bool);

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
