// The denoise source setters' shared part (every facade version's): the
// record's checks, the source lock held and the run lock tried around the
// manager's call, and the source-set flag.
#pragma once

#include "photo/engine/Ambrel.h"
#include "photo/frame/AmbrelSlot.h"

namespace photo {
inline namespace VX_PHOTO_NS {

inline bool ValidDenoiseRatio(float ratio) { return ratio > 0.0f && ratio <= 1.0f; }

inline bool ValidDenoiseSource(const DenoiseImage& image) {
  return image.width > 0 && image.height > 0 && image.stride > 0 && image.pixel_format == 1 && image.buffer &&
         ValidDenoiseRatio(image.resize_ratio) && image.raw_iso_speed >= 0;
}

inline bool ValidDenoiseSource(const DenoiseImageChunk& image) {
  return image.width > 0 && image.height > 0 && image.pixel_format == 1 && image.rows &&
         ValidDenoiseRatio(image.resize_ratio) && image.raw_iso_speed >= 0;
}

template <typename Source, typename Set>
HRESULT Ambrel::SetDenoiseSource(const char* pszName, const Source& source, Set&& set) {
  if (!ValidDenoiseSource(source)) {
    m_bDenoiseParameterValid = false;
    return E_INVALIDARG;
  }
  PAutoTryLock image(m_csDenoiseImage);
  {
    PAutoTryLock run(m_csDenoiseRun);
    if (!image.IsLocked() || !run.IsLocked()) {
      if (pszName) AmbrelLog("Ambrel::%s Fail : Fail call", pszName);
      return E_FAIL;
    }
  }
  const bool accepted = set();
  {
    PAutoLock state(m_csDenoiseState);
    m_bDenoiseSourceSet = accepted;
  }
  if (pszName) AmbrelLog(accepted ? "Ambrel::%s OK" : "Ambrel::%s Fail", pszName);
  return accepted ? S_OK : E_FAIL;
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
