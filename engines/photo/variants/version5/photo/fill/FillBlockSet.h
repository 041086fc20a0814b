// The block set of the version-5 and version-4 engines is version 5's own
// (photo/fill/FillBlockSet5.h): its classes and state functions named in the
// engine's namespace, where no other block set is compiled.
#pragma once

#include "photo/fill/FillBlockSet5.h"

namespace photo {
inline namespace VX_PHOTO_NS {
using namespace fill5;
}  // namespace VX_PHOTO_NS
}  // namespace photo
