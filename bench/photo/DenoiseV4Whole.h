// The version-4 engine's denoise manager for the denoise benchmark, behind
// a plain interface: this side (denoise_v4_whole.cpp) is compiled in the
// version-4 engine's form.
#pragma once

#include <cstdint>
#include <memory>

namespace photobench {

class DenoiseV4 {
 public:
  // A manager whose stages run on `threads` workers, both strengths and
  // details 128 of 255 and the noise effect's 300 MB limit.
  explicit DenoiseV4(int threads);
  ~DenoiseV4();
  // The BGRA picture (pixel format 0: 8-bit sRGB, 1: 16-bit ProPhoto) as
  // the source; the deliveries are in the same format.
  void SetSource(uint8_t* pixels, int width, int height, int stride, int format);
  // The source denoised again into `out` (same size, one whole delivery);
  // false when refused.
  bool Render(uint8_t* out, int stride);
  int Workers() const;

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

}  // namespace photobench
