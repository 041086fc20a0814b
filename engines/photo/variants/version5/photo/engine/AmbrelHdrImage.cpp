// The version-5 single-image HDR source and result calls, each in a restore
// scope of its own; the memory cap stays as it is. When memory runs out
// inside the manager, the call's "bad alloc" line is written, that call's
// blocks freed, the allocation-failed mark cleared, and the call answers
// E_OUTOFMEMORY.
#include "engutil/core/RecordChecks.h"
#include "photo/engine/Ambrel.h"
#include "engutil/memory/MemoryRestoreScope.h"
#include "photo/base/AmbrelSlot.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

template <typename Work>
HRESULT HdrImageCall(const char* pszName, Work&& work) {
  return GuardedSlot([&] {
    return engutil::RunMemoryGuarded(engutil::MemoryGuard::kHdr, work, [&] { AmbrelLog("Ambrel::%s bad alloc", pszName); });
  });
}

}  // namespace

HRESULT Ambrel::SetHDRImage(HDRImage image) {
  return GuardedSlot([&] {
    return HdrImageCall("SetHDRImage", [&] { return m_HDRManager.SetImage(image) ? S_OK : E_FAIL; });
  });
}

HRESULT Ambrel::GetHDRImage(HDRImage& image) {
  if (engutil::IsNullPlace(&image)) return E_POINTER;
  return GuardedSlot([&] {
    return HdrImageCall("GetHDRImage", [&] { return m_HDRManager.GetImage(image) ? S_OK : E_FAIL; });
  });
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
