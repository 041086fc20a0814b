// A working picture for the depth cues: YV12 planes of the 16-aligned size
// (luma at pitch W16, chroma at pitch W16 / 2), and the cue's map.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engutil/host/CpuCount.h"
#include "photo/stereo/DepthCue.h"

namespace photo {

struct CuePicture {
  CuePicture(int32_t w, int32_t h)
      : width(w),
        height(h),
        pitch((w + 15) & ~15),
        rows((h + 15) & ~15),
        y(size_t(pitch) * rows, 100),
        u(size_t(pitch / 2) * (rows / 2), 128),
        v(u.size(), 128),
        map(y.size(), 0xCD) {}
  uint8_t& Y(int32_t x, int32_t r) { return y[size_t(r) * pitch + size_t(x)]; }
  // The chroma sample of luma pixel (x, r).
  uint8_t& U(int32_t x, int32_t r) { return u[size_t(r / 2) * (pitch / 2) + size_t(x / 2)]; }
  uint8_t& V(int32_t x, int32_t r) { return v[size_t(r / 2) * (pitch / 2) + size_t(x / 2)]; }
  uint8_t Map(int32_t x, int32_t r) const { return map[size_t(r) * pitch + size_t(x)]; }
  // Chroma of the luma rectangle [x0, x1) x [r0, r1), both even-aligned.
  void FillChroma(int32_t x0, int32_t r0, int32_t x1, int32_t r1, uint8_t cb, uint8_t cr) {
    for (int32_t r = r0; r < r1; r += 2)
      for (int32_t x = x0; x < x1; x += 2) {
        U(x, r) = cb;
        V(x, r) = cr;
      }
  }
  DepthCueImage Image() { return {y.data(), u.data(), v.data()}; }
  bool MapIsZero() const {
    for (uint8_t b : map)
      if (b != 0) return false;
    return true;
  }

  int32_t width, height, pitch, rows;
  std::vector<uint8_t> y, u, v, map;
};

// The engine's suggested thread number for the objects made in its scope.
class SuggestedThreads {
 public:
  explicit SuggestedThreads(int n) {
    setenv("ThreadNumber", std::to_string(n).c_str(), 1);
    engutil::g_cpu_count.detect();
  }
  ~SuggestedThreads() {
    unsetenv("ThreadNumber");
    engutil::g_cpu_count.detect();
  }
  SuggestedThreads(const SuggestedThreads&) = delete;
  SuggestedThreads& operator=(const SuggestedThreads&) = delete;
};

// An object made while the suggested thread number is `threads`, so that it
// has that many work items.
template <typename T, typename... Args>
std::unique_ptr<T> MakeWithThreads(int threads, Args&&... args) {
  SuggestedThreads scope(threads);
  return std::make_unique<T>(std::forward<Args>(args)...);
}

}  // namespace photo
