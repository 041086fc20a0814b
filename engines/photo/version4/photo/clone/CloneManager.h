// The version-4 clone manager (found before the shared
// photo/clone/CloneManager.h through the engine's include root). Its checks,
// the stored records with one ready flag each and the hand-over to the
// patch tool are the shared manager's (clone/CloneManager.cpp compiles
// against this class); version 4's own, in CloneManagerV4.cpp: the members
// in version 4's order (a colour converter first, eight reserved values,
// a pool of its own), the construction and InitlialThreadPool, which every
// Get call runs first. Nothing hands a pool to the patch tool or its clone:
// the clone's workers run on one-thread pools of their own.
#pragma once

#include <cstdint>
#include <mutex>

#include "photo/clone/PatchTool.h"
#include "photo/frame/ColorConvert.h"
#include "photo/frame/EngineSettings.h"
#include "photo/frame/ThreadTool.h"
#include "photo/include/IClone.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class CloneManager {
 public:
  // Builds the members in order (converter, patch tool with its clone, the
  // records and reserved values zero, the pool without threads, the locks,
  // both flags clear); when one throws, those built go in reverse order and
  // the exception passes.
  CloneManager();
  CloneManager(const CloneManager&) = delete;
  CloneManager& operator=(const CloneManager&) = delete;

  // Starts the pool (one thread per suggested thread, a queue twice as long)
  // when it has no threads; nothing otherwise.
  void InitlialThreadPool();

  // As the shared manager (photo/clone/CloneManager.h of the shared tree).
  void SetThreadPool(PThreadPool* pool);
  HRESULT SetImageSize(int32_t width, int32_t height);
  void ReleaseBuffer();
  void SetCloneInternalParameter(CloneInternalParameter parameter);
  HRESULT SetObjectRemovalImage(CloneImage image);
  HRESULT SetObjectRemovalImagePlanar(CloneImagePlanarRGB image);
  HRESULT SetObjectRemovalMask(CloneMask mask);
  HRESULT SetCloneImage(CloneImage image, CloneMask mask);
  HRESULT SetCloneImagePlanar(CloneImagePlanarRGB image, CloneMask mask);
  HRESULT GetObjectRemovalImage(CloneImage& image, CloneMask& mask, CloneBlendingMode mode);
  HRESULT GetObjectRemovalImagePlanar(CloneImagePlanarRGB& image, CloneMask& mask, CloneBlendingMode mode);
  HRESULT GetCloneImage(CloneImage& image, CloneMask& mask, CloneBlendingMode mode);
  HRESULT GetCloneImagePlanar(CloneImagePlanarRGB& image, CloneMask& mask, CloneBlendingMode mode);
  static void FillBlack(uint8_t* pixels, int32_t width, int32_t height, int32_t stride, ClonePixelFormat format);
  static void FillBlackPlanar(uint8_t* red, uint8_t* green, uint8_t* blue, int32_t width, int32_t height,
                              int32_t stride, ClonePixelFormat format);

  ColorConvert m_ColorConvert;
  PatchTool m_PatchTool;
  CloneImage m_Image{};
  CloneMask m_ObjectRemovalMask{};
  CloneMask m_CloneMask{};
  uint64_t m_ulReserved[8] = {};  // zero, never read
  // The planar slot the shared operations name; no version-4 call fills it.
  CloneImagePlanarRGB m_ImagePlanar{};
  PThreadPool m_ThreadPool;  // owned; unused by the clone's own work

 private:
  template <typename Image>
  HRESULT m_fnGet(Image& image, CloneMask& mask, CloneBlendingMode mode, bool removal);
  template <typename Image>
  HRESULT m_fnSetImage(const Image& image, Image& slot);
  template <typename Image>
  HRESULT m_fnSetClone(const Image& image, const CloneMask& mask, Image& slot);
  void m_fnStartPool();
  void m_fnSetImageReady(bool ready);
  void m_fnSetMaskReady(bool ready);
  bool m_fnReady();

  bool m_bImageReady = false;  // under m_ImageLock
  std::recursive_mutex m_ImageLock;
  bool m_bMaskReady = false;  // under m_MaskLock
  std::recursive_mutex m_MaskLock;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
