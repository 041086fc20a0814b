// The refresh of one block shared by version 5's search files: its
// variance and, for a nonzero offset, its distance (limit 99,878,400) and
// offset penalty.
#pragma once

#include <cstdint>

#include "photo/fill/MultiScaleRefinement.h"

namespace photo {
inline namespace VX_PHOTO_NS {
namespace refinement {

void RefreshBlock(const MultiScaleRefinement& r, BlockSet* set, Block* block, int32_t x, int32_t y);

}  // namespace refinement
}  // namespace VX_PHOTO_NS
}  // namespace photo
