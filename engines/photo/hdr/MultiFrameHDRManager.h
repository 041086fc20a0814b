// The multi-frame HDR manager as the facade sees it. Until the fusion
// behind it is in, every operation answers E_NOTIMPL.
#pragma once

#include <cstdint>

#include "photo/frame/EngineSettings.h"
#include "photo/frame/ThreadTool.h"
#include "photo/include/IHdr.h"
#include "photo/include/StereoRecords.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class MultiFrameHDRManager {
 public:
  MultiFrameHDRManager() = default;
  MultiFrameHDRManager(const MultiFrameHDRManager&) = delete;
  MultiFrameHDRManager& operator=(const MultiFrameHDRManager&) = delete;

  void SetThreadPool(PThreadPool* pool) { m_pThreadPool = pool; }
  HRESULT InitMultiFrameHDR(MultiFrameHDRInfo) { return E_NOTIMPL; }
  HRESULT SetMultiFrameHDRTempFolder(const char*) { return E_NOTIMPL; }
  HRESULT GetMultiFrameHDRSuggestedSetting(MultiFrameHDRSetting&) { return E_NOTIMPL; }
  HRESULT QueryMultiFrameHDRValidImage(bool*) { return E_NOTIMPL; }
  HRESULT SetMultiFrameHDRSetting(MultiFrameHDRSetting) { return E_NOTIMPL; }
  HRESULT GetMultiFrameHDRPreviewSize(int32_t&, int32_t&) { return E_NOTIMPL; }
  HRESULT GetMultiFrameHDRProductionSize(int32_t&, int32_t&) { return E_NOTIMPL; }
  HRESULT GetMultiFrameHDRPreviewResult(MultiFrameHDRImage&) { return E_NOTIMPL; }
  HRESULT GetMultiFrameHDRProductionResult(MultiFrameHDRImage&) { return E_NOTIMPL; }
  HRESULT GetMultiFrameHDRPreviewResult(MultiFrameHDRImageChunk&) { return E_NOTIMPL; }
  HRESULT GetMultiFrameHDRProductionResult(MultiFrameHDRImageChunk&) { return E_NOTIMPL; }
  void ResetProgress() {}
  HRESULT QueryProgress(int32_t&) { return E_NOTIMPL; }
  HRESULT CancelProcess() { return E_NOTIMPL; }
  HRESULT ReleaseBuffer() { return E_NOTIMPL; }
  void SetInternalParameter(MultiFrameHDRInternalParameter) {}
  // No merge has run: every time is zero.
  void GetBatchInfo(BatchInfo& info) { info = BatchInfo{}; }

 private:
  PThreadPool* m_pThreadPool = nullptr;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
