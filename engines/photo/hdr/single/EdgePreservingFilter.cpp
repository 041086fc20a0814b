#include "photo/hdr/single/EdgePreservingFilter.h"

#include <algorithm>
#include <cmath>

namespace photo {
inline namespace VX_PHOTO_NS {

EdgePreservingFilter::EdgePreservingFilter(uint64_t context) : ownerContext(context) {}

void EdgePreservingFilter::SetSourceInfo(int32_t width, int32_t height) {
  sourceWidth = width;
  sourceHeight = height;
  radius = ComputeNormalizedRadius(width, height);
}

void EdgePreservingFilter::SetInternalParameter(HDRInternalParameter parameter) {
  filterSwitch = parameter.edgeFilterSwitch;
  radiusBase = parameter.edgeRadius;
  // A square of any 32-bit root, without overflow.
  epsilon = float(int64_t(parameter.edgeEpsilonRoot) * parameter.edgeEpsilonRoot);
  radius = ComputeNormalizedRadius(sourceWidth, sourceHeight);
}

void EdgePreservingFilter::SetThreadPool(PThreadPool* pool) { guidedFilter.SetThreadPool(pool); }

void EdgePreservingFilter::QueryNecessaryPaddingSize(int32_t& size) const { size = 2 * radius; }

void EdgePreservingFilter::QueryNecessaryPaddingSize(int32_t& size, int32_t width, int32_t height) const {
  size = 2 * ComputeNormalizedRadius(width, height);
}

int32_t EdgePreservingFilter::ComputeNormalizedRadius(int32_t width, int32_t height) const {
  const float shorter = float(std::min(width, height));
  const float scaled = std::nearbyint(shorter / 2400.0f * float(radiusBase));
  // A radius base near the 32-bit limit scales past 2^30, where the radius
  // would not convert to an integer or twice it as the padding would wrap.
  // There it works as the picture's longer side: its windows already hold
  // the whole picture.
  if (!(scaled < float(1 << 30))) return std::clamp(std::max(width, height), 1, 1 << 29);
  if (scaled > 1.0f) return int32_t(scaled);
  return radiusBase != 0 ? 1 : 0;
}

void EdgePreservingFilter::Process(int32_t width, int32_t height, int32_t stride, const float* source,
                                   float* destination) {
  if (filterSwitch != 1) return;
  guidedFilter.Process(width, height, stride, source, destination, radius, epsilon);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
