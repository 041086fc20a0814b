// The aperture of the bokeh blur: one of four 81 x 81 shape tables resampled
// to an odd size of at most 81 (the dense kernel, rows padded to a multiple
// of 4 floats), and the sparse list of its taps above 0.0001, covering the
// whole kernel or, for a mirror-symmetric shape, its first half of columns
// or rows.
//
// The tables are stored as the correlation reads them: a bright point is
// spread into the table turned by 180 degrees, so the heart and the star lie
// upside down in them.
#pragma once

#include <cstdint>

#include "photo/include/IBlur.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// The shapes of the interface's BokehShape (the shared constants'
// BOKEH_SHAPE_TYPE_CIRCLE ... BOKEH_SHAPE_TYPE_STAR).
inline constexpr BokehShape kBokehCircle = static_cast<BokehShape>(0);
inline constexpr BokehShape kBokehHeart = static_cast<BokehShape>(1);
inline constexpr BokehShape kBokehCross = static_cast<BokehShape>(2);
inline constexpr BokehShape kBokehStar = static_cast<BokehShape>(3);

struct BokehKernelTap {
  int32_t column;
  int32_t row;
  float weight;
};

class BokehKernel {
 public:
  static constexpr int32_t kBaseSize = 81;

  BokehKernel() = default;
  ~BokehKernel();
  BokehKernel(const BokehKernel&) = delete;
  BokehKernel& operator=(const BokehKernel&) = delete;

  // Every shape 0 ... 3 is mirror-symmetric left to right; circle and cross
  // also top to bottom.
  static bool IsShapeSymmetricX(BokehShape shape);
  static bool IsShapeSymmetricY(BokehShape shape);
  // Null for a value that is not a shape.
  static const float* GetBaseKernelArray(BokehShape shape);

  // Rebuilds the dense kernel for scale (> 0) and the taps with the two
  // half flags. False, the kernel untouched, for a value that is not a
  // shape. Throws std::bad_alloc when an array cannot be had; the size and
  // flags then stay, the failed array is empty and the tap count 0.
  bool SetKernelParameter(BokehShape shape, float scale, bool halfColumns, bool halfRows);

  // Resamples src (srcWidth x srcHeight) into dst, both centred, dst sizes
  // odd: every destination value is the mean of the source over its
  // footprint, scaled by scaleX and scaleY. Strides count floats. Only
  // covered destination values are written.
  static void Resize2DKernel(const float* src, int srcWidth, int srcHeight, int srcStride,
                             float* dst, int dstWidth, int dstHeight, int dstStride, float scaleX,
                             float scaleY);
  // The source indices first ... last covering [start, end] and their
  // weights; returns the count (0, writing nothing, when last < first).
  static int DistributePixels(float start, float end, int first, int last, int* indices,
                              float* weights);
  // Rebuilds the taps from the dense values and the half flags.
  void SetupSparseKernel();
  // Writes the dense kernel as an 8-bit grey picture under the formatted
  // path. A debug aid: no operation calls it.
  void SaveKernelImage(const char* format, ...) const __attribute__((format(printf, 2, 3)));

  BokehShape GetShape() const { return m_shape; }
  bool IsHalfColumns() const { return m_bHalfColumns; }
  bool IsHalfRows() const { return m_bHalfRows; }
  int32_t GetSize() const { return m_nSize; }
  int32_t GetStride() const { return m_nStride; }
  const float* GetKernel() const { return m_pKernel; }
  const BokehKernelTap* GetTaps() const { return m_pTaps; }
  int32_t GetTapCount() const { return m_nTapCount; }

  static const float base_circle_kernel[kBaseSize * kBaseSize];
  static const float base_heart_kernel[kBaseSize * kBaseSize];
  static const float base_cross_kernel[kBaseSize * kBaseSize];
  static const float base_star_kernel[kBaseSize * kBaseSize];

 private:
  BokehShape m_shape = kBokehCircle;
  bool m_bHalfColumns = false;
  bool m_bHalfRows = false;
  int32_t m_nSize = 0;
  int32_t m_nStride = 0;
  float* m_pKernel = nullptr;
  BokehKernelTap* m_pTaps = nullptr;
  int32_t m_nTapCount = 0;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
