/*
 * Builds ImageInfo test pictures by copying the grab-cut kit's colour bytes and float planes into
 * freshly created buffers. The grey variant starts from such a picture and derives its luma plane
 * from the copied bytes.
 */
#include "InfoKit.h"

#include <cstring>

namespace infokit {

std::unique_ptr<photo::ImageInfo> MakePicture(int width, int height,
                                              const std::function<grabcut_kit::Bgr(int, int)>& colour) {
  const auto picture = grabcut_kit::MakePicture(width, height, colour);
  auto info = std::make_unique<photo::ImageInfo>();
  info->smallImage.Create(width, height);
  info->smallPlanes.Create(width, height);
  info->smallWidth = width;
  info->smallHeight = height;
  for (int y = 0; y < height; ++y) {
    // Rows are copied one at a time because source and target may have different strides; a pixel
    // takes 4 bytes.
    std::memcpy(info->smallImage.pData + size_t(y) * info->smallImage.nStride,
                picture->bytes.data() + size_t(y) * picture->stride, size_t(width) * 4);
    const size_t from = size_t(y) * picture->planeStride, to = size_t(y) * info->smallPlanes.nStride;
    std::memcpy(info->smallPlanes.pBlue + to, picture->blue.data() + from, size_t(width) * sizeof(float));
    std::memcpy(info->smallPlanes.pGreen + to, picture->green.data() + from, size_t(width) * sizeof(float));
    std::memcpy(info->smallPlanes.pRed + to, picture->red.data() + from, size_t(width) * sizeof(float));
  }
  return info;
}

std::unique_ptr<photo::ImageInfo> MakeGreyPicture(int width, int height,
                                                  const std::function<grabcut_kit::Bgr(int, int)>& colour) {
  // The namespace is spelled out because the type of `colour` also brings grabcut_kit::MakePicture
  // into the lookup, and an unqualified call would be ambiguous.
  auto info = infokit::MakePicture(width, height, colour);
  info->smallYV12.Create(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint8_t* px = info->smallImage.pData + size_t(y) * info->smallImage.nStride + 4 * size_t(x);
      // The integer mean rounds down: 10, 20 and 31 give 20.
      info->smallYV12.pY[size_t(y) * info->smallYV12.nStride + x] = uint8_t((px[0] + px[1] + px[2]) / 3);
    }
  return info;
}

}  // namespace infokit
