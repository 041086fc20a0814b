// The facial mask of the active face (the binary skin map with brows, eyes,
// eye bridge, nose, the band above the mouth and the mouth cut out), its
// graded weight map (forehead and neck, turned with the face's roll) and the
// squares around feature points that the spot removal keeps clear of.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engutil/image/ImagePrimitiveCalls.h"
#include "engutil/draw/QvImageDraw.h"
#include "skin/engine/SkinBeautify.h"

namespace skin {
inline namespace VX_SKIN_NS {

namespace {

// [a, b] clipped to [0, size): the start and the length (0 when outside).
void Span(int a, int b, int size, int32_t& start, int32_t& length) {
  start = std::max(0, a);
  length = std::max(0, std::min(b + 1, size) - start);
}

QvRect Around(QvPoint p, int left, int right, int up, int down, QvSize bounds) {
  QvRect r{};
  Span(p.x - left, p.x + right, bounds.width, r.x, r.width);
  Span(p.y - up, p.y + down, bounds.height, r.y, r.height);
  return r;
}

void FillPolygon(QvImage* image, std::initializer_list<QvPoint> points, int value) {
  const std::vector<QvPoint> p(points);
  engutil::qvFillConvexPoly(image, p.data(), int32_t(p.size()), value);
}

void Outline(QvImage* image, std::initializer_list<QvPoint> points, int thickness, int value) {
  const std::vector<QvPoint> p(points);
  for (size_t i = 0; i < p.size(); ++i)
    engutil::qvThickLine(image, p[i], p[(i + 1) % p.size()], thickness, value, false, false);
}

void Clear(QvImage* image) {
  std::memset(image->imageData, 0, size_t(image->rowStride) * size_t(image->height));
}

}  // namespace

void SkinBeautify::MakeFacialMask() {
  FacialRegionMask& f = m_facial_mask;
  f.Release();
  f.x = m_skin_map_rect.x, f.y = m_skin_map_rect.y;
  f.width = m_skin_map_rect.width, f.height = m_skin_map_rect.height;
  f.scaleX = f.scaleY = 1.0f;
  const int W = f.width, H = f.height;
  const QvImage* binary = m_skin_binary_map;
  // Without a skin map or a region there is nothing to scale: the mask
  // stays empty, which the set-up answers as a failure.
  if (binary == nullptr || binary->imageData == nullptr || W <= 0 || H <= 0) return;

  const int fw = m_active_face_rect.width, fh = m_active_face_rect.height;
  QvSize size{W, H};
  if (fw > 480) {
    const float s = 480.0f / float(fw);
    size = {std::max(1, RoundSaturated(W * s)), std::max(1, RoundSaturated(H * s))};
    f.scaleX = float(size.width) / float(W);
    f.scaleY = float(size.height) / float(H);
  }
  f.skinMask = engutil::qvCreateImage(size, 8, 1);
  if (f.skinMask == nullptr) return;  // likewise without memory for it
  if (size.width != W || size.height != H) {
    if (!ResizeImage(binary, f.skinMask, AMBREL_RESIZE_NEAREST)) {
      engutil::qvReleaseImage(&f.skinMask);
      return;
    }
  } else
    engutil::ippiCopy(binary, f.skinMask);

  QvPoint p[kFaceLandmarkCount];
  for (int i = 0; i < kFaceLandmarkCount; ++i) {
    const FY_Point32f& l = m_active_face_align.points[i];
    p[i] = {RoundSaturated(double(RoundSaturated(l.x) - f.x) * f.scaleX),
            RoundSaturated(double(RoundSaturated(l.y) - f.y) * f.scaleY)};
  }
  const int c = RoundSaturated(double(fw) * f.scaleX);
  const int t = std::max(1, c / 80);
  QvImage* mask = f.skinMask;

  DrawQuadRegion(mask, p[0], p[1], p[2], p[3], t, 0);  // brows
  DrawQuadRegion(mask, p[9], p[10], p[11], p[12], t, 0);
  DrawHexagonByQuadRegion(mask, p[4], p[5], p[6], p[7], 0.25f, t, 0);  // eyes
  DrawHexagonByQuadRegion(mask, p[13], p[14], p[15], p[16], 0.25f, t, 0);
  {
    // The band across the bridge between the eyes' inner corners; skipped
    // when they coincide (no direction to widen it in).
    const float ax = float(p[6].x), ay = float(p[6].y), vx = float(p[13].x) - ax, vy = float(p[13].y) - ay;
    const float length = std::sqrt(vx * vx + vy * vy);
    if (length > 0.0f) {
      const float nx = -vy * float(c) / length, ny = vx * float(c) / length;
      const float p1x = ax - 0.1f * vx, p1y = ay - 0.1f * vy;
      const float p2x = float(p[13].x) + 0.1f * vx, p2y = float(p[13].y) + 0.1f * vy;
      auto at = [](float x, float y) { return QvPoint{RoundSaturated(x), RoundSaturated(y)}; };
      FillPolygon(mask,
                  {at(p1x - 0.1f * nx, p1y - 0.1f * ny), at(p2x - 0.1f * nx, p2y - 0.1f * ny),
                   at(p2x + 0.12f * nx, p2y + 0.12f * ny), at(p1x + 0.12f * nx, p1y + 0.12f * ny)},
                  0);
    }
  }
  const QvPoint D = p[20] - p[18], M{D.y, -D.x};
  const std::initializer_list<QvPoint> nose = {p[18] - M / 12, p[18] + M / 8, p[20] + M / 8, p[20] - M / 12,
                                               p[21] - M / 12};
  FillPolygon(mask, nose, 0);
  Outline(mask, nose, t, 0);
  const QvPoint E = p[25] - p[22];
  DrawQuadRegion(mask, p[21] - D / 6, p[21] + D / 6, p[23] + E / 6, p[23] - E / 6, t, 0);  // above the mouth
  DrawHexagonByQuadRegion(mask, p[22], p[23], p[25], p[27], 0.15f, t, 0);               // mouth

  f.weightMap = engutil::qvCreateImage(size, 8, 1);
  // A weight map that could not be drawn is not kept: the set-up then fails
  // rather than serve an empty map.
  if (f.weightMap != nullptr &&
      !MakeFacialWeightMap(f.weightMap, p, QvSize{c, RoundSaturated(double(fh) * f.scaleY)}))
    engutil::qvReleaseImage(&f.weightMap);

  const int r = std::max(1, RoundSaturated(0.02 * c));
  for (int i : {0, 2, 9, 11, 4, 6, 13, 15}) {
    const QvRect square = Around(p[i], r, r, r, r, size);
    f.barriers.push_back(square);
    f.enlargedBarriers.push_back(engutil::qvEnlargeROI(square, size, 0.3f, false));
  }
  f.barriers.push_back(Around(p[18], r / 2, 3 * r / 2, r, r, size));
  f.barriers.push_back(Around(p[20], 3 * r / 2, r / 2, r, r, size));
  f.barriers.push_back(Around(p[21], r, r, r, r, size));
  const int top = std::min({p[18].y, p[20].y, p[21].y}), bottom = std::max({p[18].y, p[20].y, p[21].y});
  f.enlargedBarriers.push_back(QvRect{p[18].x, top, std::max(0, p[20].x - p[18].x), bottom - top});
  const int r3 = std::max(1, RoundSaturated(0.03 * c));
  f.barriers.push_back(Around(p[22], r3, r3, r3, r3, size));
  f.barriers.push_back(Around(p[25], r3, r3, r3, r3, size));
}

bool SkinBeautify::MakeFacialWeightMap(QvImage* weight, const QvPoint* p, QvSize face) {
  const float lx = float(p[4].x + p[5].x + p[6].x + p[7].x) * 0.25f;
  const float ly = float(p[4].y + p[5].y + p[6].y + p[7].y) * 0.25f;
  const float rx = float(p[13].x + p[14].x + p[15].x + p[16].x) * 0.25f;
  const float ry = float(p[13].y + p[14].y + p[15].y + p[16].y) * 0.25f;
  const float cx = 0.25f * (float(p[18].x + p[20].x) + lx + rx), cy = 0.25f * (float(p[18].y + p[20].y) + ly + ry);
  const double theta = std::atan2(double(ry - ly), double(rx - lx));

  // The landmarks turned upright about C.
  const float c = float(std::cos(-theta)), s = float(std::sin(-theta));
  QvPoint q[kFaceLandmarkCount];
  for (int i = 0; i < kFaceLandmarkCount; ++i) {
    const float dx = float(p[i].x) - cx, dy = float(p[i].y) - cy;
    q[i] = {RoundSaturated(c * dx - s * dy + cx), RoundSaturated(s * dx + c * dy + cy)};
  }

  engutil::QvImagePtr upright(engutil::qvCreateImage({weight->width, weight->height}, 8, 1));
  if (!upright) {
    Clear(weight);
    return false;
  }
  QvImage* T = upright.get();
  Clear(T);
  FillPolygon(T, {q[29], q[30], q[31], q[32], q[28], q[36], q[35], q[34], q[33]}, 255);  // jaw
  const int a = RoundSaturated(0.4 * face.height);
  const int D = (q[0].y - a + q[11].y - a) / 2;
  FillPolygon(T, {QvPoint{q[0].x, D}, QvPoint{q[11].x, D}, q[33], q[29]}, 255);  // forehead

  // Forehead: 64 on its top row rising to 160 at the jaw's upper end.
  const int B = std::min(q[29].y, q[33].y);
  for (int y = std::max(D, 0); y < std::min(B, T->height); ++y) {
    const uint8_t value = uint8_t(std::lrint(std::sqrt(double(y - D) / double(B - D)) * 96.0 + 64.0));
    uint8_t* row = T->imageData + int64_t(T->rowStride) * y;
    for (int x = 0; x < T->width; ++x)
      if (row[x] == 255) row[x] = value;
  }
  // Neck: 128 on its first row falling toward 32, outside the jaw.
  const int Hn = std::min(q[32].y, q[36].y), m = RoundSaturated(0.3 * face.height);
  for (int y = std::max(Hn, 0); y < std::min(Hn + m, T->height); ++y) {
    const uint8_t value = uint8_t(std::lrint(std::sqrt(double(Hn + m - y) / double(m)) * 96.0 + 32.0));
    uint8_t* row = T->imageData + int64_t(T->rowStride) * y;
    for (int x = std::max(q[32].x, 0); x < std::min(q[36].x, T->width); ++x)
      if (row[x] != 255) row[x] = value;
  }

  // Turned back about C.
  Clear(weight);
  const double degrees = -theta * 180.0 / M_PI;
  const double rc = std::cos(degrees * M_PI / 180.0), rs = std::sin(degrees * M_PI / 180.0);
  const double xShift = cx - rc * cx - rs * cy, yShift = cy + rs * cx - rc * cy;
  const QvRect whole{0, 0, T->width, T->height};
  MultiThreadImageRotate_8u_C1R(T->imageData, {T->width, T->height}, T->rowStride, whole, weight->imageData,
                                weight->rowStride, whole, degrees, xShift, yShift);
  return true;
}

}  // namespace VX_SKIN_NS
}  // namespace skin
