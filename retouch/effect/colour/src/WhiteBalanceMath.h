// The constant matrices both white-balance versions share and the 3 x 3
// helpers they work with; row-major, acting on (R, G, B) or (X, Y, Z)
// column vectors.
#pragma once

#include <cmath>

namespace wbmath {

// CIECAM02's cone matrix and its published inverse.
extern const double kCAT02[3][3];
extern const double kCAT02Inverse[3][3];
// ROMM RGB (D50) to XYZ and back.
extern const double kProPhotoToXYZ[3][3];
extern const double kXYZToProPhoto[3][3];
// The working space's white.
extern const double kD50White[3];
// Below this a cone response or gain counts as zero.
constexpr double kEpsilon = 2.220446049250313e-16;

inline void MatVec(const double m[3][3], const double* in, double* out) {
  double r[3];
  for (int k = 0; k < 3; ++k) r[k] = m[k][0] * in[0] + m[k][1] * in[1] + m[k][2] * in[2];
  out[0] = r[0];
  out[1] = r[1];
  out[2] = r[2];
}

// out may be either input.
inline void MatMul(const double a[3][3], const double b[3][3], double out[3][3]) {
  double r[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out[i][j] = r[i][j];
}

// Far past any white point (2000 ... 50000 K, tint -300 ... 300) and far
// inside the integer range the search casts its values to.
inline constexpr double kWhiteBalanceValueLimit = 1e6;

// A white point or a picked colour a caller gave: an infinite, undefined or
// absurdly large value names no colour, so it is refused rather than
// carried into the search (where it would be cast to an integer).
inline bool IsUsableWhiteBalanceValue(double dValue) {
  return std::isfinite(dValue) && std::fabs(dValue) <= kWhiteBalanceValueLimit;
}

inline bool IsUsableWhitePoint(double dTemperature, double dTint) {
  return IsUsableWhiteBalanceValue(dTemperature) && IsUsableWhiteBalanceValue(dTint);
}

// A picked colour in channel values up to `nChannelBoundary` (at most 65535).
inline bool IsUsableDropperColour(const double* pRGB) {
  return IsUsableWhiteBalanceValue(pRGB[0]) && IsUsableWhiteBalanceValue(pRGB[1]) &&
         IsUsableWhiteBalanceValue(pRGB[2]);
}

}  // namespace wbmath
