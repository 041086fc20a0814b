// The module's functions over 4 by 4 float arrays (row-major, points as row
// vectors on the left) and the product of two matrix records. Single
// precision in the order written; nothing here calls the engine.
#pragma once

#include "layer/include/TextEditorInterfaces.h"

namespace canvas {

// 1 at elements 0, 5, 10 and 15, 0 elsewhere.
void MatIdentity(float* m);
// The 16 floats of `src` into `dst`.
void MatCopy(float* dst, const float* src);
// out = a b, element by element in index order, each stored at once with
// `a` and `b` read afresh: an `out` that is `a` or `b` gives that loop's
// result.
void MatMultiply(const float* a, const float* b, float* out);
// A new record holding a b (a and b may be one record); null when memory
// ran out.
Dorvik::TransformMatrix4x4* MultiplyRecords(const Dorvik::TransformMatrix4x4& a,
                                            const Dorvik::TransformMatrix4x4& b);

}  // namespace canvas
