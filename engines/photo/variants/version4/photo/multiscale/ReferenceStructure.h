// The reference the transform's and the denoiser's entry points take as a
// trailing pointer. This engine reads nothing from it; callers pass null.
#pragma once

#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

struct ReferenceStructure {};

}  // namespace VX_PHOTO_NS
}  // namespace photo
