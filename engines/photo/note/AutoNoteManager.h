// The document-capture manager as the facade sees it. Until the detector,
// warper and enhancer behind it are in, every operation answers E_NOTIMPL.
#pragma once

#include "photo/frame/EngineSettings.h"
#include "photo/frame/ThreadTool.h"
#include "photo/include/INote.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class AutoNoteManager {
 public:
  AutoNoteManager() = default;
  AutoNoteManager(const AutoNoteManager&) = delete;
  AutoNoteManager& operator=(const AutoNoteManager&) = delete;

  void SetThreadPool(PThreadPool* pool) { m_pThreadPool = pool; }
  HRESULT SetAutoNoteImage(AutoNoteImage) { return E_NOTIMPL; }
  HRESULT GetAutoNoteCorners(int32_t, AutoNoteCorners&) { return E_NOTIMPL; }
  HRESULT SetAutoNoteCorners(AutoNoteCorners, int32_t&, int32_t&) { return E_NOTIMPL; }
  HRESULT GetAutoNoteImage(AutoNoteImage&, AutoNoteEnhanceParameter) { return E_NOTIMPL; }
  HRESULT ReleaseBuffer() { return E_NOTIMPL; }
  void SetInternalParameter(AutoNoteInternalParameter) {}
  HRESULT GetAutoNoteDebugImage(AutoNoteImage&, AutoNoteDebugMode) { return E_NOTIMPL; }

 private:
  PThreadPool* m_pThreadPool = nullptr;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
