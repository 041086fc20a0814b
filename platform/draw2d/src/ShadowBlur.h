// The Gaussian shadow of a layer: its alpha blurred into an A8 mask of the
// same size, for the drawing layer's own sources.
#pragma once

#include <cairo.h>

namespace vxdraw {

// Writes `layer`'s alpha blurred by a Gaussian of `sigma` pixels (0: as it
// is) into `mask`; false when the work memory cannot be had.
bool GaussianShadowMask(cairo_surface_t* layer, cairo_surface_t* mask, double sigma);

}  // namespace vxdraw
