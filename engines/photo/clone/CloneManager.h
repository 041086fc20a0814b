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
#include "photo/include/IClone.h"
#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class CloneManager {
 public:
  // The value goes to the patch tool; nothing in the clone path reads it.
  // Version 5 keeps the default.
  explicit CloneManager(uint64_t ownerValue = 0);
  CloneManager(const CloneManager&) = delete;
  CloneManager& operator=(const CloneManager&) = delete;

#include "photo/clone/CloneManagerOperations.inc"

  PatchTool m_PatchTool;
  CloneMask m_ObjectRemovalMask{};
  CloneMask m_CloneMask{};
  CloneImage m_Image{};
  CloneImagePlanarRGB m_ImagePlanar{};

 private:
#include "photo/clone/CloneManagerSteps.inc"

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
