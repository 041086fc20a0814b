// The engine's seamless clone: the utility library's mean-value clone in
// the engine's form (ring contours, differences at the point, the deviation
// confidence, buffers from engutil::g_memory_manager, std::bad_alloc when one cannot
// be had), with the interface's records, the planar pictures (planes R, G,
// B) and one worker per suggested thread.
#pragma once

#include <cstdint>

#include "engutil/clone/MeanValueClone.h"
#include "photo/clone/CloneRecords.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class MeanValueClone : public engutil::MeanValueClone {
 public:
  using Base = engutil::MeanValueClone;
  using Region = engutil::ConnectedRegion;
  using Contour = engutil::ContourInfo;
  using Rect = engutil::RECT;

  // One worker per suggested thread of the engine; the value is kept for
  // the owner and never read.
  explicit MeanValueClone(uint64_t ownerValue = 0);

  using Base::ProcessMeanValueCloneBGRA;
  using Base::SetCloneInternalParameter;
  void SetCloneInternalParameter(::CloneInternalParameter parameter);

  // Every connected region of the mask (over the target's rcPatch, rows
  // mask.nStride apart) gets source + membrane inside the part of rcPatch
  // that lies in rcImage. False, writing nothing, when source and target
  // differ in sample width or have neither, or a side of the patch exceeds
  // kMaxSide; true otherwise (also for a mask without a region).
  bool ProcessMeanValueCloneBGRA(::CloneImage source, ::CloneImage target, ::CloneMask mask,
                                 ::CloneBlendingMode mode);
  bool ProcessMeanValueClonePlanar(::CloneImagePlanarRGB source, ::CloneImagePlanarRGB target, ::CloneMask mask,
                                   ::CloneBlendingMode mode);

  // The planar forms of the region steps: the pointers address the first
  // sample of each plane of the patch, rows as the last process call's.
  void SingleRegionClonePlanar(const Region& region, const uint8_t* sourceR, const uint8_t* sourceG,
                               const uint8_t* sourceB, uint8_t* targetR, uint8_t* targetG, uint8_t* targetB,
                               Rect rect, int32_t dx, int32_t dy);
  void GetContourDifferencePlanar(const Region& region, Contour* contours, const uint8_t* sourceR,
                                  const uint8_t* sourceG, const uint8_t* sourceB, const uint8_t* targetR,
                                  const uint8_t* targetG, const uint8_t* targetB, int32_t dx, int32_t dy);
  void GetContourLuminancePlanar(const Region& region, Contour* contours, const uint8_t* targetR,
                                 const uint8_t* targetG, const uint8_t* targetB);
  void ProcessSummandPlanar(const Region& region, Contour* contours, Rect rect, const uint8_t* sourceR,
                            const uint8_t* sourceG, const uint8_t* sourceB, uint8_t* targetR, uint8_t* targetG,
                            uint8_t* targetB, int32_t dx, int32_t dy);
  void AddSummandPlanar(const Region& region, const uint8_t* sourceR, const uint8_t* sourceG, const uint8_t* sourceB,
                        uint8_t* targetR, uint8_t* targetG, uint8_t* targetB, int32_t dx, int32_t dy, Rect rect,
                        float* planes[3], int32_t width, int32_t height, int32_t alignedWidth);

 private:
  engutil::CloneChannels m_fnSource(const uint8_t* r, const uint8_t* g, const uint8_t* b) const;
  engutil::CloneChannels m_fnTarget(const uint8_t* r, const uint8_t* g, const uint8_t* b) const;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
