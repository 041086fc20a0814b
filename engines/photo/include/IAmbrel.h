// The stereo interfaces, which every engine object also is: the address that
// CreateInstance stores is the object's IAmbrel2.
#pragma once

#include <cstddef>
#include <cstdint>

#include "photo/include/AmbrelUnknown.h"

// A stereo source or result: four channels (nChannels 4), format 0.
struct AmbrelImage {
  int32_t nWidth = 0;
  int32_t nHeight = 0;
  int32_t nStride = 0;
  int32_t nChannels = 0;
  int32_t nFormat = 0;
  uint8_t* pData = nullptr;  // the top row; the caller owns the memory
};
static_assert(sizeof(AmbrelImage) == 32 && offsetof(AmbrelImage, pData) == 24, "five int32 and a pointer");

// The stereo output mode. Standard keeps the source width with black bands
// at both edges; cropped drops the bands. Other values are kept and reported
// back, but produce no view.
enum AmbrelStereoMode : int32_t {
  StereoModeStandard = 0,
  StereoModeCropped = 1,
};

class IAmbrel : public IAmbrelUnknown {
 public:
  virtual HRESULT SetStereoStrength(int32_t nStrength) = 0;  // 0 to 255
  virtual HRESULT SetStereoTimeout(float fSeconds) = 0;
  virtual HRESULT SetSourceImage(AmbrelImage image) = 0;
  virtual HRESULT StartProcessing() = 0;
  virtual HRESULT StopProcessing() = 0;
  virtual HRESULT QueryProgress(int32_t& nPercent) = 0;
  // S_FALSE for a pair of low quality (the work was cut short).
  virtual HRESULT GetStereoImage(AmbrelImage& left, AmbrelImage& right) = 0;

 protected:
  ~IAmbrel() = default;
};

class IAmbrel2 : public IAmbrel {
 public:
  virtual HRESULT SetAmbrelStereoMode(AmbrelStereoMode eMode) = 0;
  virtual HRESULT GetAmbrelStereoMode(AmbrelStereoMode& eMode) = 0;

 protected:
  ~IAmbrel2() = default;
};
