// The engine object's document-capture slots: plain forwarders to the
// document-capture manager, which makes every check and keeps its state
// whole when memory runs out (E_OUTOFMEMORY here). The tuning setter and
// the release answer S_OK whatever the manager does.
#include "photo/engine/Ambrel.h"
#include "photo/frame/AmbrelSlot.h"

namespace photo {
inline namespace VX_PHOTO_NS {

HRESULT Ambrel::SetAutoNoteImage(AutoNoteImage image) {
  return GuardedSlot([&] { return m_AutoNoteManager.SetAutoNoteImage(image); });
}

HRESULT Ambrel::GetAutoNoteCorners(int32_t nMethod, AutoNoteCorners& corners) {
  return GuardedSlot([&] { return m_AutoNoteManager.GetAutoNoteCorners(nMethod, corners); });
}

HRESULT Ambrel::SetAutoNoteCorners(AutoNoteCorners corners, int32_t& nWidth, int32_t& nHeight) {
  return GuardedSlot([&] { return m_AutoNoteManager.SetAutoNoteCorners(corners, nWidth, nHeight); });
}

HRESULT Ambrel::GetAutoNoteImage(AutoNoteImage& image, AutoNoteEnhanceParameter parameter) {
  return GuardedSlot([&] { return m_AutoNoteManager.GetAutoNoteImage(image, parameter); });
}

HRESULT Ambrel::ReleaseAutoNoteBuffers() {
  return GuardedSetter([&] { m_AutoNoteManager.ReleaseBuffer(); });
}

HRESULT Ambrel::SetAutoNoteInternalParameter(AutoNoteInternalParameter parameter) {
  return GuardedSetter([&] { m_AutoNoteManager.SetInternalParameter(parameter); });
}

HRESULT Ambrel::GetAutoNoteDebugImage(AutoNoteImage& image, AutoNoteDebugMode eMode) {
  return GuardedSlot([&] { return m_AutoNoteManager.GetAutoNoteDebugImage(image, eMode); });
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
