// 8-bit test images of any channel count drawn from a function.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "engutil/image/QvImage.h"

namespace faceswaptest {

// A w x h image of `channels` interleaved samples; sample c of pixel (x, y)
// is value(x, y, c).
inline engutil::QvImagePtr Image(int w, int h, int channels, const std::function<int(int x, int y, int c)>& value) {
  engutil::QvImagePtr image(engutil::qvCreateImage(engutil::QvSize{w, h}, 8, channels));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c)
        image->imageData[ptrdiff_t(y) * image->rowStride + x * channels + c] = uint8_t(value(x, y, c));
  return image;
}

}  // namespace faceswaptest
