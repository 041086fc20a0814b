// Maps points through the eye-enlarge source-point query. Reads from stdin,
// little-endian: int32 width, height, amount, count; ten float64 for the
// left eye's left and right corners and the right eye's (x, y each, then
// two spare pairs ignored); count float64 pairs. Writes, per point, int32
// result and float64 x, y.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "retouch/effect/face/v7/EyeEnlarge.h"

namespace {

template <class T>
bool Read(T* p, size_t n) {
  return std::fread(p, sizeof(T), n, stdin) == n;
}

}  // namespace

int main() {
  int32_t head[4];
  if (!Read(head, 4) || head[3] < 0 || head[3] > 1000000) return 2;
  double corners[10];
  if (!Read(corners, 10)) return 2;
  Eye l, r;
  l.left = {corners[0], corners[1]};
  l.right = {corners[2], corners[3]};
  r.left = {corners[4], corners[5]};
  r.right = {corners[6], corners[7]};
  std::vector<double> pts(static_cast<size_t>(head[3]) * 2);
  if (!Read(pts.data(), pts.size())) return 2;
  for (size_t i = 0; i < pts.size(); i += 2) {
    PointD out{-1.0, -1.0};
    const int32_t hr =
        CEyeEnlarge::Query_EyeEnlargePoint(head[0], head[1], l, r, head[2], PointD{pts[i], pts[i + 1]}, out);
    std::fwrite(&hr, sizeof hr, 1, stdout);
    std::fwrite(&out.x, sizeof(double), 1, stdout);
    std::fwrite(&out.y, sizeof(double), 1, stdout);
  }
  return 0;
}
