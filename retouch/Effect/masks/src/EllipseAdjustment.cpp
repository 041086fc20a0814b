/*
 * Keeps ellipse settings by mask identifier and draws one ellipse with a soft edge into a tile's
 * mask. Drawing has three stages that must run in order, each reading the result of the one
 * before: a fall-off table, an unrotated rectangle of table values around the ellipse, and a
 * rotated copy of that rectangle in the mask. The last two stages run by rows through OverRows, on
 * the pool or on the calling thread. GetMask works from the setting it is handed and does not
 * touch the stored map, whose entries carry the update flag.
 */
#include "retouch/Effect/masks/EllipseAdjustment.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>

#include "retouch/Effect/base/StripeJob.h"
#include "retouch/common/BufferUtility.h"
#include "retouch/common/ImageInterpolation.h"
#include "retouch/common/RetouchAssert.h"
#include "retouch/common/RetouchDebug.h"

namespace {

// Row stripes of a w x h area on the pool: fn(stripe) per piece of rows.
template <class Fn>
class RowStripes final : public vxretouch::ROIBufferAccelerator<RowStripes<Fn>, CEllipseAdjustment, int, int> {
 public:
  using Base = vxretouch::ROIBufferAccelerator<RowStripes<Fn>, CEllipseAdjustment, int, int>;
  // The row function addresses its own buffers, so m_dummy merely fills the base's source and
  // destination, and m_fnProcess ignores both pointers. The base is constructed before m_dummy
  // gets its value, so only the address is passed.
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
  // fn may run on several threads at once, so calls with different rows must not write the same
  // element.
  return RunStripesOrInline(
      [&] {
        RowStripes<Fn> job(pOwner, w, h, fn);
        return RunStripeJob(job);
      },
      [&] { return fn(tagVxRECT{0, 0, w, h}); });
}

// The mask identifier is left out because the map key already matched it. Feather and angle are
// compared exactly, so the smallest change counts as a new shape.
bool SameShape(const tEllipseSetting& a, const tEllipseSetting& b) {
  return a.nCx == b.nCx && a.nCy == b.nCy && a.nSemiMajor == b.nSemiMajor && a.nSemiMinor == b.nSemiMinor &&
         a.dFeather == b.dFeather && a.dAngle == b.dAngle && a.bInverse == b.bInverse;
}

}  // namespace

HRESULT CEllipseAdjustment::AddEllipseSetting(const tEllipseSetting& setting) {
  auto it = m_mapEllipseInfo.find(setting.nMaskID);
  if (it != m_mapEllipseInfo.end() && SameShape(it->second.setting, setting)) {
    // Adding the same shape again clears the flag: it tells whether the latest add changed the
    // entry, not whether the mask has been drawn.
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

// The first off entries are flat, then the value falls as (1 - c) squared to 0 at the last entry;
// bInverse gives the complement, rising from 0 to nAmplitude. With 4096 entries, x = 1 gives 3890
// flat entries and a steep edge of 206, x = 0.5 gives 60 flat ones, and x = 0 none.
HRESULT CEllipseAdjustment::m_fnGenerateSmoothTable(int nAmplitude, bool bInverse, int* pnTable, int nCount,
                                                    double x) {
  _ChkPtrRtn_(pnTable);
  const double x2 = x * x;
  const int off = std::clamp(static_cast<int>(x2 * x2 * x2 * 3890.25), 0, nCount - 1);
  const int n = nCount - 1 - off;
  const double p = 2.0 * x + 0.7;
  for (int i = 0; i < off; ++i) pnTable[i] = bInverse ? 0 : nAmplitude;
  for (int i = 0; i <= n; ++i) {
    // When n is 0 only the last entry remains; c = 1 gives it the end value without dividing by
    // zero.
    const double c = n > 0 ? std::pow(static_cast<double>(i) / n, p) : 1.0;
    pnTable[off + i] = bInverse ? static_cast<int>((1.0 - (1.0 - c) * (1.0 - c)) * nAmplitude + 0.5)
                                : static_cast<int>(nAmplitude * (1.0 - c) * (1.0 - c) + 0.5);
  }
  return S_OK;
}

void CEllipseAdjustment::m_fnGetRotateBoxSize(double c, double s, int nWidth, int nHeight, int& nBoxWidth,
                                              int& nBoxHeight) {
  // The extent of the four rotated corners is the box. A 200 x 100 rectangle turned by 90 degrees
  // gives a box 100 wide and 200 high.
  const double xs[4] = {0.0, nWidth * c, -nHeight * s, nWidth * c - nHeight * s};
  const double ys[4] = {0.0, nHeight * c, nWidth * s, nHeight * c + nWidth * s};
  nBoxWidth = static_cast<int>(*std::max_element(xs, xs + 4) - *std::min_element(xs, xs + 4) + 0.5);
  nBoxHeight = static_cast<int>(*std::max_element(ys, ys + 4) - *std::min_element(ys, ys + 4) + 0.5);
}

HRESULT CEllipseAdjustment::CalRectFeatherVal_Accelerator_ROIProc(const int* pnTable, const RectInfo& rect,
                                                                  const tagVxRECT& rows) const {
  _ChkPtrRtn_(pnTable);
  _ChkPtrRtn_(rect.pBufRect);
  const int A = rect.nA, B = rect.nB, stride = 2 * A;
  const float a2 = static_cast<float>(A) * A, b2 = static_cast<float>(B) * B;
  // Row i counts outward from the centre line and is mirrored into rows B + i and B - 1 - i, so
  // different stripes never write the same row. Together the four quadrants fill the whole
  // rectangle, which starts uninitialised.
  for (int64_t i = rows.top; i < rows.bottom; ++i) {
    int* pnBuf1 = rect.pBufRect + (B + i) * stride;
    int* pnBuf2 = rect.pBufRect + (B - 1 - i) * stride;
    const float fi = static_cast<float>(i) * static_cast<float>(i) / b2;
    for (int j = 0; j < A; ++j) {
      // The index is the squared relative distance times 4095, which saves a square root. With A =
      // 100 and B = 50, j = 50 and i = 25 give 0.5 and entry 2047; the corners beyond the ellipse
      // are held at entry 4095.
      const int k = std::min(static_cast<int>((static_cast<float>(j) * static_cast<float>(j) / a2 + fi) * 4095),
                             4095);
      const int v = pnTable[k];
      pnBuf1[A + j] = v;
      pnBuf1[A - 1 - j] = v;
      pnBuf2[A - 1 - j] = v;
      pnBuf2[A + j] = v;
    }
  }
  return S_OK;
}

HRESULT CEllipseAdjustment::m_fnCalRectFeatherVal(const RectInfo& rect, const int* pnTable) const {
  _ChkPtrRtn_(pnTable);
  return OverRows(this, rect.nA, rect.nB,
                  [&](const tagVxRECT& rows) { return CalRectFeatherVal_Accelerator_ROIProc(pnTable, rect, rows); });
}

HRESULT CEllipseAdjustment::FillMask_Accelerator_ROIProc(const int* pnRect, BYTE* pMask, const FillParam& f,
                                                         const tagVxRECT& rows) const {
  _ChkPtrRtn_(pnRect);
  _ChkPtrRtn_(pMask);
  const int w2 = 2 * f.nA, h2 = 2 * f.nB;
  for (int64_t r = rows.top; r < rows.bottom; ++r) {
    const int64_t my = f.nTop + r;
    if (my < 0 || my >= f.nMaskHeight) continue;
    const double dy = static_cast<double>(r - f.nHalfH);
    for (int64_t q = rows.left; q < rows.right; ++q) {
      const int64_t mx = f.nLeft + q;
      if (mx < 0 || mx >= f.nMaskWidth) continue;
      const double dx = static_cast<double>(q - f.nHalfW);
      // Turns the offset from the box centre back into the unrotated rectangle, so every mask
      // pixel looks up its own source and rotation leaves no holes.
      const double sx = f.nA + dx * f.dCos - dy * f.dSin;
      const double sy = f.nB + dx * f.dSin + dy * f.dCos;
      // Box pixels outside the rotated rectangle are skipped and keep what the mask already held.
      if (!(sx >= 0 && sx < w2 && sy >= 0 && sy < h2)) continue;
      int v = 0;
      const HRESULT hr = Bilinear(pnRect, w2, h2, 1, w2, sx, sy, &v);
      if (hr != S_OK) {
        DebugMsg("[Assert] hr , Error! hr=%x", static_cast<unsigned>(hr));
        return hr;
      }
      BYTE* p = pMask + my * f.nMaskStride + mx * f.nBytePerPixel;
      // Lowest byte first, the order MaskSampleAt reads: 0x1234 in two bytes is stored as 34 12.
      for (int b = 0; b < f.nBytePerPixel; ++b) p[b] = static_cast<BYTE>((v >> (8 * b)) & 0xFF);
    }
  }
  return S_OK;
}

HRESULT CEllipseAdjustment::m_fnFillMask(const tEllipseSetting& setting, int nLeft, int nTop, const RectInfo& rect,
                                         tagBufferData& mask) const {
  if (!rect.pBufRect) {
    DebugMsg("[Assert][_ChkPtrRtn_] rect.pBufRect is nullptr!");
    return E_POINTER;
  }
  FillParam f;
  if (GetBytePerPixel(mask.ePixelFormat, f.nBytePerPixel) != S_OK) f.nBytePerPixel = 2;
  const double theta = setting.dAngle * -0.017453;
  f.dSin = std::sin(theta);
  f.dCos = std::cos(theta);
  int W = 0, H = 0;
  m_fnGetRotateBoxSize(f.dCos, f.dSin, 2 * rect.nA, 2 * rect.nB, W, H);
  f.nA = rect.nA;
  f.nB = rect.nB;
  // The same truncated halves are used for the rotation centre and the box position, so the
  // ellipse's centre falls exactly on (nCx, nCy) even when W or H is odd.
  f.nHalfW = W / 2;
  f.nHalfH = H / 2;
  f.nLeft = setting.nCx - nLeft - W / 2;
  f.nTop = setting.nCy - nTop - H / 2;
  f.nMaskWidth = mask.nWidth;
  f.nMaskHeight = mask.nHeight;
  f.nMaskStride = mask.nStride;
  return OverRows(this, W, H, [&](const tagVxRECT& rows) {
    return FillMask_Accelerator_ROIProc(rect.pBufRect, mask.pBuffer, f, rows);
  });
}

HRESULT CEllipseAdjustment::GetMask(tEllipseSetting& setting, int nMaxValue, int, int, int nLeft, int nTop,
                                    tagBufferData& mask) {
  _ChkPtrRtn_(mask.pBuffer);
  // Settings out of range count as success and leave the mask untouched.
  if (setting.nSemiMajor <= 0 || setting.nSemiMinor <= 0 || setting.dFeather > 100 || setting.dFeather < 0)
    return S_OK;
  const auto start = std::chrono::steady_clock::now();
  std::unique_ptr<int[]> pnTable(new (std::nothrow) int[kTableSize]);
  _ChkPtrRtn_(pnTable);
  HRESULT hr = m_fnGenerateSmoothTable(nMaxValue, setting.bInverse, pnTable.get(), kTableSize,
                                       (100.0 - setting.dFeather) / 100.0);
  RectInfo rect;
  rect.nA = setting.nSemiMajor;
  rect.nB = setting.nSemiMinor;
  // Room for 2 * nA by 2 * nB ints; the product is formed in size_t so large axes do not overflow
  // int.
  std::unique_ptr<int, decltype(&std::free)> buffer(
      static_cast<int*>(std::malloc(sizeof(int) * 4 * static_cast<size_t>(rect.nA) * rect.nB)), &std::free);
  if (!buffer) return hr | E_OUTOFMEMORY;
  rect.pBufRect = buffer.get();
  // Or-ing keeps the sign bit of an earlier failure, so a later S_OK cannot hide it; after two
  // different failures the code can be a mix of both.
  hr |= m_fnCalRectFeatherVal(rect, pnTable.get());
  hr |= m_fnFillMask(setting, nLeft, nTop, rect, mask);
  DebugMsg("%s: %f ", "Generate Ellipse Mask",
           std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  return hr;
}
