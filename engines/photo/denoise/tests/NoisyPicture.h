// The denoise manager tests' working pictures and thread count.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>

#include <opencv2/core.hpp>

#include "TestPicture.h"
#include "engutil/host/CpuCount.h"

// Four suggested threads whatever the machine has; set before any manager.
// Under ThreadSanitizer the row bands of the size conversion's resampler
// run on their caller: OpenCV's pool joins its bands through a library the
// checker does not see, so it would take every reuse of a band's memory on
// another grid unit's thread for a race.
inline void FourThreads() {
  static const bool done = [] {
#if defined(__SANITIZE_THREAD__)
    cv::setNumThreads(1);
#endif
    setenv("ThreadNumber", "4", 1);
    engutil::g_cpu_count.detect();
    return true;
  }();
  (void)done;
}

// Smooth colour waves plus Gaussian noise of `sigma` (16-bit levels);
// alpha varies, so that its copy from the source can be seen.
inline TestPictureOf<0> Noisy(int w, int h, unsigned seed, double sigma = 1500.0) {
  TestPictureOf<0> p(w, h);
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, sigma);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint16_t* q = p.at(x, y);
      const double base = 24000 + 9000 * std::sin(x * 0.021) * std::cos(y * 0.017);
      const double c[3] = {base * 0.7, base, base * 1.15};
      for (int k = 0; k < 3; ++k) q[k] = uint16_t(std::clamp(c[k] + noise(rng), 0.0, 65535.0));
      q[3] = uint16_t((x * 37 + y * 11) & 0xFFFF);
    }
  return p;
}
