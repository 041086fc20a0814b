// The version-8 black and white point: fixed tables at 0, +-20, .., +-100
// blended for the amounts between them, built on the first amount at the
// boundary then in force.
#pragma once

#include "imaging/tone/LevelTables.h"
#include "imaging/tone/RGBColorAdjuster.h"

class CBlackPointAdjuster8 : public CRGBColorAdjuster, public CLevelTables {
 public:
  CBlackPointAdjuster8() : CRGBColorAdjuster(CARDINAL_STRATEGY) {}
  ~CBlackPointAdjuster8() override { m_fnUnInitMappingTables(); }
  // -100 .. 100.
  HRESULT SetBlackPoint(double dAmount);
  HRESULT m_fnInitMappingTables();
  HRESULT m_fnUnInitMappingTables();
};

class CWhitePointAdjuster8 : public CRGBColorAdjuster, public CLevelTables {
 public:
  CWhitePointAdjuster8() : CRGBColorAdjuster(C1SPLINE_STRATEGY) {}
  ~CWhitePointAdjuster8() override { m_fnUnInitMappingTables(); }
  // -100 .. 100.
  HRESULT SetWhitePoint(double dAmount);
  HRESULT m_fnInitMappingTables();
  HRESULT m_fnUnInitMappingTables();
};
