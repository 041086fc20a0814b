// The version-5 noise estimator's slice count.
#include <algorithm>

#include "photo/denoise/NoiseEstimator.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// Only the work items made at construction exist: a larger count would post
// items past them, and fewer than one slice would leave the rows unread.
void NoiseEstimator::SetUsedThreadNumber(int32_t n) { m_nThreadNumber = std::clamp(n, 1, std::max(m_nSliceCount, 1)); }

}  // namespace VX_PHOTO_NS
}  // namespace photo
