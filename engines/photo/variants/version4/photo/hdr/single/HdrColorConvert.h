// Version 4: the single-image HDR manager posts its HSL jobs (5, 6 and 7)
// to the engine's own converter (variants/version4/photo/colour/ColorConvert.h), whose
// shells run on their own one-thread pools.
#pragma once

#include "photo/colour/ColorConvert.h"

namespace photo {
inline namespace VX_PHOTO_NS {

using HdrColorConvert = ColorConvert;

}  // namespace VX_PHOTO_NS
}  // namespace photo
