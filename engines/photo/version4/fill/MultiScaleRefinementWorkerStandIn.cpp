// The refinement's worker entry until the version-4 engine compiles the
// shared dispatcher of the patch-search jobs: the workers are made and bound
// at construction, and a job signalled to them does nothing.
#include "photo/fill/MultiScaleRefinement.h"

namespace photo {
inline namespace VX_PHOTO_NS {

void* MultiScaleRefinement::MultiscaleInpaintMultiCore(void*) { return nullptr; }

}  // namespace VX_PHOTO_NS
}  // namespace photo
