// Exposure in stops as a curve of the curve engine: from control points in
// the curve mode in force, or (version 8) by interpolating between fixed
// tables of whole stops.
#pragma once

#include <memory>

#include "imaging/tone/LevelTables.h"
#include "imaging/tone/RGBColorAdjuster.h"

class CExposureAdjuster : public CRGBColorAdjuster {
 public:
  CExposureAdjuster() : CRGBColorAdjuster(CARDINAL_STRATEGY) {}
  // -4 .. 4 stops.
  HRESULT SetExposure(double dExposure);
  // -12 .. 12 stops, C1 spline only.
  HRESULT SetLocalExposure(double dExposure);

 private:
  HRESULT m_fnSetExposureBezier(double e);
  HRESULT m_fnSetExposureLagrange(double e);
  HRESULT m_fnSetExposureCardinal(double e);
  HRESULT m_fnSetExposureLine_ProPhotoRGB(double e);
  HRESULT m_fnSetExposureC1Spline_ProPhotoRGB(double e);
  HRESULT m_fnSetLocalExposureC1Spline_ProPhotoRGB(double e);
};

class CExposureAdjuster8 : public CBasicAdjuster, public CLevelTables {
 public:
  CExposureAdjuster8() : CBasicAdjuster(CARDINAL_STRATEGY, RGB_STRATEGY) {}
  // -5 .. 5 stops; the tables are built on the first call at the boundary
  // then in force.
  HRESULT SetExposure(double dExposure);
  // Tables of +1 .. +5 and -1 .. -5 stops.
  HRESULT m_fnInitMappingTables();
};
