// The colour context of a block of pixels. Every image buffer owns one; the
// record also crosses by address between the colour manager, the modules and
// the buffer allocator, so its field order and widths are fixed.
#pragma once

#include <cstdint>
#include <vector>

// Colour spaces of `nSpaceType`.
enum CMM_COLOR_SPACE : int32_t {
  COLOR_SPACE_Custom = 0,  // `ColorMatrix` must be filled
  COLOR_SPACE_sRGB = 1,
  COLOR_SPACE_ProPhotoRGB = 2,
  COLOR_SPACE_AdobeRGB = 3,
  COLOR_SPACE_AppleRGB = 4,
  COLOR_SPACE_CIERGB = 5,
  COLOR_SPACE_SMPTERGB = 6,
  COLOR_SPACE_WideGamutRGB = 7,
};

// A plain value record: copying copies the three curve lists by value, and
// the lists are the only storage it owns. A default record means
// gamma-encoded sRGB.
struct VxColorProfile {
  int32_t nOrderType = 0;      // channel order: 0 ARGB, 1 unknown
  int32_t nIntent = 0;         // rendering intent: 0 graphic .. 3 match
  bool bGamma = true;          // the channel values are gamma-encoded
  int32_t nGammaDataType = 0;  // 0: curve given by the gamma values, 1: by the lists
  double fGammaR = 0.0;
  double fGammaG = 0.0;
  double fGammaB = 0.0;
  std::vector<double> lstGammaR;  // curve samples on the 0..65535 scale
  std::vector<double> lstGammaG;
  std::vector<double> lstGammaB;
  int32_t nSpaceType = COLOR_SPACE_sRGB;
  double WhiteColorX = 0.0;  // media white point, CIE XYZ
  double WhiteColorY = 0.0;
  double WhiteColorZ = 0.0;
  double ColorMatrix[3][3] = {};  // linear RGB to XYZ (D50), row-major; all zero: "use the space's own"
};
