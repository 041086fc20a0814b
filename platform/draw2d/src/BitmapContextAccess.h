// The cairo context behind a BitmapContext, for the drawing layer's own
// sources only.
#pragma once

#include <cairo.h>

#include "Draw2D.h"

namespace vxdraw {

struct BitmapContextAccess {
  static cairo_t* Cairo(BitmapContext& context);
};

// Keeps the drawing and text libraries loaded for the process once a
// carrier of this layer is (run when the carrier loads; a source of the
// layer that its carrier may link alone calls it too, which links it in).
void KeepDrawingLibrariesLoaded();

}  // namespace vxdraw
