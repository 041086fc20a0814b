// The program-wide small diamond search pattern of the descent.
#include "photo/fill/MultiScaleRefinementDescent.h"

namespace photo {
inline namespace VX_PHOTO_NS {

const FillPoint small_diamond[4] = {{0, 1}, {-1, 0}, {1, 0}, {0, -1}};
const SearchPattern SDSP = {4, small_diamond};

}  // namespace VX_PHOTO_NS
}  // namespace photo
