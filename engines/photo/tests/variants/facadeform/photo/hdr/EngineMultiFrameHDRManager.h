// The multi-frame HDR manager of the facade tests: every call noted in
// g_hdrTest and answering the result the test chose (S_OK otherwise); a
// successful suggestion fills in g_hdrTest.suggested.
#pragma once

#include <cstdint>

#include "photo/hdr/HdrTestControl.h"
#include "photo/include/IHdr.h"
#include "photo/include/StereoRecords.h"
#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"

namespace photo {
// Calls that return an HRESULT go through g_hdrTest.Answer, which enters the call and then looks
// its name up in results; void calls use Enter alone, so an entry in results has no effect on
// them. Either kind throws when its name equals outOfMemoryIn. The object has no state of its own,
// and everything a test sets or reads lies in g_hdrTest.
inline namespace VX_PHOTO_NS {

class MultiFrameHDRManager {
 public:
  MultiFrameHDRManager() = default;
  MultiFrameHDRManager(const MultiFrameHDRManager&) = delete;
  MultiFrameHDRManager& operator=(const MultiFrameHDRManager&) = delete;

  void SetThreadPool(PThreadPool*) {}
  HRESULT InitMultiFrameHDR(MultiFrameHDRInfo) { return g_hdrTest.Answer("InitMultiFrameHDR"); }
  HRESULT SetMultiFrameHDRTempFolder(const char*) { return g_hdrTest.Answer("SetMultiFrameHDRTempFolder"); }
  HRESULT GetMultiFrameHDRSuggestedSetting(MultiFrameHDRSetting& setting) {
    const HRESULT hr = g_hdrTest.Answer("GetMultiFrameHDRSuggestedSetting");
    // Only exactly S_OK fills the setting in; with any other answer, even another success code,
    // the caller's record stays untouched.
    if (hr == S_OK) setting = g_hdrTest.suggested;
    return hr;
  }
  HRESULT QueryMultiFrameHDRValidImage(bool*) { return g_hdrTest.Answer("QueryMultiFrameHDRValidImage"); }
  HRESULT SetMultiFrameHDRSetting(MultiFrameHDRSetting) { return g_hdrTest.Answer("SetMultiFrameHDRSetting"); }
  // The sizes are not written, so the caller keeps whatever values it passed in, even on S_OK.
  HRESULT GetMultiFrameHDRPreviewSize(int32_t&, int32_t&) { return g_hdrTest.Answer("GetMultiFrameHDRPreviewSize"); }
  HRESULT GetMultiFrameHDRProductionSize(int32_t&, int32_t&) {
    return g_hdrTest.Answer("GetMultiFrameHDRProductionSize");
  }
  HRESULT GetMultiFrameHDRPreviewResult(MultiFrameHDRImage&) {
    return g_hdrTest.Answer("GetMultiFrameHDRPreviewResult");
  }
  HRESULT GetMultiFrameHDRProductionResult(MultiFrameHDRImage&) {
    return g_hdrTest.Answer("GetMultiFrameHDRProductionResult");
  }
  HRESULT GetMultiFrameHDRPreviewResult(MultiFrameHDRImageChunk&) {
    // The chunk overloads share a method name with the whole-image ones but are filed as
    // "...Chunk", so a test can give each its own answer; results must be keyed by the filed name.
    return g_hdrTest.Answer("GetMultiFrameHDRPreviewChunk");
  }
  HRESULT GetMultiFrameHDRProductionResult(MultiFrameHDRImageChunk&) {
    return g_hdrTest.Answer("GetMultiFrameHDRProductionChunk");
  }
  void ResetProgress() { g_hdrTest.Enter("ResetProgress"); }
  HRESULT QueryProgress(int32_t&) { return g_hdrTest.Answer("QueryProgress"); }
  // This can be noted while another call waits in the test's hook, because Enter releases its lock
  // before running the hook.
  HRESULT CancelProcess() { return g_hdrTest.Answer("CancelProcess"); }
  HRESULT ReleaseBuffer() { return g_hdrTest.Answer("ReleaseBuffer"); }
  // The record is dropped, and the filed name is the same as the one HDRManager uses for its own
  // tuning call.
  void SetInternalParameter(MultiFrameHDRInternalParameter) { g_hdrTest.Enter("SetInternalParameter"); }
  void GetBatchInfo(BatchInfo& info) {
    g_hdrTest.Enter("GetBatchInfo");
    // Only the face count is set; other fields keep what the caller had in them.
    info.nFaceCount = 9;
  }
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
