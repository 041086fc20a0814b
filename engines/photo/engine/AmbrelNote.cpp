// The engine object's document-capture slots: forwarders to the
// document-capture manager (no lock: one caller at a time), which makes
// the record checks and keeps its state whole when memory runs out
// (E_OUTOFMEMORY here). The tuning setter and the release answer S_OK
// whatever the manager does.
#include "engutil/core/RecordChecks.h"
#include "photo/engine/Ambrel.h"
#include "photo/base/AmbrelSlot.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// A null place the caller passed by reference would be read or written by
// the manager: such calls answer E_POINTER before anything is touched.

HRESULT Ambrel::SetAutoNoteImage(AutoNoteImage image) {
  return GuardedSlot([&] { return m_AutoNoteManager.SetAutoNoteImage(image); });
}

HRESULT Ambrel::GetAutoNoteCorners(int32_t nMethod, AutoNoteCorners& corners) {
  if (engutil::IsNullPlace(&corners)) return E_POINTER;
  return GuardedSlot([&] { return m_AutoNoteManager.GetAutoNoteCorners(nMethod, corners); });
}

HRESULT Ambrel::SetAutoNoteCorners(AutoNoteCorners corners, int32_t& nWidth, int32_t& nHeight) {
  if (engutil::AnyNullPlace(&nWidth, &nHeight)) return E_POINTER;
  return GuardedSlot([&] { return m_AutoNoteManager.SetAutoNoteCorners(corners, nWidth, nHeight); });
}

HRESULT Ambrel::GetAutoNoteImage(AutoNoteImage& image, AutoNoteEnhanceParameter parameter) {
  if (engutil::IsNullPlace(&image)) return E_POINTER;
  return GuardedSlot([&] { return m_AutoNoteManager.GetAutoNoteImage(image, parameter); });
}

HRESULT Ambrel::ReleaseAutoNoteBuffers() {
  return GuardedSetter([&] { m_AutoNoteManager.ReleaseBuffer(); });
}

HRESULT Ambrel::SetAutoNoteInternalParameter(AutoNoteInternalParameter parameter) {
  return GuardedSetter([&] { m_AutoNoteManager.SetInternalParameter(parameter); });
}

HRESULT Ambrel::GetAutoNoteDebugImage(AutoNoteImage& image, AutoNoteDebugMode eMode) {
  if (engutil::IsNullPlace(&image)) return E_POINTER;
  return GuardedSlot([&] { return m_AutoNoteManager.GetAutoNoteDebugImage(image, eMode); });
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
