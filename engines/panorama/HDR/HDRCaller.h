// The HDR tone-mapping caller's light analysis: the black and white levels,
// the cumulative histogram and the histogram valleys of a photograph's
// brightest channel, from which the fill-light curve is placed, and the
// radius rule of the luminance gradient blurs.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "definitions/BufferDescriptors.h"
#include "engutil/BasicClass/PThreadTool.h"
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
  // One gradient worker's record: written before each dispatch, read by
  // that worker after its start signal.
  struct GradientMaskThreadParameter {
    int32_t nIndex = 0;
    HDRCaller* pCaller = nullptr;
    int32_t nMode = 0;  // 0 luminance band, 1 gradient-mask band
    tagPixelBuffer* pSrc = nullptr;
    tagPixelBuffer* pLumi = nullptr;
    tagPixelBuffer* pMask = nullptr;
    float fScale = 1.0f;
    int32_t nFullWidth = 0;
    int32_t nFullHeight = 0;
    float fMaxGradient = 0.0f;
    float fMinGradient = 0.0f;
  };

  // The logarithm and gamma tables and the gradient workers
  // ("machdep.cpu.thread_count", at least one).
  HDRCaller();
  virtual ~HDRCaller();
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

  // Where a pixel's log-luminance lies below that of its three blurred
  // surroundings, a mask value from the gamma table of min(a / fMinGradient,
  // 1); 0 where it does not, and everywhere for a bound that is not a
  // negative number (the default record's 32767 among them). The mask is
  // the caller's, one channel of the source's size. E_POINTER without
  // pixels, E_OUTOFMEMORY without planes.
  HRESULT GetLumiGradientMask(const tagPixelBuffer& source, float fScale, int nFullWidth, int nFullHeight,
                              tagPixelBuffer& mask, float fMaxGradient, float fMinGradient);
  // Allocates the mask (stride = width) and fills it with the light info's
  // bounds at scale 1.
  HRESULT CreateGradientMask(tagPixelBuffer& source, int nFullWidth, int nFullHeight, tagLightInfo& lightInfo,
                             tagPixelBuffer& mask);
  HRESULT ReleaseGradientMask(tagPixelBuffer& mask);
  static void* GetGradientMaskMultiThread(void* pParameter);
  // The band routines of the two modes over rows nFirst ... nFirst + nRows - 1.
  HRESULT GetLuminance_Thread(const GradientMaskThreadParameter* p, int nFirst, int nRows) const;
  HRESULT GetGradientMask_Thread(const GradientMaskThreadParameter* p, int nFirst, int nRows,
                                 signed char bUseMinGradient) const;

  int GetThreadCount() const { return m_nThreadCount; }

 private:
  // Runs mode nMode on every gradient worker and waits for all; a worker
  // whose thread never started has its band run here.
  HRESULT m_fnDispatchGradient(const GradientMaskThreadParameter& request);
  void m_fnReleasePlanes();

  std::unique_ptr<float[]> m_pLogTable;    // ln(i + 1)
  std::unique_ptr<int32_t[]> m_pGammaTable;  // 65535 (i / 65535)^0.55
  tagPixelBuffer m_LumiBuffer;
  PIXEL* m_pBlurred[3] = {};
  int32_t m_nSIMDLevel = 0;
  std::unique_ptr<GradientMaskThreadParameter[]> m_pGradientParams;
  std::unique_ptr<engutil::PThreadControl[]> m_pGradientThreads;
  std::unique_ptr<bool[]> m_pbGradientRunning;
  int32_t m_nThreadCount = 1;
};

}  // namespace panorama
