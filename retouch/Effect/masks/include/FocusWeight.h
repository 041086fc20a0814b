// What the photo engine's blur interface is handed to compute a focus
// weight map: the shape, and the tile the map is written to. The engine
// writes 16-bit weights, 0 in focus up to 4096 fully blurred, and answers a
// failure for a shape it rejects, leaving the tile alone.
#pragma once

#include <cstdint>

#include "platform/VxResult.h"

struct CircleFocusParameter {
  float fCenterX = 0.0f;
  float fCenterY = 0.0f;
  float fInnerRadius = 0.0f;
  float fOuterRadius = 0.0f;
  float fAspectRatio = 1.0f;
};

struct LinearFocusParameter {
  float fCenterX = 0.0f;
  float fCenterY = 0.0f;
  float fAngle = 0.0f;  // radians
  float fInnerDistance = 0.0f;
  float fOuterDistance = 0.0f;
};

// The tile's pixel (0, 0) is image pixel (nROILeft, nROITop).
struct FocusWeightImage {
  int nWidth = 0;
  int nHeight = 0;
  int nStride = 0;  // bytes per row
  int nReserved = 0;
  uint16_t* pBuffer = nullptr;
  int nROILeft = 0;
  int nROITop = 0;
  int nImageWidth = 0;
  int nImageHeight = 0;
};

class IBlur {
 public:
  virtual HRESULT GetCircleFocusWeightImage(FocusWeightImage& image, int nImageWidth, int nImageHeight,
                                            const CircleFocusParameter& param) = 0;
  virtual HRESULT GetLinearFocusWeightImage(FocusWeightImage& image, int nImageWidth, int nImageHeight,
                                            const LinearFocusParameter& param) = 0;

 protected:
  ~IBlur() = default;
};
