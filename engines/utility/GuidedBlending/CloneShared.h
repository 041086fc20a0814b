// What the region clones of the engines share: the clone records, the
// contour tracer, the mean-value weights and the membrane value at a pixel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engutil/VariantSettings.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

struct RECT {
  int64_t left;
  int64_t top;
  int64_t right;   // exclusive
  int64_t bottom;  // exclusive
};

struct ClonePoint {
  int32_t x;
  int32_t y;
};

struct ConnectedRegion {
  uint32_t label;
  int64_t left;
  int64_t top;
  int64_t right;
  int64_t bottom;
  int32_t seedX;
  int32_t seedY;
  std::vector<std::vector<ClonePoint>> contours;
};

struct CloneImage {
  RECT processRect;
  RECT validRect;
  int32_t nStride;  // bytes
  int32_t nDepth;   // 0: 8-bit channels, 1: 16-bit channels (blue, green, red, alpha)
  uint8_t* pData;   // first pixel of the work area
};

struct CloneMask {
  RECT rect;
  int32_t nStride;
  uint8_t* pData;  // 0 outside, anything else inside
};

// 1, 3: approximate weights; 2, 4: exact weights; 3, 4 also darken-weight
// the contour by luminance; anything else gives a membrane of 0.
using CloneBlendingMode = int32_t;

struct CloneInternalParameter {
  bool bContourConfidence;
  int32_t nValue;
  bool bFlag;
};

// One contour as the weights read it. Points are 16-bit so that the sums
// stay in 16-bit lanes; the three scratch arrays belong to one worker.
struct ContourInfo {
  int32_t nPointCount;
  float* pDistance;         // n + 1
  float* pInverseDistance;  // n + 1
  float* pHalfAngleTan;     // n + 1
  float* pDiffBlue;
  float* pDiffGreen;
  float* pDiffRed;
  int16_t* pPoints;      // x, y pairs
  int16_t* pNextPoints;  // point i + 1, cyclically
  uint8_t* pValidFlags;  // 255 trusted, 0 on the picture's border
  float* pConfidence;
  uint8_t* pLuminance;
};

// 16-byte aligned; a failure prints the allocator's error and gives null.
void* CloneAlloc(size_t bytes);
void CloneFree(void* block);

// Traces, from the first edge pixel in raster order whose value exceeds
// `label` and that touches area `areaLabel`, the closed chain of pixels of
// that value touching the area. Both maps are addressed at the first pixel
// of the traced area and have a readable one-pixel frame. False when there
// is no such pixel (`label` unchanged), and also, with `label` raised to the
// start's value and `contour` empty, when the walk does not close within
// eight steps per pixel of that value: maps that are not a traceable mask.
bool FindContourRestrictByUnmask(std::vector<ClonePoint>& contour, const uint8_t* edgeMap, const uint8_t* areaMap,
                                 int32_t& label, int32_t areaLabel, int32_t width, int32_t height, int32_t step);

// Weighted sums of one contour's differences for pixel (px, py); the weight
// sum is the result. The exact form fills the contour's scratch arrays.
float GetApproximateContourWeight(const ContourInfo& contour, int32_t px, int32_t py, float& s0, float& s1,
                                  float& s2);
void GetContourDistance(ContourInfo& contour, int32_t px, int32_t py);
void GetContourTangent(ContourInfo& contour, int32_t px, int32_t py);
float GetContourWeight(const ContourInfo& contour, float& s0, float& s1, float& s2);

// The membrane at (px, py) over all contours of a region: the three
// channel values, 0 when the weights sum to 0 or the mode has no weights.
void GetPixelSummand(int32_t px, int32_t py, int32_t contourCount, ContourInfo* contours, CloneBlendingMode mode,
                     float out[3]);

// The membrane is evaluated exactly only on a grid whose step grows with a
// pixel's level code (255: step 1, each code below doubles it) and filled in
// linearly between. Row pointers address column x0 of the piece in the
// planes, the label map and the level map.
//
// One grid row at step B for the pixels of code `code`: evaluates both grid
// ends of every run of B columns that holds such a pixel, and marks them 255
// so that no coarser step evaluates them again. B = 1 evaluates every 255.
void EvaluateGridRow(float* const planes[3], const uint8_t* labels, uint8_t* codes, int32_t width, int32_t y,
                     int32_t x0, int32_t step, int32_t label, int32_t code, int32_t contourCount,
                     ContourInfo* contours, CloneBlendingMode mode);
// Fills the pixels of code `code` on a grid row between its grid ends.
void UpSampleHorizontal(float* const planes[3], const uint8_t* labels, const uint8_t* codes, int32_t width,
                        int32_t step, int32_t label, int32_t code);
// Fills the pixels of code `code` on the step - 1 rows below a grid row
// between it and the next grid row; map rows are mapStride bytes apart.
void UpSampleVertical(float* const planes[3], const uint8_t* labels, const uint8_t* codes, int32_t width,
                      int32_t planeStride, int32_t mapStride, int32_t step, int32_t label, int32_t code);

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
