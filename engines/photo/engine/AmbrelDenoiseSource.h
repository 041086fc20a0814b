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

inline bool ValidDenoiseSource(const DenoiseImage& image) {
  return image.width > 0 && image.height > 0 &&
         engutil::StrideHoldsRow(image.width, kDenoisePixelBytes, image.stride) && image.pixel_format == 1 &&
         image.buffer && ValidDenoiseRatio(image.resize_ratio) && image.raw_iso_speed >= 0;
}

// A result record the engine can write: rows that hold the pixels it asks
// for (an empty or misplaced window is the manager's to answer).
inline bool WritableDenoiseOutput(const DenoiseImage& image) {
  return image.width <= 0 || image.height <= 0 || !image.buffer ||
         engutil::StrideHoldsRow(image.width, kDenoisePixelBytes, image.stride);
}

// The denoise keeps at least a working copy of the source in 16-bit BGRA
// and as many bytes again in its planes: a source whose working set the
// machine cannot hold is refused before anything is sized.
inline constexpr uint64_t kDenoiseWorkingBytesPerPixel = 16;

inline bool DenoiseSourceFits(int64_t width, int64_t height) {
  return engutil::WorkingSetFits(width, height, kDenoiseWorkingBytesPerPixel);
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
  if (!DenoiseSourceFits(source.width, source.height)) return E_OUTOFMEMORY;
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
