// Pictures for inspecting a run of the version-4 denoiser: absolute
// difference planes between two pictures, any plane or difference drawn as
// grey into a 4-byte picture, the mean change per luma level inside a
// rectangle, and a signed or absolute difference of two planes. No
// operation of the engine makes one.
//
// Every plane it reads or writes, those of both pictures included, is
// width x height samples stepping by the debugger's stride: the pictures
// handed to it carry 4:4:4 planes of that size, not the chain's 4:2:0.
// This engine's form has no region; the shared operations (release and
// grey rendering, photo/denoise/DenoiseDebuggerShared.cpp) compile
// against it.
#pragma once

#include <cstdint>

#include "photo/denoise/DenoiseRecordsV4.h"
#include "photo/include/DenoiseRecords.h"
#include "photo/include/StereoRecords.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class DenoiseDebugger {
 public:
  DenoiseDebugger() = default;
  ~DenoiseDebugger();
  DenoiseDebugger(const DenoiseDebugger&) = delete;
  DenoiseDebugger& operator=(const DenoiseDebugger&) = delete;

  // Stores the sizes and makes each difference plane anew, height x stride
  // bytes; throws std::bad_alloc (the planes made before stay).
  void Initialize(int width, int height, int stride);
  // Difference plane of Y, U, V: min(255, scale |first - second|), a scale
  // below 2 taken as 1.
  void ProcessImage(DenoiseImageYUV first, DenoiseImageYUV second, int scale);
  // The chosen plane as blue = green = red at 4 bytes a pixel of out (its
  // alpha bytes kept, its pixel format not read); nothing unless out is
  // the debugger's width and height, or for an unknown plane.
  void GetDenoiseDebugImage(DenoiseImage& out, DenoiseImageYUV first, DenoiseImageYUV second,
                            DenoiseDebugImage which) const;
  // 256 entries: per level v of second's luma, the mean |first - second|
  // of the rectangle's changed pixels (right and bottom exclusive, indices
  // by first's stride). All 0 when the rectangle starts at a negative place
  // or ends past first's width or height.
  static void GetDenoiseHistogram(float* histogram, TqRect rectangle, DenoiseImageYUV first, DenoiseImageYUV second);
  // d = a - b per sample, a scale below 2 taken as 1: min(255, scale |d|),
  // or clamp(scale d + 128, 0, 255) in the signed form. Sixteen samples at
  // a time unless dst's rows share memory with those of a or b.
  static void GetDifference(unsigned char* dst, const unsigned char* a, const unsigned char* b, int width, int height,
                            int stride, bool signedDifference, int scale);
  // Bytes 0, 1 and 2 of each 4-byte output pixel take the source sample.
  static void ConvertYToRGB32(const unsigned char* source, unsigned char* output, int width, int height,
                              int sourceStride, int outputStride);

  const uint8_t* DifferencePlane(int k) const { return m_pDifference[k]; }

 private:
  uint8_t* m_pDifference[3] = {nullptr, nullptr, nullptr};
  int32_t m_nWidth = 0;
  int32_t m_nHeight = 0;
  int32_t m_nStride = 0;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
