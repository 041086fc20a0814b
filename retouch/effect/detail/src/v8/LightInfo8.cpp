/*
 * Counts one histogram over the whole input buffer and hands its HistogramL bins to AnalyseValleys
 * together with the light info; the run test on a difference function is TestRun with its last
 * flag off.
 */
#include "retouch/effect/finishing/HistogramCounter.h"
#include "retouch/effect/detail/LightInfo.h"
#include "imaging/common/RetouchAssert.h"

bool CLightInfo8::FindValleyFromDiffFunction(int m, const double* S, const int* C, int T, int E, int& nValley,
                                             int& nValleyEnd) const {
  return TestRun(m, S, C, T, E, nValley, nValleyEnd, false);
}

HRESULT CLightInfo8::FindValley(const tagPixelBuffer& pixelBufferIn, const CLightInfoSetting* pLightInfoSetting,
                                tagLightInfo& lightInfo) const {
  _ChkPtrRtn_(pixelBufferIn.pBuffer);
  _ChkPtrRtn_(pLightInfoSetting);
  // The 256 bins of the largest channel in 8 bits, gamma-encoded in the
  // working space.
  tagHistogramDist dist{};
  dist.bGammaEncode = 1;
  CHistogramSetting request;
  // The rectangle starts at the origin and spans the full buffer, without rotation.
  request.nLeft = request.nTop = 0;
  request.nWidth = pixelBufferIn.nWidth;
  request.nHeight = pixelBufferIn.nHeight;
  request.fAngle = 0;
  // The request holds just a pointer, so dist has to stay alive through GetHistogram and is read
  // afterwards.
  request.pHistogramDist = &dist;
  CHistogram histogram;
  histogram.GetHistogram(pixelBufferIn, request, false);
  return AnalyseValleys(pixelBufferIn, pLightInfoSetting, lightInfo, dist.HistogramL, true, 1,
                        "HRESULT CLightInfo8::FindValley(PixelBuffer&, const CLightInfoSetting*, LightInfo&)");
}
