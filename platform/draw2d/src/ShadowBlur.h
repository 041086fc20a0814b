// The shadow of a drawn layer: its alpha blurred into an A8 mask over the
// part of the canvas the shadow can reach, for the drawing layer's own
// sources. Only the drawn box and its reach are worked on; the answers are
// those of the same blur over the whole canvas, with nothing beyond it.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <cstdint>

namespace vxdraw {

// Canvas pixels [x, x + width) × [y, y + height).
struct PixelBox {
  int x = 0, y = 0, width = 0, height = 0;

  bool Empty() const { return width <= 0 || height <= 0; }
  // Grown by `by` pixels on every side, then kept within the canvas.
  PixelBox Grown(int by, int canvasWidth, int canvasHeight) const;
};

// How many pixels past the drawn ones the mask of `sigma` reaches: 1 for the
// 3 × 3 box (sigma below 0), three sigmas for a Gaussian (at most 4096), 0
// when there is no blur (sigma 0 or not finite).
int ShadowReach(double sigma);

// Writes into `mask` (A8, covering `maskBox`) the alpha of `layer` (ARGB32,
// covering `layerBox`, with nothing drawn outside it) blurred as over the
// whole canvas of `canvasWidth` × `canvasHeight` pixels: by a Gaussian of
// `sigma` pixels (edges reading transparency beyond the canvas), by the
// 3 × 3 box for sigma below 0 (edges averaging the pixels that exist), or
// not at all. Both boxes lie within the canvas. False when the work memory
// cannot be had.
bool ShadowMask(cairo_surface_t* layer, const PixelBox& layerBox, cairo_surface_t* mask, const PixelBox& maskBox,
                int canvasWidth, int canvasHeight, double sigma);

// One row of blurred floats to mask bytes: rounded to the nearest (halves to
// even), kept within 0 to 255, not-a-number 0. The plain form and the
// vector form the mask uses (which a test holds equal).
void MaskBytesPlain(const float* in, uint8_t* out, size_t count);
void MaskBytes(const float* in, uint8_t* out, size_t count);

}  // namespace vxdraw
