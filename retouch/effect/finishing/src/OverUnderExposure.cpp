/*
 * Paints pixels at or below a dark threshold in one colour and those at or above a bright
 * threshold in another, and copies the rest with alpha kept throughout.
 */
#include "retouch/effect/finishing/OverUnderExposure.h"

#include "imaging/common/RetouchAssert.h"

HRESULT COverUnderExposure::GetOvUdExpsrImage(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                                              const tagtOvUdExposureSetting& setting) {
  _ChkPtrRtn_(pixelBufferSrc.pBuffer);
  _ChkPtrRtn_(pixelBufferDst.pBuffer);
  const int boundary = pixelBufferSrc.nChannelBoundary;
  const int values[] = {setting.nOverThreshold, setting.nUnderThreshold, setting.overColor.nR,
                        setting.overColor.nG,   setting.overColor.nB,    setting.underColor.nR,
                        setting.underColor.nG,  setting.underColor.nB};
  // Thresholds and colours are checked before any pixel is written, so a refused call leaves the
  // output untouched.
  for (int v : values)
    if (v < 0 || v > boundary) return E_INVALIDARG;
  int over = setting.nOverThreshold, under = setting.nUnderThreshold;
  // Equal thresholds select the full range, so only the extremes 0 and boundary are painted.
  if (over == under) {
    over = boundary;
    under = 0;
  }
  DebugMsg("GetOvUdExpsrImage Parameter nOverThreshold(%d) nUnderThreshold(%d) \n", over, under);
  for (int y = 0; y < pixelBufferSrc.nHeight; ++y) {
    const PIXEL* src = pixelBufferSrc.pBuffer + static_cast<int64_t>(y) * pixelBufferSrc.nStride;
    PIXEL* dst = pixelBufferDst.pBuffer + static_cast<int64_t>(y) * pixelBufferSrc.nStride;
    for (int x = 0; x < pixelBufferSrc.nWidth; ++x, src += 4, dst += 4) {
      // Blue 100, green 200 and red 50 give 11 + 118 + 15 = 144.
      const double L = src[0] * 0.11 + (src[2] * 0.3 + src[1] * 0.59);
      // The dark test comes first and wins where both would match.
      const ColorSpace* paint = L <= under ? &setting.underColor : L >= over ? &setting.overColor : nullptr;
      const PIXEL a = src[3];
      if (paint) {
        dst[0] = static_cast<PIXEL>(paint->nB);
        dst[1] = static_cast<PIXEL>(paint->nG);
        dst[2] = static_cast<PIXEL>(paint->nR);
      } else if (dst != src) {
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
      }
      dst[3] = a;
    }
  }
  return S_OK;
}
