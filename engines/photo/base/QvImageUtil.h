// The photo engines' image helpers are the utility library's managed images
// (engutil/image/ManagedImage.h: pixels from the engine's memory manager),
// named in photo:: as the engines' code names them. photo::qvCreateImage and
// photo::qvReleaseImage are the managed pair; the library's own pair of the
// same signature stays engutil::qvCreateImage and engutil::qvReleaseImage.
#pragma once

#include "engutil/image/QvImage.h"
#include "engutil/numerics/LapackCalls.h"
#include "engutil/image/ManagedImage.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

using engutil::CGImageRef;
using engutil::QvImage;
using engutil::QvRect;
using engutil::QvSize;
using namespace engutil::managed;

// The utility library's LAPACK forms.
using engutil::clapackSolveOverDeterminedSystem;
using engutil::clapackSVD;

}  // namespace VX_PHOTO_NS
}  // namespace photo
