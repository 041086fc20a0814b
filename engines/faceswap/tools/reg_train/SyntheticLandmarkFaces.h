// Synthetic grey faces with known eye corners, nose tip and mouth corners:
// what the built-in stand-in regression model is fitted on (reg_train) and
// what its tests and benchmark measure it on. A face is a light oval on a
// darker ground with dark almond eyes between their corners, brows above
// them, two nostrils under the nose tip and a dark mouth line between its
// corners, anti-aliased over about a pixel, with a little fixed noise.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engutil/image/QvImage.h"
#include "engutil/regaligner/RegFaceCommon.h"

namespace yoska {
namespace synthface {

using engutil::QvRect;
using engutil::RegFaceShape32f;

// The landmarks of the average face in the face-box frame (box 100 units
// wide, centred on 0, y down): the seven points the start shapes use.
constexpr float kTemplate[7][2] = {{-32, -8}, {-10, -11}, {10, -11}, {32, -8}, {0, 16}, {-17, 30}, {17, 30}};

// A small deterministic generator (the C library's is shared by the process).
struct Lcg {
  uint64_t state;
  explicit Lcg(uint64_t seed) : state(seed * 2862933555777941757ULL + 3037000493ULL) {}
  double Uniform() {  // [0, 1)
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return double(state >> 11) * (1.0 / 9007199254740992.0);
  }
  double Range(double lo, double hi) { return lo + (hi - lo) * Uniform(); }
};

// One face: its box (centre, width in pixels), turn, and the landmarks in
// the box frame before the turn.
struct Face {
  double cx, cy, width, turn;  // turn in radians
  float pts[7][2];
};

// A face varied from the template: size and place as given, turn up to
// maxTurn, each feature moved a few units.
inline Face RandomFace(Lcg& rng, double cx, double cy, double width, double maxTurn) {
  Face f{cx, cy, width, rng.Range(-maxTurn, maxTurn), {}};
  const double eyeSpread = rng.Range(-3, 3), eyeY = rng.Range(-3, 3), noseY = rng.Range(-3, 3),
               mouthY = rng.Range(-3, 3), mouthW = rng.Range(-3, 3), eyeW = rng.Range(-2, 2);
  for (int k = 0; k < 7; ++k) {
    f.pts[k][0] = kTemplate[k][0];
    f.pts[k][1] = kTemplate[k][1];
  }
  const double side[4] = {-1, -1, 1, 1}, outer[4] = {1, -1, -1, 1};
  for (int k = 0; k < 4; ++k) {
    f.pts[k][0] += float(side[k] * eyeSpread + side[k] * outer[k] * eyeW);
    f.pts[k][1] += float(eyeY);
  }
  f.pts[4][1] += float(noseY);
  f.pts[5][0] -= float(mouthW);
  f.pts[6][0] += float(mouthW);
  f.pts[5][1] += float(mouthY);
  f.pts[6][1] += float(mouthY);
  return f;
}

// Box-frame point to image pixels.
inline void ToImage(const Face& f, double u, double v, double& x, double& y) {
  const double s = f.width / 100.0, c = std::cos(f.turn), n = std::sin(f.turn);
  x = f.cx + s * (c * u - n * v);
  y = f.cy + s * (n * u + c * v);
}

inline RegFaceShape32f TrueShape(const Face& f) {
  RegFaceShape32f shape{};
  for (int k = 0; k < engutil::kRegFaceLandmarkCount && k < 7; ++k) {
    double x, y;
    ToImage(f, f.pts[k][0], f.pts[k][1], x, y);
    shape.pt[k] = {float(x), float(y)};
  }
  return shape;
}

// The box a detector would give: the face box moved and scaled by up to
// `jitter` of its width.
inline QvRect DetectorRect(const Face& f, Lcg& rng, double jitter) {
  const double w = f.width * (1 + rng.Range(-jitter, jitter));
  const double x = f.cx + f.width * rng.Range(-jitter, jitter) - w / 2;
  const double y = f.cy + f.width * rng.Range(-jitter, jitter) - w / 2;
  return QvRect{int32_t(std::lround(x)), int32_t(std::lround(y)), int32_t(std::lround(w)), int32_t(std::lround(w))};
}

// Distance (in box units) from (u, v) to the segment a-b.
inline double SegmentDistance(double u, double v, const float* a, const float* b) {
  const double dx = b[0] - a[0], dy = b[1] - a[1], ll = dx * dx + dy * dy;
  const double t = ll > 0 ? std::clamp(((u - a[0]) * dx + (v - a[1]) * dy) / ll, 0.0, 1.0) : 0.0;
  return std::hypot(u - a[0] - t * dx, v - a[1] - t * dy);
}

// Coverage of a shape edge `d` units inside (negative: outside), soft over
// `soft` units.
inline double Cover(double d, double soft) { return std::clamp(0.5 + d / soft, 0.0, 1.0); }

// The face drawn into an 8-bit grey image (any size; what lies outside is
// cut). `seed` varies the noise.
inline void Draw(engutil::QvImage* img, const Face& f, uint64_t seed) {
  const double s = f.width / 100.0, c = std::cos(f.turn), n = std::sin(f.turn);
  const double soft = 1.0 / s;  // a pixel, in box units
  Lcg noise(seed);
  for (int32_t y = 0; y < img->height; ++y) {
    unsigned char* row = img->imageData + int64_t(y) * img->rowStride;
    for (int32_t x = 0; x < img->width; ++x) {
      const double dx = (x - f.cx) / s, dy = (y - f.cy) / s;
      const double u = c * dx + n * dy, v = -n * dx + c * dy;  // box frame
      double g = 70 + 0.1 * (x % 64);
      const double oval = 1 - std::hypot(u / 46, (v - 6) / 60);
      g += (180 - g) * Cover(oval * 46, soft);
      for (int e = 0; e < 2; ++e) {
        const float* a = f.pts[2 * e];
        const float* b = f.pts[2 * e + 1];
        const double mx = (a[0] + b[0]) / 2, my = (a[1] + b[1]) / 2;
        const double half = std::max(1.0, std::fabs(double(b[0]) - a[0]) / 2);
        const double ex = (u - mx) / half, ey = (v - my) / (0.4 * half);
        const double eye = (1 - std::hypot(ex, ey)) * half * 0.4;
        g += (45 - g) * Cover(eye, soft);
        const double brow = 1.5 - std::max(std::fabs(v - (my - 9)), std::fabs(u - mx) - half);
        g += (90 - g) * Cover(brow, soft);
      }
      for (int side = -1; side <= 1; side += 2) {
        const double nostril = 2.5 - std::hypot(u - f.pts[4][0] - side * 6, v - f.pts[4][1] - 3);
        g += (60 - g) * Cover(nostril, soft);
      }
      const double tip = 3 - std::hypot(u - f.pts[4][0], v - f.pts[4][1] + 2);
      g += (215 - g) * Cover(tip, soft);
      const double mouth = 2.5 - SegmentDistance(u, v, f.pts[5], f.pts[6]);
      g += (50 - g) * Cover(mouth, soft);
      g += noise.Range(-6, 6);
      row[x] = static_cast<unsigned char>(std::clamp(std::lround(g), 0L, 255L));
    }
  }
}

}  // namespace synthface
}  // namespace yoska
