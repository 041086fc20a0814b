// The cairo context behind a BitmapContext, for the drawing layer's own
// sources only.
#pragma once

#include <cairo.h>

#include "platform/Draw2D.h"

namespace vxdraw {

struct BitmapContextAccess {
  static cairo_t* Cairo(BitmapContext& context);
  // A context drawing on `surface` (a reference of its own is taken) of
  // width × height units; null when cairo refuses it.
  static std::unique_ptr<BitmapContext> OverSurface(cairo_surface_t* surface, int width, int height);
};

// Keeps the drawing and text libraries loaded for the process once a
// carrier of this layer is (run when the carrier loads; a source of the
// layer that its carrier may link alone calls it too, which links it in).
void KeepDrawingLibrariesLoaded();

}  // namespace vxdraw
