// The stereo conversion's manager as the facade sees it. Until the depth
// and view stages behind it are in, it accepts no source (SetSourceImage
// answers false), so no run ever starts, and it hands out no result.
#pragma once

#include <cstdint>

#include "photo/frame/EngineSettings.h"
#include "photo/frame/ThreadTool.h"
#include "photo/include/IAmbrel.h"
#include "photo/include/StereoRecords.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class StereoManager {
 public:
  StereoManager() = default;
  StereoManager(const StereoManager&) = delete;
  StereoManager& operator=(const StereoManager&) = delete;

  void SetThreadPool(PThreadPool* pool) { m_pThreadPool = pool; }
  bool SetSourceImage(AmbrelImage) { return false; }
  void StartProcess() {}
  void StopProcess() {}
  void SetTimeout(int32_t nMilliseconds) { m_nTimeout = nMilliseconds; }
  void QueryProgress(int32_t& nPercent) { nPercent = 0; }
  bool GetStereoImage(AmbrelImage&, AmbrelImage&) { return false; }
  bool IsHighQuality() { return false; }
  void SetStereoMode(AmbrelStereoMode eMode) { m_eMode = eMode; }
  void GetStereoMode(AmbrelStereoMode& eMode) { eMode = m_eMode; }
  void SetParameter(AmbrelParameter parameter) { m_parameter = parameter; }
  void GetParameter(AmbrelParameter& parameter) { parameter = m_parameter; }
  void GetBatchInfo(BatchInfo&) {}
  void GetColorModelDebug(HistogramUnit**, int32_t*, ColorModelDebugMode) {}
  void GetSlopeInfo(int32_t**, int32_t*, int32_t*, int32_t*, int32_t*, int32_t*) {}
  void GetDepthCueBuffer(uint8_t**, int32_t*, int32_t*, DepthCueType) {}
  void GetFaceDetectionInfo(int32_t&, TqRect*) {}

 private:
  PThreadPool* m_pThreadPool = nullptr;
  int32_t m_nTimeout = 0;
  AmbrelStereoMode m_eMode = StereoModeStandard;
  AmbrelParameter m_parameter;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
