// The burst-shot background plate: the base frame with its own subject's
// region filled from another frame in which the subject has moved away.
#include <algorithm>
#include <cstring>

#include "panorama/PanoramaProcess/PanoramaProcess.h"
#include "panorama/geometry/ImageOps.h"

namespace panorama {

using engutil::QvImage;
using engutil::QvRect;

QvImage* PanoramaProcess::BSBuildBackgroundImage(const QvImage* base, const QvImage* reference, const QvRect& rect,
                                                 const HomographyData& h) {
  if (!base || !reference) return nullptr;
  engutil::QvImagePtr plate(qvCreateImageAndChkBuf(engutil::QvSize{base->width, base->height}, 8, 3));
  const size_t bytes = size_t(base->width) * 3;
  for (int y = 0; y < base->height; ++y)
    std::memcpy(plate->imageData + int64_t(y) * plate->rowStride, base->imageData + int64_t(y) * base->rowStride,
                bytes);
  Homography homography;
  std::memcpy(homography.h, h.fH, sizeof(homography.h));
  // The rectangle is clipped to the plate: the host's subject may reach past
  // the frame's edges.
  const int x0 = std::max(rect.x, 0), y0 = std::max(rect.y, 0);
  const int x1 = std::min(rect.x + rect.width, base->width), y1 = std::min(rect.y + rect.height, base->height);
  for (int y = y0; y < y1; ++y) {
    uint8_t* row = plate->imageData + int64_t(y) * plate->rowStride;
    for (int x = x0; x < x1; ++x) {
      uint8_t sample[3];
      if (BSGetTransformPixel3(x, y, homography, reference, sample)) std::memcpy(row + int64_t(x) * 3, sample, 3);
    }
  }
  return plate.release();
}

}  // namespace panorama
