// Small 8-bit images for the burst-shot tests, made and released by the
// utility library as the engine makes them.
#pragma once

#include <cstdint>
#include <cstring>

#include "engutil/image/QvImage.h"

namespace bsfix {

using engutil::QvImage;
using engutil::QvImagePtr;

// An owned image that also dereferences to its record.
class Img : public QvImagePtr {
 public:
  using QvImagePtr::QvImagePtr;
  QvImage& operator*() const { return *get(); }
};

// A width x height image of `channels` channels, every sample `fill`.
inline Img Image(int width, int height, int channels, uint8_t fill = 0) {
  Img image(engutil::qvCreateImage(engutil::QvSize{width, height}, 8, channels));
  if (image && image->imageData) std::memset(image->imageData, fill, size_t(image->rowStride) * size_t(height));
  return image;
}

inline uint8_t& Px(const QvImagePtr& image, int x, int y, int c = 0) {
  return image->imageData[int64_t(y) * image->rowStride + int64_t(x) * image->channels + c];
}

}  // namespace bsfix
