// The colour converter the single-image HDR manager posts its HSL jobs to:
// the shared one. An engine with a converter of its own gives this header
// in its variant folder (<folder>/hdr/single/HdrColorConvert.h), so that
// no source of that engine compiles two classes of one name.
#pragma once

#include "photo/colour/ColorConvert.h"

namespace photo {
inline namespace VX_PHOTO_NS {

using HdrColorConvert = ColorConvert;

}  // namespace VX_PHOTO_NS
}  // namespace photo
