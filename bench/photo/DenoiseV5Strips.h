// The version-5 engine's denoise manager for the denoise benchmark, behind
// a plain interface: the benchmark itself is compiled in the version-6
// engine's form, this side (denoise_v5_strips.cpp) in the version-5 one.
#pragma once

#include <cstdint>
#include <memory>

namespace photobench {

class DenoiseV5 {
 public:
  // A manager on a pool of `threads` workers (the suggested thread count
  // must already be `threads`), all five strengths 128.
  explicit DenoiseV5(int threads);
  ~DenoiseV5();
  // The 16-bit BGRA picture as the source; false when refused.
  bool SetSource(uint8_t* pixels, int width, int height, int stride);
  // The denoised picture into `out` (same size), whole when stripRows is 0
  // or below, else in strips of stripRows rows from the top; false when a
  // call failed.
  bool Render(uint8_t* out, int stride, int stripRows);
  int Workers() const;

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

}  // namespace photobench
