#include "engutil/shapemodel/AsmStartShape.h"

#include <cmath>

#include "engutil/shapemodel/AsmShape.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

namespace {

// The landmarks whose distance is the face width.
constexpr int kLeftRef = 2;
constexpr int kRightRef = 12;

// The steps take only what they can read: a box of 2 x 2 values and a
// reference shape holding rows 2 and 12; anything else would be read past
// its values, and such a call changes nothing.
bool IsBox(const TqMat* box) {
  return box != nullptr && box->data != nullptr && box->nrows == 2 && box->ncols == 2;
}

bool HasRefRows(const TqMat* refShape) {
  return refShape != nullptr && refShape->data != nullptr && refShape->nrows > kRightRef && refShape->ncols >= 2;
}

}  // namespace

void AdjustViolaJonesShape(TqMat* box) {
  if (!IsBox(box)) return;
  double* b = box->data;
  const double x0 = b[0], y0 = b[1], x1 = b[2], y1 = b[3];
  // y1 - y0 is negative in the y-up frame: adding 15 % of it moves down.
  const double cx = (x0 + x1) / 2;
  const double cy = (y0 + y1) / 2 + 0.15 * (y1 - y0);
  const double hw = 0.8 * (x1 - x0) * 0.5;
  const double hh = 0.8 * (y1 - y0) * 0.5;
  b[0] = cx - hw;
  b[1] = cy - hh;
  b[2] = cx + hw;
  b[3] = cy + hh;
}

void AlignToViolaJones(QvPoint2D32f* shape, const TqMat* refShape, const TqMat* box) {
  if (shape == nullptr || !HasRefRows(refShape) || !IsBox(box)) return;
  const double* r = refShape->data;
  const int64_t stride = refShape->ncols;
  const double ym = (box->data[1] + box->data[3]) / 2;
  double source[4] = {r[kLeftRef * stride], r[kLeftRef * stride + 1], r[kRightRef * stride],
                      r[kRightRef * stride + 1]};
  const double target[4] = {box->data[0], ym, box->data[2], ym};
  TqMat from{source, 2, 2};
  const TqMat to{const_cast<double*>(target), 2, 2};
  double transform[9];
  // Coincident reference landmarks give no transform: the shape stays.
  if (!AlignShape(transform, &from, &to)) return;
  TransformShape(shape, transform);
}

void GetStartShapeFromGlobalDet(QvPoint2D32f* shape, const QvImage* img, const TqMat* refShape, QvRect rect,
                                bool& wideFace) {
  if (img == nullptr || shape == nullptr) return;  // no image size, or no shape to place
  const double halfW = img->width * 0.5;
  const double halfH = img->height * 0.5;
  double corners[4] = {rect.x - halfW, halfH - rect.y, rect.x - halfW + rect.width,
                       halfH - rect.y - rect.height};
  TqMat box{corners, 2, 2};
  AdjustViolaJonesShape(&box);
  AlignToViolaJones(shape, refShape, &box);
  if (std::fabs(corners[0] - corners[2]) > kWideFaceWidth) wideFace = true;
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
