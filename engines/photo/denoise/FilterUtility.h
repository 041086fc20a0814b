// The denoise pipeline's whole-plane filters and the border padding they
// rely on. Every filter works on a copy of its input with a replicated
// border, so that near the edges it behaves as if the edge samples went on
// outward.
//
// The operations here run on the calling thread and touch no object state;
// they may run concurrently. Strides count samples.
#pragma once

#include <cstdint>

#include "photo/frame/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class FilterUtility {
 public:
  // Fills the border of a padded plane: `buffer` is its first sample, the
  // width x height interior starts `pad` rows and columns in, rows are
  // `stride` samples apart (at least width + 2 pad; anything less, like an
  // empty interior or a pad of 0, leaves the buffer as it is). In each
  // interior row the pad samples to the left take the row's first sample and
  // the pad samples to the right its last one; then each pad row above is a
  // copy of the first interior row and each below of the last, over the whole
  // stride, so the corners take the corner samples.
  static void DualPadImageFloat(float* buffer, int width, int height, int stride, int pad);
  static void DualPadImageShort(int16_t* buffer, int width, int height, int stride, int pad);

  // One iteration's result step of the shock filter on the rows firstRow,
  // firstRow + rowStep, ... that lie in the plane (only firstRow when rowStep
  // is below 1). G is the smoothed plane, L its Laplacian and the two
  // gradients its Sobel derivatives, all at sourceStride. For each sample,
  // with g = sqrt(gv^2 + gh^2), E = max(g / 8, 0.001) and s the strength:
  //     destination = clamp(G + sign(L) s g min(|L|, E) / E, 0, 255),
  // sign(0) = 0. Four samples a step with the arithmetic of the single ones,
  // so every column gives the same bits.
  static void ShockFilterGenerateResult(const float* G, const float* laplacian, const float* firstGradient,
                                        const float* secondGradient, float* destination, int width, int height,
                                        int sourceStride, int destinationStride, float strength, int firstRow,
                                        int rowStep);

  // One sample of the range-weighted mean: over a windowSize x windowSize
  // window of guide samples g_i and value samples v_i (both given at the
  // window's first sample, rows `stride` apart), with c the guide's centre
  // value, weight_i = exp(-0.5 (c - g_i)^2 / sigma^2) and the result is
  // sum(weight_i v_i) / sum(weight_i). Without a weight (sigma not above 0,
  // or every weight 0) it is the value sample at the window's centre.
  static float NonLocalMeanProcessPixel(const float* values, const float* guide, float centre, int windowSize,
                                        int stride, float sigma);
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
