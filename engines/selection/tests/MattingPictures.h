// The soft-masking quality picture: a soft-edged object with its true
// alpha, the hard selection a user starts from and the add stroke over its
// edge, and the error of a result in the stroke's area. Shared by the run
// tests and the benchmark.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engutil/image/QvImage.h"
#include "selection/softmask/SoftMasking.h"
#include "selection/tests/WandFixture.h"

namespace softtest {

// A W x H BGRA photo of a five-lobed object, colours drifting across the
// picture and a little noise on both sides, whose edge is a linear ramp
// `ramp` pixels wide around the curve r(t) = R (1 + 0.08 sin 5t); the
// selection is the object cut hard at that curve. The stroke follows the
// curve with a brush `brush` pixels in radius, which takes in the ramp and
// known colour on both sides.
struct MattingPicture {
  MattingPicture(int w, int h)
      : width(w), height(h), image(w, h, {0, 0, 0, 255}), selection(w, h, 0), truth(size_t(w) * size_t(h)) {
    const float side = float(std::min(w, h));
    cx = float(w) / 2.0f, cy = float(h) / 2.0f, radius = side * 0.3f;
    ramp = std::max(4.0f, side / 60.0f);
    brush = int(std::lround(ramp * 1.5f));
    uint32_t seed = 99;
    const auto noise = [&seed] {
      seed = seed * 1664525u + 1013904223u;
      return float(int(seed >> 28) - 8) * 0.75f;  // -6 ... 5.25
    };
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const float u = float(x) / float(w), v = float(y) / float(h);
        const float signedDistance = Distance(float(x), float(y));  // > 0 inside
        const float a = std::clamp(signedDistance / ramp + 0.5f, 0.0f, 1.0f);
        truth[size_t(y) * size_t(w) + size_t(x)] = a;
        const float F[3] = {40 + 50 * u + noise(), 70 + noise(), 200 - 40 * v + noise()};
        const float B[3] = {190 + noise(), 160 - 50 * u + noise(), 30 + 60 * v + noise()};
        const auto mix = [&](int c) {
          return uint8_t(std::clamp(std::lround(a * F[c] + (1.0f - a) * B[c]), 0L, 255L));
        };
        image.Set(x, y, {mix(0), mix(1), mix(2), 255});
        selection.At(x, y) = signedDistance > 0.0f ? 255 : 0;
      }
  }
  // Roughly the distance to the curve, positive inside.
  float Distance(float x, float y) const {
    const float t = std::atan2(y - cy, x - cx);
    return radius * (1.0f + 0.08f * std::sin(5.0f * t)) - std::hypot(x - cx, y - cy);
  }
  // The stroke's points, about two pixels apart along the curve.
  std::vector<std::pair<int, int>> StrokePoints() const {
    std::vector<std::pair<int, int>> points;
    const int n = int(std::ceil(2.0f * 3.14159265f * radius * 1.2f / 2.0f));
    for (int i = 0; i <= n; ++i) {
      const float t = float(i) * 2.0f * 3.14159265f / float(n);
      const float r = radius * (1.0f + 0.08f * std::sin(5.0f * t));
      points.push_back({int(std::lround(cx + r * std::cos(t))), int(std::lround(cy + r * std::sin(t)))});
    }
    return points;
  }
  template <class Masking>
  void Stroke(Masking& masking) const {
    masking.StartStroke(kelto::STROKE_ADD);
    for (const auto& [x, y] : StrokePoints()) masking.UpdateStroke(x, y, brush);
    masking.EndStroke();
  }
  // The stroke's area (255) as the object draws it at source size, row by
  // row without padding; the object holds the stroke.
  static std::vector<uint8_t> StrokeArea(kelto::SoftMasking& masking, int w, int h) {
    engutil::QvImage* plane = engutil::qvCreateImage({w, h}, 8, 1);
    std::vector<uint8_t> area(size_t(w) * size_t(h), 0);
    if (!plane) return area;
    masking.DrawStrokes(plane, 1.0f, kelto::kAddAreaValues);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        area[size_t(y) * size_t(w) + size_t(x)] = plane->imageData[size_t(y) * size_t(plane->rowStride) + size_t(x)];
    engutil::qvReleaseImage(&plane);
    return area;
  }
  // Mean absolute error against the true alpha over the stroke's area;
  // `alpha` row by row, `stride` bytes apart.
  double MeanError(const uint8_t* alpha, int stride, const std::vector<uint8_t>& area) const {
    double sum = 0.0;
    size_t count = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const size_t i = size_t(y) * size_t(width) + size_t(x);
        if (area[i] != 255) continue;
        sum += std::fabs(double(alpha[size_t(y) * size_t(stride) + size_t(x)]) / 255.0 - double(truth[i]));
        ++count;
      }
    return count ? sum / double(count) : 1.0;
  }

  int width, height;
  float cx, cy, radius, ramp;
  int brush;
  wandtest::Image image;
  wandtest::Mask selection;
  std::vector<float> truth;
};

}  // namespace softtest
