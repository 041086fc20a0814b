// The feature record of the panorama engine: where a scale-space feature was
// found, at what level and pyramid factor, its orientation and strength.
// Each record is allocated on its own with `new`; the list that holds it
// owns it and frees it with `delete`.
#pragma once

#include <cstdint>

namespace panorama {

struct GlobalKeypoint;

struct FeaturePoint {
  float fX = 0.0f;  // full-resolution pixels: the pyramid-image x times nScale
  float fY = 0.0f;
  int32_t nLevel = 0;  // difference-of-Gaussian level, 1 ... 3
  int32_t nScale = 0;  // pyramid factor: 1, 2, 4 ...
  float fOrientation = 0.0f;  // radians, 0 <= value < 2 pi
  float fContrast = 0.0f;     // |interpolated difference value|, grey levels
  bool bSparse = false;       // among the 67 strongest of its grid cell at full size
  GlobalKeypoint* pGlobalKeypoint = nullptr;  // linked by the bundle adjuster
};

}  // namespace panorama
