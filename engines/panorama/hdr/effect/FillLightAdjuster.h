// Fill light of the HDR code: a curve that lifts the shadows, applied
// through a luminance mask by the RGB-detail strategy on dedicated worker
// threads, one per hardware thread, each on its own band of rows. The curve
// from the light analysis (levels, cumulative histogram, valleys) is the
// retouch core's, built at this adjuster's mode and boundary and taken over;
// the distribution-free curve (three gamma levels blended towards the
// identity by a shadow weight) is this engine's own.
#pragma once

#include <memory>
#include <vector>

#include "engutil/threads/PThreadTool.h"
#include "panorama/hdr/effect/BasicAdjuster.h"
#include "imaging/tone/ValleyInfo.h"
#include "imaging/tone/FillLightAdjusters.h"

namespace panorama {

using ::tagValleyInfo;

class CFillLightAdjuster : public CBasicAdjuster {
 public:
  struct FillLightThreadParameter {
    int nIndex = 0;
    int nCount = 1;
    CFillLightAdjuster* pAdjuster = nullptr;
    const PIXEL* pSrc = nullptr;
    PIXEL* pDst = nullptr;
    const PIXEL* pMask = nullptr;
    double dBoundary = 65535;
    int nWidth = 0;
    int nHeight = 0;
    int nSrcStride = 0;   // samples; the destination is addressed with it too
    int nMaskStride = 0;  // samples
    int nStep = 4;        // samples per pixel
    double dFactor = 0;   // 0.125 * amount
    double dSpare = 0;
    // The detail strategy's row tables, prepared for this pass; without
    // them each pixel goes through the strategy's own call.
    const CRGBDetailMappingStrategy::RowTables* pRowTables = nullptr;
  };

  // Cardinal curve, RGB-detail mapping; the workers ("machdep.cpu.
  // thread_count", at least one) start here and live until the end.
  CFillLightAdjuster();
  ~CFillLightAdjuster() override;

  // -100 ... 100 (else, NaN included, E_INVALIDARG): in cardinal mode the
  // points (0, 0), ([n/2 - 0.35 n amount / 100], [n/2]), (n, n); otherwise
  // the gamma-and-blend curve.
  HRESULT SetFillLight(double dAmount, int nFnv10, int nFnv25, int nFnv50, int nFnv75, int nFnv100);
  // The gamma-and-blend curve for any mode: E_INVALIDARG, table unchanged,
  // for nFnv100 below 1 or an amount that leaves no finite positive gamma.
  HRESULT m_fnSetFillLightC1Spline_ProPhotoRGB_New(double dAmount, int nFnv10, int nFnv25, int nFnv50, int nFnv75,
                                                    int nFnv100);
  // The retouch core's curve from the light analysis.
  HRESULT SetFillLight(double dAmount, int nMin, int nMax, const int* pnDistribution, int nSize,
                       const std::vector<tagValleyInfo>& valleys);

  using CBasicAdjuster::ApplyMapping;
  // The masked pass on the workers: gain mask / n * 0.125 * amount per
  // pixel. E_POINTER before any worker is woken for a missing buffer or
  // strategy; E_FAIL when a worker's band failed.
  HRESULT ApplyMapping(const tagPixelBuffer& source, tagPixelBuffer& destination, double dAmount, double dUnused,
                       const tagPixelBuffer& mask);
  // The record of that pass (without index and count) for ApplyMapping of
  // a record on a caller's own threads, the row tables prepared; E_POINTER
  // for a missing buffer or strategy.
  HRESULT PrepareMapping(const tagPixelBuffer& source, tagPixelBuffer& destination, double dAmount,
                         const tagPixelBuffer& mask, FillLightThreadParameter& record);
  // Rows nFirst ... nFirst + nRows - 1 of the record's pass, here.
  HRESULT ApplyMapping(const FillLightThreadParameter* pParameter, int nFirst, int nRows) const;
  static void* ApplyMappingMultiThread(void* pParameter);

  // The band of worker nIndex of nCount over nHeight rows: height / count
  // rows each, the rest to the last.
  static void Band(int nIndex, int nCount, int nHeight, int& nFirst, int& nRows);
  int GetWorkerCount() const { return m_nWorkers; }
  const double* ShadowWeights() const { return m_pdShadowWeight.get(); }

 private:
  std::unique_ptr<FillLightThreadParameter[]> m_pParameters;
  std::unique_ptr<engutil::PThreadControl[]> m_pControls;
  std::unique_ptr<bool[]> m_pbRunning;  // the worker's thread started
  int m_nWorkers = 1;
  std::unique_ptr<double[]> m_pdShadowWeight;  // 65536 entries
  CRGBDetailMappingStrategy::RowTables m_rowTables;
  ::CFillLightAdjuster m_curves;
};

}  // namespace panorama
