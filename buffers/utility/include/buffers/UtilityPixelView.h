// The buffer utility's kernels work on the shared pixel view.
#pragma once

#include "pixels/PixelView.h"

namespace vxbu {

using vxpx::IsPixelSize;
using vxpx::PixelView;

}  // namespace vxbu
