// The denoise interfaces. The records they pass are in DenoiseRecords.h.
#pragma once

#include <cstdint>

#include "photo/include/AmbrelUnknown.h"
#include "photo/include/DenoiseRecords.h"

// The tuning tail of the denoise settings, defined with the pipeline's own
// records (photo/denoise/DenoisePipelineRecords.h).
struct DenoiseInternalParameter;
// Names a debug picture; no engine version interprets it.
enum DenoiseDebugImage : int32_t;

// Version 4's denoise interface; versions 5 and 6 answer it with IDenoise2.
class IDenoise : public IAmbrelUnknown {
 public:
  virtual HRESULT SetDenoiseImage(DenoiseImage image) = 0;
  virtual HRESULT DoDenoise() = 0;
  virtual HRESULT GetDenoiseImage(DenoiseImage& image) = 0;
  // Percentages 0 to 100.
  virtual HRESULT SetDenoiseLumaStrength(int32_t nPercent) = 0;
  virtual HRESULT SetDenoiseChromaStrength(int32_t nPercent) = 0;
  virtual HRESULT SetDenoiseLumaDetail(int32_t nPercent) = 0;
  virtual HRESULT SetDenoiseChromaDetail(int32_t nPercent) = 0;
  virtual HRESULT SetDenoiseMaxMemoryUsageMB(int32_t nMegabytes) = 0;
  virtual HRESULT ReleaseBuffer() = 0;
  virtual HRESULT SetDenoiseLumaContrast(int32_t nPercent) = 0;
  virtual HRESULT GetDenoiseAutoParameter(DenoiseImage image, DenoiseAutoParameter& parameter) = 0;
  virtual HRESULT GetDenoiseAutoParameterChunk(DenoiseImageChunk image, DenoiseAutoParameter& parameter) = 0;

 protected:
  ~IDenoise() = default;
};

class IDenoise2 : public IDenoise {
 public:
  virtual HRESULT SetDenoiseImageChunk(DenoiseImageChunk image) = 0;
  virtual HRESULT SetDenoiseImageOverlapSize(int32_t nPixels) = 0;

 protected:
  ~IDenoise2() = default;
};
