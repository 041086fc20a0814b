// Connected-component fills over OpenCV's flood fill: of one 8-bit channel
// with a zero tolerance, so that exactly the seed's value spreads, and of
// three channels with OpenCV's floating range (each pixel against the
// joined neighbour it is reached from), which is the gradient fill.
#include <exception>

#include <opencv2/imgproc.hpp>

#include "platform/ImagePrimitives.h"

namespace {

// Recolours the seed's component in place and reports its size and bounds. The region record is
// written only on success.
IppStatus Fill(Ipp8u* pImage, int imageStep, IppiSize roiSize, IppiPoint seed, Ipp8u newVal,
               IppiConnectedComp* pRegion, int connectivity) {
  if (!pImage || !pRegion) return ippStsNullPtrErr;
  if (roiSize.width <= 0 || roiSize.height <= 0) return ippStsSizeErr;
  // Has to precede the cv::Mat below, which is built outside the try block and rejects a step
  // shorter than a row by throwing.
  if (imageStep < roiSize.width) return ippStsStepErr;
  // OpenCV throws for a seed outside the image, and the handler below would report that as lack of
  // memory.
  if (seed.x < 0 || seed.y < 0 || seed.x >= roiSize.width || seed.y >= roiSize.height) return ippStsBadArgErr;
  // The matrix wraps the caller's pixels without copying, so the fill changes pImage directly.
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
  // The area is the number of pixels filled, which can be less than the area of the bounding
  // rectangle.
  pRegion->area = area;
  pRegion->value[0] = newVal;
  // One channel has one value; the other two entries are cleared so they hold no leftovers.
  pRegion->value[1] = pRegion->value[2] = 0;
  pRegion->rect = IppiRect{box.x, box.y, box.width, box.height};
  return ippStsNoErr;
}

// The deltas apply per channel, and all three must fit for a pixel to join. With deltas of 2, a
// run of 100, 102, 104 is filled from a seed of 100, because each step is small enough even though
// the ends differ by 4.
IppStatus GradientFill(Ipp8u* pImage, int imageStep, IppiSize roiSize, IppiPoint seed, const Ipp8u newVal[3],
                       const Ipp8u minDelta[3], const Ipp8u maxDelta[3], IppiConnectedComp* pRegion) {
  if (!pImage || !pRegion || !newVal || !minDelta || !maxDelta) return ippStsNullPtrErr;
  if (roiSize.width <= 0 || roiSize.height <= 0) return ippStsSizeErr;
  // The step is in bytes and a pixel takes three of them; the product is formed in 64 bits so that
  // a large width cannot overflow.
  if (imageStep < 3 * int64_t(roiSize.width)) return ippStsStepErr;
  if (seed.x < 0 || seed.y < 0 || seed.x >= roiSize.width || seed.y >= roiSize.height) return ippStsBadArgErr;
  cv::Mat image(roiSize.height, roiSize.width, CV_8UC3, pImage, size_t(imageStep));
  cv::Rect box;
  int area = 0;
  try {
    area = cv::floodFill(image, cv::Point(seed.x, seed.y), cv::Scalar(newVal[0], newVal[1], newVal[2]), &box,
                         cv::Scalar(minDelta[0], minDelta[1], minDelta[2]),
                         cv::Scalar(maxDelta[0], maxDelta[1], maxDelta[2]), 4);
  } catch (const std::exception&) {
    return ippStsNoMemErr;
  }
  pRegion->area = area;
  // Reports the fill colour, not the colour found at the seed.
  for (int c = 0; c < 3; ++c) pRegion->value[c] = newVal[c];
  pRegion->rect = IppiRect{box.x, box.y, box.width, box.height};
  return ippStsNoErr;
}

}  // namespace

extern "C" {

// The size does not depend on the region, because the fills below ignore the buffer they are
// given.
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

// Pixels touching only at a corner join here, but not in the 4-connected fill.
IppStatus ippiFloodFill_8Con_8u_C1IR(Ipp8u* pImage, int imageStep, IppiSize roiSize, IppiPoint seed,
                                     Ipp8u newVal, IppiConnectedComp* pRegion, Ipp8u*) {
  return Fill(pImage, imageStep, roiSize, seed, newVal, pRegion, 8);
}

// The three arrays are required and hold one entry per channel, in the order in which the pixels
// store them.
IppStatus ippiFloodFill_Grad4Con_8u_C3IR(Ipp8u* pImage, int imageStep, IppiSize roiSize, IppiPoint seed,
                                         const Ipp8u newVal[3], const Ipp8u minDelta[3], const Ipp8u maxDelta[3],
                                         IppiConnectedComp* pRegion, Ipp8u*) {
  return GradientFill(pImage, imageStep, roiSize, seed, newVal, minDelta, maxDelta, pRegion);
}

}  // extern "C"
