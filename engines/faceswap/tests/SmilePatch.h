// Grey 8-bit test patches for the smile feature tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "engutil/BasicClass/QvImage.h"

namespace smiletest {

// A w x h one-channel image whose pixel (x, y) is value(x, y).
inline engutil::QvImagePtr Patch(int w, int h, const std::function<int(int, int)>& value) {
  engutil::QvImagePtr image(engutil::qvCreateImage(engutil::QvSize{w, h}, 8, 1));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image->imageData[size_t(y) * image->rowStride + x] = uint8_t(value(x, y));
  return image;
}

}  // namespace smiletest
