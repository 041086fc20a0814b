// The version-4 engine object's single-image HDR slots, on the version-4
// manager (its own pool, the 60-byte tuning record). SetHDRImage and
// GetHDRImage are version 5's (version5/frame/AmbrelHdrImage.cpp), each in
// a restore scope of its own.
#include <cstdint>

#include "photo/frame/Ambrel.h"
#include "photo/frame/AmbrelSlot.h"

namespace photo {
inline namespace VX_PHOTO_NS {

HRESULT Ambrel::QueryHDRNecessaryPaddingSize(int32_t* pPadding) {
  return GuardedSlot([&] {
    if (pPadding == nullptr) return E_POINTER;
    m_HDRManager.QueryNecessaryPaddingSize(*pPadding);
    return S_OK;
  });
}

HRESULT Ambrel::QueryHDRNecessaryPaddingSize(int32_t* pPadding, int32_t nWidth, int32_t nHeight) {
  return GuardedSlot([&] {
    if (pPadding == nullptr) return E_POINTER;
    if (nWidth < 1 || nHeight < 1) return E_FAIL;
    m_HDRManager.QueryNecessaryPaddingSize(*pPadding, nWidth, nHeight);
    return S_OK;
  });
}

// Each setter stores its field unchecked; glow settings take effect at the
// next SetHDRImage, edge settings at the next GetHDRImage.
HRESULT Ambrel::SetHDRGlowStrength(int32_t nValue) {
  return GuardedSetter([&] { m_HDRManager.SetHDRGlowStrength(nValue); });
}
HRESULT Ambrel::SetHDRGlowRadius(int32_t nValue) {
  return GuardedSetter([&] { m_HDRManager.SetHDRGlowRadius(nValue); });
}
HRESULT Ambrel::SetHDRGlowBalance(int32_t nValue) {
  return GuardedSetter([&] { m_HDRManager.SetHDRGlowBalance(nValue); });
}
HRESULT Ambrel::SetHDREdgeStrength(float fValue) {
  return GuardedSetter([&] { m_HDRManager.SetHDREdgeStrength(fValue); });
}
HRESULT Ambrel::SetHDREdgeRadius(int32_t nValue) {
  return GuardedSetter([&] { m_HDRManager.SetHDREdgeRadius(nValue); });
}
HRESULT Ambrel::SetHDREdgeBalance(int32_t nValue) {
  return GuardedSetter([&] { m_HDRManager.SetHDREdgeBalance(nValue); });
}

// The manager's planes live for one call only.
HRESULT Ambrel::ReleaseHDRBuffers() { return S_OK; }

// The whole record as the caller laid it out (60 bytes, the reserved bytes
// at 36 and 37 carried along).
HRESULT Ambrel::SetHDRInternalParameter(HDRInternalParameterV4 parameter) {
  return GuardedSetter([&] { m_HDRManager.SetInternalParameter(parameter); });
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
