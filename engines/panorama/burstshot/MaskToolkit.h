// The burst-shot stages' small operations on 8-bit masks in base
// coordinates: the size rules that scale morphology and blurs with the
// frame, the crop-edge updates, and mask, label, morphology and statistics
// functions. None keeps state or reports an error; every image, rectangle
// and scratch image is the caller's.
//
// Pixels. A function reads the first channel of each input pixel and writes
// its value into every channel of the output pixel, so it serves 1-channel
// masks (the normal use) and multi-channel images alike; rois are not
// consulted. Loops cover the whole first image argument, or only rectangle
// r where one is given. Rectangles are not clipped: callers keep them inside
// the images (debug builds assert it).
//
// Morphology sizes k are sides of a k x k square centred on the pixel with
// replicated borders; a size that is even or larger than the image's width
// or height changes nothing. Morphology and labelling treat their images as
// 1-channel images.
#pragma once

#include <cstdint>
#include <vector>

#include "engutil/image/QvImage.h"

namespace panorama {

using engutil::QvImage;
using engutil::QvPoint;
using engutil::QvRect;

// ---- sizes from the frame: m = min(width, height), odd results ----
int GetOpeningRadius(int width, int height);     // max(3, m / 150) | 1
int GetClosingRadius(int width, int height);     // max(3, m / 100) | 1
int GetBlurBoxWidth(int width, int height);      // max(3, m / 100) | 1
int GetNeighborDistance(int width, int height);  // max(3, m / 24) | 1

// ---- crop edges: one edge moved inward to 3 pixels past the point, never
// outward; the left and top updates ignore y and x, and so do the right
// and bottom ones ----
void update_auto_crop_rectangle_left(int x, int y, QvRect& crop);
void update_auto_crop_rectangle_top(int x, int y, QvRect& crop);
void update_auto_crop_rectangle_right(int x, int y, QvRect& crop);
void update_auto_crop_rectangle_bottom(int x, int y, QvRect& crop);
// The rectangle touches that edge of a width x height frame exactly.
bool IsRectOnEdgeLeft(int width, int height, const QvRect& r);
bool IsRectOnEdgeTop(int width, int height, const QvRect& r);
bool IsRectOnEdgeRight(int width, int height, const QvRect& r);
bool IsRectOnEdgeBottom(int width, int height, const QvRect& r);

// ---- tests, counts and labels ----
// No pixel is nonzero (also an image without rows).
bool IsEmptyMask1C(const QvImage& mask);
int CountPixelNumber(const QvImage& mask, const QvRect& r);
// histogram gets b - a + 1 entries (those it holds keep their counts, new
// ones start at 0) and counts every pixel value v in a ... b at v - a.
void GetLabelHistogram(QvImage& mask, std::vector<int>& histogram, int a, int b);
// The leftmost pixel of value v in the lowest row holding v; (0, 0) when no
// pixel has it.
QvPoint FindMaxYPoint1C(QvImage& mask, int v);
// Labels the 8-connected components of nonzero pixels in place with a ... b
// (components past b all take b); the number of labels used.
// std::bad_alloc when the labelling buffer cannot be had.
int Label1C(QvImage& mask, int a, int b);
// Labels a dilation of the mask by a k x k square and gives every nonzero
// pixel of the mask the label of its place there, so that components closer
// than about k pixels share one; the dilation's label count. A size the
// morphology refuses labels the mask's own components. std::bad_alloc when
// the dilated image or the buffer cannot be had.
int NeightboringLabel1C(QvImage& mask, int k, int a, int b);
// The nonzero pixels' extremes: (smallest column, smallest row, largest
// column - smallest, largest row - smallest), no + 1; (-1, -1, 1, 1) for a
// mask without one.
void GetBoundaryRect1C(QvImage& mask, QvRect& r);
// Running sums in place over n entries (nothing for n < 2).
void CumulativeDistributionFunc(int* histogram, int n);

// ---- mask writers ----
void FilterMask1C(QvImage& mask, QvRect& r);  // 0 outside r
// dst = 255 where src = v, else 0 (over src's size).
void FilterMask1C(const QvImage& src, QvImage& dst, uint8_t v);
// dst = 255 where a != 0 and b = 0, else 0 (over a's size).
void FilterMask1C(const QvImage& a, const QvImage& b, QvImage& dst);
// Inside r: dst = max(a - b, 0).
void SubtractMask1C(const QvImage& a, const QvImage& b, QvImage& dst, const QvRect& r);
// Inside r: dst = a AND b (bitwise).
void AndMask1C(const QvImage& a, const QvImage& b, QvImage& dst, const QvRect& r);
// dst = v where mask != 0, other pixels kept (over mask's size).
void SetMask1C(const QvImage& mask, QvImage& dst, uint8_t v);
// dst = src where mask != 0, other pixels kept (over mask's size).
void SetMask1C(const QvImage& mask, const QvImage& src, QvImage& dst);
// Every channel of every pixel inside r = v.
void FillRectangle1C(QvImage& mask, const QvRect& r, uint8_t v);

// ---- morphology in place through the caller's scratch image of the same
// size; a refused size leaves the mask as it was ----
void Erode1C(QvImage& mask, int k, QvImage& scratch);
void Dilate1C(QvImage& mask, int k, QvImage& scratch);
void Opening1C(QvImage& mask, int k, QvImage& scratch);  // erosion, then dilation
void Closing1C(QvImage& mask, int k, QvImage& scratch);  // dilation, then erosion

// ---- statistics and geometry ----
// (32-bit sum of the values) / count; 0 for no values.
double Mean(std::vector<int>& values);
// sqrt(sum of x^2 / n - mean^2); 0 for no values.
double Standard_Deviation(double mean, std::vector<int>& values);
// The normal density at x; -1 when sigma <= 0.
double NormalDistribution(double mean, double sigma, double x);
// Euclidean distance of two 3-byte pixels, single precision.
float GetDistanceRGB(const uint8_t* p, const uint8_t* q);
// The direction from a to b in degrees, counter-clockwise with y up,
// 0 < angle <= 360 (straight right is 360).
float GetAngle(QvPoint a, QvPoint b);

// ---- moving-object detection helpers ----
// The most frequent first-channel value in lo ... hi (the smallest on a
// tie); -1 when no pixel lies in the range.
int GetMaxCountLabel(const QvImage& image, int lo, int hi);
// dst = high where src's first channel exceeds threshold, else low, in
// every channel of dst (over src's size; src may be dst).
void Thresholding1C(const QvImage& src, QvImage& dst, uint8_t threshold, uint8_t high, uint8_t low);
// Every channel = 255 in rows and columns size / 2 ... extent - size / 2 - 1;
// the number of rows set.
int BSSetEdgeValidMask(QvImage& image, int size);

}  // namespace panorama
