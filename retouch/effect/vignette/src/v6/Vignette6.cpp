// The version-6 post-crop vignette: the weight sets a number of exposure
// stops, with a soft roll-off above white for positive amounts and deeper
// shadows for negative ones.
#include <algorithm>
#include <cmath>
#include <new>

#include "retouch/effect/vignette/PostVignetteRows.h"
#include "retouch/effect/vignette/Vignette.h"
#include "imaging/common/RetouchAssert.h"
#include "imaging/common/RetouchDebug.h"

// Allocates in two steps: the base class prepares its data first, and the four exposure tables
// follow only if that succeeded. The tables hold no values yet, so GenerateEffectData must run
// before an exposure is applied.
HRESULT CVignetteData6::InitEffectData() {
  const HRESULT hr = CVignetteData::InitEffectData();
  if (hr < 0) {
    DebugMsg("[Assert] CVignetteData::InitEffectData() , Error! hr=%x", static_cast<unsigned>(hr));
    return hr;
  }
  pfExpGrowthTable.reset(new (std::nothrow) float[kTableSize]);
  pnExpDistTable.reset(new (std::nothrow) int[kTableSize]);
  pfPowWeightTable_Pos.reset(new (std::nothrow) float[kPowSize]);
  pfPowWeightTable_Neg.reset(new (std::nothrow) float[kPowSize]);
  // The nothrow form of new reports failure as null, so a single missing table is caught here and
  // everything is released rather than left half allocated.
  if (!pfExpGrowthTable || !pnExpDistTable || !pfPowWeightTable_Pos || !pfPowWeightTable_Neg) {
    ReleaseData();
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// The midpoint curve goes together with the tables, so InitEffectData and GenerateEffectData are
// both needed again before the object can be used.
void CVignetteData6::ReleaseData() {
  pMaskCurveMapping.reset();
  pfExpGrowthTable.reset();
  pnExpDistTable.reset();
  pfPowWeightTable_Pos.reset();
  pfPowWeightTable_Neg.reset();
}

// Reports the full amount whatever is asked, which makes the drawn mask depend on the shape alone.
// The amount enters later through Strength; scaling the mask as well would apply it twice.
HRESULT CVignette6::m_fnGetAmount(int, float& fAmount) const {
  fAmount = 1.0f;
  return S_OK;
}

HRESULT CVignette6::m_fnGenerateTable(float* pfExpGrowthTable, int* pnExpDistTable, float* pfPowWeightTable_Pos,
                                      float* pfPowWeightTable_Neg) const {
  _ChkPtrRtn_(pfExpGrowthTable);
  _ChkPtrRtn_(pnExpDistTable);
  _ChkPtrRtn_(pfPowWeightTable_Pos);
  _ChkPtrRtn_(pfPowWeightTable_Neg);
  // These divisors make both curves end exactly at full scale. Halfway along, the growth table
  // holds about 0.27 and the dist table about 57700, so the first sags below a straight line and
  // the second bulges above it.
  const double growth = std::exp(2.0) - 1, dist = 1 - std::exp(-4.0);
  for (int i = 0; i < CVignetteData6::kTableSize; ++i) {
    const double t = i / 65535.0;
    pfExpGrowthTable[i] = static_cast<float>((std::exp(2 * t) - 1) / growth);
    pnExpDistTable[i] = static_cast<int>((1 - std::exp(-4 * t)) / dist * 65535 + 0.5);
  }
  for (int i = 0; i < CVignetteData6::kPowSize; ++i) {
    // The index counts thousandths of a stop: entry 1000 holds 2 in one table and 0.5 in the
    // other. m_fnApplyWeightExposure reads as far as entry 4000, so kPowSize must be larger than
    // that.
    pfPowWeightTable_Pos[i] = static_cast<float>(std::pow(2.0, i / 1000.0));
    pfPowWeightTable_Neg[i] = static_cast<float>(std::pow(2.0, -i / 1000.0));
  }
  return S_OK;
}

HRESULT CVignette6::GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData* pEffectData) {
  DebugMsg("[CVignette6] GenerateEffectData start");
  _ChkPtrRtn_(pSetting);
  _ChkPtrRtn_(pEffectData);
  // The id only tells that both objects belong to the vignette; the generation of the data is
  // settled by the dynamic_cast that follows.
  if (pSetting->nSettingID != CVignetteSetting::kSettingID || pEffectData->nSettingID != CVignetteSetting::kSettingID)
    return E_INVALIDARG;
  auto* pData = dynamic_cast<CVignetteData6*>(pEffectData);
  // Data of the first generation carries no exposure tables: filling them
  // would write through members the object does not have.
  if (!pData) return E_INVALIDARG;
  const HRESULT hrCurve =
      m_fnSetCurveMapping(static_cast<CVignetteSetting*>(pSetting)->nMidPoint, pData->pMaskCurveMapping.get());
  const HRESULT hrTables =
      m_fnGenerateTable(pData->pfExpGrowthTable.get(), pData->pnExpDistTable.get(),
                        pData->pfPowWeightTable_Pos.get(), pData->pfPowWeightTable_Neg.get());
  // Both steps have run by now. A failing HRESULT has its top bit set and the OR keeps it, so the
  // result is negative if either step failed.
  return hrCurve | hrTables;
}

// Converts the amount to stops, linearly when lightening and along a power curve when darkening:
// 50 gives 1.3 stops, -100 gives -1.2 and -50 about -0.69. The sign is split off because pow
// cannot take a fractional power of a negative base.
double CVignette6::Strength(int nAmount) {
  if (nAmount < 0) return -1.2 * std::pow(std::abs(nAmount) / 100.0, 0.8);
  return 2.6 * nAmount / 100.0;
}

// Moves the middle channel towards the place it held between the lowest and highest source
// channels. Source 100, 200, 300 with results 1000, 2500, 3000 puts the middle at 2000.
HRESULT CVignette6::m_fnAvoidHueShift(const int* srcBGR, int* dstBGR) const {
  _ChkPtrRtn_(srcBGR);
  _ChkPtrRtn_(dstBGR);
  int hi = 0;
  for (int c = 1; c < 3; ++c)
    if (srcBGR[c] > srcBGR[hi]) hi = c;
  const int a = hi == 0 ? 1 : 0, b = hi == 2 ? 1 : 2;
  // The channel indices add up to 3, so the middle one is what remains. Ties still give three
  // different indices.
  const int lo = srcBGR[b] < srcBGR[a] ? b : a, mid = 3 - hi - lo;
  const int sh = srcBGR[hi], sl = srcBGR[lo], sm = srcBGR[mid], dm = dstBGR[mid];
  // A grey source has no spread to divide by, so its result is kept. The product is formed in
  // float because two full-range spans would overflow an int.
  const int t = sh == sl ? dm
                         : dstBGR[lo] + static_cast<int>(static_cast<float>(dstBGR[hi] - dstBGR[lo]) *
                                                              static_cast<float>(sm - sl) /
                                                              static_cast<float>(sh - sl) +
                                                          0.5f);
  // The new value is confined between the middle channel's source and exposed values, so the
  // correction can weaken the exposure's move but not reverse or exceed it.
  if (dm >= sm)
    dstBGR[mid] = t >= dm ? dm : (t >= sm ? t : sm);
  else
    dstBGR[mid] = t <= dm ? dm : (t <= sm ? t : sm);
  return S_OK;
}

HRESULT CVignette6::m_fnApplyWeightExposure(double dExposure, const unsigned short* srcBGR, unsigned short* dstBGR,
                                            int nMax, const CVignetteData6& data) const {
  _ChkPtrRtn_(srcBGR);
  _ChkPtrRtn_(dstBGR);
  _ChkPtrRtn_(data.pfExpGrowthTable);
  _ChkPtrRtn_(data.pnExpDistTable);
  _ChkPtrRtn_(data.pfPowWeightTable_Pos);
  _ChkPtrRtn_(data.pfPowWeightTable_Neg);
  // Four stops is the limit of the power tables, and it also keeps the blend factor q between 0
  // and 1.
  const double x = std::clamp(dExposure, -4.0, 4.0);
  // The pixel is read completely before anything is written, so source and destination may be the
  // same.
  int s[3] = {srcBGR[0], srcBGR[1], srcBGR[2]}, d[3] = {s[0], s[1], s[2]};
  if (x > 0) {
    const float g = data.pfPowWeightTable_Pos[static_cast<int>(1000 * x + 0.5)];
    const float q = static_cast<float>(x) * 0.25f;
    for (int c = 0; c < 3; ++c) {
      int h = static_cast<int>(s[c] * g + 0.5f);
      // Below white the value is blended towards the dist table, and this test also keeps h a
      // valid index. Above white only a share of the overshoot survives, taken from the source
      // value's growth entry.
      if (h < nMax)
        h += static_cast<int>((data.pnExpDistTable[h] - h) * q + 0.5f);
      else
        h = static_cast<int>((h - nMax) * data.pfExpGrowthTable[s[c]] + nMax + 0.5f);
      d[c] = h;
    }
  } else if (x < 0) {
    const float g = data.pfPowWeightTable_Neg[static_cast<int>(-1000 * x + 0.5)];
    const float q = static_cast<float>(-x) * 0.25f;
    for (int c = 0; c < 3; ++c) {
      const int h = static_cast<int>(s[c] * g + 0.5f);
      // The growth entry is at most 1 and small for dark sources, so shadows fall further than the
      // plain power of two: 10000 at -1.2 stops first becomes 4353, then about 3121.
      d[c] = h + static_cast<int>((data.pfExpGrowthTable[s[c]] * h - h) * q + 0.5f);
    }
  }
  // Runs only when all three channels moved. A channel at 0 stays at 0 in both branches and so
  // switches the correction off.
  if (d[0] != s[0] && d[1] != s[1] && d[2] != s[2]) m_fnAvoidHueShift(s, d);
  // Clamping comes last so that the hue step still sees how far each channel went beyond white.
  for (int c = 0; c < 3; ++c) dstBGR[c] = static_cast<unsigned short>(std::clamp(d[c], 0, nMax));
  return S_OK;
}

HRESULT CVignette6::m_fnApplyTonemap(double dExposure, const unsigned short* srcBGR, unsigned short* dstBGR,
                                     COLOR_SPACE eColorSpace, int nBoundary, const CVignetteData6& data) const {
  PIXEL p[3] = {srcBGR[0], srcBGR[1], srcBGR[2]}, q[3];
  // A conversion without its gamma tables writes nothing: its E_POINTER is
  // passed on, so that S_OK never stands for an output left unwritten.
  if (eColorSpace == sRGB_SPACE) {
    g_ColorTransform.FastSRGBtoProPhotoRGBPixel(srcBGR, p, 65535);
    m_fnApplyWeightExposure(dExposure, p, q, 65535, data);
    return g_ColorTransform.FastProPhotoRGBtoSRGBPixel(q, dstBGR);
  }
  if (eColorSpace == sRGB64_SPACE) {
    g_ColorTransform.FastPixelSRGB64toProPhotoRGB(srcBGR, p, 65535);
    m_fnApplyWeightExposure(dExposure, p, q, 65535, data);
    return g_ColorTransform.FastPixelProPhotoRGBtoSRGB64(q, dstBGR);
  }
  const bool b8 = nBoundary == 255;
  if (b8)
    for (PIXEL& v : p) v = static_cast<PIXEL>(v * 255);
  m_fnApplyWeightExposure(dExposure, p, q, 65535, data);
  for (int c = 0; c < 3; ++c) dstBGR[c] = b8 ? static_cast<PIXEL>(q[c] / 255) : q[c];
  return S_OK;
}

namespace {

// Checks the data before the callback runs, since Exposure6 dereferences its pointer for each
// pixel it handles.
template <class FRun>
HRESULT WithData6(const CVignetteData6* pData, FRun run) {
  _ChkPtrRtn_(pData);
  return run();
}

}  // namespace

namespace {

// The exposure blend of one pixel: the weight scales the amount's stops.
struct Exposure6 {
  const CVignette6* pEffect;
  const CVignetteData6* pData;
  double dStrength;
  void operator()(const PIXEL* in, PIXEL* out, double m, const PostRows& rows) const {
    // The weight scales stops, not pixel values: at amount 100 a weight of 0.5 means 1.3 stops.
    pEffect->m_fnApplyTonemap(m * dStrength, in, out, rows.eColorSpace, rows.nBoundary, *pData);
  }
};

}  // namespace

HRESULT CVignette6::ApplyPostVignette(const tagPixelBuffer& pixelBufferSrc, const tagPixelBuffer& mask, int,
                                      tagPixelBuffer& pixelBufferDst, int nAmount, int,
                                      const CVignetteData6* pData) const {
  _ChkPtrRtn_(pixelBufferSrc.pBuffer);
  _ChkPtrRtn_(pixelBufferDst.pBuffer);
  _ChkPtrRtn_(mask.pBuffer);
  return WithData6(pData, [&] {
    // Strength is evaluated once per call and carried in the functor, which keeps pow out of the
    // pixel loop.
    return RunPostRows(PostRowsOf(pixelBufferSrc), mask, PostRowsOf(pixelBufferDst), Exposure6{this, pData, Strength(nAmount)});
  });
}

HRESULT CVignette6::ApplyPostVignette(const tagBufferData& bufferDataSrc, const tagPixelBuffer& mask, int,
                                      tagBufferData& bufferDataDst, int nAmount, int,
                                      const CVignetteData6* pData) const {
  _ChkPtrRtn_(bufferDataSrc.pBuffer);
  _ChkPtrRtn_(bufferDataDst.pBuffer);
  _ChkPtrRtn_(mask.pBuffer);
  return WithData6(pData, [&] {
    return RunPostRows(PostRowsOf(bufferDataSrc, false), mask, PostRowsOf(bufferDataDst, false), Exposure6{this, pData, Strength(nAmount)});
  });
}

HRESULT CVignette6::ApplyPixelPostVignetteChunk(const tagBufferDataChunk& pixelBufferChunkSrc,
                                                const tagPixelBuffer& mask, int, tagBufferDataChunk& pixelBufferChunkDst,
                                                int nAmount, int, const CVignetteData6* pData) const {
  _ChkPtrRtn_(pixelBufferChunkSrc.ppBuffer);
  _ChkPtrRtn_(pixelBufferChunkDst.ppBuffer);
  _ChkPtrRtn_(mask.pBuffer);
  return WithData6(pData, [&] {
    return RunPostChunkRows(PostRowsOf(pixelBufferChunkSrc, true), mask, PostRowsOf(pixelBufferChunkDst, true),
                            Exposure6{this, pData, Strength(nAmount)}, false);
  });
}

HRESULT CVignette6::ApplyBytePostVignetteChunk(const tagBufferDataChunk& bufferDataChunkSrc, const tagPixelBuffer& mask,
                                               int, tagBufferDataChunk& bufferDataChunkDst, int nAmount, int,
                                               const CVignetteData6* pData) const {
  _ChkPtrRtn_(bufferDataChunkSrc.ppBuffer);
  _ChkPtrRtn_(bufferDataChunkDst.ppBuffer);
  _ChkPtrRtn_(mask.pBuffer);
  return WithData6(pData, [&] {
    // Both this flag and the one given to PostRowsOf are the opposite of those in the pixel
    // version, so the two calls are not interchangeable.
    return RunPostChunkRows(PostRowsOf(bufferDataChunkSrc, false), mask, PostRowsOf(bufferDataChunkDst, false),
                            Exposure6{this, pData, Strength(nAmount)}, true);
  });
}
