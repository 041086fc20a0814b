// The engine's back end of the clone interface: it checks the caller's
// records, keeps the source picture (one packed and one planar slot, shared
// by object removal and the clone stamp) and the two masks with one ready
// flag each, and on a Get call hands the work to its patch tool. Every
// buffer a record names stays the caller's and must live from the Set call
// to the end of the Get call that uses it. A Set call must not run while a
// Get call on the same manager is under way.
#pragma once

#include <cstdint>
#include <mutex>

#include "photo/clone/PatchTool.h"
#include "photo/frame/EngineSettings.h"
#include "photo/frame/ThreadTool.h"
#include "photo/include/IClone.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class CloneManager {
 public:
  // The value goes to the patch tool; nothing in the clone path reads it.
  // Version 5 keeps the default.
  explicit CloneManager(uint64_t ownerValue = 0);
  CloneManager(const CloneManager&) = delete;
  CloneManager& operator=(const CloneManager&) = delete;

  void SetThreadPool(PThreadPool* pool);
  HRESULT SetImageSize(int32_t width, int32_t height);
  void ReleaseBuffer();
  void SetCloneInternalParameter(CloneInternalParameter parameter);

  // A refused record is not stored; only the flags it concerns drop.
  HRESULT SetObjectRemovalImage(CloneImage image);
  HRESULT SetObjectRemovalImagePlanar(CloneImagePlanarRGB image);
  HRESULT SetObjectRemovalMask(CloneMask mask);
  HRESULT SetCloneImage(CloneImage image, CloneMask mask);
  HRESULT SetCloneImagePlanar(CloneImagePlanarRGB image, CloneMask mask);

  // E_INVALIDARG, nothing touched, for an empty patch or mask rectangle, a
  // patch outside its image, a patch side beyond 2^31 - 1 or a stride that
  // cannot hold a row of the patch; E_FAIL with the destination patch cleared when
  // nothing is ready to run; E_FAIL with the destination untouched when the
  // patch tool could paste nothing; S_OK otherwise. `mask` receives the
  // stored mask at its own size. std::bad_alloc passes, records and flags
  // as they were.
  HRESULT GetObjectRemovalImage(CloneImage& image, CloneMask& mask, CloneBlendingMode mode);
  HRESULT GetObjectRemovalImagePlanar(CloneImagePlanarRGB& image, CloneMask& mask, CloneBlendingMode mode);
  HRESULT GetCloneImage(CloneImage& image, CloneMask& mask, CloneBlendingMode mode);
  HRESULT GetCloneImagePlanar(CloneImagePlanarRGB& image, CloneMask& mask, CloneBlendingMode mode);

  // Zero the width x height units of a patch, rows `stride` bytes apart
  // (4 or 8 bytes a packed pixel, 1 or 2 a planar sample, none for another
  // format); a null pointer (any null plane) or a side <= 0 clears nothing.
  static void FillBlack(uint8_t* pixels, int32_t width, int32_t height, int32_t stride, ClonePixelFormat format);
  static void FillBlackPlanar(uint8_t* red, uint8_t* green, uint8_t* blue, int32_t width, int32_t height,
                              int32_t stride, ClonePixelFormat format);

  PatchTool m_PatchTool;
  CloneMask m_ObjectRemovalMask{};
  CloneMask m_CloneMask{};
  CloneImage m_Image{};
  CloneImagePlanarRGB m_ImagePlanar{};

 private:
  template <typename Image>
  HRESULT m_fnGet(Image& image, CloneMask& mask, CloneBlendingMode mode, bool removal);
  template <typename Image>
  HRESULT m_fnSetImage(const Image& image, Image& slot);
  template <typename Image>
  HRESULT m_fnSetClone(const Image& image, const CloneMask& mask, Image& slot);
  // Run first by every Get call.
  void m_fnStartPool();
  void m_fnSetImageReady(bool ready);
  void m_fnSetMaskReady(bool ready);
  bool m_fnReady();

  // Each lock guards its flag only; no lock is held while a record is
  // copied or the patch tool works. Declared after the patch tool, so they
  // go first.
  bool m_bImageReady = false;
  bool m_bMaskReady = false;
  std::recursive_mutex m_ImageLock;
  std::recursive_mutex m_MaskLock;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
