// The photographic tone operator's task record and the exposure constants
// the tone pass, the gain compensation and the overlaps share.
#pragma once

#include <cstdint>

#include "engutil/image/QvImage.h"

namespace panorama {

// 1 / 2.2: a linear gain to its 8-bit (gamma) form.
inline constexpr float kGammaExponent = 0.45454544f;
// The bright-pixel pull's slope: 1 / 64 per grey level above 191.
inline constexpr float kBrightSlope = 0.015625f;

// The HDR tone pass's exposure and fill light of an HDR type (1 dark image,
// 2 bright image, 3 fill light only); any other type changes nothing.
struct HDRParameters {
  double dExposure;
  double dFillLight;
};
inline HDRParameters HDRParametersOf(int32_t type) {
  switch (type) {
    case 1:
      return {0.32, 40.0};
    case 2:
      return {-0.1, 20.0};
    case 3:
      return {0.0, 40.0};
    default:
      return {0.0, 0.0};
  }
}

// Task kind 4's record: one per worker, all holding the same values. The
// workers read pSource and pGray and rewrite their own rows of pHLS.
struct ToneMappingThreadParameter {
  engutil::QvImage* pSource = nullptr;  // 8-bit, 3 channels
  engutil::QvImage* pHLS = nullptr;     // its HLS form: hue, lightness, saturation
  engutil::QvImage* pGray = nullptr;    // its grey form, 1 channel
  float fGain = 1.0f;                   // the image's linear exposure gain
  float fGammaExponent = kGammaExponent;
  float fKeyScale = 0.0f;      // key / (1e-7 + mean compensated lightness)
  float fWhiteInverse = 0.0f;  // 1 / (1.2 meanGammaGain^2 keyScale^2)
  float fBrightSlope = kBrightSlope;
  float fImageGammaGain = 1.0f;
  float fMeanGammaGain = 1.0f;
  // Set: each worker also makes its rows' grey and HLS forms from pSource,
  // one row at a time in the first row of its own pGray and pHLS (pSource's
  // width, one row or more), and converts them back into this image (8-bit,
  // 3 channels, pSource's size; may be pSource). Null: pGray and pHLS are
  // the whole forms, made and converted back by the caller.
  engutil::QvImage* pDestination = nullptr;
};

}  // namespace panorama
