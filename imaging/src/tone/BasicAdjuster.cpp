/*
 * Keeps a lookup table of integer levels 0 to m_nBoundary, a curve strategy that fills it from
 * control points, and a mapping strategy that applies it to pixels. Data runs from pivot points
 * through the curve into the table, and LoadTable then hands the table to the mapping strategy.
 * ApplyMappingWeight does not load the table itself, so InitMappingStrategy or UseMappingStrategy
 * has to come first. Two adjusters with the same boundary can be merged into one table, and a
 * table can be inverted in place.
 */
#include "imaging/tone/CurveTableAdjuster.h"

#include <cstdint>
#include <memory>
#include <new>

#include "imaging/common/RetouchAssert.h"
#include "imaging/effect/StripeJob.h"

namespace {

// The bound is inclusive, so the table needs nBoundary + 1 entries.
void FillIdentity(int* pnTable, int nBoundary) {
  for (int i = 0; i <= nBoundary; ++i) pnTable[i] = i;
}

}  // namespace

// A failed table allocation leaves a null pointer instead of throwing, which is why the table
// methods test it. The strategy setters delete the previous object, so both strategy members must
// start out null.
CBasicAdjuster::CBasicAdjuster(int eCurve, int eMapping, const AdjusterForm& form) : m_form(form) {
  m_pnMappingTable = new (std::nothrow) int[kTableSize];
  m_nBoundary = kTableSize - 1;
  if (m_pnMappingTable) FillIdentity(m_pnMappingTable, m_nBoundary);
  SetMappingStrategy(eMapping);
  SetCurveStrategy(eCurve);
}

// The caller keeps ownership of pnTable, which must outlive the adjuster and whose contents are
// overwritten with the identity. A count of 256 gives boundary 255. The external flag is set even
// when the pointer or count is refused, so the destructor leaves the table alone either way.
CBasicAdjuster::CBasicAdjuster(int* pnTable, int nCount, int eCurve, int eMapping, const AdjusterForm& form)
    : m_form(form), m_bExternalTable(true) {
  if (nCount > 0 && pnTable) {
    m_pnMappingTable = pnTable;
    // The table operations stay inside the 16-bit range whatever the count.
    m_nBoundary = nCount - 1 > kTableSize - 1 ? kTableSize - 1 : nCount - 1;
    FillIdentity(m_pnMappingTable, m_nBoundary);
  }
  SetMappingStrategy(eMapping);
  SetCurveStrategy(eCurve);
}

CBasicAdjuster::~CBasicAdjuster() {
  delete m_pMappingStrategy;
  delete m_pCurveStrategy;
  if (!m_bExternalTable) delete[] m_pnMappingTable;
}

// Control points held by the old strategy go with it, while the table keeps its values until new
// pivots are set.
HRESULT CBasicAdjuster::SetCurveStrategy(int eCurve) {
  delete m_pCurveStrategy;
  m_pCurveStrategy = NewCurveStrategy(eCurve);
  _ChkPtrRtnNoMemory_(m_pCurveStrategy);
  _ChkHrRtn_(m_pCurveStrategy->InitCurveStrategy());
  return S_OK;
}

HRESULT CBasicAdjuster::SetMappingStrategy(int eMapping) {
  delete m_pMappingStrategy;
  // The form may bring its own factory; without one the default factory is used. The new strategy
  // still has to receive the table through LoadTable.
  m_pMappingStrategy = (m_form.pfnNewMappingStrategy ? m_form.pfnNewMappingStrategy : &NewMappingStrategy)(eMapping);
  _ChkPtrRtnNoMemory_(m_pMappingStrategy);
  _ChkHrRtn_(m_pMappingStrategy->InitMappingStrategy());
  return S_OK;
}

// Expects a mapping strategy to exist; both callers check this first. With bTableAsSaturation the
// same table also serves as the saturation table.
void CBasicAdjuster::LoadTable() {
  m_pMappingStrategy->SetMappingTable(m_pnMappingTable, kTableSize, m_nBoundary);
  if (m_form.bTableAsSaturation) m_pMappingStrategy->SetSatTable(m_pnMappingTable, kTableSize);
}

void CBasicAdjuster::InitMappingStrategy() {
  _ChkPtrRtnVoid_(m_pMappingStrategy);
  LoadTable();
}

// The returned strategy stays owned by the adjuster and dies at the next SetMappingStrategy, so
// callers must neither delete nor keep it.
CMappingStrategy* CBasicAdjuster::UseMappingStrategy() {
  _ChkPtrRtnEx_(m_pMappingStrategy, nullptr);
  LoadTable();
  return m_pMappingStrategy;
}

int CBasicAdjuster::GetCurveStrategyMode() const { return m_pCurveStrategy ? m_pCurveStrategy->GetCurveMode() : 0; }

HRESULT CBasicAdjuster::SetPivotPoint(const int* pPivotX, const int* pPivotY, int nCount) {
  // With this flag a missing table is refused before the control points change; otherwise the
  // curve takes the new points first.
  if (m_form.bTableBeforeCurve) _ChkPtrRtn_(m_pnMappingTable);
  _ChkPtrRtn_(m_pCurveStrategy);
  const HRESULT hr = m_pCurveStrategy->UpdateControlPoints(pPivotX, pPivotY, nCount, m_nBoundary);
  // Refused points end the call here, leaving the table as it was.
  if (hr != S_OK) return hr;
  return m_pCurveStrategy->UpdateMappingTable(m_pnMappingTable, m_nBoundary);
}

// Updates the curve but not the table, so afterwards CalculateMappingValue follows the new points
// while GetMappingTable still returns the former values.
HRESULT CBasicAdjuster::SetPivotPoint_OCL(const int* pPivotX, const int* pPivotY, int nCount) {
  _ChkPtrRtn_(m_pCurveStrategy);
  return m_pCurveStrategy->UpdateControlPoints(pPivotX, pPivotY, nCount, m_nBoundary);
}

HRESULT CBasicAdjuster::SetPivotPointEx(const int* pPivotX, const int* pPivotY, const double* pPivotSlope,
                                        int nCount) {
  _ChkPtrRtn_(m_pCurveStrategy);
  // The mode test is what makes the downcast below valid, since slopes per point exist for the C1
  // spline alone.
  if (m_pCurveStrategy->GetCurveMode() != C1SPLINE_STRATEGY) return E_FAIL;
  auto* pSpline = static_cast<CC1SplineStrategy*>(m_pCurveStrategy);
  const HRESULT hr = pSpline->UpdateControlPointsEx(pPivotX, pPivotY, pPivotSlope, nCount, m_nBoundary);
  if (hr != S_OK) return hr;
  return pSpline->UpdateMappingTable(m_pnMappingTable, m_nBoundary);
}

HRESULT CBasicAdjuster::GetPivotPointEx(int* pPivotX, int* pPivotY, int& nCount) const {
  _ChkPtrRtn_(m_pCurveStrategy);
  if (m_pCurveStrategy->GetCurveMode() != C1SPLINE_STRATEGY) return E_FAIL;
  return static_cast<const CC1SplineStrategy*>(m_pCurveStrategy)->GetControlPointsEx(pPivotX, pPivotY, nCount,
                                                                                     m_nBoundary);
}

HRESULT CBasicAdjuster::GetControlPoints(int* pnCtrlPointX, int* pnCtrlPointY, int nCount) const {
  _ChkPtrRtn_(m_pCurveStrategy);
  return m_pCurveStrategy->GetControlPoints(pnCtrlPointX, pnCtrlPointY, nCount);
}

HRESULT CBasicAdjuster::GetControlPoints(std::vector<int>& vecX, std::vector<int>& vecY) const {
  _ChkPtrRtn_(m_pCurveStrategy);
  return m_pCurveStrategy->GetControlPoints(vecX, vecY);
}

// Clears the control points along with the table, so the curve does not go on describing a shape
// the table has lost. The overload that copies a default table leaves the points in place.
HRESULT CBasicAdjuster::ResetMappingTable() {
  _ChkPtrRtn_(m_pnMappingTable);
  FillIdentity(m_pnMappingTable, m_nBoundary);
  if (m_pCurveStrategy) m_pCurveStrategy->ClearControlPoints();
  return S_OK;
}

HRESULT CBasicAdjuster::SetBoundary(int nBoundary) {
  // The unsigned cast rejects negatives with the same test: -1 becomes 4294967295. Table entries
  // are not refilled for the new range.
  if (static_cast<unsigned>(nBoundary) > 65535u) return E_INVALIDARG;
  m_nBoundary = nBoundary;
  return S_OK;
}

// Both ends are included, so 10 to 20 resets 11 entries. A first index above the last passes the
// check, writes nothing and returns S_OK.
HRESULT CBasicAdjuster::StraightRange(int nFirst, int nLast) {
  if (nFirst < 0 || nFirst > m_nBoundary || nLast < 0 || nLast > m_nBoundary) return E_INVALIDARG;
  _ChkPtrRtn_(m_pnMappingTable);
  for (int i = nFirst; i <= nLast; ++i) m_pnMappingTable[i] = i;
  return S_OK;
}

HRESULT CBasicAdjuster::ResetMappingTable(const int* pnDefaultMapTable, int nBoundary) {
  _ChkPtrRtn_(pnDefaultMapTable);
  if (nBoundary != m_nBoundary) return E_FAIL;
  _ChkPtrRtn_(m_pnMappingTable);
  for (int i = 0; i <= nBoundary; ++i) m_pnMappingTable[i] = pnDefaultMapTable[i];
  return S_OK;
}

// The caller's array needs m_nBoundary + 1 entries. The boundary is reported even if the adjuster
// has no table and the call then fails.
HRESULT CBasicAdjuster::GetMappingTable(int* pnMappingTable, int& nBoundary) const {
  _ChkPtrRtn_(pnMappingTable);
  nBoundary = m_nBoundary;
  _ChkPtrRtn_(m_pnMappingTable);
  for (int i = 0; i <= m_nBoundary; ++i) pnMappingTable[i] = m_pnMappingTable[i];
  return S_OK;
}

// Composing applies this adjuster first and the other second: if this table maps 10 to 20 and the
// other maps 20 to 35, entry 10 becomes 35. Without composing, the other table simply replaces
// this one.
HRESULT CBasicAdjuster::AddAdjuster(const CBasicAdjuster* pAdjuster, signed char bCompose) {
  _ChkPtrRtn_(pAdjuster);
  _ChkPtrRtn_(pAdjuster->m_pnMappingTable);
  _ChkPtrRtn_(m_pnMappingTable);
  if (pAdjuster->m_nBoundary != m_nBoundary) return E_INVALIDARG;
  const int* other = pAdjuster->m_pnMappingTable;
  if (bCompose) {
    // An entry outside the range cannot index the other table: it is held
    // at the nearer end.
    for (int i = 0; i <= m_nBoundary; ++i) {
      int v = m_pnMappingTable[i];
      v = v < 0 ? 0 : (v > m_nBoundary ? m_nBoundary : v);
      m_pnMappingTable[i] = other[v];
    }
  } else {
    for (int i = 0; i <= m_nBoundary; ++i) m_pnMappingTable[i] = other[i];
  }
  return S_OK;
}

// Inverts the table. With boundary 4, {0, 2, 4, 4, 4} becomes {0, 0, 1, 1, 4}: levels 0 and 1 fall
// in the step from entry 0, levels 2 and 3 in the step from entry 1, and level 4 lies in no step.
HRESULT CBasicAdjuster::TransposeMappingTable() {
  _ChkPtrRtn_(m_pnMappingTable);
  std::unique_ptr<int[]> pnTransposeTable(new (std::nothrow) int[m_nBoundary + 1]);
  _ChkPtrRtnNoMemory_(pnTransposeTable);
  const int* T = m_pnMappingTable;
  // The smallest j with T[j] <= v < T[j + 1], for every v: walking j upwards
  // and giving each v of [T[j], T[j + 1]) the first j that covers it yields
  // the same answer as a search per value, in one pass for a rising table.
  const int nBoundary = m_nBoundary;
  // -1 marks a level not yet reached; it cannot clash with a result because j starts at 0.
  for (int v = 0; v <= nBoundary; ++v) pnTransposeTable[v] = -1;
  for (int j = 0; j < nBoundary; ++j) {
    // Both ends are cut to the table range so that v stays a valid index. A flat or falling step
    // gives hi below lo and fills nothing.
    const int lo = T[j] < 0 ? 0 : T[j];
    const int hi = T[j + 1] - 1 > nBoundary ? nBoundary : T[j + 1] - 1;
    for (int v = lo; v <= hi; ++v)
      if (pnTransposeTable[v] < 0) pnTransposeTable[v] = j;
  }
  // Levels that no step covers, such as those from the table's peak upwards, go to the top.
  for (int v = 0; v <= nBoundary; ++v)
    if (pnTransposeTable[v] < 0) pnTransposeTable[v] = nBoundary;
  // The result is copied back only now because the passes above still read the original entries
  // through T.
  for (int v = 0; v <= m_nBoundary; ++v) m_pnMappingTable[v] = pnTransposeTable[v];
  return S_OK;
}

// -1 signals that there is no curve strategy.
int CBasicAdjuster::CalculateMappingValue(int x) const {
  return m_pCurveStrategy ? m_pCurveStrategy->CalculateMappingValue(x) : -1;
}

HRESULT CBasicAdjuster::MapStripe(MappingForm eForm, const PIXEL* pSrcBuffer, PIXEL* pDstBuffer,
                                  const tagVxRECT& rcSrc, const tagVxRECT& rcDst, int nSrcStride, int nDstStride,
                                  int nSrcChannels, int nDstChannels) const {
  _ChkPtrRtn_(pSrcBuffer);
  _ChkPtrRtn_(pDstBuffer);
  _ChkPtrRtn_(m_pMappingStrategy);
  return m_pMappingStrategy->MapStripe(eForm, pSrcBuffer, pDstBuffer, rcSrc, rcDst, nSrcStride, nDstStride,
                                       nSrcChannels, nDstChannels);
}

HRESULT CBasicAdjuster::ApplyMapping_Accelerator_ROIProc(const PIXEL* pSrcBuffer, PIXEL* pDstBuffer,
                                                         const tagVxRECT& rcSrc, const tagVxRECT& rcDst,
                                                         int nSrcStride, int nDstStride, int nSrcChannels,
                                                         int nDstChannels) const {
  return MapStripe(MappingForm::kPlain, pSrcBuffer, pDstBuffer, rcSrc, rcDst, nSrcStride, nDstStride,
                   nSrcChannels, nDstChannels);
}

HRESULT CBasicAdjuster::ApplyMapping(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst) const {
  _ChkPtrRtn_(pixelBufferSrc.pBuffer);
  _ChkPtrRtn_(pixelBufferDst.pBuffer);
  _ChkPtrRtn_(m_pMappingStrategy);
  // The usual route splits the picture into stripes; the other walks it pixel by pixel on the
  // calling thread.
  if (!m_form.bSourceLayoutPasses)
    return RunStripes<CBasicAdjuster, void, false>(this, &CBasicAdjuster::MappingStripe, pixelBufferSrc,
                                                   pixelBufferDst, nullptr);
  const int64_t nStride = pixelBufferSrc.nStride, nChannels = pixelBufferSrc.nChannelNumber;
  for (int64_t i = 0; i < pixelBufferSrc.nHeight; ++i)
    for (int64_t j = 0; j < pixelBufferSrc.nWidth; ++j) {
      // Offsets count PIXEL elements, not bytes: with stride 4000 and 4 channels, row 2, column 3
      // starts at 8012. The same offset is used in the destination, so its layout must match the
      // source.
      const int64_t k = i * nStride + j * nChannels;
      m_pMappingStrategy->DoMapping(pixelBufferSrc.pBuffer + k, pixelBufferDst.pBuffer + k);
    }
  return S_OK;
}

HRESULT CBasicAdjuster::ApplyMappingWeight(const tagPixelBuffer& pixelBufferSrc, const tagPixelBuffer& pixelBufferBlur,
                                           tagPixelBuffer& pixelBufferDst) const {
  _ChkPtrRtn_(pixelBufferSrc.pBuffer);
  _ChkPtrRtn_(pixelBufferBlur.pBuffer);
  _ChkPtrRtn_(pixelBufferDst.pBuffer);
  _ChkPtrRtn_(m_pMappingStrategy);
  // The channel boundary scales the weights; 65535 steps in when the buffer gives none, which also
  // avoids dividing by zero.
  const double B = pixelBufferSrc.nChannelBoundary > 0 ? pixelBufferSrc.nChannelBoundary : 65535;
  const int64_t nWidth = pixelBufferSrc.nWidth;
  // Without bSourceLayoutPasses the three buffers are read as packed four-channel rows, whatever
  // stride they state: width 100 gives 400 elements per row.
  const int64_t nStride = m_form.bSourceLayoutPasses ? pixelBufferSrc.nStride : 4 * nWidth;
  const int64_t nChannels = m_form.bSourceLayoutPasses ? pixelBufferSrc.nChannelNumber : 4;
  for (int64_t i = 0; i < pixelBufferSrc.nHeight; ++i)
    for (int64_t j = 0; j < nWidth; ++j) {
      const int64_t k = i * nStride + j * nChannels;
      const PIXEL* s = pixelBufferSrc.pBuffer + k;
      const PIXEL* b = pixelBufferBlur.pBuffer + k;
      double w[3];
      // A pixel equal to its blurred value weighs 1, and the weight falls with the difference: 51
      // apart on a 255 scale gives 0.8.
      for (int c = 0; c < 3; ++c) w[c] = 1.0 - (s[c] > b[c] ? s[c] - b[c] : b[c] - s[c]) / B;
      m_pMappingStrategy->DoMappingWeight(s, pixelBufferDst.pBuffer + k, w);
    }
  return S_OK;
}

HRESULT CBasicAdjuster::AvoidHueShift(const PIXEL* pSrc, PIXEL* pDst) const {
  if (!m_pCurveStrategy) return E_FAIL;
  if (!m_pMappingStrategy) return E_POINTER;
  return m_pMappingStrategy->DoMappingAvoidHueShift(pSrc, pDst);
}
