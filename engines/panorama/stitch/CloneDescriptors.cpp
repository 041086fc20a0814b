// The mean-value clone's picture and mask descriptors filled from the
// engine's image records: no pixel is copied, the descriptors borrow them.
#include <cassert>

#include "panorama/engine/PanoramaProcess.h"

namespace panorama {

using engutil::QvImage;
using engutil::QvRect;

namespace {

// The rectangle lies inside the image: the callers' rectangles are
// subjects and masks of the frame itself.
void AssertInside(const QvImage* image, const QvRect& rect) {
  assert(rect.x >= 0 && rect.y >= 0 && rect.width >= 0 && rect.height >= 0 &&
         int64_t(rect.x) + rect.width <= image->width && int64_t(rect.y) + rect.height <= image->height);
  (void)image;
  (void)rect;
}

void FillImage(engutil::CloneImage& clone, uint8_t* pixels, int32_t stride, int64_t width, int64_t height) {
  clone.rcImage.left = 0;
  clone.rcImage.top = 0;
  clone.rcImage.right = width;
  clone.rcImage.bottom = height;
  clone.rcPatch.right = width;
  clone.rcPatch.bottom = height;
  clone.nStride = stride;
  clone.ePixelFormat = engutil::PIXEL_FORMAT_8U_C3;
  clone.pBuffer = pixels;
}

void FillMask(engutil::CloneMask& mask, uint8_t* pixels, int32_t stride, int64_t width, int64_t height) {
  mask.rcMask.left = 0;
  mask.rcMask.top = 0;
  mask.rcMask.right = width;
  mask.rcMask.bottom = height;
  mask.nStride = stride;
  mask.pBuffer = pixels;
}

}  // namespace

void PanoramaProcess::SetCloneImage(engutil::CloneImage& clone, QvImage* image) {
  FillImage(clone, image->imageData, image->rowStride, image->width, image->height);
}

void PanoramaProcess::SetCloneImage(engutil::CloneImage& clone, QvImage* image, const QvRect& rect) {
  AssertInside(image, rect);
  uint8_t* corner = image->imageData + int64_t(rect.y) * image->rowStride + int64_t(rect.x) * image->channels;
  FillImage(clone, corner, image->rowStride, rect.width, rect.height);
}

void PanoramaProcess::SetCloneMask(engutil::CloneMask& mask, QvImage* image) {
  FillMask(mask, image->imageData, image->rowStride, image->width, image->height);
}

void PanoramaProcess::SetCloneMask(engutil::CloneMask& mask, QvImage* image, const QvRect& rect) {
  AssertInside(image, rect);
  uint8_t* corner = image->imageData + int64_t(rect.y) * image->rowStride + int64_t(rect.x);
  FillMask(mask, corner, image->rowStride, rect.width, rect.height);
}

}  // namespace panorama
