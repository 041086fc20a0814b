// Refinement of outline sides that lie on the picture border. Such a side's
// end corners are border intersections, not document corners; each end is
// slid inward along its neighbouring side in ten steps of 2 % of that side,
// every trial graded by the sharpness of the rectified grey picture's row
// and column profiles. The initial outline is then re-expressed as the
// bounding rectangle of its corners in the best trial's perspective frame.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "photo/note/HoughCornerDetector.h"
#include "photo/note/PerspectiveTransformTool.h"

namespace photo {
inline namespace VX_PHOTO_NS {
namespace {

// Interior terms of the two profiles: (320 - 2) + (240 - 2).
constexpr float kGradeTerms = 556.0f;
constexpr int32_t kTrialSteps = 10;

// The rectangle (0, 0), (w, 0), (w, h), (0, h) and `corners`, as the
// point pairs of a transform.
void RectangleAndCorners(double w, double h, const MyPoint corners[4], double rectangle[4][2], double quad[4][2]) {
  const double r[4][2] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
  std::memcpy(rectangle, r, sizeof(r));
  for (int32_t k = 0; k < 4; ++k) quad[k][0] = corners[k].x, quad[k][1] = corners[k].y;
}

// Sum of |2 c[j] - c[j - 1] - c[j + 1]| over the interior of c.
int64_t Sharpness(const std::vector<int32_t>& c) {
  int64_t t = 0;
  for (size_t j = 1; j + 1 < c.size(); ++j) t += std::abs(2 * c[j] - c[j - 1] - c[j + 1]);
  return t;
}

}  // namespace

int32_t HoughCornerDetector::FindBorderSides(const MyPoint corners[4], int32_t width, int32_t height,
                                             int32_t sides[4]) {
  int32_t count = 0;
  for (int32_t k = 0; k < 4; ++k) {
    const MyPoint& a = corners[k];
    const MyPoint& b = corners[(k + 1) & 3];
    const float ax = std::nearbyint(a.x), ay = std::nearbyint(a.y);
    const float bx = std::nearbyint(b.x), by = std::nearbyint(b.y);
    const bool vertical = ax == bx && (ax <= 0.0f || ax >= float(width - 1));
    const bool horizontal = ay == by && (ay <= 0.0f || ay >= float(height - 1));
    if (vertical || horizontal) sides[count++] = k;
  }
  return count;
}

void HoughCornerDetector::HandleEdgeOutOfBoundary(MyPoint corners[4], int32_t width, int32_t height) {
  int32_t sides[4];
  const int32_t count = FindBorderSides(corners, width, height, sides);
  MyPoint refined[4];
  if (count == 1) {
    if (HandleOneEdgeOutOfBoundary(corners, refined, width, height, sides[0]) > 0.0f)
      CalculateOutOfBoundaryCorner(corners, refined);
  } else if (count == 2) {
    if (HandleTwoEdgeOutOfBoundary(corners, refined, width, height, sides) > 0.0f)
      CalculateOutOfBoundaryCorner(corners, refined);
  }
}

float HoughCornerDetector::HandleOneEdgeOutOfBoundary(const MyPoint in[4], MyPoint out[4], int32_t width,
                                                      int32_t height, int32_t side) {
  (void)width, (void)height;
  float best = ComputeTransformedGrade(in);
  std::copy(in, in + 4, out);
  // End `moved` slides along the side from `from` to `to`.
  const auto slide = [&](int32_t moved, int32_t from, int32_t to) {
    const float vx = in[to].x - in[from].x, vy = in[to].y - in[from].y;
    const float length = std::sqrt(vx * vx + vy * vy);
    if (!(length > 0.0f)) return;
    // 2 % of v.
    const float part = 0.2f * length / float(kTrialSteps);
    const float sx = vx * part / length, sy = vy * part / length;
    MyPoint trial[4];
    std::copy(in, in + 4, trial);
    for (int32_t i = 0; i < kTrialSteps; ++i) {
      trial[moved].x += sx;
      trial[moved].y += sy;
      const float grade = ComputeTransformedGrade(trial);
      if (grade > best) {
        std::copy(trial, trial + 4, out);
        best = grade;
      }
    }
  };
  const int32_t k = side & 3;
  // Corner k moves back towards corner k - 1 (v = P[k] - P[k - 1], the
  // step taken against it); corner k + 1 forward towards corner k + 2.
  slide(k, k, (k + 3) & 3);
  slide((k + 1) & 3, (k + 1) & 3, (k + 2) & 3);
  return best;
}

float HoughCornerDetector::HandleTwoEdgeOutOfBoundary(const MyPoint in[4], MyPoint out[4], int32_t width,
                                                      int32_t height, const int32_t sides[2]) {
  MyPoint r1[4], r2[4];
  HandleOneEdgeOutOfBoundary(in, r1, width, height, sides[0]);
  HandleOneEdgeOutOfBoundary(r1, r2, width, height, sides[1]);
  const float g3 = HandleOneEdgeOutOfBoundary(r2, r1, width, height, sides[0]);
  const float g4 = HandleOneEdgeOutOfBoundary(r1, r2, width, height, sides[1]);
  const float product = g3 * g4;
  if (product > 0.0f) std::copy(r2, r2 + 4, out);
  return product;
}

float HoughCornerDetector::ComputeTransformedGrade(const MyPoint corners[4]) {
  ++nGradeCount;
  const int32_t gw = nWidth > nHeight ? 320 : 240;
  const int32_t gh = nWidth > nHeight ? 240 : 320;
  double rectangle[4][2], quad[4][2], transform[3][3];
  RectangleAndCorners(gw, gh, corners, rectangle, quad);
  if (!PerspectiveTransformTool::ClapackGetPerspectiveTransform(rectangle, quad, transform)) return 0.0f;
  std::vector<uint8_t> rectified(size_t(gw) * size_t(gh), 0);
  if (PerspectiveTransformTool::WarpPerspectiveBack(pGray.get(), IppiSize{nWidth, nHeight}, nPlaneStride,
                                                    IppiRect{0, 0, nWidth, nHeight}, rectified.data(), gw,
                                                    IppiRect{0, 0, gw, gh}, transform, 2, 1) != 0)
    return 0.0f;
  std::vector<int32_t> columns(size_t(gw), 0), rows(size_t(gh), 0);
  for (int32_t y = 0; y < gh; ++y) {
    const uint8_t* row = rectified.data() + size_t(y) * size_t(gw);
    for (int32_t x = 0; x < gw; ++x) {
      columns[size_t(x)] += row[x];
      rows[size_t(y)] += row[x];
    }
  }
  for (int32_t& c : columns) c = (c + gh / 2) / gh;
  for (int32_t& r : rows) r = (r + gw / 2) / gw;
  return float(Sharpness(columns) + Sharpness(rows)) / kGradeTerms;
}

void HoughCornerDetector::CalculateOutOfBoundaryCorner(MyPoint corners[4], const MyPoint refined[4]) {
  double rectangle[4][2], quad[4][2], transform[3][3];
  RectangleAndCorners(320, 240, refined, rectangle, quad);
  if (!PerspectiveTransformTool::ClapackGetPerspectiveTransform(rectangle, quad, transform)) return;
  float m[9], inverse[9], work[9];
  for (int32_t r = 0; r < 3; ++r)
    for (int32_t c = 0; c < 3; ++c) m[r * 3 + c] = float(transform[r][c]);
  // Strides (4, 12) on both sides: the row-major array's own inverse.
  if (ippmInvert_m_32f(m, 4, 12, work, inverse, 4, 12, 3) != ippStsNoErr) return;
  float sMin = 2147483648.0f, sMax = 0.0f, tMin = 2147483648.0f, tMax = 0.0f;
  for (int32_t k = 0; k < 4; ++k) {
    MyPoint st;
    TransformPoint(corners[k], st, inverse);
    sMin = std::min(sMin, st.x), sMax = std::max(sMax, st.x);
    tMin = std::min(tMin, st.y), tMax = std::max(tMax, st.y);
  }
  TransformPoint({sMin, tMin}, corners[0], m);
  TransformPoint({sMax, tMin}, corners[1], m);
  TransformPoint({sMax, tMax}, corners[2], m);
  TransformPoint({sMin, tMax}, corners[3], m);
}

void HoughCornerDetector::TransformPoint(MyPoint in, MyPoint& out, const float m[9]) {
  const float q = m[6] * in.x + m[7] * in.y + m[8];
  out = {(m[0] * in.x + m[1] * in.y + m[2]) / q, (m[3] * in.x + m[4] * in.y + m[5]) / q};
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
