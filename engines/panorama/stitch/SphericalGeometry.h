// The records that carry one image through rendering onto the sphere, and
// the 3 x 3 inverse the extents are computed with.
//
// Angles are radians in single precision. A direction d of the panorama's
// frame has longitude theta and latitude phi with
// d = (sin theta cos phi, sin phi, cos theta cos phi); longitude runs along
// the panorama's x axis, latitude along its y axis (down, like image rows).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engutil/numerics/tqMatrix.h"
#include "panorama/hdr/HDRCaller.h"

namespace panorama {

struct SphericalPoint {
  float fTheta;  // longitude
  float fPhi;    // latitude
};

// Each minimum above its maximum is the empty extent: the first sample sets
// all four.
struct SphericalROI {
  float fMinTheta;
  float fMaxTheta;
  float fMinPhi;
  float fMaxPhi;
};
inline constexpr SphericalROI kEmptySphericalROI = {10.0f, -10.0f, 10.0f, -10.0f};

// At s pixels per radian, pixel (x, y) shows theta = (x - nOffsetX) / s and
// phi = (y - nOffsetY) / s.
struct PanoramaSizeInfo {
  int32_t nWidth;
  int32_t nHeight;
  int32_t nOffsetX;
  int32_t nOffsetY;
};

struct OverlapInfo {
  int32_t nIndex;         // position of the other record in the same rendering list
  float fLightness;       // mean linearised lightness of this image inside the overlap
  float fOtherLightness;  // the same for the other record's image
  int32_t nSampleCount;
};

// One rendered image, or one of the two parts of an image that crosses the
// +-pi seam. A value type: copies own their matrix, overlaps and light
// analysis.
struct ImageRenderingInfo {
  int32_t nWidth = 0;  // of the image after its rotation
  int32_t nHeight = 0;
  std::string strPath;
  int32_t nImageIndex = 0;  // nIndex of the image's record; shared by split parts
  int32_t nOrder = 0;       // position in the panorama's image list when made
  engutil::TqMatrix<float> matProjection;  // 3 x 3: direction to homogeneous image point
  float fGain = 1.0f;                      // linear exposure-compensation gain
  float fGammaGain = 0.0f;                 // fGain^(1 / 2.2), the 8-bit domain's gain
  float fAverageLightness = 0.0f;          // HLS lightness, 0 ... 255
  std::vector<OverlapInfo> vecOverlaps;
  SphericalROI sphericalROI = {0.0f, 0.0f, 0.0f, 0.0f};
  bool bSplitPart = false;
  int32_t nHDRType = 0;  // 0 none; 1, 2, 3 the tone pass's parameter sets
  tagLightInfo lightInfo;
  int32_t nRotation = 0;  // degrees applied to the host's pixels: 0, 90, 270
};

// The inverse of a 3 x 3 matrix into `out`, whose elements are already
// 3 x 3. False, `out` untouched, when either is not 3 x 3 or the
// determinant is exactly 0.
template <typename T>
bool GetInverseMatrix_3x3(engutil::TqMatrix<T>& out, const engutil::TqMatrix<T>& in) {
  if (!in.m_pData || !out.m_pData || in.m_nRows != 3 || in.m_nCols != 3 || out.m_nRows != 3 || out.m_nCols != 3)
    return false;
  const T* m = in.m_pData;
  const T c00 = m[4] * m[8] - m[5] * m[7];
  const T c01 = m[5] * m[6] - m[3] * m[8];
  const T c02 = m[3] * m[7] - m[4] * m[6];
  const T det = m[0] * c00 + m[1] * c01 + m[2] * c02;
  if (det == T(0)) return false;
  const T r = T(1) / det;
  T* o = out.m_pData;
  o[0] = c00 * r;
  o[1] = (m[2] * m[7] - m[1] * m[8]) * r;
  o[2] = (m[1] * m[5] - m[2] * m[4]) * r;
  o[3] = c01 * r;
  o[4] = (m[0] * m[8] - m[2] * m[6]) * r;
  o[5] = (m[2] * m[3] - m[0] * m[5]) * r;
  o[6] = c02 * r;
  o[7] = (m[1] * m[6] - m[0] * m[7]) * r;
  o[8] = (m[0] * m[4] - m[1] * m[3]) * r;
  return true;
}

// The task parameter of the spherical warp: every worker gets a record of
// its own holding the same values.
struct SphericalImageThreadParameter {
  engutil::QvImage* pSource = nullptr;     // 8-bit, the record's nWidth x nHeight; read only
  engutil::QvImage* pSpherical = nullptr;  // 8-bit, the rectangle's size, the source's channels
  engutil::QvImage* pMask = nullptr;       // 8-bit, the rectangle's size
  const ImageRenderingInfo* pRenderInfo = nullptr;
  const engutil::QvRect* pRect = nullptr;  // scaled longitude and latitude of the top-left pixel, size
  float fScale = 1.0f;                     // pixels per radian
};

}  // namespace panorama
