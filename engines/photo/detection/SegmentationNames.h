// The utility library's segmentation (engutil/segmentation/) under the names
// the photo engines' detectors use, in the engine's form of the library.
#pragma once

#include "engutil/segmentation/ExpTableLookup.h"
#include "engutil/segmentation/GMM.h"
#include "engutil/segmentation/Grabcut.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

using engutil::ExpTableLookup;
using engutil::Gaussian;
using engutil::GMM;
using engutil::Grabcut;
using engutil::GRABCUT_MODE_DEFAULT;
using engutil::TRIMAP_BACKGROUND;
using engutil::TRIMAP_FOREGROUND;
using engutil::TRIMAP_NONE;
using engutil::TRIMAP_UNKNOWN;
using engutil::TrimapValue;

}  // namespace VX_PHOTO_NS
}  // namespace photo
