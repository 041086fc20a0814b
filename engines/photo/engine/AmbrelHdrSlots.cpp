// The single-image HDR slots every engine object carries in one form: the
// padding queries, the six setters and ReleaseHDRBuffers, compiled against
// each engine's own facade header and HDR manager. No lock: the caller
// makes one call at a time.
#include <cstdint>

#include "photo/engine/Ambrel.h"
#include "photo/base/AmbrelSlot.h"

namespace photo {
inline namespace VX_PHOTO_NS {

HRESULT Ambrel::QueryHDRNecessaryPaddingSize(int32_t* pPadding) {
  if (pPadding == nullptr) return E_POINTER;
  return GuardedSlot([&] {
    m_HDRManager.QueryNecessaryPaddingSize(*pPadding);
    return S_OK;
  });
}

HRESULT Ambrel::QueryHDRNecessaryPaddingSize(int32_t* pPadding, int32_t nWidth, int32_t nHeight) {
  if (pPadding == nullptr) return E_POINTER;
  return GuardedSlot([&] {
    if (nWidth < 1 || nHeight < 1) return E_FAIL;
    m_HDRManager.QueryNecessaryPaddingSize(*pPadding, nWidth, nHeight);
    return S_OK;
  });
}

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

// The manager keeps its planes itself (version 6 until the next source or
// the engine's end, version 4 for one call): nothing to release here.
HRESULT Ambrel::ReleaseHDRBuffers() { return S_OK; }

}  // namespace VX_PHOTO_NS
}  // namespace photo
