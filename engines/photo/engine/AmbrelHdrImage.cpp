// The version-6 engine object's single-image HDR source and result calls,
// each in a restore scope of its own (see AmbrelHdr.cpp); no log line.
#include "photo/engine/Ambrel.h"
#include "photo/frame/AmbrelSlot.h"
#include "photo/frame/MemoryRestoreScope.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

template <typename Work>
HRESULT HdrImageCall(Work&& work) {
  return GuardedSlot([&] { return RunMemoryGuarded(MemoryGuard::kHdr, work, [] {}); });
}

}  // namespace

HRESULT Ambrel::SetHDRImage(HDRImage image) {
  return HdrImageCall([&] { return m_HDRManager.SetImage(image) ? S_OK : E_FAIL; });
}

HRESULT Ambrel::GetHDRImage(HDRImage& image) {
  return HdrImageCall([&] { return m_HDRManager.GetImage(image) ? S_OK : E_FAIL; });
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
