// Small helpers of the refinement's level code (levels, descent, pyramid):
// row copies, the extended mask reduction, the padded-buffer layout and the
// clock of a run's timings.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "platform/ImagePrimitives.h"
#include "engutil/memory/MemoryManager.h"
#include "photo/resizesmooth/ResamplerSizeConvert.h"

namespace photo {
inline namespace VX_PHOTO_NS {
namespace refinement {

inline int32_t Align16(int32_t v) { return (v + 15) & ~15; }

// An exact halving: half in both directions, or half in one and equal in
// the other.
inline bool IsExactHalving(int32_t sw, int32_t sh, int32_t dw, int32_t dh) {
  return (2 * int64_t(dw) == sw && (2 * int64_t(dh) == sh || dh == sh)) || (dw == sw && 2 * int64_t(dh) == sh);
}

template <typename T>
void CopyRows(const T* source, int32_t sourceStride, T* target, int32_t targetStride, int32_t width,
              int32_t height) {
  for (int32_t y = 0; y < height; ++y)
    std::memcpy(target + int64_t(y) * targetStride, source + int64_t(y) * sourceStride, size_t(width) * sizeof(T));
}

// A pixel of the target is set when any source pixel it covers is set.
inline void DownScaleMask(const uint8_t* source, int32_t sw, int32_t sh, int32_t sourceStride, uint8_t* target,
                          int32_t tw, int32_t th, int32_t targetStride) {
  ResamplerSizeConvert convert;
  convert.Initialize(sw, sh, sourceStride, tw, th, targetStride);
  convert.DownScaleMaskExtended(source, target);
}

// The 8-bit plane resize of the levels (both at their first picture
// pixel): a row copy at equal size, else the square-pixel resampler with
// 8 (super-sampling) taken as 2 (linear) on an exact halving; a failing
// buffer-size query leaves the target as it was. `observe`, when given,
// sees each resampler call (sizes and the interpolation passed).
template <typename Observe>
void ResizePlane8(const uint8_t* source, int32_t sw, int32_t sh, int32_t sourceStride, uint8_t* target, int32_t tw,
                  int32_t th, int32_t targetStride, int32_t interpolation, Observe&& observe) {
  if (sw == tw && sh == th) return CopyRows(source, sourceStride, target, targetStride, sw, sh);
  if (interpolation == IPPI_INTER_SUPER && IsExactHalving(sw, sh, tw, th)) interpolation = IPPI_INTER_LINEAR;
  const IppiRect from{0, 0, sw, sh}, to{0, 0, tw, th};
  int bytes = 0;
  if (ippiResizeGetBufSize(from, to, 1, interpolation, &bytes) != ippStsNoErr) return;
  uint8_t* scratch = nullptr;
  engutil::AutoAlignedMallocByManager<uint8_t> hold(scratch, uint64_t(std::max(bytes, 1)));
  observe(sw, sh, tw, th, interpolation);
  ippiResizeSqrPixel_8u_C1R(source, IppiSize{sw, sh}, sourceStride, from, target, targetStride, to,
                            double(tw) / double(sw), double(th) / double(sh), 0.0, 0.0, interpolation, scratch);
}

// Replicates the edge pixels of a w x h picture into the border of `pad`
// (buffer at its padded top-left): the first and last pixel of each row to
// its left and right, then the first and last row (whole) above and below.
inline void PadBuffer(uint8_t* buffer, int32_t width, int32_t height, int32_t stride, int32_t pad) {
  if (width < 1 || height < 1) return;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = buffer + int64_t(y + pad) * stride;
    std::memset(row, row[pad], size_t(pad));
    std::memset(row + pad + width, row[pad + width - 1], size_t(pad));
  }
  const uint8_t* first = buffer + int64_t(pad) * stride;
  const uint8_t* last = buffer + int64_t(pad + height - 1) * stride;
  for (int32_t y = 0; y < pad; ++y) {
    std::memcpy(buffer + int64_t(y) * stride, first, size_t(stride));
    std::memcpy(buffer + int64_t(pad + height + y) * stride, last, size_t(stride));
  }
}

// Milliseconds of the monotonic clock (the times of a run).
inline int64_t NowMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Bytes of a padded level buffer: align16(h) + 2 pad rows of the stride.
inline uint64_t PaddedBytes(int32_t height, int32_t stride, int32_t pad) {
  return uint64_t(Align16(height) + 2 * pad) * uint64_t(stride);
}

// The first picture pixel of a padded buffer.
template <typename T>
T* Inner(T* buffer, int32_t stride, int32_t pad) {
  return buffer + int64_t(pad) * stride + pad;
}

// A padded buffer of a level, from the pooled allocator.
struct PaddedBuffer {
  explicit PaddedBuffer(uint64_t bytes) : hold(data, bytes) {}
  uint8_t* data = nullptr;
  engutil::AutoAlignedMallocByManager<uint8_t> hold;
};

}  // namespace refinement
}  // namespace VX_PHOTO_NS
}  // namespace photo
