// Pictures for inspecting a denoise run: absolute difference planes between
// the 8-bit planes before and after denoising, any plane or difference
// drawn as grey into a 32-bit picture, and the mean change per denoised
// level. No operation of the engine makes one; it is the pipeline's tool.
#pragma once

#include <cstdint>

#include "photo/include/DenoiseRecords.h"
#include "photo/include/IDenoise.h"
#include "photo/include/StereoRecords.h"
#include "photo/base/EngineSettings.h"
#include "platform/VxResult.h"

// The three 8-bit planes of one side of a denoise run (luma, then the two
// chroma planes), all stepping by stride bytes.
struct DenoiseImageDebug {
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;
  int32_t reserved = 0;  // not read
  uint8_t* plane[3] = {nullptr, nullptr, nullptr};
};

namespace photo {
inline namespace VX_PHOTO_NS {

class DenoiseDebugger {
 public:
  // What GetDenoiseDebugImage draws: before planes 0 ... 2, after planes
  // 3 ... 5, difference planes 6 ... 8.
  static constexpr int32_t kKindCount = 9;

  DenoiseDebugger() = default;
  ~DenoiseDebugger();
  DenoiseDebugger(const DenoiseDebugger&) = delete;
  DenoiseDebugger& operator=(const DenoiseDebugger&) = delete;

  // The sizes and the region (the whole picture without one); each
  // difference plane anew, stride x height bytes. Throws std::bad_alloc
  // (the planes made before stay).
  void Initialize(int width, int height, int stride, RECT region);
  void Initialize(int width, int height, int stride);

  // Difference plane k: the absolute difference of the planes k, scaled.
  void ProcessImage(const DenoiseImageDebug& before, const DenoiseImageDebug& after, int scale);
  // Per sample, d = first - second and a scale below 2 taken as 1: the
  // absolute form min(255, scale |d|); the signed form scale d + 128
  // within 0 ... 255.
  static void GetDifference(unsigned char* output, const unsigned char* first, const unsigned char* second, int width,
                            int height, int stride, bool signedForm, int scale);
  // The chosen plane over the stored region as grey into the 8-bit, 4 bytes
  // a pixel output (its alpha bytes kept). Nothing is written when a plane
  // is missing, the kind is unknown, the output does not hold the region,
  // or the region lies outside the planes or starts at a negative place.
  void GetDenoiseDebugImage(DenoiseImage& output, const DenoiseImageDebug& before, const DenoiseImageDebug& after,
                            DenoiseDebugImage kind) const;
  // 256 entries: per after level of plane 0, the mean |before - after| of
  // the region's changed pixels; all 0 for a region outside before.
  static void GetDenoiseHistogram(float* histogram, TqRect region, const DenoiseImageDebug& before,
                                  const DenoiseImageDebug& after);
  // Bytes 0, 1 and 2 of each 4-byte output pixel take the source sample.
  static void ConvertYToRGB32(const unsigned char* source, unsigned char* output, int width, int height,
                              int sourceStride, int outputStride);

  const uint8_t* DifferencePlane(int k) const { return m_pDifference[k]; }
  RECT Region() const { return m_region; }

 private:
  uint8_t* m_pDifference[3] = {nullptr, nullptr, nullptr};
  int32_t m_nWidth = 0;
  int32_t m_nHeight = 0;
  int32_t m_nStride = 0;
  RECT m_region = {};
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
