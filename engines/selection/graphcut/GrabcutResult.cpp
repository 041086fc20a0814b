// The segmentation read-out: after a finished run segmentMap holds 255 for
// foreground and 0 for background.
#include <algorithm>
#include <cstring>

#include "selection/graphcut/BrushGrabcut.h"

namespace kelto {

void Grabcut::GetSegmentationResult(unsigned char* out, int32_t w, int32_t h, int32_t step) const {
  // A null destination, or an object bound to no image, has nothing to copy
  // into or from; a negative size would wrap the row length.
  if (!out || !segmentMap) return;
  const int32_t columns = std::min(w, width);
  const int32_t rows = std::min(h, height);
  if (columns <= 0 || rows <= 0) return;
  for (int32_t y = 0; y < rows; ++y)
    std::memcpy(out + ptrdiff_t(y) * step, segmentMap + size_t(y) * size_t(alignedWidth), size_t(columns));
}

}  // namespace kelto
