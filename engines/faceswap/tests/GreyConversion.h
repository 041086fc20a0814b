// The engine object's grey conversion against one conversion of the whole
// image: a patterned B, G, R picture of width x height, converted by
// MultiThreadBGRToGray into a zeroed image, compared row by row.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/ImagePrimitives.h"
#include "engutil/image/QvImage.h"
#include "faceswap/engine/FaceSwap.h"

namespace grey_conversion {

inline void ExpectSameAsOneConversion(yoska::FaceSwap& object, int width, int height, const std::string& what) {
  using engutil::QvSize;
  engutil::QvImagePtr bgr(engutil::qvCreateImage(QvSize{width, height}, 8, 3));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width * 3; ++x)
      bgr->imageData[size_t(y) * bgr->rowStride + x] = static_cast<unsigned char>(x * 31 + y * 7);
  engutil::QvImagePtr grey(engutil::qvCreateImage(QvSize{width, height}, 8, 1));
  engutil::QvImagePtr reference(engutil::qvCreateImage(QvSize{width, height}, 8, 1));
  std::memset(grey->imageData, 0, size_t(grey->rowStride) * size_t(height));
  const float weights[3] = {0.114f, 0.587f, 0.299f};
  ippiColorToGray_8u_C3C1R(bgr->imageData, bgr->rowStride, reference->imageData, reference->rowStride,
                           IppiSize{width, height}, weights);
  object.MultiThreadBGRToGray(bgr.get(), grey.get());
  for (int y = 0; y < height; ++y)
    ASSERT_EQ(std::memcmp(grey->imageData + size_t(y) * grey->rowStride,
                          reference->imageData + size_t(y) * reference->rowStride, size_t(width)),
              0)
        << what << " row " << y;
}

}  // namespace grey_conversion
