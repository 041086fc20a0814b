// Projective transforms from four point pairs, and backward resampling of
// interleaved 8-bit pictures through them with 14-bit bilinear weights.
//
// A transform M (3 x 3, row-major) maps (x, y) to
// ((M00 x + M01 y + M02) / w, (M10 x + M11 y + M12) / w) with
// w = M20 x + M21 y + M22; the resamplers take M from destination to source.
#pragma once

#include <cstdint>

#include "platform/ImagePrimitives.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class PerspectiveTransformTool {
 public:
  PerspectiveTransformTool() = default;
  ~PerspectiveTransformTool() = default;

  // The transform carrying src[i] onto dst[i] (i = 0 .. 3), with M22 = 1.
  // False, transform untouched, for a null pointer or when the four pairs
  // fix no transform (three collinear points, say).
  static bool ClapackGetPerspectiveTransform(const double src[4][2], const double dst[4][2], double transform[3][3]);

  // Fills the destination region from the source through `transform`
  // (bilinear, interpolation code 2; any other answers -9999 and writes
  // nothing). A destination pixel whose source position is not inside
  // [0, width - 1) x [0, height - 1) becomes 0 in every channel. Source
  // indices count from the source region's origin; the inside test is on
  // the source size. 0 when done; std::bad_alloc when the row tables
  // cannot be had.
  static int WarpPerspectiveBack(const uint8_t* pSrc, IppiSize srcSize, int32_t srcStride, IppiRect srcRoi,
                                 uint8_t* pDst, int32_t dstStride, IppiRect dstRoi, const double transform[3][3],
                                 int32_t interpolation, int32_t channels);
  // The same bytes for four channels, two pixels at a time.
  static int WarpPerspectiveBack4Channels(const uint8_t* pSrc, IppiSize srcSize, int32_t srcStride, IppiRect srcRoi,
                                          uint8_t* pDst, int32_t dstStride, IppiRect dstRoi,
                                          const double transform[3][3], int32_t interpolation);

  // M (x, y, 1) in single precision, not divided.
  static void TransformIntermediate(double x, double y, float out[3], const double transform[3][3]);

  // The sampling tables of destination pixels (x0 + i, y), i < count:
  // integer source column and row, and the (left, right) and (upper,
  // lower) weights summing to 16384, all 0 for a pixel outside.
  static void BilinearInitialize(int32_t* columns, int32_t* rows, uint16_t* xWeights, uint16_t* yWeights, int32_t x0,
                                 int32_t y, int32_t count, const double transform[3][3], IppiSize srcSize);
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
