// The cairo context behind a BitmapContext, for the drawing layer's own
// sources only.
#pragma once

#include <cairo.h>

#include "Draw2D.h"

namespace vxdraw {

struct BitmapContextAccess {
  static cairo_t* Cairo(BitmapContext& context);
};

}  // namespace vxdraw
