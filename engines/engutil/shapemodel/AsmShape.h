// Shapes of the active shape model and the step that keeps a suggested
// shape plausible: alignment of two shapes by a similarity, transforms,
// the bound on the shape parameters and conformance to the model.
//
// A shape is an n x 2 TqMat (x, y) or an array of exactly 68 float points;
// a landmark at exactly (0, 0) is not used: alignment ignores it and
// transforms leave it. A transform is a 3 x 3 row-major matrix T0..T8,
// applied as x' = (T0 x + T1 y + T2) / w, y' = (T3 x + T4 y + T5) / w with
// w = T6 x + T7 y + T8.
#pragma once

#include "engutil/shapemodel/AsmRecords.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

// The landmark is used unless both coordinates are exactly 0 (NaN is used).
bool fPointUsed(const QvPoint2D32f* shape, int iPoint);
// Used landmarks among the first n (0 for n <= 0).
int nGetNbrUsedPoints(const QvPoint2D32f* shape, int n);

// Fits the similarity [a, -b, tx; b, a, ty; 0, 0, 1] that carries `shape`
// onto `anchor` in the least-squares sense over the landmarks used in both,
// stores it in `transform` and applies it to the shape's used rows. A
// singular fit (no landmark in common, say) gives a = b = tx = ty = 0.
// False, with the shape and the transform untouched, when the row counts
// differ (after the message of CheckSameNbrRows) or a shape has fewer than
// 2 columns: the caller refuses the face.
bool AlignShape(double transform[9], TqMat* shape, const TqMat* anchor);

void TransformShape(TqMat* shape, const double transform[9]);
// The 68 points, computed in double and stored as float.
void TransformShape(QvPoint2D32f* shape, const double transform[9]);

// Clamps b_0..b_{k-1} to +-limit * sqrt(lambda_i) (a NaN b_i stays) and
// zeroes b_k up to the last eigenvalue.
void LimitB(TqMat* b, const TqMat* eigVals, int k, double limit);

// Moves the suggested shape into the model's space at `level`: b is
// re-estimated from the suggested shape aligned into the model frame,
// bounded (the final iteration's count and limit when `lastIteration`),
// and the model shape it gives is put back into the suggested shape's frame
// in `result` (68 points; rows past the model's point count are left to
// the caller but are transformed with the rest). The suggested shape is not
// changed. False, with result and b untouched, when the sizes of the
// model, b and the suggested shape do not agree or a work matrix cannot be
// had.
bool ConformShapeToModel(QvPoint2D32f* result, TqMat* b, const TqMat* suggested, const tAsmModel& model,
                         int level, bool lastIteration);

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
