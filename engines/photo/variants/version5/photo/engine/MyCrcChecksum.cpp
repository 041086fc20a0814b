/*
 * Folds the rows of a buffer into two nonzero check bytes, leaving out row padding.
 */
#include "photo/engine/MyCrcChecksum.h"

#include <cstddef>

namespace photo {
inline namespace VX_PHOTO_NS {

int32_t MyCrcChecksum(const uint8_t* data, int32_t width, int32_t height, int32_t rowStep) {
  uint32_t s1 = 0, s2 = 0;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = data + ptrdiff_t(rowStep) * y;
    for (int32_t x = 0; x < width; ++x) {
      s1 = (s1 + row[x]) % 255;
      s2 = (s2 + s1) % 255;
    }
  }
  // Appending high, then low, to the data would bring both sums to 0; a single byte 1 gives 253
  // and 1, so 64769.
  const uint32_t high = 255 - (s1 + s2) % 255;
  const uint32_t low = s2 == 0 ? 255 : s2;
  return static_cast<int32_t>(256 * high + low);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
