// The edge masks by which the sharpening difference of each pixel is scaled.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "retouch/effect/detail/Sharpness.h"

#include "imaging/tone/CurveTableAdjuster.h"

#include "SharpnessJobs.h"
#include "retouch/effect/finishing/BlurStrategy.h"
#include "imaging/common/RetouchAssert.h"
#include "imaging/common/RetouchDebug.h"

SharpCurvePivots CSharpness::CurveMaskPivots(int B, int nMask) {
  SharpCurvePivots p{};
  const int c = B / 2;
  // In double: a script's mask value may be any int. A pivot is held
  // within +-2^24 before it becomes an int; that far out its folding below
  // saturates to the same y, and 2|x| still fits an int.
  const double e = (static_cast<double>(nMask) - 50) * 2 / 100.0 * (15000 + c);
  auto pivot = [](double v) { return static_cast<int>(std::clamp(v, -16777216.0, 16777216.0)); };
  int* x = p.x;
  int* y = p.y;
  x[0] = 0;
  x[1] = pivot(c - 15000 + e + 0.5);
  x[2] = pivot(c + e + 0.5);
  x[3] = pivot(c + 15000 + e + 0.5);
  x[4] = B;
  y[0] = 0;
  y[1] = static_cast<int>(c - 30000 + 0.5);
  y[2] = c;
  y[3] = static_cast<int>(c + 30000 + 0.5);
  y[4] = B;
  const int Y[4] = {0, c - 30000, c, c + 30000};
  for (int i = 1; i <= 3; ++i) {
    if (x[i] <= 0) {
      y[i] = Y[i] + 2 * std::abs(x[i]);
      x[i] = 0;
      if (y[i] > B) y[i] = B;
    }
  }
  for (int i = 1; i <= 3; ++i) {
    if (x[i] >= B) {
      y[i] = B - 2 * (x[i] - B);
      x[i] = B;
      if (y[i] < 0) y[i] = i == 2 ? B : 0;
    }
  }
  const double q1 = static_cast<double>(y[2] - y[1]) / (x[2] - x[1] + 1);
  const double q2 = static_cast<double>(y[3] - y[2]) / (x[3] - x[2] + 1);
  const double q3 = static_cast<double>(B - y[3]) / (B - x[3] + 1);
  p.s[0] = 0;
  p.s[1] = 0.5 * q1;
  p.s[2] = q2 + 0.5;
  p.s[3] = (p.s[2] + q3) * 0.5;
  p.s[4] = 0;
  return p;
}

namespace {

// Pivots that rise through 0..B in x and never fall in y, with slopes that
// do not fall either: a curve the C1 spline draws as it is.
bool IsOrdinaryCurve(const SharpCurvePivots& p, int B) {
  for (int i = 0; i < 5; ++i) {
    if (p.y[i] < 0 || p.y[i] > B || !(p.s[i] >= 0) || !std::isfinite(p.s[i])) return false;
    if (i > 0 && (p.x[i] <= p.x[i - 1] || p.y[i] < p.y[i - 1])) return false;
  }
  return p.x[0] >= 0 && p.x[4] <= B;
}

}  // namespace

// Ordinary pivots go to the curve engine's C1 spline over the caller's
// table. Pivots that repeat, fall or leave the range (large and small mask
// values, and the 8-bit boundary, whose fixed offsets push them to the
// ends) are drawn as a cubic Hermite per span instead: pivots are taken in
// order, each limited to 0..B; one whose x does not pass the last kept
// pivot's x is merged into it (the higher y stays), and every y is raised
// to at least the previous one, so the table never falls. Slopes are
// limited to 0..3 times their span's rise so that no span overshoots its
// end values.
void CSharpness::FillCurveTable(const SharpCurvePivots& pivots, int B, int32_t* pTable) {
  if (IsOrdinaryCurve(pivots, B)) {
    CBasicAdjuster curve(pTable, B + 1, C1SPLINE_STRATEGY, RGB_STRATEGY);
    if (curve.SetBoundary(B) == S_OK && curve.SetPivotPointEx(pivots.x, pivots.y, pivots.s, 5) == S_OK) return;
  }
  struct Knot {
    double x, y, s;
  };
  std::vector<Knot> knots;
  for (int i = 0; i < 5; ++i) {
    const double x = std::clamp(pivots.x[i], 0, B);
    double y = std::clamp(pivots.y[i], 0, B);
    if (!knots.empty()) {
      y = std::max(y, knots.back().y);
      if (x <= knots.back().x) {
        knots.back().y = y;
        continue;
      }
    }
    knots.push_back({x, y, pivots.s[i]});
  }
  if (knots.size() == 1) {
    for (int v = 0; v <= B; ++v) pTable[v] = static_cast<int32_t>(knots[0].y);
    return;
  }
  size_t k = 0;
  for (int v = 0; v <= B; ++v) {
    while (k + 2 < knots.size() && v > knots[k + 1].x) ++k;
    const Knot& a = knots[k];
    const Knot& b = knots[k + 1];
    const double w = b.x - a.x;
    const double rise = (b.y - a.y) / w;
    const double m0 = std::clamp(a.s, 0.0, 3 * rise), m1 = std::clamp(b.s, 0.0, 3 * rise);
    const double t = std::clamp((v - a.x) / w, 0.0, 1.0);
    const double t2 = t * t, t3 = t2 * t;
    const double value = (2 * t3 - 3 * t2 + 1) * a.y + (t3 - 2 * t2 + t) * w * m0 + (-2 * t3 + 3 * t2) * b.y +
                         (t3 - t2) * w * m1;
    pTable[v] = static_cast<int32_t>(std::clamp(value, a.y, b.y) + 0.5);
  }
}

// Edge strength through the curve, then softened by a Gaussian of radius 3
// (whose answer the mask does not wait on).
HRESULT CSharpness::m_fnGenMaskImageProPhotoRGB(const tagPixelBuffer& luma, const tagIntPixelBuffer& intPixelEdgeBuffer,
                                                tagPixelBuffer& pixelMaskDst, double dBound, int nMask) const {
  _ChkPtrRtn_(intPixelEdgeBuffer.pBuffer);
  _ChkPtrRtn_(pixelMaskDst.pBuffer);
  const int B = luma.nChannelBoundary;
  if (B <= 0) return E_INVALIDARG;
  const int W = std::max(pixelMaskDst.nWidth, 0), H = std::max(pixelMaskDst.nHeight, 0);
  const int nStride = pixelMaskDst.nStride;
  std::unique_ptr<int32_t[]> table(new (std::nothrow) int32_t[static_cast<size_t>(B) + 1]);
  std::unique_ptr<PIXEL[]> curve(new (std::nothrow) PIXEL[static_cast<size_t>(std::max(nStride, 0)) * H]());
  if (!table || !curve) return E_OUTOFMEMORY;
  FillCurveTable(CurveMaskPivots(B, nMask), B, table.get());
  const CurveParam curveParam{intPixelEdgeBuffer.nStride, nStride, table.get(), dBound, B};
  const HRESULT hr = sharpness::Run<int, PIXEL, CurveParam>(this, &CSharpness::GenEdgeBuffer,
                                                           intPixelEdgeBuffer.pBuffer, curve.get(), W, H, curveParam);
  if (hr < 0) return hr;
  constexpr int r = 3;
  CGaussianBlurIppStrategy blur;
  tBlurParam param{kBlurParamGaussian, {static_cast<float>(r)}, {-1.0f}, 0};
  blur.SetParameter(&param);
  blur.BlurLuminance(curve.get(), pixelMaskDst.pBuffer, W, H, nStride, r, 0);
  return S_OK;
}

HRESULT CSharpness::GetSharpenessMask(const tagPixelBuffer& pixelLumChannelBuf,
                                      const tagIntPixelBuffer& pixelImageBuffer, tagPixelBuffer& pixelMaskBuf,
                                      const CSharpenSetting& setting, const tagSharpnessInfo& info) const {
  _ChkPtrRtn_(pixelLumChannelBuf.pBuffer);
  _ChkPtrRtn_(pixelImageBuffer.pBuffer);
  _ChkPtrRtn_(pixelMaskBuf.pBuffer);
  // A mask that could not be made is no mask: its failure is the answer.
  if (setting.m_Setting.nMask > 0)
    return m_fnGenMaskImageProPhotoRGB(pixelLumChannelBuf, pixelImageBuffer, pixelMaskBuf, info.dBound,
                                       setting.m_Setting.nMask);
  return S_OK;
}

PIXEL CSharpness::MaskGain(PIXEL v, int nBoundary, double dGain) {
  return v ? static_cast<PIXEL>(std::min(static_cast<double>(nBoundary), v * dGain)) : v;
}

HRESULT CSharpness::GenEdgeBuffer(const int* pIntEdgeBuf, PIXEL* pTmpEdgeBuffer, const CurveParam& p,
                                  const tagVxRECT& rect) const {
  _ChkPtrRtn_(pIntEdgeBuf);
  _ChkPtrRtn_(pTmpEdgeBuffer);
  const int32_t* MappingTable = p.pnTable;
  _ChkPtrRtn_(MappingTable);
  const int B = p.nBoundary;
  sharpness::ForEachIn(rect, [&](int64_t y, int64_t x) {
    const double v = std::abs(pIntEdgeBuf[y * p.nEdgeStride + x] / 10.0) / p.dBound * B;
    const int index = v >= 0.0 ? static_cast<int>(std::min<double>(B, v)) : 0;
    pTmpEdgeBuffer[y * p.nTmpStride + x] = static_cast<PIXEL>(MappingTable[index]);
  });
  return S_OK;
}

// Step 1 of the banded mask: ten bands of tenths below nMask units, full
// above, nothing below the bands.
HRESULT CSharpness::GensRGBEdgeBuffer(const int* pIntEdgeBuf, PIXEL* pTmpEdgeBuffer, const BandParam& p,
                                      const tagVxRECT& rect) const {
  _ChkPtrRtn_(pIntEdgeBuf);
  _ChkPtrRtn_(pTmpEdgeBuffer);
  const double unit = p.dBound * p.dShare / p.dPercent;
  const int B = p.nBoundary;
  sharpness::ForEachIn(rect, [&](int64_t y, int64_t x) {
    const double d = std::fabs(pIntEdgeBuf[y * p.nEdgeStride + x] / 10.0);
    int level = d >= p.nMask * unit ? B : 0;
    for (int k = 1; k <= p.nBands && int64_t(p.nMask) - k + 1 > 0; ++k) {
      const int m = p.nMask - k + 1;
      if ((m - 1) * unit <= d && d < m * unit) level = B - k * (B / p.nBands);
    }
    pTmpEdgeBuffer[y * p.nTmpStride + x] = static_cast<PIXEL>(level);
  });
  return S_OK;
}

// Step 2: a pixel whose window holds too few levels is an isolated point.
// The window never counts row 0 or column 0; it reads the whole level
// array and writes only the region.
HRESULT CSharpness::FilterIsolatePoints(const PIXEL* pTmpEdgeBuffer, PIXEL* pMaskBuf, const IsolateParam& p,
                                        const tagVxRECT& rect) const {
  _ChkPtrRtn_(pTmpEdgeBuffer);
  _ChkPtrRtn_(pMaskBuf);
  const int r = p.nRadius, W = p.nWidth, H = p.nHeight;
  sharpness::ForEachIn(rect, [&](int64_t i, int64_t j) {
    int64_t sum = 0;
    int valid = 0, nonZero = 0;
    for (int64_t ii = std::max<int64_t>(1, i - r); ii <= std::min<int64_t>(H - 1, i + r); ++ii) {
      for (int64_t jj = std::max<int64_t>(1, j - r); jj <= std::min<int64_t>(W - 1, j + r); ++jj) {
        const PIXEL v = pTmpEdgeBuffer[ii * p.nTmpStride + jj];
        sum += v;
        ++valid;
        nonZero += v != 0;
      }
    }
    PIXEL& out = pMaskBuf[i * p.nMaskStride + j];
    if (static_cast<double>(nonZero) / (r * r) < p.dDensity) {
      out = 0;
    } else if (valid == 0) {
      DebugMsg("CSharpness : m_fnGenMaskImageSRGB division by zero warning");
      out = 0;
    } else {
      out = static_cast<PIXEL>(sum / valid);
    }
  });
  return S_OK;
}

// Step 3, in place.
HRESULT CSharpness::NormalizeMask(const PIXEL*, PIXEL* pMaskBuf, const NormalizeParam& p,
                                  const tagVxRECT& rect) const {
  _ChkPtrRtn_(pMaskBuf);
  sharpness::ForEachIn(rect, [&](int64_t y, int64_t x) {
    PIXEL& v = pMaskBuf[y * p.nMaskStride + x];
    v = MaskGain(v, p.nBoundary, p.dGain);
  });
  return S_OK;
}

HRESULT CSharpness::m_fnGenMaskImageSRGB(const tagPixelBuffer& src, const int* pEdgeSrc, PIXEL* pMaskDst,
                                         double dBound, int nMask) const {
  _ChkPtrRtn_(pEdgeSrc);
  _ChkPtrRtn_(pMaskDst);
  const int W = src.nWidth, H = src.nHeight, B = src.nChannelBoundary;
  if (W <= 0 || H <= 0) return S_OK;
  const size_t n = static_cast<size_t>(W) * static_cast<size_t>(H);
  std::unique_ptr<PIXEL[]> levels(new (std::nothrow) PIXEL[n]);
  if (!levels) return E_OUTOFMEMORY;
  // Dense arrays, one pass after the other on this thread.
  const tagVxRECT whole{0, 0, W, H};
  GensRGBEdgeBuffer(pEdgeSrc, levels.get(), BandParam{W, W, nMask, 0.8, dBound, 100.0, B, 10}, whole);
  FilterIsolatePoints(levels.get(), pMaskDst, IsolateParam{W, W, W, H, 0.2, m_nNeighborRadius}, whole);
  NormalizeMask(pMaskDst, pMaskDst, NormalizeParam{W, B, 1.2}, whole);
  return S_OK;
}

HRESULT CSharpness::m_fnGenMaskImageSRGB(const tagPixelBuffer& pixelBufferSrc, const tagIntPixelBuffer& intPixelEdgeBuffer,
                                         tagPixelBuffer& pixelMaskDst, double dBound, int nMask) const {
  _ChkPtrRtn_(pixelBufferSrc.pBuffer);
  _ChkPtrRtn_(intPixelEdgeBuffer.pBuffer);
  _ChkPtrRtn_(pixelMaskDst.pBuffer);
  const int W = pixelMaskDst.nWidth, H = pixelMaskDst.nHeight, B = pixelBufferSrc.nChannelBoundary;
  if (W <= 0 || H <= 0) return S_OK;
  const int nTmpStride = W;
  std::unique_ptr<PIXEL[]> levels(new (std::nothrow) PIXEL[static_cast<size_t>(W) * H]);
  if (!levels) return E_OUTOFMEMORY;
  HRESULT hr = sharpness::Run<int, PIXEL, BandParam>(
      this, &CSharpness::GensRGBEdgeBuffer, intPixelEdgeBuffer.pBuffer, levels.get(), W, H,
      BandParam{intPixelEdgeBuffer.nStride, nTmpStride, nMask, 0.8, dBound, 100.0, B, 10});
  if (hr < 0) return hr;
  hr = sharpness::Run<PIXEL, PIXEL, IsolateParam>(
      this, &CSharpness::FilterIsolatePoints, levels.get(), pixelMaskDst.pBuffer, W, H,
      IsolateParam{nTmpStride, pixelMaskDst.nStride, W, H, 0.2, m_nNeighborRadius});
  if (hr < 0) return hr;
  return sharpness::Run<PIXEL, PIXEL, NormalizeParam>(this, &CSharpness::NormalizeMask, pixelMaskDst.pBuffer,
                                                      pixelMaskDst.pBuffer, W, H,
                                                      NormalizeParam{pixelMaskDst.nStride, B, 1.2});
}
