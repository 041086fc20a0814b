/*
 * Forwards both labelling calls to the shared explorer, whose implementation header is included
 * here, and keeps count of the region labellings.
 */
#include "photo/fill/FillRegionExplorer.h"

#include "engutil/clone/ConnectedRegionExplorerImpl.h"

namespace photo {
inline namespace VX_PHOTO_NS {

void FillRegionExplorer::FindConnectedRegion(std::vector<FillRegion>& regions, uint8_t* mask, int32_t width,
                                             int32_t height, int32_t step) {
  // Counted before the work starts, so a labelling that is cancelled or throws is included.
  ++m_nLabellings;
  Base::FindConnectedRegion(regions, mask, width, height, step);
}

bool FillRegionExplorer::FindConnectedComponent(std::vector<FillRegion>& regions, uint8_t* map, bool fourConnected,
                                                int32_t width, int32_t height, int32_t step) {
  return Base::FindConnectedComponent(regions, map, fourConnected, width, height, step);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
