// The grab-cut's output, a file of its own so that an engine carrying
// another form of it lists that one instead.
#include <algorithm>
#include <cstring>

#include "engutil/segmentation/Grabcut.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

void Grabcut::GetSegmentationResult(uint8_t* out, int width, int height, int stride) {
  if (width <= 0 || height <= 0) return;
  const int columns = std::min(width, m_nWidth), rows = std::min(height, m_nHeight);
  const bool matted = m_nRefinementMode == 1;
  for (int y = 0; y < rows; ++y) {
    const uint8_t* src = m_pMask + size_t(y) * m_nStride;
    uint8_t* dst = out + ptrdiff_t(y) * stride;
    if (matted) {
      std::memcpy(dst, src, size_t(columns));
    } else {
      // 0 (foreground) becomes 255, 1 (background) 0.
      for (int x = 0; x < columns; ++x) dst[x] = uint8_t(src[x] - 1);
    }
  }
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
