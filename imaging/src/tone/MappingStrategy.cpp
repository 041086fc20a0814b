/*
 * Applies a lookup table to pixels, either channel by channel, along a hue-keeping line, in a
 * colour model, or with a detail and saturation step. NewMappingStrategy picks the class,
 * SetMappingTable lends it the table, and InitMappingStrategy makes the extra tables or the colour
 * context that the detail and colour model classes need before they map. Pixels then go one at a
 * time through the DoMapping family or by stripes through MapStripe. The RGB, hue-fixed and
 * one-channel classes use the same small kernels for both routes, so the two agree; the
 * hue-keeping stripes may also run through the vector kernels. Colour channels are stored in the
 * order blue, green, red.
 */
#include "imaging/tone/ToneMappingStrategies.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "imaging/common/RetouchAssert.h"
#include "imaging/effect/StripeLoop.h"
#include "imaging/tone/ChannelOrder.h"
#include "imaging/tone/DetailPixel.h"
#include "imaging/tone/HueLineRows.h"

namespace {

// (num + r / 2) / r truncated towards zero, as 64-bit integers would give
// it: num and r are below 2^33, so the quotient in double precision never
// rounds across a whole number, and the division is several times cheaper.
inline int64_t RoundedShare(int64_t num, int r) {
  // The half is added whatever the sign, so the rounding is not symmetric: 7 over 4 gives 9 / 4 =
  // 2, while -7 over 4 gives -5 / 4 = -1.
  return static_cast<int64_t>(static_cast<double>(num + r / 2) / r);
}

// Both table entries of a pixel's extremes are 16-bit levels: the shares of
// the span between them then fit 32 unsigned bits.
inline bool InLevels(int a, int b) { return (static_cast<unsigned>(a) | static_cast<unsigned>(b)) <= 0xFFFFu; }

// (d * a + r / 2) / r truncated towards zero, as RoundedShare gives it, for
// |d| <= 65535 and 0 < a <= r <= 65535 in 32 unsigned bits: |d| * a + r / 2
// stays below 2^32. A negative product rounds towards zero, so its
// magnitude loses the half before the division. The sign of d is the
// curve's direction, the same for almost every pixel.
inline int LineShare(int d, int a, int r) {
  const uint32_t h = static_cast<uint32_t>(r) >> 1, n = static_cast<uint32_t>(r);
  if (d >= 0) return static_cast<int>((static_cast<uint32_t>(d) * static_cast<uint32_t>(a) + h) / n);
  const uint32_t m = static_cast<uint32_t>(-d) * static_cast<uint32_t>(a);
  // With d = -7, a = 1 and r = 4, m is 7 and h is 2, giving -(5 / 4) = -1 as RoundedShare does.
  // When m is not above h the unsigned subtraction would wrap or give nothing, so the share is 0.
  return m > h ? -static_cast<int>((m - h) / n) : 0;
}

// The magnitude of d * a shared out by r, rounded half up, with the sign of
// d; the same bounds as LineShare.
inline int SpanShare(int d, int a, int r) {
  const uint32_t m = static_cast<uint32_t>(d < 0 ? -d : d) * static_cast<uint32_t>(a);
  // The magnitude is rounded before the sign returns, so both directions round alike: d = -7, a =
  // 1, r = 4 gives -(9 / 4) = -2, where LineShare gives -1.
  const uint32_t q = (m + (static_cast<uint32_t>(r) >> 1)) / static_cast<uint32_t>(r);
  return d >= 0 ? static_cast<int>(q) : -static_cast<int>(q);
}

// Every pixel of a stripe through an inlined kernel over the table T.
template <class Kernel>
HRESULT MapPixels(const Kernel& kernel, const PIXEL* pSrc, PIXEL* pDst, const tagVxRECT& rcSrc,
                  const tagVxRECT& rcDst, int nSrcStride, int nDstStride, int nSrcChannels, int nDstChannels) {
  // The pointers are checked once per stripe, because the kernels check nothing themselves.
  _ChkPtrRtn_(kernel.T);
  _ChkPtrRtn_(pSrc);
  _ChkPtrRtn_(pDst);
  ForEachStripePixel(pSrc, pDst, rcSrc, rcDst, nSrcStride, nDstStride, nSrcChannels, nDstChannels,
                     [&kernel](const PIXEL* s, PIXEL* d) { kernel(s, d); });
  return S_OK;
}

// The table on all three colour channels.
struct TableKernel {
  const int* T;
  void operator()(const PIXEL* s, PIXEL* d) const {
    // All three values are read before the first write, so d may be the same pixel as s. Elements
    // after the third are not touched.
    const PIXEL c0 = s[0], c1 = s[1], c2 = s[2];
    d[0] = static_cast<PIXEL>(T[c0]);
    d[1] = static_cast<PIXEL>(T[c1]);
    d[2] = static_cast<PIXEL>(T[c2]);
  }
};

// The table on element 0.
struct PlaneKernel {
  const int* T;
  void operator()(const PIXEL* s, PIXEL* d) const { d[0] = static_cast<PIXEL>(T[s[0]]); }
};

// The hue-keeping line of the integer forms: the largest and smallest
// channels through the table, the middle one on the line between them and
// ending between its own value and its own mapped value. With bClipPull the
// middle is first pulled towards its mapped value where the curve clips.
template <bool bClipPull>
struct HueLineKernel {
  const int* T;
  // These four serve only the clip pull; with bClipPull false the kernel needs just T.
  int nBoundary, nHalf, nMax, nMin;
  void operator()(const PIXEL* s, PIXEL* d) const {
    const ChannelOrder o = OrderOfChannels(s);
    const int vmax = s[o.max], vmin = s[o.min], vmid = s[o.mid];
    const int Tmax = T[vmax], Tmin = T[vmin], Tmid = T[vmid];
    const int r = vmax - vmin;
    // Example: channels 200, 100, 50 mapped to 220, 140, 80 give r = 150 and a share of (140 * 50
    // + 75) / 150 = 47, so L = 127, which already lies between 100 and 140. A grey pixel has r = 0
    // and must take Tmid, as there is no span to divide by.
    int64_t L;
    if (r == 0)
      L = Tmid;
    else if (InLevels(Tmax, Tmin))
      L = Tmin + LineShare(Tmax - Tmin, vmid - vmin, r);
    else
      L = Tmin + RoundedShare(static_cast<int64_t>(Tmax - Tmin) * (vmid - vmin), r);
    // The pull grows as the mapped span shrinks: a span equal to the boundary leaves L alone, a
    // span of 0 moves it all the way to Tmid. With boundary 255, nHalf 128, span 200, Tmid 180 and
    // L 150, the first branch adds (55 * 30 + 128) / 255 = 6 and gives 156. The second branch is
    // the same blend written from Tmid's side.
    if constexpr (bClipPull) {
      // 64-bit products: the pull's factors reach 2^17 and 2^17.
      if (Tmid >= vmid && vmax > nMax)
        L = L + (static_cast<int64_t>(nBoundary - (Tmax - Tmin)) * (Tmid - L) + nHalf) / nBoundary;
      else if (Tmid < vmid && vmin < nMin)
        L = Tmid + (static_cast<int64_t>(Tmax - Tmin) * (L - Tmid) + nHalf) / nBoundary;
    }
    // The limits are ordered by min and max because the curve may raise or lower the middle
    // channel.
    const int64_t lo = std::min(vmid, Tmid), hi = std::max(vmid, Tmid);
    const int mid = static_cast<int>(L < lo ? lo : (L > hi ? hi : L));
    d[o.max] = static_cast<PIXEL>(Tmax);
    d[o.min] = static_cast<PIXEL>(Tmin);
    d[o.mid] = static_cast<PIXEL>(mid);
  }
};

// The largest and smallest channels through the table, the middle one
// exactly on the line between their mapped values.
struct HueFixedKernel {
  const int* T;
  void operator()(const PIXEL* s, PIXEL* d) const {
    const ChannelOrder o = OrderOfChannels(s);
    const int vmax = s[o.max], vmin = s[o.min], vmid = s[o.mid];
    const int Tmax = T[vmax], Tmin = T[vmin], Tmid = T[vmid];
    const int r = vmax - vmin;
    // Widened before the subtraction, so table entries outside the 16-bit levels cannot overflow
    // it. In the last branch the magnitude is shared and then subtracted, which rounds a falling
    // curve the same way as a rising one.
    const int64_t dT = static_cast<int64_t>(Tmax) - Tmin;
    int64_t mid;
    if (r == 0)
      mid = Tmid;
    else if (InLevels(Tmax, Tmin))
      mid = Tmin + SpanShare(Tmax - Tmin, vmid - vmin, r);
    else if (dT >= 0)
      mid = Tmin + RoundedShare(dT * (vmid - vmin), r);
    else
      mid = Tmin - RoundedShare(-dT * (vmid - vmin), r);
    d[o.max] = static_cast<PIXEL>(Tmax);
    d[o.min] = static_cast<PIXEL>(Tmin);
    // No clamp to Tmid follows, unlike HueLineKernel. The share is never larger than the mapped
    // span, so the middle still ends between Tmin and Tmax.
    d[o.mid] = static_cast<PIXEL>(mid);
  }
};

// A stripe through a hue-keeping kernel, rows of four-channel pixels
// sixteen at a time through its AVX-512 form and eight at a time through
// its AVX2 form where they run (a group they leave goes through the
// kernel).
template <class Kernel>
HRESULT MapHueRows(HueRowForm eForm, const Kernel& kernel, const PIXEL* pSrc, PIXEL* pDst, const tagVxRECT& rcSrc,
                   const tagVxRECT& rcDst, int nSrcStride, int nDstStride, int nSrcChannels, int nDstChannels) {
  // The vector kernels step through four-element pixels, so other layouts, and processors without
  // AVX2, take the scalar route, which makes its own pointer checks.
  if (nSrcChannels != 4 || nDstChannels != 4 || !HueRowsHaveAVX2())
    return MapPixels(kernel, pSrc, pDst, rcSrc, rcDst, nSrcStride, nDstStride, nSrcChannels, nDstChannels);
  _ChkPtrRtn_(kernel.T);
  _ChkPtrRtn_(pSrc);
  _ChkPtrRtn_(pDst);
  // The row and column offsets are computed in 64 bits, so a large image times its stride does not
  // overflow an int. The size comes from rcSrc alone; rcDst gives only the top left corner.
  const int64_t top = rcSrc.top, left = rcSrc.left;
  const int nWidth = rcSrc.right - rcSrc.left;
  for (int64_t r = top; r < rcSrc.bottom; ++r) {
    const PIXEL* s = pSrc + r * nSrcStride + left * 4;
    PIXEL* d = pDst + (rcDst.top + r - top) * nDstStride + int64_t{rcDst.left} * 4;
    for (int c = 0; c < nWidth;) {
      // Each call returns how many pixels it finished, possibly 0. The scalar loop then takes up
      // to eight more, which covers both the row's tail and a group the vector code refused, and
      // ensures that c advances. With AVX2 alone a row of 45 pixels goes as 40 and 5.
      c += HueRowRunAVX512(eForm, kernel.T, s + 4 * c, d + 4 * c, nWidth - c);
      c += HueRowRunAVX2(eForm, kernel.T, s + 4 * c, d + 4 * c, nWidth - c);
      for (const int end = std::min(c + 8, nWidth); c < end; ++c) kernel(s + 4 * c, d + 4 * c);
    }
  }
  return S_OK;
}

// Real numbers to an element: + 0.5 cut towards zero, kept in range.
PIXEL ToElement(double v, int nBoundary) {
  v += 0.5;
  // The negated comparison also sends a NaN to 0, which a plain v < 0 would let through to the
  // integer cast.
  if (!(v >= 0.0)) return 0;
  if (v >= nBoundary) return static_cast<PIXEL>(nBoundary);
  return static_cast<PIXEL>(static_cast<int>(v));
}

// Rounds like ToElement but returns an int, so the result is a valid index into a table of
// nBoundary + 1 entries.
int TableIndex(double v, int nBoundary) {
  v += 0.5;
  if (!(v >= 0.0)) return 0;
  if (v >= nBoundary) return nBoundary;
  return static_cast<int>(v);
}

// The clamp of every mode 0 hue-keeping form: the middle channel ends between
// its own value and its own mapped value.
int ClampMiddle(double L, int vmid, int Tmid) {
  // The comparisons are made on the real value and the cast comes last, cutting the fraction: with
  // vmid = 100 and Tmid = 140, an L of 126.67 becomes 126. Since both limits are whole numbers,
  // the cut cannot leave the range.
  if (Tmid >= vmid) {
    if (L >= Tmid) return Tmid;
    if (L >= vmid) return static_cast<int>(L);
    return vmid;
  }
  if (L <= Tmid) return Tmid;
  if (L <= vmid) return static_cast<int>(L);
  return vmid;
}

}  // namespace

void CMappingStrategy::SetMappingTable(int* pnMappingTable, int nTableSize, int nBoundary) {
  // Only the pointer is kept, so the table must outlive its use here.
  m_pnMappingTable = pnMappingTable;
  m_nTableSize = nTableSize;
  m_nBoundary = nBoundary;
  m_nHalfBoundary = (nBoundary + 1) / 2;
}

HRESULT CMappingStrategy::MapStripe(MappingForm eForm, const PIXEL* pSrc, PIXEL* pDst, const tagVxRECT& rcSrc,
                                    const tagVxRECT& rcDst, int nSrcStride, int nDstStride, int nSrcChannels,
                                    int nDstChannels) const {
  _ChkPtrRtn_(pSrc);
  _ChkPtrRtn_(pDst);
  _ChkPtrRtn_(m_pnMappingTable);
  using Slot = HRESULT (CMappingStrategy::*)(const PIXEL*, PIXEL*) const;
  // Calling through the member pointer still picks the derived class's override, so a class
  // without a MapStripe of its own gets stripes from its per-pixel methods. Any form other than
  // the two named takes the EX line.
  const Slot slot = eForm == MappingForm::kPlain             ? &CMappingStrategy::DoMapping
                    : eForm == MappingForm::kHueLineClipPull ? &CMappingStrategy::DoMappingAvoidHueShift_Fast
                                                             : &CMappingStrategy::DoMappingAvoidHueShiftEX_Fast;
  ForEachStripePixel(pSrc, pDst, rcSrc, rcDst, nSrcStride, nDstStride, nSrcChannels, nDstChannels,
                     [this, slot](const PIXEL* s, PIXEL* d) { (this->*slot)(s, d); });
  return S_OK;
}

// ---- RGB ----

void CRGBMappingStrategy::SetMappingTable(int* pnMappingTable, int nTableSize, int nBoundary) {
  // A null table is turned away before the base class is called, so the earlier table and its
  // limits stay in force.
  _ChkPtrRtnVoid_(pnMappingTable);
  CMappingStrategy::SetMappingTable(pnMappingTable, nTableSize, nBoundary);
  const int* T = pnMappingTable;
  // The limits are the first level mapped to the boundary and the last one mapped to 0. If the
  // curve reaches the boundary at 240, only pixels whose largest channel is above 240 count as
  // clipped. A curve that never reaches an end keeps the defaults, which no level within the
  // boundary can pass. The limits are read now, so a table changed in place must be set again.
  m_nMappingMax = nBoundary;
  for (int i = 0; i <= nBoundary; ++i)
    if (T[i] == nBoundary) {
      m_nMappingMax = i;
      break;
    }
  m_nMappingMin = 0;
  for (int i = nBoundary; i >= 0; --i)
    if (T[i] == 0) {
      m_nMappingMin = i;
      break;
    }
}

HRESULT CRGBMappingStrategy::GetMappingMaxMin(int& nMax, int& nMin) const {
  nMax = m_nMappingMax;
  nMin = m_nMappingMin;
  return S_OK;
}

HRESULT CRGBMappingStrategy::DoMapping(const PIXEL* srcBGR, PIXEL* dstBGR) const {
  _ChkPtrRtn_(srcBGR);
  _ChkPtrRtn_(dstBGR);
  _ChkPtrRtn_(m_pnMappingTable);
  TableKernel{m_pnMappingTable}(srcBGR, dstBGR);
  return S_OK;
}

HRESULT CRGBMappingStrategy::MapStripe(MappingForm eForm, const PIXEL* pSrc, PIXEL* pDst, const tagVxRECT& rcSrc,
                                       const tagVxRECT& rcDst, int nSrcStride, int nDstStride, int nSrcChannels,
                                       int nDstChannels) const {
  const int* T = m_pnMappingTable;
  // The clip pull stays with the scalar kernel, since the row kernels are used here only for the
  // line without a pull.
  switch (eForm) {
    case MappingForm::kPlain:
      return MapPixels(TableKernel{T}, pSrc, pDst, rcSrc, rcDst, nSrcStride, nDstStride, nSrcChannels, nDstChannels);
    case MappingForm::kHueLineClipPull:
      return MapPixels(HueLineKernel<true>{T, m_nBoundary, m_nHalfBoundary, m_nMappingMax, m_nMappingMin}, pSrc, pDst,
                       rcSrc, rcDst, nSrcStride, nDstStride, nSrcChannels, nDstChannels);
    default:
      return MapHueRows(HueRowForm::kLine,
                        HueLineKernel<false>{T, m_nBoundary, m_nHalfBoundary, m_nMappingMax, m_nMappingMin}, pSrc,
                        pDst, rcSrc, rcDst, nSrcStride, nDstStride, nSrcChannels, nDstChannels);
  }
}

HRESULT CRGBMappingStrategy::DoMappingWeight(const PIXEL* srcBGR, PIXEL* dstBGR, const double* dWeight) const {
  _ChkPtrRtn_(srcBGR);
  _ChkPtrRtn_(dstBGR);
  _ChkPtrRtn_(dWeight);
  _ChkPtrRtn_(m_pnMappingTable);
  // Results are collected before any is stored, so dstBGR may be srcBGR. A weight of 0 leaves its
  // channel unchanged.
  PIXEL out[3];
  for (int c = 0; c < 3; ++c) {
    const int in = srcBGR[c];
    const int d = static_cast<int>((m_pnMappingTable[in] - in) * dWeight[c] + 0.5);
    out[c] = static_cast<PIXEL>(in + d);
  }
  for (int c = 0; c < 3; ++c) dstBGR[c] = out[c];
  return S_OK;
}

// The real-number counterpart of HueLineKernel<true>. It cuts fractions where the integer form
// rounds, so the two can differ by a level: for 200, 100, 50 mapped to 220, 140, 80 the line gives
// 126.67 and the middle becomes 126, not 127. A pulled value is cut to a PIXEL before ClampMiddle
// sees it.
HRESULT CRGBMappingStrategy::DoMappingAvoidHueShift(const PIXEL* srcBGR, PIXEL* dstBGR) const {
  _ChkPtrRtn_(srcBGR);
  _ChkPtrRtn_(dstBGR);
  _ChkPtrRtn_(m_pnMappingTable);
  const int* T = m_pnMappingTable;
  const ChannelOrder ro = OrderOfChannels(srcBGR);
  const int vmax = srcBGR[ro.max], vmin = srcBGR[ro.min], vmid = srcBGR[ro.mid];
  const int Tmax = T[vmax], Tmin = T[vmin], Tmid = T[vmid];
  const int r = vmax - vmin;
  double L = r == 0 ? Tmid : Tmin + static_cast<double>(Tmax - Tmin) * (vmid - vmin) / r;
  const double B = m_nBoundary;
  if (Tmid >= vmid && vmax > m_nMappingMax)
    L = static_cast<PIXEL>(static_cast<int>(L + (1.0 - (Tmax - Tmin) / B) * (Tmid - L)));
  else if (Tmid < vmid && vmin < m_nMappingMin)
    L = static_cast<PIXEL>(static_cast<int>(Tmid + ((Tmax - Tmin) / B) * (L - Tmid)));
  const int mid = ClampMiddle(L, vmid, Tmid);
  dstBGR[ro.max] = static_cast<PIXEL>(Tmax);
  dstBGR[ro.min] = static_cast<PIXEL>(Tmin);
  dstBGR[ro.mid] = static_cast<PIXEL>(mid);
  return S_OK;
}


// Shares its kernel and its limits with the clip-pull case of MapStripe, so a single pixel and a
// stripe give equal results; a change belongs in the kernel.
HRESULT CRGBMappingStrategy::DoMappingAvoidHueShift_Fast(const PIXEL* srcBGR, PIXEL* dstBGR) const {
  _ChkPtrRtn_(srcBGR);
  _ChkPtrRtn_(dstBGR);
  _ChkPtrRtn_(m_pnMappingTable);
  HueLineKernel<true>{m_pnMappingTable, m_nBoundary, m_nHalfBoundary, m_nMappingMax, m_nMappingMin}(srcBGR, dstBGR);
  return S_OK;
}

HRESULT CRGBMappingStrategy::DoMappingAvoidHueShiftEX_Fast(const PIXEL* srcBGR, PIXEL* dstBGR) const {
  _ChkPtrRtn_(srcBGR);
  _ChkPtrRtn_(dstBGR);
  _ChkPtrRtn_(m_pnMappingTable);
  HueLineKernel<false>{m_pnMappingTable, m_nBoundary, m_nHalfBoundary, m_nMappingMax, m_nMappingMin}(srcBGR, dstBGR);
  return S_OK;
}

// ---- RGB detail ----

HRESULT CRGBDetailMappingStrategy::InitMappingStrategy() {
  m_pnLogMappingTable.reset(new (std::nothrow) double[65536]);
  _ChkPtrRtnNoMemory_(m_pnLogMappingTable);
  m_pnExpMappingTable.reset(new (std::nothrow) double[65536]);
  _ChkPtrRtnNoMemory_(m_pnExpMappingTable);
  const double ln65536 = std::log(65536.0);
  for (int i = 0; i < 65536; ++i) {
    // The + 1 keeps level 0 away from log(0) and gives it the value 0. The exp table undoes this
    // over the same range: its index 0 holds 1 and its index 65535 holds about 65536, so a log
    // value l belongs at index l * 65535 / ln 65536.
    m_pnLogMappingTable[i] = std::log(i + 1.0);
    m_pnExpMappingTable[i] = std::exp(i / 65535.0 * ln65536);
  }
  // The saturation tables start as zeros, so entries that a shorter table does not fill read as 0.
  m_pnSatMappingTable.reset(new (std::nothrow) int[65536]());
  _ChkPtrRtnNoMemory_(m_pnSatMappingTable);
  m_pnSatWeightingTable.reset(new (std::nothrow) int[65536]());
  _ChkPtrRtnNoMemory_(m_pnSatWeightingTable);
  return S_OK;
}

HRESULT CRGBDetailMappingStrategy::SetSatMappingTable(const int* pnTable, int nCount) {
  // InitMappingStrategy must have made the table first. A null or empty input is not an error and
  // leaves the present contents alone; a longer one is cut to 65536 entries.
  _ChkPtrRtn_(m_pnSatMappingTable);
  if (!pnTable || nCount <= 0) return S_OK;
  m_nSatMappingCount = std::min(nCount, 65536);
  std::copy(pnTable, pnTable + m_nSatMappingCount, m_pnSatMappingTable.get());
  return S_OK;
}

HRESULT CRGBDetailMappingStrategy::SetSatWeightingTable(const int* pnTable, int nCount) {
  _ChkPtrRtn_(m_pnSatWeightingTable);
  if (!pnTable || nCount <= 0) return S_OK;
  m_nSatWeightingCount = std::min(nCount, 65536);
  std::copy(pnTable, pnTable + m_nSatWeightingCount, m_pnSatWeightingTable.get());
  return S_OK;
}

void CRGBDetailMappingStrategy::SetMinMaxBoundary(int a, int b, int c, int d) {
  m_nMinMaxBoundary[0] = a, m_nMinMaxBoundary[1] = b, m_nMinMaxBoundary[2] = c, m_nMinMaxBoundary[3] = d;
}

HRESULT CRGBDetailMappingStrategy::SetSatTable(const int* pnTable, int nCount) {
  if (!pnTable || nCount <= 0) return S_OK;
  // Each copy is made only where its table exists, so a call before InitMappingStrategy does
  // nothing and still succeeds.
  if (m_pnSatMappingTable) SetSatMappingTable(pnTable, nCount);
  if (m_pnSatWeightingTable) SetSatWeightingTable(pnTable, nCount);
  return S_OK;
}

HRESULT CRGBDetailMappingStrategy::DoMappingWeightAndSaturationEx(const PIXEL* srcBGR, PIXEL* dstBGR,
                                                                  double x) const {
  _ChkPtrRtn_(srcBGR);
  _ChkPtrRtn_(dstBGR);
  _ChkPtrRtn_(m_pnMappingTable);
  _ChkPtrRtn_(m_pnLogMappingTable);
  _ChkPtrRtn_(m_pnExpMappingTable);
  _ChkPtrRtn_(m_pnSatMappingTable);
  _ChkPtrRtn_(m_pnSatWeightingTable);
  using namespace detailpixel;
  const int* T = m_pnMappingTable;
  const double* L = m_pnLogMappingTable.get();
  const double* E = m_pnExpMappingTable.get();
  const ChannelOrder o = OrderOfChannels(srcBGR);
  const int vmax = srcBGR[o.max], vmid = srcBGR[o.mid], vmin = srcBGR[o.min];
  // The value through the curve, multiplied by about e^x.
  const double M = FromLog(E, std::max(0.0, L[Level(T[vmax])] + x));
  // Only the largest and middle channels are taken through the logarithm here; the smallest goes
  // to FinishDetailPixel as its source value.
  const double Dmid = FromLog(E, std::max(0.0, L[Level(T[vmid])] + x));
  FinishDetailPixel(T, m_pnSatMappingTable.get(), m_pnSatWeightingTable.get(), m_nBoundary,
                    m_eSaturationScale == SaturationScale::kBoundary, o, vmax, vmid, vmin, Bracket(M), Bracket(Dmid),
                    dstBGR);
  return S_OK;
}

HRESULT CRGBDetailMappingStrategy::DoMappingWeightAndSaturation(const PIXEL* srcBGR, PIXEL* dstBGR, const int*,
                                                                const int* nFnv100, double x, int lo, int hi,
                                                                int avg, const double* dLogTable,
                                                                const double* dExpTable,
                                                                const double* dWeightingTable, int) const {
  _ChkPtrRtn_(srcBGR);
  _ChkPtrRtn_(dstBGR);
  _ChkPtrRtn_(m_pnMappingTable);
  _ChkPtrRtn_(nFnv100);
  _ChkPtrRtn_(dLogTable);
  _ChkPtrRtn_(dWeightingTable);
  _ChkPtrRtn_(dExpTable);
  const int* T = m_pnMappingTable;
  const int B = m_nBoundary;
  const ChannelOrder ro = OrderOfChannels(srcBGR);
  const int vmax = srcBGR[ro.max], vmin = srcBGR[ro.min], vmid = srcBGR[ro.mid];
  const int r = vmax - vmin;
  const int d = hi - lo;
  // Levels lo .. hi are stretched to 0 .. B, and k is the stretched position of 0.8 * avg. With B
  // = 255, lo = 50, hi = 152 and avg = 100, scale is 2.5 and k is 75. An empty range sets both to
  // 0 instead of dividing by it.
  const double scale = d > 0 ? static_cast<double>(B) / d : 0.0;
  const int k = d > 0 ? std::clamp(static_cast<int>(std::max(0.0, 0.8 * avg - lo) / d * B + 0.5), 0, B) : 0;
  // A curve flat from the base index up leaves no range to place into.
  const double span = T[B] - T[k];
  // The stretched level goes through the curve, is raised in the log domain by its weight times x,
  // and is brought back by the exp table. The last step rescales it so that T[k] lands on lo and
  // T[B] on hi. The factor 5909 is about 65535 / ln 65536, the index step of an exp table laid out
  // as in InitMappingStrategy.
  auto place = [&](int v) {
    const double n = std::clamp((v - lo) * scale, 0.0, static_cast<double>(B));
    const int i = static_cast<int>(n + 0.5);
    const double l = std::max(0.0, dWeightingTable[i] * x + dLogTable[std::clamp(T[i], 0, 65535)]);
    const double e = l <= 0 ? 0.0 : dExpTable[std::min(static_cast<int>(l * 5909 + 0.5), 65535)];
    const double ratio = span != 0 ? (e - T[k]) * d / span : 0.0;
    return static_cast<int>(std::max(0.0, ratio + lo) + 0.5);
  };
  int P = place(vmax), Q = place(vmid), R = place(vmin);
  // Where the curve brightens the largest channel, no channel may end darker than its source.
  if (T[vmax] > vmax) {
    P = std::max(P, vmax);
    Q = std::max(Q, vmid);
    R = std::max(R, vmin);
  }
  // The saturation is 60% of the source's and 40% of the placed one, with black counted as 0. For
  // vmax = 200, r = 100, P = 220 and R = 132 it is 0.3 + 0.16 = 0.46, so the new smallest channel
  // N is 220 * 0.54, rounded to 119.
  const double S = (vmax == 0 ? 0.0 : 0.6 * r / vmax) + (P == 0 ? 0.0 : 0.4 * (P - R) / P);
  const int N = static_cast<int>(std::max(0.0, P * (1 - S)) + 0.5);
  // The middle keeps its relative place between the new extremes and is then held between its own
  // value and Q, as ClampMiddle does. A grey pixel has P, Q and R equal and S = 0, so it stays
  // grey.
  int64_t mid = r == 0 ? Q : N + RoundedShare(static_cast<int64_t>(P - N) * (vmid - vmin), r);
  if (Q >= vmid)
    mid = mid >= Q ? Q : (mid >= vmid ? mid : vmid);
  else
    mid = mid <= Q ? Q : (mid <= vmid ? mid : vmid);
  // Placed values may pass the boundary, so the range is enforced only here, after the proportions
  // are settled.
  dstBGR[ro.max] = static_cast<PIXEL>(std::clamp(P, 0, B));
  dstBGR[ro.min] = static_cast<PIXEL>(std::clamp(N, 0, B));
  dstBGR[ro.mid] = static_cast<PIXEL>(std::clamp<int64_t>(mid, 0, B));
  return S_OK;
}

// ---- colour models ----

HRESULT CColorModelMappingStrategy::InitMappingStrategy() {
  m_pContext.reset(new (std::nothrow) CSRGBColorContext(GAMMA_LINEAR));
  // The failure line names the context as each model calls it.
  CRGBColorContext* m_pRGBtoHSV = m_pContext.get();
  CRGBColorContext* m_pRGBtoLAB = m_pRGBtoHSV;
  CRGBColorContext* m_pRGBtoHSL = m_pRGBtoHSV;
  // The casts choose which name a failure reports, and the last check covers the remaining
  // classes. They need the finished object: called from a base constructor, they would not see the
  // derived class.
  if (dynamic_cast<const CHSVMappingStrategy*>(this)) _ChkPtrRtnNoMemory_(m_pRGBtoHSV);
  if (dynamic_cast<const CLABMappingStrategy*>(this)) _ChkPtrRtnNoMemory_(m_pRGBtoLAB);
  _ChkPtrRtnNoMemory_(m_pRGBtoHSL);
  return S_OK;
}

HRESULT CColorModelMappingStrategy::MapModel(const PIXEL* src, PIXEL* dst, Model eModel) const {
  _ChkPtrRtn_(src);
  _ChkPtrRtn_(dst);
  _ChkPtrRtn_(m_pnMappingTable);
  CRGBColorContext* pContext = m_pContext.get();
  if (!pContext) {
    DebugMsg(eModel == kHSL   ? "[Assert][_ChkPtrRtn_] m_pRGBtoHSL is nullptr!"
             : eModel == kHSV ? "[Assert][_ChkPtrRtn_] m_pRGBtoHSV is nullptr!"
                              : "[Assert][_ChkPtrRtn_] m_pRGBtoLAB is nullptr!");
    return E_POINTER;
  }
  const int B = m_nBoundary;
  const int* T = m_pnMappingTable;
  // The conversions take red first while pixels store blue first, so the order is turned here and
  // turned back when dst is written. Only the lightness, or the value in HSV, passes through the
  // table; the other two components are kept.
  const double rgb[3] = {static_cast<double>(src[2]), static_cast<double>(src[1]), static_cast<double>(src[0])};
  double m[3];
  double out[3];
  HRESULT hr;
  switch (eModel) {
    case kHSL:
      hr = pContext->ConvertToHSL(rgb, m, B);
      if (hr < 0) return hr;
      m[2] = static_cast<double>(T[TableIndex(m[2] * B, B)]) / B;
      hr = pContext->ConvertFromHSL(m, out, B);
      break;
    case kHSV:
      hr = pContext->ConvertToHSV(rgb, m, B);
      if (hr < 0) return hr;
      m[2] = static_cast<double>(T[TableIndex(m[2] * B, B)]) / B;
      hr = pContext->ConvertFromHSV(m, out, B);
      break;
    default:
      hr = pContext->ConvertToLAB(rgb, m, B);
      if (hr < 0) return hr;
      // Lightness runs 0 .. 100 here, not 0 .. 1 as in the cases above. With B = 255 a lightness
      // of 50 reads entry 128, and a mapped 153 becomes 60.
      m[0] = static_cast<double>(T[TableIndex(m[0] * B / 100.0, B)]) * 100.0 / B;
      hr = pContext->ConvertFromLAB(m, out, B);
      break;
  }
  if (hr < 0) return hr;
  // Nothing is written until both conversions have succeeded, so a failure leaves dst as it was.
  // ToElement holds colours that fall outside the range after the change.
  dst[0] = ToElement(out[2], B);
  dst[1] = ToElement(out[1], B);
  dst[2] = ToElement(out[0], B);
  return S_OK;
}

HRESULT CHSLMappingStrategy::DoMapping(const PIXEL* srcBGR, PIXEL* dstBGR) const {
  return MapModel(srcBGR, dstBGR, kHSL);
}

HRESULT CHSVMappingStrategy::DoMapping(const PIXEL* srcBGR, PIXEL* dstBGR) const {
  return MapModel(srcBGR, dstBGR, kHSV);
}

HRESULT CLABMappingStrategy::DoMapping(const PIXEL* srcBGR, PIXEL* dstBGR) const {
  return MapModel(srcBGR, dstBGR, kLAB);
}

HRESULT CHSLSaturationMappingStrategy::DoMapping(const PIXEL* srcBGR, PIXEL* dstBGR) const {
  _ChkPtrRtn_(srcBGR);
  _ChkPtrRtn_(dstBGR);
  _ChkPtrRtn_(m_pnMappingTable);
  CRGBColorContext* m_pRGBtoHSL = m_pContext.get();
  _ChkPtrRtn_(m_pRGBtoHSL);
  const int B = m_nBoundary;
  int h = 0, s = 0, l = 0;
  HRESULT hr = m_pRGBtoHSL->FastConvertToHSL(static_cast<BYTE>(srcBGR[2]), static_cast<BYTE>(srcBGR[1]),
                                             static_cast<BYTE>(srcBGR[0]), h, s, l);
  if (hr < 0) return hr;
  // Saturation is a whole number up to 65532 here. With B = 255, 32766 reads entry 128, and a
  // mapped 192 becomes 49342. Hue and lightness return to the conversion unchanged.
  const int idx = TableIndex(static_cast<float>(s) / 65532.0f * B, B);
  const float fs = static_cast<float>(m_pnMappingTable[idx]) / B * 65532.0f + 0.5f;
  s = static_cast<int>(fs);
  BYTE r = 0, g = 0, b = 0;
  hr = m_pRGBtoHSL->FastConvertFromHSL(h, s, l, r, g, b);
  if (hr < 0) return hr;
  dstBGR[2] = r;
  dstBGR[1] = g;
  dstBGR[0] = b;
  return S_OK;
}

// ---- one channel ----

HRESULT COneChannelMappingStrategy::DoMapping(const PIXEL* srcChannel, PIXEL* dstChannel) const {
  _ChkPtrRtn_(srcChannel);
  _ChkPtrRtn_(dstChannel);
  _ChkPtrRtn_(m_pnMappingTable);
  PlaneKernel{m_pnMappingTable}(srcChannel, dstChannel);
  return S_OK;
}

// The form is ignored: with a single channel there is no hue to keep, so every form is the plain
// table.
HRESULT COneChannelMappingStrategy::MapStripe(MappingForm, const PIXEL* pSrc, PIXEL* pDst, const tagVxRECT& rcSrc,
                                              const tagVxRECT& rcDst, int nSrcStride, int nDstStride,
                                              int nSrcChannels, int nDstChannels) const {
  return MapPixels(PlaneKernel{m_pnMappingTable}, pSrc, pDst, rcSrc, rcDst, nSrcStride, nDstStride, nSrcChannels,
                   nDstChannels);
}

HRESULT COneChannelMappingStrategy::DoMappingWeight(const PIXEL* srcBGR, PIXEL* dstBGR, const double* dWeight) const {
  _ChkPtrRtn_(srcBGR);
  _ChkPtrRtn_(dstBGR);
  _ChkPtrRtn_(dWeight);
  _ChkPtrRtn_(m_pnMappingTable);
  const int in = srcBGR[0];
  dstBGR[0] = static_cast<PIXEL>(in + static_cast<int>((m_pnMappingTable[in] - in) * dWeight[0] + 0.5));
  return S_OK;
}

// ---- RGB hue fixed ----

HRESULT CRGBHueFixedMappingStrategy::DoMapping(const PIXEL* srcBGR, PIXEL* dstBGR) const {
  _ChkPtrRtn_(srcBGR);
  _ChkPtrRtn_(dstBGR);
  _ChkPtrRtn_(m_pnMappingTable);
  HueFixedKernel{m_pnMappingTable}(srcBGR, dstBGR);
  return S_OK;
}

// Every form gives the hue-fixed line, so the form argument has no effect.
HRESULT CRGBHueFixedMappingStrategy::MapStripe(MappingForm, const PIXEL* pSrc, PIXEL* pDst, const tagVxRECT& rcSrc,
                                               const tagVxRECT& rcDst, int nSrcStride, int nDstStride,
                                               int nSrcChannels, int nDstChannels) const {
  return MapHueRows(HueRowForm::kFixed, HueFixedKernel{m_pnMappingTable}, pSrc, pDst, rcSrc, rcDst, nSrcStride,
                    nDstStride, nSrcChannels, nDstChannels);
}

// The caller owns the returned object and must expect null when memory runs out. An unknown mode
// gives the plain RGB strategy. The object has no table yet, so SetMappingTable must come before
// any mapping.
CMappingStrategy* NewMappingStrategy(int eMode) {
  switch (eMode) {
    case HSL_STRATEGY: return new (std::nothrow) CHSLMappingStrategy();
    case HSV_STRATEGY: return new (std::nothrow) CHSVMappingStrategy();
    case HSL_SATURATION_STRATEGY: return new (std::nothrow) CHSLSaturationMappingStrategy();
    case LAB_STRATEGY: return new (std::nothrow) CLABMappingStrategy();
    case ONE_CHANNEL_STRATEGY: return new (std::nothrow) COneChannelMappingStrategy();
    case RGB_HUEFIXED_STRATEGY: return new (std::nothrow) CRGBHueFixedMappingStrategy();
    case RGB_DETAIL_STRATEGY: return new (std::nothrow) CRGBDetailMappingStrategy();
    default: return new (std::nothrow) CRGBMappingStrategy();
  }
}
