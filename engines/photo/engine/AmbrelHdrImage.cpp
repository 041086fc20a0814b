// The version-6 engine object's single-image HDR source and result calls,
// each in a restore scope of its own (see AmbrelHdr.cpp); no log line.
#include "engutil/core/RecordChecks.h"
#include "photo/engine/Ambrel.h"
#include "engutil/memory/MemoryRestoreScope.h"
#include "photo/base/AmbrelSlot.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

template <typename Work>
HRESULT HdrImageCall(Work&& work) {
  return GuardedSlot([&] { return engutil::RunMemoryGuarded(engutil::MemoryGuard::kHdr, work, [] {}); });
}

}  // namespace

HRESULT Ambrel::SetHDRImage(HDRImage image) {
  return GuardedSlot([&] {
    return HdrImageCall([&] { return m_HDRManager.SetImage(image) ? S_OK : E_FAIL; });
  });
}

HRESULT Ambrel::GetHDRImage(HDRImage& image) {
  if (engutil::IsNullPlace(&image)) return E_POINTER;
  return GuardedSlot([&] {
    return HdrImageCall([&] { return m_HDRManager.GetImage(image) ? S_OK : E_FAIL; });
  });
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
