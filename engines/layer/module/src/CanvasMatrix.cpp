/*
 * Fills, copies and multiplies flat 16-float matrices in arrays the caller provides; only the
 * record product allocates, and its result belongs to the caller.
 */
#include "CanvasMatrix.h"

#include <new>

#include "layer/geometry/MatrixOps.h"

namespace canvas {

void MatIdentity(float* m) {
  // Row r, column r is element 4r + r, so the diagonal is the multiples of 5.
  for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

void MatCopy(float* dst, const float* src) {
  for (int i = 0; i < 16; ++i) dst[i] = src[i];
}

void MatMultiply(const float* a, const float* b, float* out) { Dorvik::MatMul4x4Body(a, b, out); }

Dorvik::TransformMatrix4x4* MultiplyRecords(const Dorvik::TransformMatrix4x4& a,
                                            const Dorvik::TransformMatrix4x4& b) {
  auto* pProduct = new (std::nothrow) Dorvik::TransformMatrix4x4();
  if (pProduct) Dorvik::MatMul4x4(a.m, b.m, pProduct->m);
  return pProduct;
}

}  // namespace canvas
