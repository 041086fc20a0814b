// Connected-component fills of one 8-bit channel, over OpenCV's flood fill
// with a zero tolerance so that exactly the seed's value spreads.
#include <exception>

#include <opencv2/imgproc.hpp>

#include "ImagePrimitives.h"

namespace {

IppStatus Fill(Ipp8u* pImage, int imageStep, IppiSize roiSize, IppiPoint seed, Ipp8u newVal,
               IppiConnectedComp* pRegion, int connectivity) {
  if (!pImage || !pRegion) return ippStsNullPtrErr;
  if (roiSize.width <= 0 || roiSize.height <= 0) return ippStsSizeErr;
  if (imageStep < roiSize.width) return ippStsStepErr;
  if (seed.x < 0 || seed.y < 0 || seed.x >= roiSize.width || seed.y >= roiSize.height) return ippStsBadArgErr;
  cv::Mat image(roiSize.height, roiSize.width, CV_8UC1, pImage, size_t(imageStep));
  cv::Rect box;
  int area = 0;
  try {
    area = cv::floodFill(image, cv::Point(seed.x, seed.y), cv::Scalar(newVal), &box, cv::Scalar(0), cv::Scalar(0),
                         connectivity);
  } catch (const std::exception&) {
    // Callers are C code; only memory can run out here.
    return ippStsNoMemErr;
  }
  pRegion->area = area;
  pRegion->value[0] = newVal;
  pRegion->value[1] = pRegion->value[2] = 0;
  pRegion->rect = IppiRect{box.x, box.y, box.width, box.height};
  return ippStsNoErr;
}

}  // namespace

extern "C" {

IppStatus ippiFloodFillGetSize(IppiSize roiSize, int* pBufSize) {
  if (!pBufSize) return ippStsNullPtrErr;
  if (roiSize.width <= 0 || roiSize.height <= 0) return ippStsSizeErr;
  *pBufSize = 16;
  return ippStsNoErr;
}

IppStatus ippiFloodFill_4Con_8u_C1IR(Ipp8u* pImage, int imageStep, IppiSize roiSize, IppiPoint seed,
                                     Ipp8u newVal, IppiConnectedComp* pRegion, Ipp8u*) {
  return Fill(pImage, imageStep, roiSize, seed, newVal, pRegion, 4);
}

IppStatus ippiFloodFill_8Con_8u_C1IR(Ipp8u* pImage, int imageStep, IppiSize roiSize, IppiPoint seed,
                                     Ipp8u newVal, IppiConnectedComp* pRegion, Ipp8u*) {
  return Fill(pImage, imageStep, roiSize, seed, newVal, pRegion, 8);
}

}  // extern "C"
