// The version-4 engine object's own single-image HDR slot: the 60-byte
// tuning record for its manager (its own pool). The padding queries and
// setters are the shared ones (engine/AmbrelHdrSlots.cpp); SetHDRImage and
// GetHDRImage are version 5's (variants/version5/photo/engine/AmbrelHdrImage.cpp), each in
// a restore scope of its own.
#include "photo/engine/Ambrel.h"
#include "photo/base/AmbrelSlot.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// The whole record as the caller laid it out (60 bytes, the reserved bytes
// at 36 and 37 carried along).
HRESULT Ambrel::SetHDRInternalParameter(HDRInternalParameterV4 parameter) {
  return GuardedSetter([&] { m_HDRManager.SetInternalParameter(parameter); });
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
