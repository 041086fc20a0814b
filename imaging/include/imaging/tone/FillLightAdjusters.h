// Fill light lifts the shadows, recovery pulls the highlights down (the
// opposite for negative amounts): curves whose control points are placed
// from the light analysis of the image (its cumulative grey histogram, its
// darkest and brightest levels, the valleys of its histogram). Version 8
// places eight points in a window of the range chosen from the histogram.
#pragma once

#include <memory>
#include <vector>

#include "imaging/tone/CurveTableAdjuster.h"
#include "imaging/tone/ValleyInfo.h"

// The weighting tables both kinds carry (65,536 entries; null when memory
// ran out).
class CLightWeighting {
 protected:
  // 1 / (1 + e^(-k (u - c))) at u = i / 65536, or 1 minus it.
  static std::unique_ptr<double[]> MakeTable(double k, double c, bool bInvert);
};

class CFillLightAdjuster : public CBasicAdjuster, protected CLightWeighting {
 public:
  CFillLightAdjuster();
  // -100 .. 100 from the analysis: cardinal in curve mode 3, else the valley
  // curve (which only the C1 spline takes).
  HRESULT SetFillLight(double dAmount, int nMin, int nMax, const int* pnDistribution, int nSize,
                       const std::vector<tagValleyInfo>& valleys);
  // From the levels of 10, 25, 50, 75 and 100 % of the pixels.
  HRESULT SetFillLight(double dAmount, int nFnv10, int nFnv25, int nFnv50, int nFnv75, int nFnv100);
  HRESULT m_fnDecidePiviotPointX(int nMin, int nMax, int nSize, const std::vector<tagValleyInfo>& valleys, int& P1,
                                 int& P2, int& P3) const;

  std::unique_ptr<double[]> m_pfShadowWeightingTable;

 private:
  HRESULT m_fnSetFillLightCardinal(double dAmount);
  HRESULT m_fnSetFillLightC1Spline_ProPhotoRGB(double dAmount, int nMin, int nMax, const int* pnDistribution,
                                               int nSize, const std::vector<tagValleyInfo>& valleys);
};

class CRecoveryAdjuster : public CBasicAdjuster, protected CLightWeighting {
 public:
  CRecoveryAdjuster();
  HRESULT SetRecovery(double dAmount, int nMin, int nMax, const int* pnDistribution, int nSize,
                      const std::vector<tagValleyInfo>& valleys);
  // The fixed curve; the five levels are not used.
  HRESULT SetRecovery(double dAmount, int, int, int, int, int);

  std::unique_ptr<double[]> m_pfRecoveryWeightingTable;

 private:
  HRESULT m_fnSetRecoveryCardinal(double dAmount);
  HRESULT m_fnSetRecoveryC1Spline_ProPhotoRGB(double dAmount, int nMin, int nMax, const int* pnDistribution,
                                              int nSize, const std::vector<tagValleyInfo>& valleys);
};

class CFillLightAdjuster8 : public CBasicAdjuster, protected CLightWeighting {
 public:
  CFillLightAdjuster8();
  // -100 .. 100, C1 spline only; the valleys are in histogram bins.
  HRESULT SetFillLight(double dAmount, const int* pnDistribution, int nSize,
                       const std::vector<tagValleyInfo>& valleys);
  // The leading entries at most nValue, at most nSize - 1.
  int GetIndexFromInvFunction(int nValue, const int* pnDistribution, int nSize) const;

  std::unique_ptr<double[]> m_pfShadowWeightingTable;

 private:
  HRESULT m_fnSetFillLightC1Spline_ProPhotoRGB(double dAmount, const int* pnDistribution, int nSize,
                                               const std::vector<tagValleyInfo>& valleys);
};

class CRecoveryAdjuster8 : public CBasicAdjuster, protected CLightWeighting {
 public:
  CRecoveryAdjuster8();
  HRESULT SetRecovery(double dAmount, const int* pnDistribution, int nSize,
                      const std::vector<tagValleyInfo>& valleys);
  int GetIndexFromInvFunction(int nValue, const int* pnDistribution, int nSize) const;

  std::unique_ptr<double[]> m_pfRecoveryWeightingTable;

 private:
  HRESULT m_fnSetRecoveryC1Spline_ProPhotoRGB(double dAmount, const int* pnDistribution, int nSize,
                                              const std::vector<tagValleyInfo>& valleys);
};
