// The denoise manager as the facade sees it. Until the pipeline behind it
// is in, every operation refuses: the bool operations answer false, the
// result-code ones E_NOTIMPL, and nothing is ever reported as done.
#pragma once

#include <cstdint>

#include "photo/denoise/DenoisePipelineRecords.h"
#include "photo/frame/EngineSettings.h"
#include "photo/frame/ThreadTool.h"
#include "photo/include/DenoiseRecords.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class DenoiseManagerV2 {
 public:
  DenoiseManagerV2() = default;
  DenoiseManagerV2(const DenoiseManagerV2&) = delete;
  DenoiseManagerV2& operator=(const DenoiseManagerV2&) = delete;

  void InitialThread() {}
  void SetThreadPool(PThreadPool* pool) { m_pThreadPool = pool; }
  void SetDenoiseLumaStrength(int32_t) {}
  void SetDenoiseChromaStrength(int32_t) {}
  void SetDenoiseLumaDetail(int32_t) {}
  void SetDenoiseChromaDetail(int32_t) {}
  void SetDenoiseLumaContrast(int32_t) {}
  void SetDenoiseParameter(DenoiseParameter) {}
  void SetDenoiseInternalParameter(DenoiseInternalParameter) {}
  void SetDenoiseMaxMemoryUsageMB(int32_t) {}
  void SetDenoiseImageOverlapSize(int32_t) {}
  bool SetSourceImage(DenoiseImage) { return false; }
  bool SetSourceImageChunk(DenoiseImageChunk) { return false; }
  bool GetDenoiseImage(DenoiseImage&) { return false; }
  HRESULT GetDenoiseAutoParameter(DenoiseImage, DenoiseAutoParameter&) { return E_NOTIMPL; }
  HRESULT GetDenoiseAutoParameterChunk(DenoiseImageChunk, DenoiseAutoParameter&) { return E_NOTIMPL; }
  void ReleaseBuffer() {}

 private:
  PThreadPool* m_pThreadPool = nullptr;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
