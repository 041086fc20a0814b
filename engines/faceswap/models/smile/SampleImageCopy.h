// The smile samples' own copy of their patch: same size, depth, channels
// and region of interest, every row copied.
#pragma once

#include <algorithm>
#include <cstring>

#include "engutil/image/QvImage.h"

namespace yoska {

// Null for a null source; a source without pixels gives an uncleared copy.
inline engutil::QvImage* CopySampleImage(const engutil::QvImage* source) {
  if (!source) return nullptr;
  engutil::QvImage* image =
      engutil::qvCreateImage(engutil::QvSize{source->width, source->height}, source->depth, source->channels);
  if (!image || !source->imageData) return image;
  const size_t rowBytes = size_t(std::min(image->rowStride, source->rowStride));
  for (int y = 0; y < source->height; ++y)
    std::memcpy(image->imageData + size_t(y) * image->rowStride, source->imageData + size_t(y) * source->rowStride,
                rowBytes);
  image->roi = source->roi;
  return image;
}

}  // namespace yoska
