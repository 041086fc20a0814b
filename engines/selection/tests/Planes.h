// Small 8-bit images for the magic selection's tests: made filled, painted
// by rectangles (every channel), read and written by pixel.
#pragma once

#include <cstring>

#include "engutil/image/QvImage.h"

namespace kelto_test {

inline engutil::QvImage* Filled(int w, int h, int channels, unsigned char value) {
  engutil::QvImage* image = engutil::qvCreateImage(engutil::QvSize{w, h}, 8, channels);
  if (image) std::memset(image->imageData, value, size_t(image->rowStride) * size_t(h));
  return image;
}

inline void Paint(engutil::QvImage* image, const engutil::QvRect& r, unsigned char value) {
  for (int y = r.y; y < r.y + r.height; ++y)
    for (int x = r.x; x < r.x + r.width; ++x)
      for (int c = 0; c < image->channels; ++c)
        image->imageData[ptrdiff_t(y) * image->rowStride + x * image->channels + c] = value;
}

// Channel 0 of pixel (x, y).
inline unsigned char& At(engutil::QvImage* image, int x, int y) {
  return image->imageData[ptrdiff_t(y) * image->rowStride + ptrdiff_t(x) * image->channels];
}

}  // namespace kelto_test
