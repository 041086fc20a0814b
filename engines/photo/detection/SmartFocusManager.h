// The smart-focus request: a four-byte picture and a hint mask of the same
// size (255 where the subject is to be looked for, all 0 for no hint) give
// a 0/255 mask of the picture's subject. The picture is reduced to the
// working size (at most kMaxWorkingPixels), segmented there by the focus
// detector and the result enlarged into the caller's mask.
//
// SetSmartFocusImage keeps the two records (pointers only); the caller
// keeps both buffers alive and unchanged until GetSmartFocusMask returns.
// Every GetSmartFocusMask rebuilds the working picture. No lock: one
// request at a time per manager.
#pragma once

#include <cstdint>

#include "photo/detection/focus/FocusDetector.h"
#include "photo/include/IAmbrelInternal.h"
#include "photo/image/ImageInfo.h"
#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class SmartFocusManager {
 public:
  SmartFocusManager() = default;
  SmartFocusManager(const SmartFocusManager&) = delete;
  SmartFocusManager& operator=(const SmartFocusManager&) = delete;

  void SetThreadPool(PThreadPool* pool);
  // E_INVALIDARG for a null picture or hint buffer (nothing stored).
  HRESULT SetSmartFocusImage(SmartFocusImage image, SmartFocusMask hint);
  // E_INVALIDARG, nothing written, for a missing buffer, a side of 0 or
  // less, a stride shorter than its row, or sizes that differ; E_FAIL, the
  // mask untouched, when the detector found no result. Throws
  // std::bad_alloc.
  HRESULT GetSmartFocusMask(SmartFocusMask& mask);

  // The working picture of the stored image in m_imageInfo.
  void PrepareBuffer();
  // smallImage into the float planes (blue, green, red over 255).
  void ConvertRGB32ToRGBFloatImage();

  // Whether every byte of the stored hint is 0.
  bool HintIsEmpty() const;

  SmartFocusImage m_image;
  SmartFocusMask m_hint;
  ImageInfo m_imageInfo;
  FocusDetector m_detector;
  PThreadPool* m_pThreadPool = nullptr;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
