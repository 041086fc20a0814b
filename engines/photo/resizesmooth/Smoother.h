// Separable smoothing of 8-bit planes (Smoother: binomial kernels of 3, 5, 7
// and 9 taps, 3 x 3 and 5 x 5 box means) and signed 16-bit planes
// (SmootherShort: the two box means), through a work buffer reused by every
// call. Each filter sums every source row horizontally into the buffer,
// replicates the first and last of those rows, then sums vertically into the
// destination. Edge pixels stand in for those beyond the plane on all four
// sides.
//
// Normalisation of the 2-D sum S: 3 taps binomial (S + 8) >> 4, 5 taps
// (S + 128) >> 8; box means (S x 7282) >> 16 (floor(S / 9) for 8-bit
// samples) and (S x 2622) >> 16 (one above floor(S / 25) for some sums from
// 4699 up). The 16-bit sums are 32-bit; the box means take bits 16 ... 31 of
// the 32-bit product as a signed sample.
//
// Planes are row-major; strides count samples. Source and destination may
// be the same plane. Only columns 0 ... width - 1 of either are touched.
// Initialize with at least the size of every plane filtered later; the
// filters do not check it. One thread uses an object at a time.
#pragma once

#include <cstdint>

#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// The work buffer of horizontal sums (16-bit for 8-bit planes, 32-bit for
// 16-bit ones) that a smoother owns.
template <typename Work>
class SmootherBuffer {
 public:
  SmootherBuffer() = default;
  ~SmootherBuffer() { UnInitialize(); }
  SmootherBuffer(const SmootherBuffer&) = delete;
  SmootherBuffer& operator=(const SmootherBuffer&) = delete;

  // The work-row stride becomes width rounded up to a multiple of 8; the old
  // buffer is freed and height + 4 rows are taken from engutil::g_memory_manager
  // (alignment 32). Throws std::bad_alloc, the buffer then null.
  void Initialize(int32_t width, int32_t height);
  void UnInitialize();

  Work* m_pBuffer = nullptr;
  int32_t m_nStride = 0;  // in elements
};

class Smoother : public SmootherBuffer<uint16_t> {
 public:
  void Gaussian3x3(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t srcStride,
                   int32_t dstStride);
  void Gaussian5x5(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t srcStride,
                   int32_t dstStride);
  // Gaussian5x5 into the destination, then Gaussian3x3 (7 x 7) or Gaussian5x5
  // (9 x 9) on it in place.
  void Gaussian7x7(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t srcStride,
                   int32_t dstStride);
  void Gaussian9x9(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t srcStride,
                   int32_t dstStride);
  void Average3x3(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t srcStride,
                  int32_t dstStride);
  void Average5x5(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t srcStride,
                  int32_t dstStride);
};

class SmootherShort : public SmootherBuffer<int32_t> {
 public:
  // Planes narrower than 2 (3 x 3) or 4 (5 x 5) columns are not served: the
  // destination is left as it is.
  void Average3x3(const int16_t* src, int16_t* dst, int32_t width, int32_t height, int32_t srcStride,
                  int32_t dstStride);
  void Average5x5(const int16_t* src, int16_t* dst, int32_t width, int32_t height, int32_t srcStride,
                  int32_t dstStride);
};

extern template class SmootherBuffer<uint16_t>;
extern template class SmootherBuffer<int32_t>;

}  // namespace VX_PHOTO_NS
}  // namespace photo
