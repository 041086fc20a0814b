// Splits a clone mask into its connected parts and traces each part's
// contours: one per background area it touches (its outline and its holes).
#pragma once

#include <cstdint>
#include <vector>

#include "engutil/GuidedBlending/CloneShared.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

class ConnectedRegionExplorer {
 public:
  // At most this many parts get a label; later parts keep 255.
  static constexpr int32_t kMaxLabel = 254;

  // Replaces the list by the connected sets of 255 pixels, labelling them
  // 1, 2, ... in place in raster order of their first pixel.
  bool FindConnectedComponent(std::vector<ConnectedRegion>& regions, uint8_t* image, bool fourConnected,
                              int32_t width, int32_t height, int32_t step);
  // The mask holds only 0 and 255; afterwards its inside pixels hold their
  // part's label. Inner contours run on the parts' own edge pixels, the
  // others on the background pixels around them. A contour whose walk does
  // not close empties the list: the mask is refused.
  void FindConnectedRegion(std::vector<ConnectedRegion>& regions, uint8_t* mask, int32_t width, int32_t height,
                           int32_t step, bool innerContour);
};

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
