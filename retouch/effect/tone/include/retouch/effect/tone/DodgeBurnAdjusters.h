// The local exposure and saturation curves of dodging and burning, -12 .. 12,
// on the C1 spline (the owner switches the curve mode to 5 first).
#pragma once

#include "imaging/tone/CurveTableAdjuster.h"

class CDodgeBurnExposureAdjuster : public CBasicAdjuster {
 public:
  CDodgeBurnExposureAdjuster() : CBasicAdjuster(CARDINAL_STRATEGY, RGB_STRATEGY) {}
  HRESULT SetLocalExposure(double dAmount);

 private:
  HRESULT m_fnSetLocalExposureC1Spline_ProPhotoRGB(double e);
};

class CDodgeBurnSaturationAdjuster : public CBasicAdjuster {
 public:
  CDodgeBurnSaturationAdjuster() : CBasicAdjuster(CARDINAL_STRATEGY, RGB_STRATEGY) {}
  HRESULT SetLocalSaturation(double dAmount);

 private:
  HRESULT m_fnSetLocalSaturationC1Spline_ProPhotoRGB(double e);
};
