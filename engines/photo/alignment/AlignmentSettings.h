// The aligner's settings with their defaults: an engine's settings header
// (base/Ambrel<N>Settings.h) that defines one of these in photo::<ns>::settings
// hides the default.
//   kAlignmentVersion5Kernels
//       the numeric kernels of photo/variants/version5/photo/alignment: homographies solved
//       with the full decomposition of MKLSolveSVD (a vanishing last
//       coefficient gives nine zeros, not the identity), the workers' batch
//       of four-match homographies (job 1), the 8-bit warp also checked
//       against its perspective bound, samplers on double-precision floor
//       and ceil, and a point contrast summed in double precision.
#pragma once

#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {
namespace settings {
namespace alignment_defaults {

inline constexpr bool kAlignmentVersion5Kernels = false;

}  // namespace alignment_defaults
using namespace alignment_defaults;
}  // namespace settings
}  // namespace VX_PHOTO_NS
}  // namespace photo
