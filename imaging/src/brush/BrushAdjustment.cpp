#include "imaging/brush/BrushAdjustment.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <new>

#include "imaging/effect/StripeJob.h"
#include "imaging/common/FastHSV.h"
#include "imaging/common/MathUtility.h"
#include "imaging/common/RetouchAssert.h"
#include "imaging/common/RetouchDebug.h"

namespace {

// Stripes of the stamp's square: fn(stripe) per piece of its columns.
template <class Fn>
class PatternStripes : public vxretouch::ROIBufferAccelerator<PatternStripes<Fn>, CBrushAdjustment, BYTE, BYTE> {
 public:
  using Base = vxretouch::ROIBufferAccelerator<PatternStripes<Fn>, CBrushAdjustment, BYTE, BYTE>;
  PatternStripes(const CBrushAdjustment* pOwner, BYTE* pPattern, int nSize, int nBytes, Fn fn)
      : Base(pOwner, pPattern, pPattern, nSize * nBytes, nSize * nBytes, nBytes, nBytes,
             tagVxRECT{0, 0, nSize, nSize}, tagVxRECT{0, 0, nSize, nSize}, nullptr, true),
        m_fn(fn) {}
  HRESULT m_fnProcess(const BYTE*, BYTE*) override { return m_fn(this->m_rectSrcPart); }
  Fn m_fn;
};

// fn over the whole square on this thread, or over its stripes on the pool.
template <class Fn>
HRESULT OverPattern(const CBrushAdjustment* pOwner, BYTE* pPattern, int nSize, int nBytes, Fn fn) {
  return RunStripesOrInline(
      [&] {
        PatternStripes<Fn> job(pOwner, pPattern, nSize, nBytes, fn);
        return RunStripeJob(job);
      },
      [&] { return fn(tagVxRECT{0, 0, nSize, nSize}); });
}

// The mask's columns in blocks of kColumnBlock, piece k of n taking blocks
// k, k + n, k + 2n, ...: a stroke's stamps crowd some rows or some columns,
// and dealt-out blocks share them among the pieces whichever way the
// stroke runs, while each piece still writes whole runs of a row.
constexpr int64_t kColumnBlock = 64;

template <class Fn>
class ColumnBlocks : public vxretouch::ROIBufferAccelerator<ColumnBlocks<Fn>, CBrushAdjustment, BYTE, BYTE> {
 public:
  using Base = vxretouch::ROIBufferAccelerator<ColumnBlocks<Fn>, CBrushAdjustment, BYTE, BYTE>;
  ColumnBlocks(const CBrushAdjustment* pOwner, tagBufferData& mask, Fn fn)
      : Base(pOwner, mask.pBuffer, mask.pBuffer, mask.nStride, mask.nStride, 1, 1,
             tagVxRECT{0, 0, mask.nWidth, mask.nHeight}, tagVxRECT{0, 0, mask.nWidth, mask.nHeight}, nullptr, true),
        m_nWidth(mask.nWidth),
        m_fn(fn) {}
  HRESULT m_fnProcess(const BYTE*, BYTE*) override {
    for (int64_t x0 = kColumnBlock * this->m_nIndex; x0 < m_nWidth; x0 += kColumnBlock * this->m_nCount)
      m_fn(x0, std::min(x0 + kColumnBlock, m_nWidth));
    return S_OK;
  }
  int64_t m_nWidth;
  Fn m_fn;
};

// A batch of stamps is blended in one run on the pool: at most this many
// stamps, or stamps covering at most this many mask pixels in all (one more
// stamp may pass it). Between batches the drawing looks at the cancel.
constexpr size_t kBatchStamps = 4096;
constexpr int64_t kBatchPixels = int64_t(1) << 22;

// A stamp centre this far outside the mask draws nothing; holding it there
// keeps centre +- radius within int.
constexpr int64_t kFarCentre = int64_t(1) << 30;

int ReadValue(const BYTE* p, int nBytes) { return nBytes == 1 ? p[0] : p[0] | (p[1] << 8); }
void WriteValue(BYTE* p, int nBytes, int v) {
  p[0] = static_cast<BYTE>(v & 0xFF);
  if (nBytes == 2) p[1] = static_cast<BYTE>((v >> 8) & 0xFF);
}
int BytesOf(PIXEL_FORMAT eFormat) { return eFormat == PIXEL_GRAY8 ? 1 : 2; }

// The linear value t of the pattern pixel (i, j), an index of the fall-off
// table 0 .. nTableMax.
int LinearValue(int64_t i, int64_t j, int R, double h, double dFeather, double g, int nMaxValue, int nTableMax) {
  const double V = nMaxValue;
  const double di = static_cast<double>(R - i), dj = static_cast<double>(R - j);
  const double r = std::sqrt(di * di + dj * dj) / R;
  int t = 0;
  if (r >= 1.0)
    t = 0;
  else if (dFeather <= 1.0)
    t = r <= h ? nMaxValue : static_cast<int>((1 - r) / (1 - h) * V + 0.5);
  else if (r <= g)
    t = static_cast<int>((g - r) / g * 0.35 * V + 0.65 * V + 0.5);
  else
    t = static_cast<int>((1 - r) / (1 - g) * V * 0.65 + 0.5);
  return std::clamp(t, 0, nTableMax);
}

}  // namespace

int CBrushAdjustment::s_nMaxStoredSide = 1025;

void CBrushAdjustment::m_fnGetStrokeRadiusFeather(int nInner, int nOuter, int& nRadius, double& dFeather) {
  // A stamp without a core has no feather band: it reaches its outer radius.
  dFeather = nInner != 0 ? (static_cast<double>(nOuter) - nInner) / nInner : 0.0;
  // In double, then held within half of int: hostile radii (a negative
  // inner radius makes a huge feather) would wrap an int, and centre +-
  // radius must not.
  double dRadius;
  if (dFeather <= 1.0)
    dRadius = nOuter + std::trunc((static_cast<double>(nOuter) - nInner) * dFeather + 0.5);
  else
    dRadius = 2.0 * nOuter - nInner;
  nRadius = static_cast<int>(std::clamp(dRadius, -double(kFarCentre - 1), double(kFarCentre - 1)));
}

bool CBrushAdjustment::CheckIntersectMask(int x, int y, int r, int nWidth, int nHeight) {
  return int64_t(x) + r >= 0 && int64_t(x) - r < nWidth && int64_t(y) + r >= 0 && int64_t(y) - r < nHeight;
}

HRESULT CBrushAdjustment::m_fnUpdateFeatherAdjuster(double dFeather, int nMaxValue) {
  const double x = std::min(dFeather, 1.0);
  m_FeatherTable.assign(static_cast<size_t>(std::max(nMaxValue, 0)) + 1, 0);
  // A table of one entry (flow 0) has no bell to shape.
  if (nMaxValue > 0) {
    const double sigma = nMaxValue / (3 * x + 1);
    double* pdGaussianMask = new (std::nothrow) double[static_cast<size_t>(nMaxValue) + 1];
    _ChkPtrRtnNoMemory_(pdGaussianMask);
    for (int i = 0; i <= nMaxValue; ++i) pdGaussianMask[i] = GaussianValue(i - nMaxValue, sigma);
    const double g0 = pdGaussianMask[0], span = pdGaussianMask[nMaxValue] - g0;
    // A feather of -1/3 (an outer radius two thirds of the inner) makes the
    // bell infinitely wide: its values are all equal and the ramp would
    // divide by zero. The table is then the bell's limit, the parabola
    // i (2V - i) / V.
    const double V = nMaxValue;
    for (int i = 0; i <= nMaxValue; ++i)
      m_FeatherTable[i] = static_cast<int>(
          (span != 0.0 ? (pdGaussianMask[i] - g0) / span * V : i * (2.0 * V - i) / V) + 0.5);
    delete[] pdGaussianMask;
  }
  m_dFeather = x;
  return S_OK;
}

HRESULT CBrushAdjustment::ApplyStrokeValue_Accelerator_ROIProc(double dHardFraction, double dFeather,
                                                               double dInnerRatio, int nMaxValue,
                                                               const tagVxRECT& rcStripe) const {
  BYTE* pStrokeMask = const_cast<BYTE*>(m_StrokePattern.data());
  _ChkPtrRtn_(pStrokeMask);
  if (m_nStrokeRadius == 0) {
    DebugMsg("CBrushAdjustment::m_fnCreateStrokePattern  m_nStrokeRadius == 0!!!");
    return E_INVALIDARG;
  }
  const int R = m_nStrokeRadius, S = m_nStrokeSize, p = m_nPatternBytes;
  const int nTableMax = static_cast<int>(m_FeatherTable.size()) - 1;
  for (int64_t i = rcStripe.top; i < rcStripe.bottom; ++i)
    for (int64_t j = rcStripe.left; j < rcStripe.right; ++j) {
      const int t = LinearValue(i, j, R, dHardFraction, dFeather, dInnerRatio, nMaxValue, nTableMax);
      WriteValue(pStrokeMask + (i * S + j) * p, p, m_FeatherTable[t]);
    }
  return S_OK;
}

int CBrushAdjustment::StrokeValue(int64_t i, int64_t j) const {
  if (!m_StrokePattern.empty())
    return ReadValue(m_StrokePattern.data() + (i * m_nStrokeSize + j) * m_nPatternBytes, m_nPatternBytes);
  const int nTableMax = static_cast<int>(m_FeatherTable.size()) - 1;
  return m_FeatherTable[LinearValue(i, j, m_nStrokeRadius, m_dHardFraction, m_dStrokeFeather, m_dInnerRatio,
                                    m_nPatternMax, nTableMax)];
}

HRESULT CBrushAdjustment::m_fnCreateStrokePattern(int nInner, int nOuter, int nFlow, int nRadius, double dFeather,
                                                  PIXEL_FORMAT eFormat) {
  const int p = BytesOf(eFormat);
  // The value size takes part in the key: a pattern kept for 8-bit masks
  // read as 16-bit values would run past it and give wrong weights.
  if (m_bPatternBuilt && nInner == m_nPatternInner && nOuter == m_nPatternOuter && nFlow == m_nPatternFlow &&
      p == m_nPatternBytes)
    return S_OK;
  m_StrokePattern.clear();
  m_bPatternBuilt = false;
  if (nInner < 1 || nOuter < 1 || nFlow < 0 || nFlow > 100) return E_INVALIDARG;
  if (nRadius < 1) {
    DebugMsg("CBrushAdjustment::m_fnCreateStrokePattern  m_nStrokeRadius == 0!!!");
    return E_INVALIDARG;
  }
  const double K = eFormat == PIXEL_GRAY8 ? 255.0 : 4095.0;
  const int V = static_cast<int>(nFlow * K / 100 + 0.5);
  if (dFeather != m_dFeather || V != static_cast<int>(m_FeatherTable.size()) - 1) {
    const HRESULT hr = m_fnUpdateFeatherAdjuster(dFeather, V);
    if (hr < 0) return hr;
  }
  const double h = dFeather < 0.5 ? static_cast<int>(nInner * 0.75 * (1 - 2 * dFeather) + 0.5) /
                                        static_cast<double>(nInner)
                                  : 0.0;
  m_nStrokeRadius = nRadius;
  m_nStrokeSize = 2 * nRadius + 1;
  m_nPatternBytes = p;
  const double g = static_cast<double>(nInner) / nRadius;
  m_dHardFraction = h, m_dStrokeFeather = dFeather, m_dInnerRatio = g, m_nPatternMax = V;
  HRESULT hr = S_OK;
  // A larger stamp keeps no pattern: its values are computed where it meets
  // the mask, so its memory does not grow with its radius.
  if (m_nStrokeSize <= s_nMaxStoredSide) {
    try {
      m_StrokePattern.assign(static_cast<size_t>(m_nStrokeSize) * m_nStrokeSize * p, 0);
    } catch (const std::bad_alloc&) {
      DebugMsg("[Assert][_ChkPtrRtnNoMemory_] m_pStrokePattern is nullptr!");
      return E_OUTOFMEMORY;
    }
    hr = OverPattern(this, m_StrokePattern.data(), m_nStrokeSize, p, [&](const tagVxRECT& rc) {
      return ApplyStrokeValue_Accelerator_ROIProc(h, dFeather, g, V, rc);
    });
    if (hr < 0) {
      m_StrokePattern.clear();
      return hr;
    }
  }
  m_bPatternBuilt = true;
  m_nPatternInner = nInner, m_nPatternOuter = nOuter, m_nPatternFlow = nFlow;
  return hr;
}

int CBrushAdjustment::m_fnAutoMaskHSV(const PIXEL* RGB, BrushPointFSetting point, double& dWeight) {
  if (!RGB) {
    DebugMsg("[Assert][_ChkPtrRtn_] RGB is nullptr!");
    return 3;
  }
  uint32_t h = 0, s = 0, v = 0;
  FastRGB48toHSV(RGB[0], RGB[1], RGB[2], h, s, v);
  const int H = static_cast<int>(h), Sa = static_cast<int>(s), Va = static_cast<int>(v);
  const int H0 = point.CenterColor[0], S0 = point.CenterColor[1], V0 = point.CenterColor[2];
  if (point.nColorType == BRUSH_COLOR_NEUTRAL) {
    const int dS = std::abs(Sa - S0), dV = std::abs(Va - V0);
    if (dS > 4896 || dV > 4896) return 0;
    dWeight = 1.0 - (dS + dV) / 12240.0;
    return 1;
  }
  if (point.nColorType == BRUSH_COLOR_SKIN && IsSkinToneHSV(H, Sa, Va)) {
    dWeight = 1.0;
    return 1;
  }
  int dH = std::abs(H - H0);
  if (dH > 18000) dH = 36000 - dH;
  const int d = dH + std::abs(Sa - S0) + std::abs(Va - V0);
  if (d > 6246) return 0;
  dWeight = 1.0 - d / 7808.0;
  return 1;
}

HRESULT CBrushAdjustment::DrawPoint_Accelerator_ROIProc(BYTE* pMask, int nMaskStride, const tDrawPointParam& param,
                                                        const tagVxRECT& rcStripe) const {
  if (!m_bPatternBuilt) {
    DebugMsg("[Assert][_ChkPtrRtn_] pStrokeMask is nullptr!");
    return E_POINTER;
  }
  _ChkPtrRtn_(pMask);
  _ChkPtrRtn_(param.pPoint);
  const int R = m_nStrokeRadius, p = m_nPatternBytes;
  const int M = param.nMaxValue;
  // Without the block's pixels an auto-mask stamp is drawn without its
  // colour test, on both ways of running.
  const bool bTest = param.pPoint->bAutoMask && param.pSrcPixel;
  for (int64_t i = rcStripe.top; i < rcStripe.bottom; ++i) {
    const int64_t my = param.nCenterY + i - R;
    if (my < 0 || my >= param.nMaskHeight) continue;
    for (int64_t j = rcStripe.left; j < rcStripe.right; ++j) {
      const int64_t mx = param.nCenterX + j - R;
      if (mx < 0 || mx >= param.nMaskWidth) continue;
      const int P = StrokeValue(i, j);
      if (P == 0) continue;
      double w = 1.0;
      if (bTest) {
        const PIXEL* s = param.pSrcPixel + my * param.nSrcStride + mx * param.nSrcChannels;
        const PIXEL rgb[3] = {s[2], s[1], s[0]};
        if (m_fnAutoMaskHSV(rgb, *param.pPoint, w) != 1) continue;
      }
      const int v = static_cast<int>(P * w + 0.5);
      BYTE* q = pMask + my * nMaskStride + mx * p;
      const int old = ReadValue(q, p);
      const int64_t value = (param.bPaint ? v : 0) + (static_cast<int64_t>(M - v) * old + param.nHalf) / M;
      WriteValue(q, p, static_cast<int>(std::clamp<int64_t>(value, 0, M)));
    }
  }
  return S_OK;
}

namespace {

tDrawPointParam StampParam(const tagBufferData& mask, const BrushPointFSetting& point, const tagPixelBuffer& input,
                           int cx, int cy, bool bInverse) {
  tDrawPointParam param;
  param.pSrcPixel = input.pBuffer;
  param.nSrcStride = input.nStride;
  param.nSrcChannels = input.nChannelNumber > 0 ? input.nChannelNumber : 4;
  param.nMaxValue = mask.nChannelBoundary;
  param.nHalf = (mask.nChannelBoundary + 1) / 2;
  param.bPaint = point.bErase == bInverse ? 1 : 0;
  param.nCenterX = cx;
  param.nCenterY = cy;
  param.nMaskWidth = mask.nWidth;
  param.nMaskHeight = mask.nHeight;
  param.pPoint = &point;
  return param;
}

}  // namespace

void CBrushAdjustment::DrawBatchColumns(tagBufferData& mask, const std::vector<tDrawPointParam>& batch, int64_t x0,
                                        int64_t x1) const {
  const int64_t R = m_nStrokeRadius, S = m_nStrokeSize;
  for (const tDrawPointParam& d : batch) {
    // The rows and columns of the stamp's square that land in the mask and
    // in these columns.
    const int64_t i0 = std::max<int64_t>(0, R - d.nCenterY), i1 = std::min<int64_t>(S, d.nMaskHeight - d.nCenterY + R);
    const int64_t j0 = std::max<int64_t>(0, x0 - d.nCenterX + R), j1 = std::min<int64_t>(S, x1 - d.nCenterX + R);
    if (i0 < i1 && j0 < j1) DrawPoint_Accelerator_ROIProc(mask.pBuffer, mask.nStride, d, tagVxRECT{j0, i0, j1, i1});
  }
}

void CBrushAdjustment::m_fnDrawBatch(tagBufferData& mask, const std::vector<tDrawPointParam>& batch) const {
  if (batch.empty()) return;
  auto columns = [&](int64_t x0, int64_t x1) { DrawBatchColumns(mask, batch, x0, x1); };
  RunStripesOrInline(
      [&] {
        ColumnBlocks<decltype(columns)> job(this, mask, columns);
        return RunStripeJob(job);
      },
      [&] {
        columns(0, mask.nWidth);
        return S_OK;
      });
}

HRESULT CBrushAdjustment::m_fnDrawPoint(tagBufferData& mask, const BrushPointFSetting& point,
                                        const tagPixelBuffer& input, int cx, int cy, bool bInverse) {
  if (!m_bPatternBuilt) {
    DebugMsg("[Assert][_ChkPtrRtn_] m_pStrokePattern is nullptr!");
    return E_POINTER;
  }
  _ChkPtrRtn_(mask.pBuffer);
  if (!CheckIntersectMask(cx, cy, m_nStrokeRadius, mask.nWidth, mask.nHeight)) return E_INVALIDARG;
  if (mask.nChannelBoundary <= 0 || BytesOf(mask.ePixelFormat) != m_nPatternBytes) return E_INVALIDARG;
  m_fnDrawBatch(mask, {StampParam(mask, point, input, cx, cy, bInverse)});
  return S_OK;
}

HRESULT CBrushAdjustment::GetMask(BrushInfo* pBrushInfo, const tagPixelBuffer& input, int nLeft, int nTop,
                                  tagBufferData& mask, bool bInverse, bool bWhole,
                                  const std::atomic<bool>* pCancel, int nFirstStamp) {
  _ChkPtrRtn_(pBrushInfo);
  HRESULT hrResult = S_OK;
  bool bDrawn = false, bCancelled = false;
  tagVxRECT region{};
  // Stamps wait here until their batch is blended; all of them use the
  // current pattern, so the batch is blended before the pattern changes.
  std::vector<tDrawPointParam> batch;
  int64_t nBatchPixels = 0;
  auto flush = [&] {
    m_fnDrawBatch(mask, batch);
    batch.clear();
    nBatchPixels = 0;
    bCancelled = pCancel && pCancel->load(std::memory_order_acquire);
  };
  const bool bDrawable = mask.pBuffer && mask.nChannelBoundary > 0;
  const std::vector<BrushPointFSetting>& points = pBrushInfo->vecPoint;
  const int nFirst = nFirstStamp >= 0 ? nFirstStamp : pBrushInfo->nStartIndex;
  for (size_t k = static_cast<size_t>(std::max(nFirst, 0)); k < points.size() && !bCancelled; ++k) {
    const BrushPointFSetting& point = points[k];
    const int ri = std::clamp(BrushRound(point.fInnerRadius), -kMaxRadius, kMaxRadius);
    const int ro = std::clamp(BrushRound(point.fOuterRadius), -kMaxRadius, kMaxRadius);
    int R = 0;
    double x = 0.0;
    m_fnGetStrokeRadiusFeather(ri, ro, R, x);
    const int cx = static_cast<int>(std::clamp<int64_t>(int64_t(BrushRound(point.fPosX)) - nLeft, -kFarCentre, kFarCentre));
    const int cy = static_cast<int>(std::clamp<int64_t>(int64_t(BrushRound(point.fPosY)) - nTop, -kFarCentre, kFarCentre));
    if (!CheckIntersectMask(cx, cy, R, mask.nWidth, mask.nHeight)) continue;
    const bool bSameKey = ri == m_nPatternInner && ro == m_nPatternOuter && point.nFlow == m_nPatternFlow;
    if (!point.bNewStroke && bSameKey) {
      if (!m_bPatternValid) continue;
    }
    if (point.bNewStroke || !bSameKey || !m_bPatternBuilt) {
      const bool bKept = m_bPatternBuilt && bSameKey && BytesOf(mask.ePixelFormat) == m_nPatternBytes;
      if (!bKept && !batch.empty()) {
        flush();
        if (bCancelled) break;
      }
      hrResult = m_fnCreateStrokePattern(ri, ro, point.nFlow, R, x, mask.ePixelFormat);
      m_bPatternValid = hrResult >= 0;
      if (!m_bPatternValid) continue;
    }
    if (bDrawable && BytesOf(mask.ePixelFormat) == m_nPatternBytes) {
      batch.push_back(StampParam(mask, point, input, cx, cy, bInverse));
      const int64_t w = std::min<int64_t>(int64_t(cx) + R + 1, mask.nWidth) - std::max<int64_t>(int64_t(cx) - R, 0);
      const int64_t h = std::min<int64_t>(int64_t(cy) + R + 1, mask.nHeight) - std::max<int64_t>(int64_t(cy) - R, 0);
      nBatchPixels += std::max<int64_t>(w, 0) * std::max<int64_t>(h, 0);
      if (batch.size() >= kBatchStamps || nBatchPixels >= kBatchPixels) flush();
    }
    tagVxRECT r;
    m_fnBrushPointToVxRECT(point, r);
    if (bDrawn)
      WidenVxRect(region, r);
    else
      region = r;
    bDrawn = true;
  }
  if (!bCancelled && !batch.empty()) flush();
  if (bWhole) {
    mask.rectROI = {0, 0, mask.nWidth, mask.nHeight};
  } else if (bDrawn) {
    mask.rectROI = {std::max<int64_t>(region.left - nLeft, 0), std::max<int64_t>(region.top - nTop, 0),
                    std::min<int64_t>(region.right - nLeft, mask.nWidth),
                    std::min<int64_t>(region.bottom - nTop, mask.nHeight)};
  }
  pBrushInfo->bMaskUpdate = false;
  return bCancelled ? E_FAIL : hrResult;
}
