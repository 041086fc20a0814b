#include "panorama/grabcut/BurstShotGrabcut.h"

#include <algorithm>
#include <new>

namespace panorama {

bool Grabcut::Initialize(GRBC_ImageInfo* info) {
  Uninitialize();
  if (!info) return false;
  const BYTEImage_RGB32& image = info->m_smallImage;
  const FloatImage_RGB& planes = info->m_smallFloat;
  // A record without its small image or float planes, or planes of another
  // size, would be read through null or past their rows.
  if (image.nWidth <= 0 || image.nHeight <= 0 || !image.pData || !planes.pChannel0 || !planes.pChannel1 ||
      !planes.pChannel2 || planes.nWidth != image.nWidth || planes.nHeight != image.nHeight)
    return false;
  engutil::SegmentationPicture picture;
  picture.pData = image.pData;
  picture.nWidth = image.nWidth;
  picture.nHeight = image.nHeight;
  picture.nStride = image.nStride;
  // The segmenter's colour order is its planes' order: channel 0 first.
  picture.pBlue = planes.pChannel0;
  picture.pGreen = planes.pChannel1;
  picture.pRed = planes.pChannel2;
  try {
    engutil::Grabcut::Initialize(picture, engutil::GRABCUT_MODE_DEFAULT);
  } catch (const std::bad_alloc&) {
    // Planes that cannot all be had are dropped: no exception leaves the
    // burst shot's cut-out, and a half-made object is never run.
    Uninitialize();
    return false;
  }
  return true;
}

bool Grabcut::ProcessGrabcut(int iterations, bool refineStep, bool useProtect) {
  // Before Initialize there are no planes to label.
  if (!IsInitialized()) return false;
  try {
    return engutil::Grabcut::ProcessGrabcut(iterations, refineStep, useProtect);
  } catch (const std::bad_alloc&) {
    // A run out of memory has no mask to give: false, not a true over
    // labels it never finished.
    return false;
  }
}

bool Grabcut::Prepare() {
  if (!IsInitialized()) return false;
  try {
    engutil::Grabcut::Prepare();
  } catch (const std::bad_alloc&) {
    Uninitialize();
    return false;
  }
  return true;
}

void Grabcut::GetSegmentationResult(uint8_t* destination, int width, int height, int step) {
  // Nothing to copy from or to. A step below the copied width would write
  // each row over the next and the last one past the destination.
  if (!destination || !IsInitialized() || width <= 0 || height <= 0) return;
  if (step < std::min(width, m_nWidth)) return;
  engutil::Grabcut::GetSegmentationResult(destination, width, height, step);
}

}  // namespace panorama
