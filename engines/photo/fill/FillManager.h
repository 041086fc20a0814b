// The fill manager as the facade sees it. Until the fill behind it is in,
// the bool operations answer false and the result-code ones E_NOTIMPL.
#pragma once

#include <cstdint>

#include "photo/fill/FillInternalParameter.h"
#include "photo/frame/EngineSettings.h"
#include "photo/frame/ThreadTool.h"
#include "photo/include/IFill.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class FillManager {
 public:
  FillManager() = default;
  FillManager(const FillManager&) = delete;
  FillManager& operator=(const FillManager&) = delete;

  void SetThreadPool(PThreadPool* pool) { m_pThreadPool = pool; }
  bool SetFillImage(FillImage) { return false; }
  bool SetFillImageChunk(FillImageChunk) { return false; }
  bool SetFillMask(FillMask) { return false; }
  HRESULT GetFillImage(FillImage&, int32_t, int32_t&) { return E_NOTIMPL; }
  HRESULT GetFillImageChunk(FillImageChunk&, int32_t, int32_t&) { return E_NOTIMPL; }
  void ResetProgress() {}
  // Nothing is counted: 0.
  int32_t QueryProgress(int32_t& nPercent) { return nPercent = 0; }
  void SetCancelState(bool) {}
  void QueryFillMaskStatus(FillMaskStatus& status) { status.nStatus = 0; }
  void SetUsedThreadNumber(int32_t) {}
  bool SetProtectedRectangle(const RECT*, int32_t) { return false; }
  void SetFillInternalParameter(FillInternalParameter) {}
  void GetExecutionTime(int32_t*, int32_t*, int32_t*) {}

 private:
  PThreadPool* m_pThreadPool = nullptr;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
