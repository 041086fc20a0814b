// The internal interfaces: tuning records and debug getters of the stereo,
// denoise, fill, clone, HDR, document-capture, smart-focus and blur
// features. Each engine version has a layout of its own under an
// identifier of its own: IAmbrelInternal (version 6, 24 slots),
// IAmbrelInternalV5 (the first 16 of those) and IAmbrelInternalV4 (23).
// All three begin with the same twelve slots (IAmbrelInternalSlots, whose
// denoise tuning record is the version's own: DenoiseInternalParameter of
// versions 5 and 6, DenoiseInternalParameterV4 of version 4); each layout
// is its base's table followed by its own slots, so the bases below only
// spell the shared beginnings once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "photo/include/IDenoise.h"
#include "photo/include/IHdr.h"
#include "photo/include/IClone.h"
#include "photo/include/IFill.h"
#include "photo/include/INote.h"
#include "photo/include/StereoRecords.h"

// A smart-focus picture and the subject mask (one byte a pixel).
struct SmartFocusImage {
  int32_t nWidth = 0;
  int32_t nHeight = 0;
  int32_t nStride = 0;
  int32_t nFormat = 0;
  uint8_t* pBuffer = nullptr;
};
static_assert(sizeof(SmartFocusImage) == 24 && offsetof(SmartFocusImage, pBuffer) == 16, "four int32 and a pointer");

struct SmartFocusMask {
  int32_t nWidth = 0;
  int32_t nHeight = 0;
  int32_t nStride = 0;
  uint8_t* pBuffer = nullptr;
};
static_assert(sizeof(SmartFocusMask) == 24 && offsetof(SmartFocusMask, pBuffer) == 16, "three int32 and a pointer");

// Defined with the stereo conversion: its histogram cell and face
// rectangle, and the colour model's debug selector.
struct HistogramUnit;
struct TqRect;
enum ColorModelDebugMode : int32_t;
// Defined with the version-4 HDR: its tuning record (two reserved bytes
// more than the later versions') and the multi-image tuning record.
struct HDRInternalParameterV4;
struct MultipleHDRInternalParameter;
// Defined with the version-4 fill: its tuning record (39 fields).
struct FillInternalParameterV4;
// Defined with the version-4 denoiser: its tuning record (176 bytes).
struct DenoiseInternalParameterV4;

template <typename DenoiseTuning>
class IAmbrelInternalSlots : public IAmbrelUnknown {
 public:
  // Stereo.
  virtual HRESULT SetStereoParameter(AmbrelParameter parameter) = 0;
  virtual HRESULT GetStereoParameter(AmbrelParameter& parameter) = 0;
  virtual HRESULT GetStereoBatchInfo(BatchInfo& info) = 0;
  virtual HRESULT GetColorModelDebug(HistogramUnit** ppHistogram, int32_t* pCount, ColorModelDebugMode eMode) = 0;
  virtual HRESULT GetSlopeInfo(int32_t** ppSlopes, int32_t* p1, int32_t* p2, int32_t* p3, int32_t* p4,
                               int32_t* p5) = 0;
  virtual HRESULT GetDepthCueBuffer(uint8_t** ppBuffer, int32_t* pWidth, int32_t* pHeight, DepthCueType eType) = 0;
  virtual HRESULT GetFaceDetectionInfo(int32_t& nCount, TqRect* pFaces) = 0;
  // Denoise.
  virtual HRESULT SetDenoiseInternalParameter(DenoiseTuning parameter) = 0;
  virtual HRESULT SetDenoiseDebugImage(DenoiseImage image) = 0;
  virtual HRESULT GetDenoiseDebugImage(DenoiseImage& image, DenoiseDebugImage eImage) = 0;
  virtual HRESULT GetDenoiseHistogram(float* pHistogram, TqRect region) = 0;
  virtual HRESULT GetMultiScaleStrength(float& fLumaHighband, float& fChromaHighband, float& fLumaLowerband,
                                        float& fChromaLowerband) = 0;

 protected:
  ~IAmbrelInternalSlots() = default;
};
using IAmbrelInternalBase = IAmbrelInternalSlots<DenoiseInternalParameter>;

class IAmbrelInternalV5 : public IAmbrelInternalBase {
 public:
  // Fill, clone, HDR.
  virtual HRESULT SetFillInternalParameter(FillInternalParameter parameter) = 0;
  virtual HRESULT GetExecutionTime(int32_t* p1, int32_t* p2, int32_t* p3) = 0;
  virtual HRESULT SetCloneInternalParameter(CloneInternalParameter parameter) = 0;
  virtual HRESULT SetHDRInternalParameter(HDRInternalParameter parameter) = 0;

 protected:
  ~IAmbrelInternalV5() = default;
};

class IAmbrelInternal : public IAmbrelInternalV5 {
 public:
  // Document capture and smart focus.
  virtual HRESULT SetAutoNoteInternalParameter(AutoNoteInternalParameter parameter) = 0;
  virtual HRESULT GetAutoNoteDebugImage(AutoNoteImage& image, AutoNoteDebugMode eMode) = 0;
  virtual HRESULT SetSmartFocusImage(SmartFocusImage image, SmartFocusMask mask) = 0;
  virtual HRESULT GetSmartFocusMask(SmartFocusMask& mask) = 0;
  // Blur switches.
  virtual HRESULT SetBokehEnableNewAlgorithm(bool bEnable) = 0;
  virtual HRESULT SetRadialBlurEnableBrightness(bool bEnable) = 0;

 protected:
  ~IAmbrelInternal() = default;
};

class IAmbrelInternalV4 : public IAmbrelInternalSlots<DenoiseInternalParameterV4> {
 public:
  // The version-4 denoiser's own, between the shared slots and the fill's.
  virtual HRESULT GetWienerMaskStrength(int32_t& nStrength) = 0;
  virtual HRESULT GetUnitSize(int32_t& nSize) = 0;
  virtual HRESULT StartDenoiseProcessing() = 0;
  virtual HRESULT StopDenoiseProcessing() = 0;
  virtual HRESULT SetFillInternalParameter(FillInternalParameterV4 parameter) = 0;
  virtual HRESULT GetExecutionTime(int32_t* p1, int32_t* p2, int32_t* p3) = 0;
  virtual HRESULT SetCloneInternalParameter(CloneInternalParameter parameter) = 0;
  virtual HRESULT SetHDRInternalParameter(HDRInternalParameterV4 parameter) = 0;
  virtual HRESULT SetHDRMultipleImage(HDRImage* pImages, int32_t nCount) = 0;
  virtual HRESULT GetHDRMergeImage(HDRImage& image) = 0;
  virtual HRESULT SetMultipleHDRInternalParameter(MultipleHDRInternalParameter parameter) = 0;

 protected:
  ~IAmbrelInternalV4() = default;
};
