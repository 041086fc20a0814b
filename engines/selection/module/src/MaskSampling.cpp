/*
 * Samples 16-bit planes between pixels and uses that to blend a source plane into a destination
 * through a position map. Transform_360ROIToSrc decodes a source position from each map pixel, has
 * Bilinear sample it, and mixes the sample into the destination in place.
 */
#include "MaskSampling.h"

#include <algorithm>

#include "ModuleLog.h"

namespace selkit {

HRESULT Bilinear(const uint16_t* pSrc, uint16_t* pDst, int nWidth, int nHeight, int nStep, int nStride, float x,
                 float y) {
  if (!pSrc) {
    PrintNullPointer("pSrc");
    return E_POINTER;
  }
  if (!pDst) {
    PrintNullPointer("pDst");
    return E_POINTER;
  }
  // Written as a negated test so that a NaN coordinate also gives 0.
  if (!(x > -1.0f && x < float(nWidth) && y > -1.0f && y < float(nHeight))) {
    *pDst = 0;
    return S_OK;
  }
  const int x0 = int(x), y0 = int(y);  // toward zero: a point in (-1, 0) weighs pixel 0 with a negative weight
  const int x1 = std::min(x0 + 1, nWidth - 1), y1 = std::min(y0 + 1, nHeight - 1);
  // Weights are whole 64ths, so x = 2.5 gives wx = 32. At x = -0.5, wx is -32 and the row blend
  // becomes 96 p - 32 right, which may be negative.
  const int wx = int((x - float(x0)) * 64), wy = int((y - float(y0)) * 64);
  const int64_t p = pSrc[int64_t(y0) * nStride + int64_t(x0) * nStep];
  const int64_t right = pSrc[int64_t(y0) * nStride + int64_t(x1) * nStep];
  const int64_t below = pSrc[int64_t(y1) * nStride + int64_t(x0) * nStep];
  const int64_t belowRight = pSrc[int64_t(y1) * nStride + int64_t(x1) * nStep];
  const int64_t v = ((p * (64 - wx) + right * wx) * (64 - wy) + (below * (64 - wx) + belowRight * wx) * wy) / 4096;
  // A negative weight can carry the blend outside the 16-bit range; it is
  // held at the range's ends rather than wrapped.
  *pDst = static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 65535));
  return S_OK;
}

HRESULT Transform_360ROIToSrc(const tagBufferData& dst, const tagBufferData& src, const tagBufferData& map,
                              bool bAdd) {
  if (!dst.pBuffer || !src.pBuffer || !map.pBuffer) {
    PrintNullPointer(!dst.pBuffer ? "dst.pBuffer" : !src.pBuffer ? "src.pBuffer" : "map.pBuffer");
    return E_POINTER;
  }
  const int32_t m = dst.nChannelBoundary;
  // m is the divisor of the blend below.
  if (m == 0) return E_INVALIDARG;
  const float kInv255 = 0.003921569f;
  const uint16_t* pSource = reinterpret_cast<const uint16_t*>(src.pBuffer);
  for (int64_t y = 0; y < dst.nHeight; ++y) {
    const BYTE* pMap = map.pBuffer + y * map.nStride;
    uint16_t* pDst = reinterpret_cast<uint16_t*>(dst.pBuffer + y * dst.nStride);
    for (int64_t x = 0; x < dst.nWidth; ++x) {
      const BYTE* b = pMap + 4 * x;
      if (b[0] == 255 && b[1] == 255 && b[2] == 255 && b[3] == 255) continue;
      // B2 is the coarse part and B1 the fine part: B2 = 128 with B1 = 0 gives about 0.502, or
      // column 50.2 in a plane 101 wide.
      const float xn = std::clamp((float(b[2]) + float(b[1]) * kInv255) * kInv255, 0.0f, 1.0f);
      const float yn = std::clamp((float(b[0]) + float(b[3]) * kInv255) * kInv255, 0.0f, 1.0f);
      uint16_t v = 0;
      // The row step passed is the source's width, so its rows must follow each other without
      // padding.
      Bilinear(pSource, &v, src.nWidth, src.nHeight, 1, src.nWidth, float(src.nWidth - 1) * xn,
               float(src.nHeight - 1) * yn);
      // 32-bit signed arithmetic, wrapping as that arithmetic does.
      const int32_t product = int32_t(uint32_t(int64_t(m - v) * pDst[x]));
      // Half of m is added for rounding. With m = 1000, v = 250 and a destination of 400, this is
      // (500 + 300000) / 1000 = 300, and bAdd makes it 550.
      int32_t d = int32_t(uint32_t(int64_t((m + 1) / 2) + product)) / m;
      if (bAdd) d += v;
      pDst[x] = static_cast<uint16_t>(d);
    }
  }
  return S_OK;
}

}  // namespace selkit
