// The worker behind the clone manager: for one Get call it hands the stored
// object mask back at the caller's mask size, brings the source patch to the
// destination's size and either copies it through the mask (BLENDING_NONE)
// or blends it with the mean-value clone (every other mode). It owns no
// pixels beyond the rescaled patch of one call; not re-entrant.
#pragma once

#include <cstdint>

#include "photo/clone/MeanValueClonePhoto.h"
#include "photo/include/IClone.h"
#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class PatchTool {
 public:
  // The value goes to the mean-value clone, which keeps it unread.
  explicit PatchTool(uint64_t ownerValue = 0);
  PatchTool(const PatchTool&) = delete;
  PatchTool& operator=(const PatchTool&) = delete;

  bool SetImageSize(int32_t width, int32_t height);
  bool SetObjectRemovalMask(CloneMask mask);  // lies on the destination rectangle
  bool SetCloneMask(CloneMask mask);          // lies on the source rectangle
  void SetThreadPool(PThreadPool* pool);
  void ReleaseBuffer();
  void SetCloneInternalParameter(CloneInternalParameter parameter);

  // `mask` receives the stored mask at its own size. True when the patch
  // was pasted into `destination`; false, the destination untouched, when
  // the resize of a source of another size could not be set up, the two
  // pictures differ in sample width or have neither, or the mean-value
  // clone refused them. std::bad_alloc passes, every block given back.
  bool ProcessObjectRemoval(CloneImage source, CloneImage& destination, CloneMask& mask, CloneBlendingMode mode);
  bool ProcessObjectRemoval(CloneImagePlanarRGB source, CloneImagePlanarRGB& destination, CloneMask& mask,
                            CloneBlendingMode mode);
  bool ProcessClone(CloneImage source, CloneImage& destination, CloneMask& mask, CloneBlendingMode mode);
  bool ProcessClone(CloneImagePlanarRGB source, CloneImagePlanarRGB& destination, CloneMask& mask,
                    CloneBlendingMode mode);

  // The steps as functions of their own. The copy covers the destination's
  // rcPatch and answers false (copying nothing) for differing or unknown
  // sample widths; the resize writes the source, rescaled to the
  // destination's rcPatch, straight into the destination's buffer and
  // answers false (writing nothing) when the resizer refuses the sizes.
  bool CopySourceByMask(CloneImage source, CloneImage& destination, CloneMask mask);
  bool CopySourceByMask(CloneImagePlanarRGB source, CloneImagePlanarRGB& destination, CloneMask mask);
  bool GetResizePatch(CloneImage source, CloneImage& destination, CloneBlendingMode mode);
  bool GetResizePatch(CloneImagePlanarRGB source, CloneImagePlanarRGB& destination, CloneBlendingMode mode);
  void GetResizeMask(CloneMask source, CloneMask& destination);

  CloneBlendingMode m_eBlendingMode = BLENDING_NONE;  // of the last Process call
  int32_t m_nImageWidth = 0;
  int32_t m_nImageHeight = 0;
  CloneMask m_CloneMask{};
  CloneMask m_ObjectRemovalMask{};
  MeanValueClone m_MeanValueClone;

 private:
  template <typename Image>
  bool m_fnProcess(const Image& source, Image& destination, CloneMask& mask, CloneBlendingMode mode, bool removal);
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
