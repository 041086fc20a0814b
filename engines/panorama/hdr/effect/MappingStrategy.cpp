/*
 * Maps pixels by scaling their largest and middle channels in the logarithmic domain and then
 * deriving the smallest, so that brightness changes while colour is kept under control. For whole
 * rows, PrepareRowTables first folds the curve and logarithm into one table per pass;
 * MapRowWeightAndSaturationEx then gives the bulk of a row to a vector form where the processor
 * allows it and the remainder to MapRowPlain. The row tables are a snapshot, so they must be
 * prepared again after the mapping table changes. A separate single-pixel method also handles a
 * minimum and maximum range.
 */
#include "panorama/hdr/effect/MappingStrategy.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "platform/HostInfo.h"
#include "imaging/tone/ChannelOrder.h"
#include "imaging/tone/DetailPixel.h"
#include "panorama/hdr/effect/DetailRowInputs.h"
#include "panorama/hdr/effect/SelectedOrder.h"
#include "imaging/common/RetouchAssert.h"

namespace panorama {

using namespace detailpixel;

HRESULT CRGBDetailMappingStrategy::PrepareRowTables(RowTables& tables) const {
  const double* L = LogTable();
  const double* E = ExpTable();
  _ChkPtrRtn_(L);
  _ChkPtrRtn_(E);
  _ChkPtrRtn_(m_pnMappingTable);
  // Every level indexes the mapping table.
  if (m_nTableSize < 65536) return E_INVALIDARG;
  // The buffers are allocated once and refilled by later calls with the same object.
  if (!tables.pdLogCurve) tables.pdLogCurve.reset(new (std::nothrow) double[65536]);
  if (!tables.pnExp) tables.pnExp.reset(new (std::nothrow) int32_t[65536]);
  if (!tables.pdSatShare) tables.pdSatShare.reset(new (std::nothrow) double[65536]);
  if (!tables.pdLogCurve || !tables.pnExp || !tables.pdSatShare) return E_OUTOFMEMORY;
  const int* T = m_pnMappingTable;
  const int* S = SatMappingTable();
  const int* W = SatWeightingTable();
  // The vector forms use these table values as 32-bit lanes and as indexes without checks of their
  // own, so one entry outside 0 ... 65535 sends the whole pass to the plain form. Missing
  // saturation tables do the same, and the loop then never reads them.
  bool bLevels = S && W && m_nBoundary > 0 && m_nBoundary <= 65535;
  for (int v = 0; bLevels && v < 65536; ++v)
    bLevels = std::min({T[v], S[v], W[v]}) >= 0 && std::max({T[v], S[v], W[v]}) <= 65535;
  tables.bSSE4 = bLevels && vxsys::CpuAllows(vxsys::CpuFeature::kSSE41);
  tables.bAVX2 = bLevels && vxsys::CpuAllows(vxsys::CpuFeature::kAVX2);
  for (int v = 0; (tables.bSSE4 || tables.bAVX2) && v < 65536; ++v) tables.pdSatShare[v] = S[v] / 65535.0;
  for (int v = 0; v < 65536; ++v) {
    // The exponential table's entries lie in 1 ... 65536.
    tables.pnExp[v] = static_cast<int32_t>(Bracket(E[v]));
    // Curve and logarithm are joined here, so a pixel needs one lookup per channel instead of two.
    tables.pdLogCurve[v] = L[Level(T[v])];
  }
  return S_OK;
}

HRESULT CRGBDetailMappingStrategy::MapRowWeightAndSaturationEx(const RowTables& tables, const PIXEL* pSrc,
                                                               PIXEL* pDst, int nStep, const PIXEL* pMask,
                                                               int nCount, double dBoundary, double dFactor) const {
  _ChkPtrRtn_(pSrc);
  _ChkPtrRtn_(pDst);
  _ChkPtrRtn_(pMask);
  _ChkPtrRtn_(m_pnMappingTable);
  _ChkPtrRtn_(SatMappingTable());
  _ChkPtrRtn_(SatWeightingTable());
  _ChkPtrRtn_(tables.pdLogCurve);
  _ChkPtrRtn_(tables.pnExp);
  int64_t nDone = 0;
  // The vector forms step four samples a pixel, so any other step must take the plain form.
  if ((tables.bSSE4 || tables.bAVX2) && tables.pdSatShare && nStep == 4) {
    DetailRowInputs in;
    in.T = m_pnMappingTable;
    in.W = SatWeightingTable();
    in.LT = tables.pdLogCurve.get();
    in.EB = tables.pnExp.get();
    in.SatShare = tables.pdSatShare.get();
    in.nBoundary = m_nBoundary;
    in.dBoundary = dBoundary;
    in.dFactor = dFactor;
    nDone = tables.bAVX2 ? MapDetailRow_AVX2(in, pSrc, pDst, pMask, nCount)
                         : MapDetailRow_SSE4(in, pSrc, pDst, pMask, nCount);
  }
  if (nDone >= nCount) return S_OK;
  // For a row of 1003 pixels the vector form maps 1000 and leaves 3. The offset of 4 samples a
  // pixel holds for any nStep, since nDone is above 0 only when nStep is 4.
  return MapRowPlain(tables, pSrc + 4 * nDone, pDst + 4 * nDone, nStep, pMask + nDone, nCount - nDone, dBoundary,
                     dFactor);
}

HRESULT CRGBDetailMappingStrategy::MapRowPlain(const RowTables& tables, const PIXEL* pSrc, PIXEL* pDst, int nStep,
                                               const PIXEL* pMask, int64_t nCount, double dBoundary,
                                               double dFactor) const {
  // The tables were checked by the row form.
  const int* S = SatMappingTable();
  const int* W = SatWeightingTable();
  const double* LT = tables.pdLogCurve.get();
  const int32_t* EB = tables.pnExp.get();
  const int* T = m_pnMappingTable;
  const int n = m_nBoundary;
  // FromLog and the bracket of its value, through the rounded table.
  const auto scaled = [EB](double a) -> int64_t {
    // Zero needs its own case, because the smallest table entry is 1.
    if (a <= 0.0) return 0;
    // The cap keeps large gains inside the table: a = 12.5 would ask for an index near 73862.
    return EB[std::min<int64_t>(Bracket(5909.0 * a), 65535)];
  };
  for (int64_t x = 0; x < nCount; ++x) {
    const PIXEL* s = pSrc + x * nStep;
    const ChannelOrder o = SelectedOrderOfChannels(s);
    const int vmax = s[o.max], vmid = s[o.mid], vmin = s[o.min];
    // Adding w to the logarithm multiplies the value by e^w, so 0.5 means a gain of about 1.65.
    // MapDetailPixels repeats this arithmetic, and both must change together or the last pixels of
    // a row would differ from the rest.
    const double w = pMask[x] / dBoundary * dFactor;
    const int64_t nNewMax = scaled(std::max(0.0, LT[vmax] + w));
    const int64_t nNewMid = scaled(std::max(0.0, LT[vmid] + w));
    FinishDetailPixel(T, S, W, n, false, o, vmax, vmid, vmin, nNewMax, nNewMid, pDst + x * nStep);
  }
  return S_OK;
}

HRESULT CRGBDetailMappingStrategy::DoMappingWeightAndSaturation(const PIXEL* pSrc, PIXEL* pDst, double w) const {
  _ChkPtrRtn_(pSrc);
  _ChkPtrRtn_(pDst);
  const double* L = LogTable();
  const double* E = ExpTable();
  _ChkPtrRtn_(L);
  _ChkPtrRtn_(E);
  _ChkPtrRtn_(m_pnMappingTable);
  const int* T = m_pnMappingTable;
  const int n = m_nBoundary;
  const int lo = m_nMinMaxBoundary[0], hi = m_nMinMaxBoundary[1];
  const int ref = std::clamp(m_nMinMaxBoundary[2], 0, n);
  // Both quotients below would divide by zero.
  if (hi == lo || T[n] == T[ref]) return E_INVALIDARG;
  const ChannelOrder o = OrderOfChannels(pSrc);
  const int vmax = pSrc[o.max], vmid = pSrc[o.mid], vmin = pSrc[o.min];

  auto rescale = [&](int v) {
    // Stretches lo ... hi to 0 ... n. With lo = 5000, hi = 55000 and n = 65535, level 30000 lands
    // at 32767.5, and levels outside the range are held at the ends.
    const double q = std::clamp(static_cast<double>(v - lo) * n / (hi - lo), 0.0, static_cast<double>(n));
    return static_cast<int>(Bracket(q));
  };
  const double M = FromLog(E, std::max(0.0, L[Level(T[rescale(vmax)])] + w));
  const double Dmid = FromLog(E, std::max(0.0, L[Level(T[rescale(vmid)])] + w));
  // The inverse of that stretch on the output side: T[ref] returns to lo and T[n] to hi.
  const double k = static_cast<double>(hi - lo) / (T[n] - T[ref]);
  int64_t nNewMax = Bracket(std::max(0.0, (M - T[ref]) * k + lo));
  int64_t nNewMid = Bracket(std::max(0.0, (Dmid - T[ref]) * k + lo));
  // Where the curve raises the largest channel, a negative w may not push the results below the
  // source.
  if (vmax < T[vmax]) {
    nNewMax = std::max<int64_t>(nNewMax, vmax);
    nNewMid = std::max<int64_t>(nNewMid, vmid);
  }
  // The smallest channel keeps its ratio to the largest: 200 and 50 with a new maximum of 300 give
  // 75. Black has no ratio and would divide by zero.
  const int64_t nNewMin = vmax == 0 ? nNewMax : Bracket(static_cast<double>(nNewMax) * vmin / vmax);
  const int64_t I = vmax == vmin ? nNewMid : PlaceMiddle(vmax, vmid, vmin, nNewMax, nNewMin);
  // The middle moves towards its interpolated place but never past its source value. With a source
  // of 100 and a result of 80, a place of 90 gives 90, and a place of 120 gives 100.
  if (nNewMid < vmid && nNewMid < I)
    nNewMid = std::min<int64_t>(vmid, I);
  else if (nNewMid >= vmid && nNewMid > I)
    nNewMid = std::max<int64_t>(I, vmid);
  // The source channels were read into locals earlier, so pSrc and pDst may be the same pixel.
  pDst[o.max] = ToSample(nNewMax, n);
  pDst[o.min] = ToSample(nNewMin, n);
  pDst[o.mid] = ToSample(nNewMid, n);
  return S_OK;
}

CMappingStrategy* NewMappingStrategy(int eMode) {
  // Every mode other than the detail one gets the plain RGB strategy; the result is null when
  // memory runs out.
  if (eMode == RGB_DETAIL_STRATEGY) return new (std::nothrow) CRGBDetailMappingStrategy();
  return new (std::nothrow) CRGBMappingStrategy();
}

}  // namespace panorama
