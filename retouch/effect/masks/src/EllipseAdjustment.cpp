#include "retouch/effect/masks/EllipseAdjustment.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "imaging/effect/StripeJob.h"
#include "retouch/common/BufferUtility.h"
#include "retouch/common/ImageInterpolation.h"
#include "imaging/common/RetouchAssert.h"
#include "imaging/common/RetouchDebug.h"

namespace {

// Row stripes of a w x h area on the pool: fn(stripe) per piece of rows.
template <class Fn>
class RowStripes final : public vxretouch::ROIBufferAccelerator<RowStripes<Fn>, CEllipseAdjustment, int, int> {
 public:
  using Base = vxretouch::ROIBufferAccelerator<RowStripes<Fn>, CEllipseAdjustment, int, int>;
  RowStripes(const CEllipseAdjustment* pOwner, int w, int h, Fn fn)
      : Base(pOwner, &m_dummy, &m_dummy, w, w, 1, 1, tagVxRECT{0, 0, w, h}, tagVxRECT{0, 0, w, h}, nullptr, false),
        m_fn(fn) {}
  HRESULT m_fnProcess(const int*, int*) override { return m_fn(this->m_rectDstPart); }

 private:
  int m_dummy = 0;
  Fn m_fn;
};

// fn over all rows on this thread, or over row stripes on the pool.
template <class Fn>
HRESULT OverRows(const CEllipseAdjustment* pOwner, int w, int h, Fn fn) {
  return RunStripesOrInline(
      [&] {
        RowStripes<Fn> job(pOwner, w, h, fn);
        return RunStripeJob(job);
      },
      [&] { return fn(tagVxRECT{0, 0, w, h}); });
}

// The axis-aligned box of a w x h rectangle turned by (c, s), rounded to
// whole pixels; in 64 bits, since 2A and 2B of large radii pass int.
void RotatedBox(double c, double s, double w, double h, int64_t& nBoxWidth, int64_t& nBoxHeight) {
  const double xs[4] = {0.0, w * c, -h * s, w * c - h * s};
  const double ys[4] = {0.0, h * c, w * s, h * c + w * s};
  nBoxWidth = static_cast<int64_t>(*std::max_element(xs, xs + 4) - *std::min_element(xs, xs + 4) + 0.5);
  nBoxHeight = static_cast<int64_t>(*std::max_element(ys, ys + 4) - *std::min_element(ys, ys + 4) + 0.5);
}

bool SameShape(const tEllipseSetting& a, const tEllipseSetting& b) {
  return a.nCx == b.nCx && a.nCy == b.nCy && a.nSemiMajor == b.nSemiMajor && a.nSemiMinor == b.nSemiMinor &&
         a.dFeather == b.dFeather && a.dAngle == b.dAngle && a.bInverse == b.bInverse;
}

}  // namespace

HRESULT CEllipseAdjustment::AddEllipseSetting(const tEllipseSetting& setting) {
  auto it = m_mapEllipseInfo.find(setting.nMaskID);
  if (it != m_mapEllipseInfo.end() && SameShape(it->second.setting, setting)) {
    it->second.bMaskUpdate = 0;
    return S_OK;
  }
  EllipseInfo& info = m_mapEllipseInfo[setting.nMaskID];
  info.setting = setting;
  info.bMaskUpdate = 1;
  return S_OK;
}

HRESULT CEllipseAdjustment::RemoveEllipseSetting(int nMaskID) {
  return m_mapEllipseInfo.erase(nMaskID) ? S_OK : E_INVALIDARG;
}

HRESULT CEllipseAdjustment::GetEllipseSetting(int nMaskID, tEllipseSetting& setting) {
  auto it = m_mapEllipseInfo.find(nMaskID);
  if (it == m_mapEllipseInfo.end()) return E_INVALIDARG;
  setting = it->second.setting;
  return S_OK;
}

bool CEllipseAdjustment::IsMaskNeedUpdate(int nMaskID) {
  auto it = m_mapEllipseInfo.find(nMaskID);
  return it != m_mapEllipseInfo.end() && it->second.bMaskUpdate != 0;
}

HRESULT CEllipseAdjustment::m_fnGenerateSmoothTable(int nAmplitude, bool bInverse, int* pnTable, int nCount,
                                                    double x) {
  _ChkPtrRtn_(pnTable);
  const double x2 = x * x;
  const int off = std::clamp(static_cast<int>(x2 * x2 * x2 * 3890.25), 0, nCount - 1);
  const int n = nCount - 1 - off;
  const double p = 2.0 * x + 0.7;
  for (int i = 0; i < off; ++i) pnTable[i] = bInverse ? 0 : nAmplitude;
  for (int i = 0; i <= n; ++i) {
    const double c = n > 0 ? std::pow(static_cast<double>(i) / n, p) : 1.0;
    pnTable[off + i] = bInverse ? static_cast<int>((1.0 - (1.0 - c) * (1.0 - c)) * nAmplitude + 0.5)
                                : static_cast<int>(nAmplitude * (1.0 - c) * (1.0 - c) + 0.5);
  }
  return S_OK;
}

void CEllipseAdjustment::m_fnGetRotateBoxSize(double c, double s, int nWidth, int nHeight, int& nBoxWidth,
                                              int& nBoxHeight) {
  int64_t w = 0, h = 0;
  RotatedBox(c, s, nWidth, nHeight, w, h);
  nBoxWidth = static_cast<int>(std::clamp<int64_t>(w, INT_MIN, INT_MAX));
  nBoxHeight = static_cast<int>(std::clamp<int64_t>(h, INT_MIN, INT_MAX));
}

int CEllipseAdjustment::FeatherValue(const RectInfo& rect, int64_t x, int64_t y) {
  const int k = std::min(static_cast<int>((rect.pfColumn[x - rect.nLeft] + rect.pfRow[y - rect.nTop]) * 4095), 4095);
  return rect.pnTable[k];
}

HRESULT CEllipseAdjustment::FillMask_Accelerator_ROIProc(const RectInfo& rect, BYTE* pMask, const FillParam& f,
                                                         const tagVxRECT& rows) const {
  _ChkPtrRtn_(rect.pnTable);
  _ChkPtrRtn_(pMask);
  const int64_t w2 = 2 * int64_t(f.nA), h2 = 2 * int64_t(f.nB);
  for (int64_t r = rows.top; r < rows.bottom; ++r) {
    const int64_t my = f.nTop + r;
    if (my < 0 || my >= f.nMaskHeight) continue;
    const double dy = static_cast<double>(r - f.nHalfH);
    for (int64_t q = rows.left; q < rows.right; ++q) {
      const int64_t mx = f.nLeft + q;
      if (mx < 0 || mx >= f.nMaskWidth) continue;
      const double dx = static_cast<double>(q - f.nHalfW);
      const double sx = f.nA + dx * f.dCos - dy * f.dSin;
      const double sy = f.nB + dx * f.dSin + dy * f.dCos;
      if (!(sx >= 0 && sx < w2 && sy >= 0 && sy < h2)) continue;
      // The bilinear sample of the rectangle at (sx, sy): its four
      // neighbours, the right and lower ones held to the last column and
      // row, sampled at the same fractions.
      const int64_t ix = static_cast<int64_t>(sx), iy = static_cast<int64_t>(sy);
      const int64_t ix1 = ix + 1 > w2 - 1 ? ix : ix + 1, iy1 = iy + 1 > h2 - 1 ? iy : iy + 1;
      const int quad[4] = {FeatherValue(rect, ix, iy), FeatherValue(rect, ix1, iy), FeatherValue(rect, ix, iy1),
                           FeatherValue(rect, ix1, iy1)};
      int v = 0;
      const HRESULT hr =
          Bilinear(quad, 2, 2, 1, 2, sx - static_cast<double>(ix), sy - static_cast<double>(iy), &v);
      if (hr != S_OK) {
        DebugMsg("[Assert] hr , Error! hr=%x", static_cast<unsigned>(hr));
        return hr;
      }
      BYTE* p = pMask + my * f.nMaskStride + mx * f.nBytePerPixel;
      for (int b = 0; b < f.nBytePerPixel; ++b) p[b] = static_cast<BYTE>((v >> (8 * b)) & 0xFF);
    }
  }
  return S_OK;
}

HRESULT CEllipseAdjustment::m_fnFillMask(const tEllipseSetting& setting, int nLeft, int nTop, const int* pnTable,
                                         tagBufferData& mask) const {
  _ChkPtrRtn_(pnTable);
  FillParam f;
  if (GetBytePerPixel(mask.ePixelFormat, f.nBytePerPixel) != S_OK) f.nBytePerPixel = 2;
  const double theta = setting.dAngle * -0.017453;
  f.dSin = std::sin(theta);
  f.dCos = std::cos(theta);
  f.nA = setting.nSemiMajor;
  f.nB = setting.nSemiMinor;
  int64_t W = 0, H = 0;
  RotatedBox(f.dCos, f.dSin, 2.0 * f.nA, 2.0 * f.nB, W, H);
  f.nHalfW = W / 2;
  f.nHalfH = H / 2;
  f.nLeft = int64_t(setting.nCx) - nLeft - W / 2;
  f.nTop = int64_t(setting.nCy) - nTop - H / 2;
  f.nMaskWidth = mask.nWidth;
  f.nMaskHeight = mask.nHeight;
  f.nMaskStride = mask.nStride;
  // Only the box's rows and columns that land in the mask are visited.
  const int64_t q0 = std::max<int64_t>(0, -f.nLeft), q1 = std::min<int64_t>(W, f.nMaskWidth - f.nLeft);
  const int64_t r0 = std::max<int64_t>(0, -f.nTop), r1 = std::min<int64_t>(H, f.nMaskHeight - f.nTop);
  if (q0 >= q1 || r0 >= r1) return S_OK;
  // The columns and rows of the rectangle those pixels sample: the span of
  // the sources of the clipped box's corners (the source is linear in the
  // box position), widened by one for rounding and by one more for the
  // bilinear neighbours, within the rectangle.
  double xLo = HUGE_VAL, xHi = -HUGE_VAL, yLo = HUGE_VAL, yHi = -HUGE_VAL;
  for (const int64_t q : {q0, q1 - 1})
    for (const int64_t r : {r0, r1 - 1}) {
      const double dx = static_cast<double>(q - f.nHalfW), dy = static_cast<double>(r - f.nHalfH);
      const double sx = f.nA + dx * f.dCos - dy * f.dSin, sy = f.nB + dx * f.dSin + dy * f.dCos;
      xLo = std::min(xLo, sx), xHi = std::max(xHi, sx), yLo = std::min(yLo, sy), yHi = std::max(yHi, sy);
    }
  const double w2 = 2.0 * f.nA, h2 = 2.0 * f.nB;
  RectInfo rect;
  rect.nA = f.nA;
  rect.nB = f.nB;
  rect.pnTable = pnTable;
  rect.nLeft = static_cast<int64_t>(std::clamp(std::floor(xLo) - 1, 0.0, w2));
  rect.nTop = static_cast<int64_t>(std::clamp(std::floor(yLo) - 1, 0.0, h2));
  rect.nWidth = static_cast<int64_t>(std::clamp(std::floor(xHi) + 3, 0.0, w2)) - rect.nLeft;
  rect.nHeight = static_cast<int64_t>(std::clamp(std::floor(yHi) + 3, 0.0, h2)) - rect.nTop;
  if (rect.nWidth <= 0 || rect.nHeight <= 0) return S_OK;
  std::vector<float> columns, rows;
  try {
    columns.resize(static_cast<size_t>(rect.nWidth));
    rows.resize(static_cast<size_t>(rect.nHeight));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // The quadrant rule: a column (row) j away from the rectangle's centre
  // line weighs j^2 / A^2 (B^2), in single precision.
  const float a2 = static_cast<float>(f.nA) * f.nA, b2 = static_cast<float>(f.nB) * f.nB;
  for (int64_t x = 0; x < rect.nWidth; ++x) {
    const int64_t c = rect.nLeft + x, j = c >= f.nA ? c - f.nA : f.nA - 1 - c;
    columns[static_cast<size_t>(x)] = static_cast<float>(j) * static_cast<float>(j) / a2;
  }
  for (int64_t y = 0; y < rect.nHeight; ++y) {
    const int64_t c = rect.nTop + y, i = c >= f.nB ? c - f.nB : f.nB - 1 - c;
    rows[static_cast<size_t>(y)] = static_cast<float>(i) * static_cast<float>(i) / b2;
  }
  rect.pfColumn = columns.data();
  rect.pfRow = rows.data();
  return OverRows(this, static_cast<int>(q1 - q0), static_cast<int>(r1 - r0), [&](const tagVxRECT& part) {
    const tagVxRECT box{part.left + q0, part.top + r0, part.right + q0, part.bottom + r0};
    return FillMask_Accelerator_ROIProc(rect, mask.pBuffer, f, box);
  });
}

HRESULT CEllipseAdjustment::GetMask(tEllipseSetting& setting, int nMaxValue, int, int, int nLeft, int nTop,
                                    tagBufferData& mask) {
  _ChkPtrRtn_(mask.pBuffer);
  // A NaN feather fails both bounds, and an angle that is not finite has no
  // box: neither draws, like a feather outside 0..100. A negative semi-axis
  // would give the feather rectangle a negative size (a wrapped allocation).
  if (setting.nSemiMajor <= 0 || setting.nSemiMinor <= 0 || !(setting.dFeather >= 0 && setting.dFeather <= 100) ||
      !std::isfinite(setting.dAngle))
    return S_OK;
  const auto start = std::chrono::steady_clock::now();
  std::unique_ptr<int[]> pnTable(new (std::nothrow) int[kTableSize]);
  _ChkPtrRtn_(pnTable);
  HRESULT hr = m_fnGenerateSmoothTable(nMaxValue, setting.bInverse, pnTable.get(), kTableSize,
                                       (100.0 - setting.dFeather) / 100.0);
  hr |= m_fnFillMask(setting, nLeft, nTop, pnTable.get(), mask);
  DebugMsg("%s: %f ", "Generate Ellipse Mask",
           std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  return hr;
}
