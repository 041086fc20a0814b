// Automatic tone: proposes exposure, recovery, fill light, blacks, whites
// and contrast for a picture from its gamma-encoded luminance histogram,
// stepping the version-8 adjusters through candidate amounts until the
// histogram the curve so far would give meets fixed targets. Works on 256
// levels whatever the picture's size.
#pragma once

#include <vector>

#include "imaging/effect/BaseEffect.h"
#include "imaging/tone/ValleyInfo.h"
#include "imaging/tone/RGBColorAdjuster.h"
#include "definitions/ToneSettings.h"
#include "definitions/Histogram.h"

class CAutoToneAdjuster : public CBaseEffect, public CRGBColorAdjuster {
 public:
  CAutoToneAdjuster() : CBaseEffect(1, 1), CRGBColorAdjuster(C1SPLINE_STRATEGY) {}

  // Fills the six amounts of the record; S_OK whatever the analysis met.
  HRESULT GetAutoTone(const tagPixelBuffer& pixelBuffer, tagToneSetting& toneSetting);
  HRESULT CalculateAutoToneSettingEx(const tagPixelBuffer& pixelBuffer, const tagHistogramDist& hist,
                                     tagToneSetting& toneSetting);
  // The earlier estimate: exposure, blacks, fill light, brightness and
  // contrast measured against this object's own curve.
  HRESULT CalculateAutoToneSetting(const tagPixelBuffer& pixelBuffer, const tagHistogramDist& hist,
                                   tagToneSetting& toneSetting);
  // This object's own curve from the histogram's minima (curve mode 5 only).
  HRESULT SetAutoTone(const tagHistogramDist* hist);
  HRESULT m_fnSetAutoTone(const tagHistogramDist* hist);
  // The cumulative histogram on gamma-encoded levels (raw: as stored).
  HRESULT GetCDF(int* pnCDF, int nSize, bool bRaw) const;
  // The merged table followed by the candidate's, into pnOut.
  HRESULT GetMergedMappingTable(const CBasicAdjuster& merged, const CBasicAdjuster& candidate, int* pnOut,
                                int n) const;
  HRESULT m_fnFindValley(const tagHistogramDist* hist);
  bool FindValleyFromDiffFunction(int nStart, const double* pnDiffFunc, const int* pnDistribution, int nTotal,
                                  int nEnd, int& nPoint, int& nValleyEnd) const;
  // The gamma-domain form of this object's table (raw: the table itself).
  HRESULT GetMappingTable(int* pnMappingTable, int& nBoundary, bool bRaw) const;
  // The cumulative histogram after the curve pnMappingTable.
  HRESULT m_fnCalculateCDF(int* pnNewCDF, const int* pnOldCDF, const int* pnMappingTable, int n) const;
  int m_fnGetPivotSimilarity(const int* pnPivotPointY_Auto, const int* pnPivotPointY, int nFrom, int nTo) const;
  int m_fnApplyGamma(int nValue, double dPower, int n) const;

  // The targets of the searches, on gamma-encoded 8-bit levels.
  static int FillTarget(int t);
  static int RecoveryTarget(int a);
  static int ExposureTarget(int d);
  static int BlacksTarget(int y);

  int m_nCDF[256] = {};        // cumulative luminance histogram
  int m_nHistogram[256] = {};  // luminance histogram
  std::vector<tagValleyInfo> valleys;
};
