// The curve engine's core: a table of 32-bit entries indexed by a 16-bit
// channel value, built by a curve strategy from a few control points and
// applied to pixels by a mapping strategy.
#pragma once

#include <vector>

#include "definitions/BufferDescriptors.h"
#include "imaging/tone/ToneCurveStrategies.h"
#include "imaging/tone/ToneMappingStrategies.h"
#include "imaging/common/RegionRect.h"

// Where the families that build on the adjuster answer differently; the
// members' defaults are the retouch core's answers.
struct AdjusterForm {
  // The strategy of a mapping mode; null when memory runs out.
  CMappingStrategy* (*pfnNewMappingStrategy)(int eMode) = &NewMappingStrategy;
  // Loading the table into the strategy (InitMappingStrategy,
  // UseMappingStrategy) also gives it as the strategy's saturation tables.
  bool bTableAsSaturation = false;
  // SetPivotPoint answers E_POINTER without a table before the curve sees
  // the boundary (otherwise the curve's answer for that boundary).
  bool bTableBeforeCurve = false;
  // The plain and weighted passes run on the calling thread and walk the
  // source's rows by its nStride and nChannelNumber, the other buffers
  // addressed alike. Otherwise the plain pass runs as stripe jobs and the
  // weighted pass walks packed rows of four elements.
  bool bSourceLayoutPasses = false;
};

class CBasicAdjuster {
 public:
  static constexpr int kTableSize = 65536;

  CBasicAdjuster(int eCurve = BEZIER_STRATEGY, int eMapping = RGB_STRATEGY, const AdjusterForm& form = {});
  // Over a caller's table of nCount entries, never freed here.
  CBasicAdjuster(int* pnTable, int nCount, int eCurve, int eMapping, const AdjusterForm& form = {});
  virtual ~CBasicAdjuster();
  CBasicAdjuster(const CBasicAdjuster&) = delete;
  CBasicAdjuster& operator=(const CBasicAdjuster&) = delete;

  HRESULT SetCurveStrategy(int eCurve);
  HRESULT SetMappingStrategy(int eMapping);
  // Hands the table to the mapping strategy (and, by the form, as its
  // saturation tables); owners call it after every change of the table or
  // of the strategy, before applying.
  void InitMappingStrategy();
  CMappingStrategy* UseMappingStrategy();
  // The strategy as InitMappingStrategy left it, for readers that may run on
  // several threads at once.
  const CMappingStrategy* MappingStrategy() const { return m_pMappingStrategy; }
  int GetCurveStrategyMode() const;

  HRESULT SetPivotPoint(const int* pPivotX, const int* pPivotY, int nCount);
  HRESULT SetPivotPoint_OCL(const int* pPivotX, const int* pPivotY, int nCount);
  HRESULT SetPivotPointEx(const int* pPivotX, const int* pPivotY, const double* pPivotSlope, int nCount);
  HRESULT GetPivotPointEx(int* pPivotX, int* pPivotY, int& nCount) const;
  HRESULT GetControlPoints(int* pnCtrlPointX, int* pnCtrlPointY, int nCount) const;
  HRESULT GetControlPoints(std::vector<int>& vecX, std::vector<int>& vecY) const;
  HRESULT ResetMappingTable();

  HRESULT SetBoundary(int nBoundary);
  int GetBoundary() const { return m_nBoundary; }
  HRESULT StraightRange(int nFirst, int nLast);
  HRESULT ResetMappingTable(const int* pnDefaultMapTable, int nBoundary);
  HRESULT GetMappingTable(int* pnMappingTable, int& nBoundary) const;
  const int* GetTable() const { return m_pnMappingTable; }
  HRESULT AddAdjuster(const CBasicAdjuster* pAdjuster, signed char bCompose);
  HRESULT TransposeMappingTable();
  int CalculateMappingValue(int x) const;

  HRESULT ApplyMapping(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst) const;
  HRESULT ApplyMappingWeight(const tagPixelBuffer& pixelBufferSrc, const tagPixelBuffer& pixelBufferBlur,
                             tagPixelBuffer& pixelBufferDst) const;
  HRESULT AvoidHueShift(const PIXEL* pSrc, PIXEL* pDst) const;

  // One stripe of ApplyMapping.
  HRESULT ApplyMapping_Accelerator_ROIProc(const PIXEL* pSrcBuffer, PIXEL* pDstBuffer, const tagVxRECT& rcSrc,
                                           const tagVxRECT& rcDst, int nSrcStride, int nDstStride, int nSrcChannels,
                                           int nDstChannels) const;

 protected:
  // One form of the mapping strategy over every pixel of a stripe.
  HRESULT MapStripe(MappingForm eForm, const PIXEL* pSrcBuffer, PIXEL* pDstBuffer, const tagVxRECT& rcSrc,
                    const tagVxRECT& rcDst, int nSrcStride, int nDstStride, int nSrcChannels, int nDstChannels) const;

  // The stripe job's form of the routine (no parameter record).
  HRESULT MappingStripe(const PIXEL* pSrc, PIXEL* pDst, const void*, const tagVxRECT& rcSrc, const tagVxRECT& rcDst,
                        int nSrcStride, int nDstStride, int nSrcChannels, int nDstChannels) const {
    return ApplyMapping_Accelerator_ROIProc(pSrc, pDst, rcSrc, rcDst, nSrcStride, nDstStride, nSrcChannels,
                                            nDstChannels);
  }

  // The table into the strategy, which exists.
  void LoadTable();

  AdjusterForm m_form;
  int m_nBoundary = 0;
  CCurveStrategy* m_pCurveStrategy = nullptr;
  int* m_pnMappingTable = nullptr;
  CMappingStrategy* m_pMappingStrategy = nullptr;
  bool m_bExternalTable = false;
};
