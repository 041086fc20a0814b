// The document-capture interface and its records.
#pragma once

#include <cstddef>
#include <cstdint>

#include "photo/include/AmbrelUnknown.h"

// A photograph or a straightened document: BGRA, format 0.
struct AutoNoteImage {
  int32_t nWidth = 0;
  int32_t nHeight = 0;
  int32_t nStride = 0;
  int32_t nFormat = 0;
  uint8_t* pData = nullptr;
};
static_assert(sizeof(AutoNoteImage) == 24 && offsetof(AutoNoteImage, pData) == 16, "four int32 and a pointer");

// A pixel position; y grows downwards.
struct AutoNotePoint {
  int64_t x = 0;
  int64_t y = 0;
};
static_assert(sizeof(AutoNotePoint) == 16, "two int64");

// The document outline, traversed top-left, top-right, bottom-right,
// bottom-left; corners may lie outside the picture.
struct AutoNoteCorners {
  AutoNotePoint ptTopLeft;
  AutoNotePoint ptTopRight;
  AutoNotePoint ptBottomLeft;
  AutoNotePoint ptBottomRight;
};
static_assert(sizeof(AutoNoteCorners) == 64 && offsetof(AutoNoteCorners, ptBottomLeft) == 32 &&
                  offsetof(AutoNoteCorners, ptBottomRight) == 48,
              "four points in this order");

// nMode: 0 none, 1 high contrast with board-colour compensation, 2
// moderate, 3 moderate then grey. The strengths scale the enhancer's gains
// (50 gives 2.0 and 1.5).
struct AutoNoteEnhanceParameter {
  int32_t nMode = 0;
  int32_t nContrastStrength = 0;
  int32_t nSaturationStrength = 0;
};
static_assert(sizeof(AutoNoteEnhanceParameter) == 12, "three int32");

// Tuning of document capture; every document-capture class keeps a copy.
struct AutoNoteInternalParameter {
  bool bDownscaleForDetection = true;
  int32_t nLineClassReserve = 8;
  int32_t nMaxHoughLines = 42;
  int32_t nLineStructureScale = 70;
  float fGradientScale = 5.3f;
  float fCoherencePower = 3.0f;
  float fSizeCapRatio = 0.9f;
  float fSizePower = 0.5f;
  float fColorPower = 0.6f;
  float fColorSampleOffset = 2.0f;
  float fAnglePower = 0.6f;
  float fCenterPower = 0.5f;
  float fContrastGain = 2.0f;
  float fSaturationGain = 1.5f;
  bool bSpareFlag1 = false;
  bool bSpareFlag2 = false;
};
static_assert(sizeof(bool) == 1 && offsetof(AutoNoteInternalParameter, nLineClassReserve) == 4 &&
                  offsetof(AutoNoteInternalParameter, fGradientScale) == 16 &&
                  offsetof(AutoNoteInternalParameter, fSaturationGain) == 52 &&
                  offsetof(AutoNoteInternalParameter, bSpareFlag1) == 56 &&
                  offsetof(AutoNoteInternalParameter, bSpareFlag2) == 57 && sizeof(AutoNoteInternalParameter) == 60,
              "sixteen fields in this order");

// Selects a debug picture; no value is interpreted.
enum AutoNoteDebugMode : int32_t;

class INote : public IAmbrelUnknown {
 public:
  virtual HRESULT SetAutoNoteImage(AutoNoteImage image) = 0;
  virtual HRESULT GetAutoNoteCorners(int32_t nMethod, AutoNoteCorners& corners) = 0;
  // Receives the size of the straightened document.
  virtual HRESULT SetAutoNoteCorners(AutoNoteCorners corners, int32_t& nWidth, int32_t& nHeight) = 0;
  virtual HRESULT GetAutoNoteImage(AutoNoteImage& image, AutoNoteEnhanceParameter parameter) = 0;
  virtual HRESULT ReleaseAutoNoteBuffers() = 0;

 protected:
  ~INote() = default;
};
