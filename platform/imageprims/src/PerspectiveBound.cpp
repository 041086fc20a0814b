// The bounding box of a rectangle's corners under a perspective transform.
#include <algorithm>
#include <cmath>

#include "platform/ImagePrimitives.h"

// Takes the four corner pixels through the transform and returns their box, minimum x and y in row
// 0 and maximum in row 1, leaving `bound` untouched on failure.
IppStatus ippiGetPerspectiveBound(IppiRect srcRoi, double bound[2][2], const double coeffs[3][3]) {
  if (!bound || !coeffs) return ippStsNullPtrErr;
  if (srcRoi.width < 1 || srcRoi.height < 1) return ippStsSizeErr;
  const double left = srcRoi.x, top = srcRoi.y;
  // The last pixel, not the edge beyond it: x 10 with width 5 gives 14.
  const double right = double(srcRoi.x) + srcRoi.width - 1, bottom = double(srcRoi.y) + srcRoi.height - 1;
  const double corners[4][2] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
  double box[2][2] = {{0, 0}, {0, 0}};
  for (int i = 0; i < 4; ++i) {
    const double x = corners[i][0], y = corners[i][1];
    const double w = coeffs[2][0] * x + coeffs[2][1] * y + coeffs[2][2];
    // Also refuses a denominator that is not a number.
    if (!(w > 0)) return ippStsCoeffErr;
    const double X = (coeffs[0][0] * x + coeffs[0][1] * y + coeffs[0][2]) / w;
    const double Y = (coeffs[1][0] * x + coeffs[1][1] * y + coeffs[1][2]) / w;
    if (!std::isfinite(X) || !std::isfinite(Y)) return ippStsCoeffErr;
    // Seeding from the first corner keeps the initial zeros from pulling the origin into the box.
    if (i == 0) {
      box[0][0] = box[1][0] = X;
      box[0][1] = box[1][1] = Y;
    } else {
      box[0][0] = std::min(box[0][0], X), box[1][0] = std::max(box[1][0], X);
      box[0][1] = std::min(box[0][1], Y), box[1][1] = std::max(box[1][1], Y);
    }
  }
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 2; ++c) bound[r][c] = box[r][c];
  return ippStsNoErr;
}
