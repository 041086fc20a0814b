// The denoise source setters' shared part (every facade version's): the
// record's checks, the source lock held and the run lock tried around the
// manager's call, and the source-set flag.
#pragma once

#include "engutil/core/RecordChecks.h"
#include "photo/engine/Ambrel.h"
#include "photo/base/AmbrelSlot.h"

namespace photo {
inline namespace VX_PHOTO_NS {

inline bool ValidDenoiseRatio(float ratio) { return ratio > 0.0f && ratio <= 1.0f; }

// Bytes of one pixel of the one format the engine takes (BGRA, 16 bits a
// channel).
inline constexpr int64_t kDenoisePixelBytes = 8;

// A record of positive sizes, a non-null buffer, format 1, a ratio in
// (0, 1] and an ISO speed of 0 or more; its stride must also hold its row
// (not only be positive): at a narrower stride the manager's rows overlap and
// its last row is read past the caller's buffer, so such a record is
// rejected like any other record out of range.
inline bool ValidDenoiseSource(const DenoiseImage& image) {
  return image.width > 0 && image.height > 0 &&
         engutil::StrideHoldsRow(image.width, kDenoisePixelBytes, image.stride) && image.pixel_format == 1 &&
         image.buffer && ValidDenoiseRatio(image.resize_ratio) && image.raw_iso_speed >= 0;
}

// A result record the engine can write: rows that hold the pixels it asks
// for (an empty or misplaced window is the manager's to answer). A record
// whose rows are narrower would have the manager write past the caller's
// buffer: it is refused with E_FAIL, the answer of a failed denoise.
inline bool WritableDenoiseOutput(const DenoiseImage& image) {
  return image.width <= 0 || image.height <= 0 || !image.buffer ||
         engutil::StrideHoldsRow(image.width, kDenoisePixelBytes, image.stride);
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
