// The version-4 clone manager (found before the shared
// photo/clone/CloneManager.h through the engine's include root). Its checks,
// the stored records with one ready flag each and the hand-over to the
// patch tool are the shared manager's (clone/CloneManager.cpp compiles
// against this class); version 4's own, in CloneManagerV4.cpp: the members
// in version 4's order (a colour converter first, eight reserved values,
// a pool of its own), the construction and InitlialThreadPool, which every
// Get call runs first. Nothing hands a pool to the patch tool or its clone:
// the clone's workers run on one-thread pools of their own. The operations
// and steps both classes declare alike are photo/clone/
// CloneManagerOperations.inc and CloneManagerSteps.inc.
#pragma once

#include <cstdint>
#include <mutex>

#include "photo/clone/PatchTool.h"
#include "photo/colour/ColorConvert.h"
#include "photo/include/IClone.h"
#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"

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
#include "photo/clone/CloneManagerOperations.inc"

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
#include "photo/clone/CloneManagerSteps.inc"

  bool m_bImageReady = false;  // under m_ImageLock
  std::recursive_mutex m_ImageLock;
  bool m_bMaskReady = false;  // under m_MaskLock
  std::recursive_mutex m_MaskLock;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
