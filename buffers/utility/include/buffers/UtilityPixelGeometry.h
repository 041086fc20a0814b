// The buffer utility's geometry kernels are the shared pixel set's.
#pragma once

#include "buffers/UtilityPixelView.h"
#include "pixels/PixelGeometry.h"

namespace vxbu {

using vxpx::AxisOverlap;
using vxpx::CopyPixels;
using vxpx::MirrorPixels;
using vxpx::PlaceAxis;
using vxpx::QuarterTurn;
using vxpx::RectInside;

}  // namespace vxbu
