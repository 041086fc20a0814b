/*
 * Builds a tone curve for the shadows and applies it through a mask on a set of long-lived
 * threads. The SetFillLight calls fill the mapping table; PrepareMapping then derives the row
 * tables and a record of the pass, ApplyMapping copies that record to the workers and wakes them,
 * and each worker maps its band of rows and signals back. Records, controls and row tables are
 * shared by caller and workers, so they may change only between passes, and one adjuster can run
 * only one pass at a time.
 */
#include "panorama/hdr/effect/FillLightAdjuster.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

#include "platform/HostInfo.h"
#include "imaging/common/RetouchAssert.h"

namespace panorama {

CFillLightAdjuster::CFillLightAdjuster() : CBasicAdjuster(CARDINAL_STRATEGY, RGB_DETAIL_STRATEGY) {
  m_pdShadowWeight.reset(new (std::nothrow) double[kTableSize]);
  _ChkPtrLogVoid_(m_pdShadowWeight);
  // The weight falls smoothly from about 0.98 at level 0 through 0.5 near level 26214 to about
  // 0.002 at the top, so the blend acts on the shadows and leaves the highlights almost alone.
  if (m_pdShadowWeight)
    for (int i = 0; i < kTableSize; ++i) m_pdShadowWeight[i] = 1.0 / (1.0 + std::exp(10.0 * (i / 65536.0 - 0.4)));

  int32_t n = 0;
  // No answer would leave a pass with no worker, mapping nothing.
  if (!vxsys::ReadHostSetting("machdep.cpu.thread_count", &n) || n < 1) n = 1;
  m_nWorkers = n;
  m_pParameters.reset(new (std::nothrow) FillLightThreadParameter[n]);
  m_pControls.reset(new (std::nothrow) engutil::PThreadControl[n]);
  m_pbRunning.reset(new (std::nothrow) bool[n]());
  if (!m_pParameters || !m_pControls || !m_pbRunning) {
    DebugMsg("[Assert][_ChkPtrRtnVoid_] m_pThreadControl is nullptr!");
    // Without controls ApplyMapping returns before it signals anyone, and with a count of 0 there
    // is nothing to close.
    m_pControls.reset();
    m_nWorkers = 0;
    return;
  }
  for (int i = 0; i < n; ++i) {
    // The record is filled before its thread is created, because the thread reads its index and
    // owner at once to find its control.
    m_pParameters[i].nIndex = i;
    m_pParameters[i].nCount = n;
    m_pParameters[i].pAdjuster = this;
    m_pbRunning[i] =
        m_pControls[i].CreateThreadRun(&CFillLightAdjuster::ApplyMappingMultiThread, &m_pParameters[i]) == 0;
  }
}

CFillLightAdjuster::~CFillLightAdjuster() {
  // The threads end before the records and controls they read go.
  if (m_pControls)
    for (int i = 0; i < m_nWorkers; ++i) m_pControls[i].CloseThread();
  // Members are destroyed in reverse order of declaration, so without this line the row tables
  // would go before the controls.
  m_pControls.reset();
}

HRESULT CFillLightAdjuster::SetFillLight(double dAmount, int nFnv10, int nFnv25, int nFnv50, int nFnv75,
                                         int nFnv100) {
  if (!(dAmount >= -100.0 && dAmount <= 100.0)) return E_INVALIDARG;
  if (GetCurveStrategyMode() == CARDINAL_STRATEGY) {
    const double n = m_nBoundary;
    // With a boundary of 65535 and an amount of 100 the middle point is (9830, 32768), which lifts
    // the shadows; at -100 it is (55705, 32768). Over the whole range x stays between the two end
    // points, so the points remain in ascending order.
    const int x[] = {0, static_cast<int>(0.5 * n - dAmount * 0.35 * n / 100.0 + 0.5), m_nBoundary};
    const int y[] = {0, static_cast<int>(0.5 * n + 0.5), m_nBoundary};
    return SetPivotPoint(x, y, 3);
  }
  return m_fnSetFillLightC1Spline_ProPhotoRGB_New(dAmount, nFnv10, nFnv25, nFnv50, nFnv75, nFnv100);
}

HRESULT CFillLightAdjuster::m_fnSetFillLightC1Spline_ProPhotoRGB_New(double dAmount, int, int nFnv25, int, int,
                                                                     int nFnv100) {
  _ChkPtrRtn_(m_pnMappingTable);
  _ChkPtrRtn_(m_pdShadowWeight);
  const double r = static_cast<double>(nFnv25) / nFnv100;
  // A smaller ratio picks a stronger gain. With a ratio of 0.12 and an amount of 50, g is 1, the
  // denominator 1.5 and gamma about 0.67, which raises the levels between the ends.
  const double g = r > 0.15 ? 0.5 : (r > 0.1 ? 1.0 : 2.0);
  const double dDenominator = dAmount * g / 100.0 + 1.0;
  // At -1 and below the gamma is infinite or negative: no curve.
  if (!(dDenominator > 0.0)) return E_INVALIDARG;
  const double gamma = 1.0 / dDenominator;
  const int n = m_nBoundary;
  int* T = m_pnMappingTable;
  // Both writes keep the low 16 bits.
  for (int i = 0; i < n; ++i)
    T[i] = static_cast<int>(std::pow(static_cast<double>(i) / n, gamma) * n + 0.5) & 0xFFFF;
  // The blend reads the gamma value left by the loop before it. At level 26214, where the weight
  // is about 0.5, a gamma value of 36214 becomes 31214, halfway back to the identity.
  for (int i = 0; i < n; ++i) T[i] = static_cast<int>(i - (i - T[i]) * m_pdShadowWeight[i] + 0.5) & 0xFFFF;
  return S_OK;
}

HRESULT CFillLightAdjuster::SetFillLight(double dAmount, int nMin, int nMax, const int* pnDistribution, int nSize,
                                         const std::vector<tagValleyInfo>& valleys) {
  if (!(dAmount >= -100.0 && dAmount <= 100.0)) return E_INVALIDARG;
  _ChkPtrRtn_(m_pnMappingTable);
  const int eMode = GetCurveStrategyMode();
  if (m_curves.GetCurveStrategyMode() != eMode) _ChkHrRtn_(m_curves.SetCurveStrategy(eMode));
  _ChkHrRtn_(m_curves.SetBoundary(m_nBoundary));
  const HRESULT hr = m_curves.SetFillLight(dAmount, nMin, nMax, pnDistribution, nSize, valleys);
  // The core's result is passed on unchanged, and its table is taken over only after a full
  // success.
  if (hr != S_OK) return hr;
  return AddAdjuster(&m_curves, 0);
}

void CFillLightAdjuster::Band(int nIndex, int nCount, int nHeight, int& nFirst, int& nRows) {
  RowBand(nIndex, nCount, nHeight, nFirst, nRows);
}

HRESULT CFillLightAdjuster::ApplyMapping(const FillLightThreadParameter* p, int nFirst, int nRows) const {
  _ChkPtrRtn_(p);
  _ChkPtrRtn_(m_pMappingStrategy);
  const auto* pDetail = p->pRowTables ? dynamic_cast<const CRGBDetailMappingStrategy*>(m_pMappingStrategy) : nullptr;
  if (pDetail) {
    HRESULT hr = S_OK;
    for (int64_t r = nFirst; r < static_cast<int64_t>(nFirst) + nRows; ++r) {
      // The offset is formed in 64 bits: 50000 rows of 200000 samples come to 10000000000, too
      // large for an int.
      const int64_t k = r * p->nSrcStride;
      const HRESULT hrRow = pDetail->MapRowWeightAndSaturationEx(*p->pRowTables, p->pSrc + k, p->pDst + k, p->nStep,
                                                                 p->pMask + r * p->nMaskStride, p->nWidth,
                                                                 p->dBoundary, p->dFactor);
      // A row the detail form left unmapped (a table it lacks) is answered,
      // so a band is never reported as mapped when it was not.
      if (hrRow < 0) hr = hrRow;
    }
    return hr;
  }
  for (int64_t r = nFirst; r < static_cast<int64_t>(nFirst) + nRows; ++r)
    for (int64_t x = 0; x < p->nWidth; ++x) {
      const int64_t k = r * p->nSrcStride + x * p->nStep;
      const double w = p->pMask[r * p->nMaskStride + x] / p->dBoundary * p->dFactor;
      m_pMappingStrategy->DoMappingWeightAndSaturationEx(p->pSrc + k, p->pDst + k, w);
    }
  return S_OK;
}

void* CFillLightAdjuster::ApplyMappingMultiThread(void* pParameter) {
  auto* p = static_cast<FillLightThreadParameter*>(pParameter);
  if (!p || !p->pAdjuster) return nullptr;
  engutil::PThreadControl& control = p->pAdjuster->m_pControls[p->nIndex];
  // The pass's fields are read only after this wait returns, and ApplyMapping writes them before
  // it signals. A false return ends the thread.
  while (control.WaitForStart()) {
    int nFirst = 0, nRows = 0;
    Band(p->nIndex, p->nCount, p->nHeight, nFirst, nRows);
    p->pAdjuster->ApplyMapping(p, nFirst, nRows);
    control.SignalComplete();
  }
  return nullptr;
}

HRESULT CFillLightAdjuster::PrepareMapping(const tagPixelBuffer& source, tagPixelBuffer& destination, double dAmount,
                                           const tagPixelBuffer& mask, FillLightThreadParameter& p) {
  _ChkPtrRtn_(source.pBuffer);
  _ChkPtrRtn_(destination.pBuffer);
  _ChkPtrRtn_(mask.pBuffer);
  _ChkPtrRtn_(m_pMappingStrategy);
  // The detail strategy's per-level terms, once for the whole pass.
  const auto* pDetail = dynamic_cast<const CRGBDetailMappingStrategy*>(m_pMappingStrategy);
  // Failing to prepare the tables is no error here: the record then carries none, and the pass
  // maps pixel by pixel.
  const bool bRows = pDetail && pDetail->PrepareRowTables(m_rowTables) == S_OK;
  p.pAdjuster = this;
  p.pSrc = source.pBuffer;
  p.pDst = destination.pBuffer;
  p.pMask = mask.pBuffer;
  p.dBoundary = m_nBoundary;
  p.nWidth = source.nWidth;
  p.nHeight = source.nHeight;
  p.nSrcStride = source.nStride;
  p.nMaskStride = mask.nStride;
  p.nStep = 4;
  // An amount of 100 gives 12.5, so a pixel at half the mask's range gets a weight of 6.25.
  p.dFactor = 0.125 * dAmount;
  p.dSpare = 0;
  p.pRowTables = bRows ? &m_rowTables : nullptr;
  return S_OK;
}

HRESULT CFillLightAdjuster::ApplyMapping(const tagPixelBuffer& source, tagPixelBuffer& destination, double dAmount,
                                         double, const tagPixelBuffer& mask) {
  FillLightThreadParameter record;
  if (const HRESULT hr = PrepareMapping(source, destination, dAmount, mask, record); hr < 0) return hr;
  // Controls that could not be allocated leave no worker to signal.
  _ChkPtrRtnNoMemory_(m_pControls);
  for (int i = 0; i < m_nWorkers; ++i) {
    // The pass's fields only: the index, count and owner stay as the
    // constructor set them, for the worker reads them before its first
    // start.
    FillLightThreadParameter& p = m_pParameters[i];
    p.pSrc = record.pSrc;
    p.pDst = record.pDst;
    p.pMask = record.pMask;
    p.dBoundary = record.dBoundary;
    p.nWidth = record.nWidth;
    p.nHeight = record.nHeight;
    p.nSrcStride = record.nSrcStride;
    p.nMaskStride = record.nMaskStride;
    p.nStep = record.nStep;
    p.dFactor = record.dFactor;
    p.dSpare = record.dSpare;
    p.pRowTables = record.pRowTables;
    if (m_pbRunning[i]) m_pControls[i].SignalStart();
  }
  HRESULT hr = S_OK;
  // Waiting starts only after all the signals are out, so the bands run side by side, and a band
  // mapped here overlaps with the threads' work.
  for (int i = 0; i < m_nWorkers; ++i) {
    if (m_pbRunning[i]) {
      // A wait that fails leaves that band unmapped: not a success.
      if (m_pControls[i].WaitCycleComplete() != 0) hr = E_FAIL;
      continue;
    }
    // A worker whose thread never started: its band runs here.
    int nFirst = 0, nRows = 0;
    Band(i, m_nWorkers, source.nHeight, nFirst, nRows);
    ApplyMapping(&m_pParameters[i], nFirst, nRows);
  }
  return hr;
}

}  // namespace panorama
