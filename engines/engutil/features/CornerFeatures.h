// Corner features: points whose structure tensor has a large smaller
// eigenvalue, that are local maxima of that response and that keep a
// minimum distance from one another, strongest first.
//
// The source is an 8-bit one-channel image, read whole from imageData. Its
// response map (the smaller eigenvalue over 3 x 3 blocks of Sobel
// derivatives) has every value below quality x its maximum set to 0; a pixel
// is a candidate when its response is not 0 and equals the largest of its
// 3 x 3 neighbourhood (replicated border). Candidates are taken strongest
// first (equal responses in no promised order) and a candidate is accepted
// when its squared distance to every point already accepted for the same
// list is at least round(minDistance^2). The caller may pass the response
// image, the dilated image (depth 32 and the source's size) and the work
// buffer; what it does not pass is made for the call. Passed images hold the
// thresholded and the dilated maps afterwards.
//
// Widening (expand): a search that found too little scans rings around its
// area, step s = 1, 2, ... scanning the area grown by s pixels on every side
// minus the area grown by s - 1. A ring is four strips: the row s above the
// area and the row s below it across the grown columns, and the column s
// left and the column s right of it across the grown rows between those two
// rows, each strip clipped to the image and skipped when its row or column
// lies outside it; the row above is scanned only while it is row 1 or
// lower, so the ring's top strip never scans row 0. No pixel is scanned twice, every strip lies inside the
// image, and the widening stops when three candidates exist or at the first
// step with no strip left, after at most max(width, height) steps.
//
// Both forms answer false, changing nothing, for a null image, a maximum
// count below 1, a source that is not one-channel, or a passed image of the
// wrong depth or size; and false with the lists emptied when a platform step
// fails, a working image cannot be made or the image is smaller than 3 x 3.
#pragma once

#include <cstdint>
#include <vector>

#include "engutil/image/QvImage.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

struct QvCornerFeature {
  int32_t x;
  int32_t y;
  float response;
  bool operator>(const QvCornerFeature& other) const { return response > other.response; }
  bool operator<(const QvCornerFeature& other) const { return response < other.response; }
};

// The whole image, or `region` (null: the whole image), which must lie inside
// it (false otherwise). With expand, a search that found no candidate widens
// until three exist. At most maxCount points.
bool qvGoodFeaturesToTrack(const QvImage* image, std::vector<QvPoint>& corners, int maxCount,
                           float qualityLevel, float minDistance, const QvRect* region, QvImage* eigImage,
                           QvImage* dilateImage, unsigned char* buffer, bool expand);

// One list per rectangle (corners must hold exactly regions.size() lists;
// false otherwise), at most maxCount points each. A rectangle without pixels
// or not inside the image searches the whole image. Candidates in the
// central third of the rectangle (columns x + w/3 to x + 2 (w/3), rows
// alike, ends included) are taken first: the strongest acceptable ones until
// half the central count (at least one) is reached, then the rest with the
// outer ones, strongest first. With expand, a rectangle with no outer
// candidate and fewer than three in all widens, adding to the outer ones.
bool qvGoodFeaturesToTrack(const QvImage* image, std::vector<std::vector<QvPoint>>& corners, int maxCount,
                           const std::vector<QvRect>& regions, float qualityLevel, float minDistance,
                           QvImage* eigImage, QvImage* dilateImage, unsigned char* buffer, bool expand);

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
