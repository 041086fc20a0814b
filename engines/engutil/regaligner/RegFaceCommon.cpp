#include "engutil/regaligner/RegFaceCommon.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engutil/draw/QvImageDraw.h"
#include "engutil/numerics/LapackCalls.h"
#include "engutil/numerics/tqMatrix.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

namespace {

constexpr int kEquations = 2 * kRegFaceLandmarkCount;

void Identity(float* m) {
  static const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::memcpy(m, identity, sizeof(identity));
}

uint32_t Bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, sizeof(b));
  return b;
}

float FromBits(uint32_t b) {
  float f;
  std::memcpy(&f, &b, sizeof(f));
  return f;
}

// Truncation toward zero; a fitted shape gone non-finite or far off the image
// is held inside int32 rather than converted out of range.
int32_t Truncate(float v) {
  if (v != v) return 0;
  if (v >= 2147483648.0f) return INT32_MAX;
  if (v < -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(v);
}

QvPoint Pixel(const QvPoint2D32f& p) { return QvPoint{Truncate(p.x), Truncate(p.y)}; }

struct Segment {
  uint8_t from;
  uint8_t to;
};

constexpr Segment kLeftBrow[] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}};
constexpr Segment kRightBrow[] = {{9, 10}, {10, 11}, {11, 12}, {12, 9}};
constexpr Segment kLeftEye[] = {{4, 5}, {5, 6}, {6, 7}, {7, 4}};
constexpr Segment kRightEye[] = {{13, 14}, {14, 15}, {15, 16}, {16, 13}};
constexpr Segment kNose[] = {{18, 19}, {19, 20}, {20, 21}, {21, 18}};
constexpr Segment kMouth[] = {{22, 23}, {23, 25}, {25, 24}, {24, 22}, {25, 26}, {26, 22}, {22, 27}, {27, 25}};
constexpr Segment kContour[] = {{29, 30}, {30, 31}, {31, 32}, {32, 28}, {28, 36}, {36, 35}, {35, 34}, {34, 33}};

template <size_t N>
void DrawSegments(QvImage* image, const RegFaceShape32f& shape, const Segment (&segments)[N], int32_t color,
                  int32_t thickness) {
  // A form of fewer points has none of the outlines' landmarks.
  if constexpr (kRegFaceLandmarkCount < 37) return;
  for (const Segment& s : segments)
    qvThickLine(image, Pixel(shape.pt[s.from]), Pixel(shape.pt[s.to]), thickness, color, false, false);
}

// True when `from` admits no fit: its points coincide (any form), or lie on
// one line (the affine form). The solver itself sees only an exactly zero
// pivot, which points at the origin give but coinciding points elsewhere do
// not: they would give a huge, meaningless transform.
bool Degenerate(const RegFaceShape32f& from, bool similarity) {
  double cx = 0, cy = 0, scale = 0;
  for (const QvPoint2D32f& p : from.pt) {
    cx += p.x;
    cy += p.y;
    scale += double(p.x) * p.x + double(p.y) * p.y;
  }
  cx /= kRegFaceLandmarkCount;
  cy /= kRegFaceLandmarkCount;
  double sxx = 0, syy = 0, sxy = 0;
  for (const QvPoint2D32f& p : from.pt) {
    const double dx = p.x - cx, dy = p.y - cy;
    sxx += dx * dx;
    syy += dy * dy;
    sxy += dx * dy;
  }
  if (similarity) return sxx + syy <= 1e-12 * scale;
  return sxx * syy - sxy * sxy <= 1e-12 * scale * scale;
}

}  // namespace

float HalfToFloat(half value) {
  const uint32_t sign = uint32_t(value & 0x8000u) << 16;
  const uint32_t exponent = (value >> 10) & 0x1fu;
  uint32_t fraction = value & 0x3ffu;
  if (exponent == 31) return FromBits(sign | 0x7f800000u | (fraction << 13));
  if (exponent != 0) return FromBits(sign | ((exponent + 112) << 23) | (fraction << 13));
  if (fraction == 0) return FromBits(sign);
  // A subnormal: shift its leading one into the implicit place.
  uint32_t biased = 113;
  while (!(fraction & 0x400u)) {
    fraction <<= 1;
    --biased;
  }
  return FromBits(sign | (biased << 23) | ((fraction & 0x3ffu) << 13));
}

half FloatToHalf(float value) {
  const uint32_t bits = Bits(value);
  const uint16_t sign = uint16_t((bits >> 16) & 0x8000u);
  const uint32_t magnitude = bits & 0x7fffffffu;
  if (magnitude >= 0x7f800000u)  // infinity, or a NaN kept quiet
    return uint16_t(sign | 0x7c00u | (magnitude > 0x7f800000u ? 0x200u | ((magnitude >> 13) & 0x3ffu) : 0u));
  if (magnitude >= 0x477ff000u) return uint16_t(sign | 0x7c00u);  // rounds past 65504
  if (magnitude < 0x38800000u) {
    // Below the smallest normal half: a multiple of 2^-24, rounded to even
    // by the default rounding mode (the product is exact).
    const float units = std::nearbyint(FromBits(magnitude) * 16777216.0f);
    return uint16_t(sign | uint16_t(units));
  }
  uint32_t h = (((magnitude >> 23) - 112) << 10) | ((magnitude >> 13) & 0x3ffu);
  const uint32_t rest = magnitude & 0x1fffu;
  if (rest > 0x1000u || (rest == 0x1000u && (h & 1u))) ++h;
  return uint16_t(sign | h);
}

QvPoint2D32f MapPoint(const float* m, float x, float y) {
  const float d = m[6] * x + m[7] * y + m[8];
  return QvPoint2D32f{(m[0] * x + m[1] * y + m[2]) / d, (m[3] * x + m[4] * y + m[5]) / d};
}

void MatrixInverse3x3(float* out, const float* in) {
  const float c0 = in[4] * in[8] - in[5] * in[7];
  const float c1 = in[3] * in[8] - in[5] * in[6];
  const float c2 = in[3] * in[7] - in[4] * in[6];
  const float det = in[0] * c0 - in[1] * c1 + in[2] * c2;
  // A singular matrix gives the identity, as the library defines its
  // inverse; the descriptions of some callers (the regression stage, the
  // panorama and burst-shot frames) speak of nine zeros, but they all use
  // this one function.
  if (det == 0.0f) {
    Identity(out);
    return;
  }
  const double r = 1.0 / double(det);
  const float adjugate[9] = {c0,
                             in[2] * in[7] - in[1] * in[8],
                             in[1] * in[5] - in[2] * in[4],
                             -c1,
                             in[0] * in[8] - in[2] * in[6],
                             in[2] * in[3] - in[0] * in[5],
                             c2,
                             in[1] * in[6] - in[0] * in[7],
                             in[0] * in[4] - in[1] * in[3]};
  for (int i = 0; i < 9; ++i) out[i] = float(double(adjugate[i]) * r);
}

bool ShapeHomographyComputer::FaceShapeToHomographyLinearEquation(const RegFaceShape32f& from,
                                                                  const RegFaceShape32f& to, float* out,
                                                                  int similarity) {
  const int n = similarity ? 4 : 6;
  TqMatrix<float> a(kEquations, n), b(kEquations, 1), p(n, 1);
  if (a.m_pData && b.m_pData) {
    for (int i = 0; i < kRegFaceLandmarkCount; ++i) {
      const float x = from.pt[i].x, y = from.pt[i].y;
      float* u = &a(2 * i, 0);
      float* v = &a(2 * i + 1, 0);
      if (similarity) {
        const float rows[8] = {x, y, 1, 0, y, -x, 0, 1};
        std::memcpy(u, rows, 4 * sizeof(float));
        std::memcpy(v, rows + 4, 4 * sizeof(float));
      } else {
        const float rows[12] = {x, y, 1, 0, 0, 0, 0, 0, 0, x, y, 1};
        std::memcpy(u, rows, 6 * sizeof(float));
        std::memcpy(v, rows + 6, 6 * sizeof(float));
      }
      b(2 * i, 0) = to.pt[i].x;
      b(2 * i + 1, 0) = to.pt[i].y;
    }
  }
  // The solver refuses missing matrices as it refuses a failed fit; either
  // way there is no solution to read.
  if (Degenerate(from, similarity != 0) || !clapackSolveOverDeterminedSystem(a, kEquations, n, b, p)) {
    Identity(out);
    return false;
  }
  const float* q = p.m_pData;
  if (similarity) {
    const float m[9] = {q[0], q[1], q[2], -q[1], q[0], q[3], 0, 0, 1};
    std::memcpy(out, m, sizeof(m));
  } else {
    const float m[9] = {q[0], q[1], q[2], q[3], q[4], q[5], 0, 0, 1};
    std::memcpy(out, m, sizeof(m));
  }
  return true;
}

bool ShapeHomographyComputer::FaceShapeToHomography(const RegFaceShape32f& from, const RegFaceShape32f& to,
                                                    float* out) {
  TqAutoPtr<float, TqAutoPtr_Malloc> a(static_cast<float*>(std::malloc(sizeof(float) * kEquations * 9)));
  TqAutoPtr<float, TqAutoPtr_Malloc> s(static_cast<float*>(std::malloc(sizeof(float) * 9)));
  TqAutoPtr<float, TqAutoPtr_Malloc> u(static_cast<float*>(std::malloc(sizeof(float) * kEquations * kEquations)));
  TqAutoPtr<float, TqAutoPtr_Malloc> v(static_cast<float*>(std::malloc(sizeof(float) * 81)));
  // Without its work buffers the factorisation would write through null.
  if (!a || !s || !u || !v) return false;
  return FaceShapeToHomography(from, to, out, a, s, u, v);
}

bool ShapeHomographyComputer::FaceShapeToHomography(const RegFaceShape32f& from, const RegFaceShape32f& to,
                                                    float* out, float* a, float* s, float* u, float* v) {
  // Column major, as the decomposition reads it: entry (r, c) at r + 2n c.
  for (int i = 0; i < kRegFaceLandmarkCount; ++i) {
    const float x = from.pt[i].x, y = from.pt[i].y, tu = to.pt[i].x, tv = to.pt[i].y;
    const float rowU[9] = {-x, -y, -1, 0, 0, 0, x * tu, y * tu, tu};
    const float rowV[9] = {0, 0, 0, -x, -y, -1, x * tv, y * tv, tv};
    for (int c = 0; c < 9; ++c) {
      a[2 * i + kEquations * c] = rowU[c];
      a[2 * i + 1 + kEquations * c] = rowV[c];
    }
  }
  clapackSVD(a, kEquations, 9, s, u, v);
  // The last row of the transposed right vectors: the smallest singular value's.
  const float last = v[9 * 8 + 8];
  for (int k = 0; k < 9; ++k) out[k] = v[9 * k + 8] / last;
  return true;
}

void DrawLeftBrow(QvImage* image, const RegFaceShape32f& shape, int32_t color, int32_t thickness) {
  DrawSegments(image, shape, kLeftBrow, color, thickness);
}
void DrawRightBrow(QvImage* image, const RegFaceShape32f& shape, int32_t color, int32_t thickness) {
  DrawSegments(image, shape, kRightBrow, color, thickness);
}
void DrawLeftEye(QvImage* image, const RegFaceShape32f& shape, int32_t color, int32_t thickness) {
  DrawSegments(image, shape, kLeftEye, color, thickness);
}
void DrawRightEye(QvImage* image, const RegFaceShape32f& shape, int32_t color, int32_t thickness) {
  DrawSegments(image, shape, kRightEye, color, thickness);
}
void DrawNose(QvImage* image, const RegFaceShape32f& shape, int32_t color, int32_t thickness) {
  DrawSegments(image, shape, kNose, color, thickness);
}
void DrawMouth(QvImage* image, const RegFaceShape32f& shape, int32_t color, int32_t thickness) {
  DrawSegments(image, shape, kMouth, color, thickness);
}
void DrawShape(QvImage* image, const RegFaceShape32f& shape, int32_t color, int32_t thickness) {
  DrawSegments(image, shape, kContour, color, thickness);
}

void DrawFaceLandmark(QvImage* image, const RegFaceShape32f& shape, int32_t color, int32_t radius) {
  for (const QvPoint2D32f& p : shape.pt) qvFillCircle(image, Pixel(p), radius, color);
}

void DrawFaceShape(QvImage* image, const RegFaceShape32f& shape, int32_t pointColor, int32_t lineColor,
                   int32_t thickness) {
  if (!image) return;
  const int32_t t = thickness >= 2 ? thickness : 1;
  // 2 t would wrap to a negative radius (no dot at all) for a huge thickness.
  const int32_t radius = t > INT32_MAX / 2 ? INT32_MAX : 2 * t;
  if constexpr (kRegFaceLandmarkCount < 37) {
    DrawFaceLandmark(image, shape, pointColor, radius);
    return;
  }
  DrawLeftBrow(image, shape, lineColor, t);
  DrawRightBrow(image, shape, lineColor, t);
  DrawShape(image, shape, lineColor, t);
  DrawLeftEye(image, shape, lineColor, t);
  DrawRightEye(image, shape, lineColor, t);
  DrawNose(image, shape, lineColor, t);
  DrawMouth(image, shape, lineColor, t);
  DrawFaceLandmark(image, shape, pointColor, radius);
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
