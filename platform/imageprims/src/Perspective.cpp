// Perspective coefficients over OpenCV's getPerspectiveTransform. It takes
// its points in single precision (the system is solved in double), and it
// answers a singular system with a matrix of zeros (and c22 = 1) rather than
// an error, so the result is checked by taking the corners through it.
#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "platform/ImagePrimitives.h"

IppStatus ippiGetPerspectiveTransform(IppiRect srcRoi, const double quad[4][2], double coeffs[3][3]) {
  if (!quad || !coeffs) return ippStsNullPtrErr;
  if (srcRoi.width < 1 || srcRoi.height < 1) return ippStsSizeErr;
  if (srcRoi.width == 1 || srcRoi.height == 1) return ippStsRectErr;
  const double x0 = srcRoi.x, y0 = srcRoi.y;
  const double x1 = x0 + srcRoi.width - 1.0, y1 = y0 + srcRoi.height - 1.0;
  const cv::Point2f src[4] = {{float(x0), float(y0)}, {float(x1), float(y0)}, {float(x1), float(y1)},
                              {float(x0), float(y1)}};
  cv::Point2f dst[4];
  double scale = 1.0;
  for (int i = 0; i < 4; ++i) {
    if (!(std::fabs(quad[i][0]) <= 1e30 && std::fabs(quad[i][1]) <= 1e30)) return ippStsCoeffErr;  // NaN too
    dst[i] = {float(quad[i][0]), float(quad[i][1])};
    scale = std::max(scale, std::max(std::fabs(quad[i][0]), std::fabs(quad[i][1])));
  }
  cv::Mat m;
  try {
    m = cv::getPerspectiveTransform(src, dst, cv::DECOMP_LU);
  } catch (const cv::Exception&) {
    return ippStsCoeffErr;
  }
  if (m.rows != 3 || m.cols != 3 || m.type() != CV_64F) return ippStsCoeffErr;
  double c[3][3];
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) {
      c[r][k] = m.at<double>(r, k);
      if (!std::isfinite(c[r][k])) return ippStsCoeffErr;
    }
  // The corners went in as floats: allow their rounding and the solver's.
  const double tolerance = 1e-5 * scale;
  for (int i = 0; i < 4; ++i) {
    const double n = c[2][0] * src[i].x + c[2][1] * src[i].y + c[2][2];
    const double X = (c[0][0] * src[i].x + c[0][1] * src[i].y + c[0][2]) / n;
    const double Y = (c[1][0] * src[i].x + c[1][1] * src[i].y + c[1][2]) / n;
    if (!(std::fabs(X - dst[i].x) <= tolerance && std::fabs(Y - dst[i].y) <= tolerance)) return ippStsCoeffErr;
  }
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) coeffs[r][k] = c[r][k];
  return ippStsNoErr;
}
