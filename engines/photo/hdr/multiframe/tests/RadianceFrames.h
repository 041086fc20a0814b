// Shared pieces of the radiance tests: objects at a chosen worker count,
// 8-bit frames built pixel by pixel, and a camera whose inverse curve is a
// straight line in ln exposure.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engutil/host/CpuCount.h"
#include "photo/image/MHDRImagePlanar.h"
#include "photo/hdr/multiframe/RadianceRecover.h"

namespace radiance_test {

using photo::MHDRImagePlanar;
using photo::RadianceRecover;

// An object built while ThreadNumber says `threads`.
inline std::unique_ptr<RadianceRecover> RecoverWithThreads(int threads) {
  setenv("ThreadNumber", std::to_string(threads).c_str(), 1);
  engutil::g_cpu_count.detect();
  auto recover = std::make_unique<RadianceRecover>();
  unsetenv("ThreadNumber");
  engutil::g_cpu_count.detect();
  return recover;
}

// An owned planar image.
struct Planar {
  Planar(int width, int height, int format) : image(photo::CreateMHDRImagePlanar(width, height, format, 3)) {}
  ~Planar() { photo::ReleaseMHDRImagePlanar(&image); }
  Planar(const Planar&) = delete;
  Planar& operator=(const Planar&) = delete;
  uint8_t& At8(int c, int x, int y) { return image->planes[c][int64_t(y) * image->stride + x]; }
  uint16_t& At16(int c, int x, int y) {
    return reinterpret_cast<uint16_t*>(image->planes[c] + int64_t(y) * image->stride)[x];
  }
  MHDRImagePlanar* image;
};

// Channel c's inverse curve: ln exposure from kLow + 0.05 c at level 0 to
// kHigh + 0.05 c at level 255, in equal steps.
constexpr double kLow = -4.0;
constexpr double kHigh = 4.0;
inline double CurvePoint(int c, int level) { return kLow + 0.05 * c + level * (kHigh - kLow) / 255.0; }

struct Curves {
  Curves() {
    for (int c = 0; c < 3; ++c) {
      values[c].resize(256);
      for (int v = 0; v < 256; ++v) values[c][v] = float(CurvePoint(c, v));
      pointers[c] = values[c].data();
    }
  }
  std::vector<float> values[3];
  float* pointers[3];
};

// The level channel c records for radiance e x time through that curve.
inline uint8_t Level(int c, double radiance, double time) {
  const double v = (std::log(radiance * time) - kLow - 0.05 * c) * 255.0 / (kHigh - kLow);
  return uint8_t(std::lround(std::fmin(std::fmax(v, 0.0), 255.0)));
}

}  // namespace radiance_test
