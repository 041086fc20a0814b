// Grey 8-bit test patches for the smile feature tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "engutil/image/QvImage.h"

namespace smiletest {

// A w x h one-channel image whose pixel (x, y) is value(x, y).
inline engutil::QvImagePtr Patch(int w, int h, const std::function<int(int, int)>& value) {
  engutil::QvImagePtr image(engutil::qvCreateImage(engutil::QvSize{w, h}, 8, 1));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image->imageData[size_t(y) * image->rowStride + x] = uint8_t(value(x, y));
  return image;
}

// The grey image repeated in every colour channel of a `channels`-channel
// image, 255 in a fourth.
inline engutil::QvImagePtr Replicated(const engutil::QvImage* grey, int channels) {
  engutil::QvImagePtr image(engutil::qvCreateImage(engutil::QvSize{grey->width, grey->height}, 8, channels));
  for (int y = 0; y < grey->height; ++y)
    for (int x = 0; x < grey->width; ++x)
      for (int c = 0; c < channels; ++c)
        image->imageData[size_t(y) * image->rowStride + size_t(x) * channels + c] =
            c == 3 ? 255 : grey->imageData[size_t(y) * grey->rowStride + x];
  return image;
}

}  // namespace smiletest
