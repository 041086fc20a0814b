// The point adjusters: one tone amount (black point, white point,
// brightness, contrast) turned into the control points of a curve whose
// table the curve engine builds. The owner sets the boundary first.
#pragma once

#include "imaging/tone/RGBColorAdjuster.h"

class CBlackPointAdjuster : public CRGBColorAdjuster {
 public:
  CBlackPointAdjuster() : CRGBColorAdjuster(CARDINAL_STRATEGY) {}
  HRESULT SetBlackPoint(double dAmount);

 private:
  HRESULT m_fnSetBlackPointCardinal(double dAmount);
  HRESULT m_fnSetBlackPointC1Spline_ProPhotoRGB(double dAmount);
};

class CWhitePointAdjuster : public CRGBColorAdjuster {
 public:
  CWhitePointAdjuster() : CRGBColorAdjuster(C1SPLINE_STRATEGY) {}
  HRESULT SetWhitePoint(double dAmount);

 private:
  HRESULT m_fnSetWhitePointC1Spline_ProPhotoRGB(double dAmount);
};

class CBrightnessAdjuster : public CRGBColorAdjuster {
 public:
  CBrightnessAdjuster() : CRGBColorAdjuster(CARDINAL_STRATEGY) {}
  HRESULT SetBrightness(double dAmount);
  // -300 .. 300; -100 .. 100 is SetBrightness's C1 curve.
  HRESULT SetLocalBrightness(double dAmount);

 private:
  HRESULT m_fnSetBrightnessLagrange(double dAmount);
  HRESULT m_fnSetBrightnessCardinal(double dAmount);
  HRESULT m_fnSetBrightnessC1Spline_ProPhotoRGB(double dAmount);
  HRESULT m_fnSetLocalBrightnessC1Spline_ProPhotoRGB(double dAmount);
};

class CContrastAdjuster : public CRGBColorAdjuster {
 public:
  CContrastAdjuster() : CRGBColorAdjuster(LAGRANGE_STRATEGY) {}
  HRESULT SetContrast(double dAmount);
  // -300 .. 300; -100 .. 100 is SetContrast's C1 curve.
  HRESULT SetLocalContrast(double dAmount);

 private:
  HRESULT m_fnSetContrastLagrange(double dAmount);
  HRESULT m_fnSetContrastC1Spline_ProPhotoRGB(double dAmount);
  HRESULT m_fnSetLocalContrastC1Spline_ProPhotoRGB(double dAmount);
};

class CGradientContrastAdjuster : public CBasicAdjuster {
 public:
  CGradientContrastAdjuster() : CBasicAdjuster(LAGRANGE_STRATEGY, ONE_CHANNEL_STRATEGY) {}
  HRESULT SetContrast(double dAmount);
};
