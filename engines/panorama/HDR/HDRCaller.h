// The HDR tone-mapping caller's light analysis: the black and white levels,
// the cumulative histogram and the histogram valleys of a photograph's
// brightest channel, from which the fill-light curve is placed, and the
// radius rule of the luminance gradient blurs.
#pragma once

#include <cstdint>
#include <vector>

#include "definitions/BufferDescriptors.h"
#include "platform/VxResult.h"
#include "retouch/Effect/base/ValleyInfo.h"

namespace panorama {

using ::tagValleyInfo;

constexpr int HISTOGRAM_SIZE = 256;

// The weights of R, G and B in the luminance.
extern const double RGBTToLightWeight[3];

struct tagLightInfo {
  bool bAnalyzed = false;
  float fMaxGradient = -32767.0f;
  float fMinGradient = 32767.0f;  // the gradient mask's divisor
  int32_t nBlackLevel[3] = {};
  int32_t nMidLevels[12] = {};
  int32_t nWhiteLevel[3] = {};
  int32_t HistogramGrey8BitCU[HISTOGRAM_SIZE] = {};  // entry 255: the pixel count
  std::vector<tagValleyInfo> valleys;                // by start bin
};

class HDRCaller {
 public:
  HDRCaller() = default;
  virtual ~HDRCaller() = default;
  HDRCaller(const HDRCaller&) = delete;
  HDRCaller& operator=(const HDRCaller&) = delete;

  // Levels, cumulative 256-bin histogram and valleys of max(B, G, R) of a
  // 16-bit four-element buffer. E_POINTER without pixels, E_OUTOFMEMORY
  // (record unchanged) without work arrays. A buffer of no pixels leaves
  // levels and histogram 0 and no valleys.
  HRESULT FindValley(tagPixelBuffer& buffer, tagLightInfo& lightInfo);
  // The valley test over the smoothed response from bin nFirst up to nEnd:
  // 1 with nTurn and nLast written for a valley, else 0 (nLast written).
  int FindValleyFromDiffFunction(int nFirst, const double* pdResponse, const int* pnCumulative, int nTotal, int nEnd,
                                 int& nTurn, int& nLast) const;
  // Adds max(B, G, R) of every pixel of width x height to a 65536-entry
  // histogram.
  HRESULT m_fnGenerateInfoGrey(const tagPixelBuffer& buffer, int nWidth, int nHeight, int* pnHistogram) const;
  // The first index whose entry reaches nValue; nCount when none; 0 for no
  // table.
  int GetIndexFromInvFunction(int nValue, const int* pnTable, int nCount) const;
  // The blur radius of gradient level nLevel for an image of that size.
  int GetGradientRadiusSize(int nWidth, int nHeight, float fScale, int nLevel) const;
};

}  // namespace panorama
