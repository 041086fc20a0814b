// The edge step's smoother: the self-guided filter with a window that
// follows the size of the whole picture (so that every tile of one picture
// is filtered alike) and the regulariser of the HDR settings. Tiles carry a
// margin of twice the radius, which QueryNecessaryPaddingSize reports.
#pragma once

#include <cstdint>

#include "photo/hdr/single/GuidedImageFilter.h"
#include "photo/include/IHdr.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class EdgePreservingFilter {
 public:
  // `context` is the owner's (0 where the engine passes none); the filter
  // only keeps it.
  explicit EdgePreservingFilter(uint64_t context = 0);
  virtual ~EdgePreservingFilter() = default;
  EdgePreservingFilter(const EdgePreservingFilter&) = delete;
  EdgePreservingFilter& operator=(const EdgePreservingFilter&) = delete;

  // The whole picture's size; the radius follows it.
  void SetSourceInfo(int32_t width, int32_t height);
  // Reads edgeFilterSwitch, edgeRadius (the radius base) and
  // edgeEpsilonRoot (epsilon is its square); the radius follows.
  void SetInternalParameter(HDRInternalParameter parameter);
  void SetThreadPool(PThreadPool* pool);

  // Twice the radius in use; twice the radius a picture of width x height
  // would have (nothing stored).
  void QueryNecessaryPaddingSize(int32_t& size) const;
  void QueryNecessaryPaddingSize(int32_t& size, int32_t width, int32_t height) const;
  // round(min(width, height) / 2400 x base), halves to even, at least 1
  // unless the base is 0; one that reaches 2^30 is max(width, height) (at most 2^29).
  int32_t ComputeNormalizedRadius(int32_t width, int32_t height) const;

  // Filters one tile: nothing when the switch is not 1; a copy of height x
  // stride floats when the radius or epsilon is not above 0 (nothing when
  // source is destination); else the guided filter, destination distinct
  // from source.
  void Process(int32_t width, int32_t height, int32_t stride, const float* source, float* destination);

  int32_t GetRadius() const { return radius; }
  float GetEpsilon() const { return epsilon; }
  uint64_t GetOwnerContext() const { return ownerContext; }
  const GuidedImageFilter& Filter() const { return guidedFilter; }

 private:
  uint64_t ownerContext;
  GuidedImageFilter guidedFilter;
  int32_t filterSwitch = 1;
  int32_t radius = 0;
  int32_t radiusBase = 0;
  float epsilon = 0.0f;
  int32_t sourceWidth = 0;
  int32_t sourceHeight = 0;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
