// The six Gaussian levels of an octave: each a valid 7 x 7 convolution of
// the octave's float image, the result of the window centred on (x, y) at
// (x, y), so that a 3-pixel border stays as the caller set it (0).
//
// Sums. Every output is the sum of the 49 products taken kernel row by
// kernel row, left to right, from 0, multiplied and added separately; the
// vector form takes four neighbouring outputs through the same steps, so
// both forms give the same bits.
#include <emmintrin.h>

#include <algorithm>

#include "photo/alignment/ImageAlignmentSIFT.h"
#include "engutil/host/CpuCount.h"

namespace photo {
inline namespace VX_PHOTO_NS {
namespace {

float ConvolveAt(const float* window, int32_t stride, const float* kernel) {
  float sum = 0.0f;
  for (int32_t j = 0; j < 7; ++j)
    for (int32_t k = 0; k < 7; ++k) sum += kernel[j * 7 + k] * window[int64_t(j) * stride + k];
  return sum;
}

}  // namespace

void ImageAlignmentSIFT::ConvolveValidRows(const float* source, float* destination, int32_t width, int32_t stride,
                                           int32_t first, int32_t end, const float* kernel, bool vector) {
  const int32_t xEnd = width - 3;  // one past the last output column
  for (int32_t y = first; y < end; ++y) {
    const float* top = source + int64_t(y - 3) * stride;  // the windows' first row
    float* out = destination + int64_t(y) * stride;
    int32_t x = 3;
    if (vector) {
      for (; x + 4 <= xEnd; x += 4) {
        __m128 sum = _mm_setzero_ps();
        for (int32_t j = 0; j < 7; ++j) {
          const float* row = top + int64_t(j) * stride + (x - 3);
          for (int32_t k = 0; k < 7; ++k)
            sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(kernel[j * 7 + k]), _mm_loadu_ps(row + k)));
        }
        _mm_storeu_ps(out + x, sum);
      }
    }
    for (; x < xEnd; ++x) out[x] = ConvolveAt(top + (x - 3), stride, kernel);
  }
}

void ImageAlignmentSIFT::GetSmoothBand(int32_t height, int32_t index, int32_t count, int32_t& first,
                                       int32_t& end) {
  if (height <= 14) {
    // Too few rows to share: the first band holds them all.
    first = 3;
    end = index == 0 ? std::max(height - 3, 3) : 3;
    return;
  }
  int32_t start = 0, next = 0;
  SplitEvenly(height - 14, count, index, start, next);
  first = start + 3;
  end = index == count - 1 ? height - 3 : next + 3;
}

void ImageAlignmentSIFT::GuassianSmoothMultiThread(const GaussianSmoothParameter& parameter, int32_t index,
                                                   int32_t count) {
  const QvImage* source = parameter.pFloatImage;
  const int32_t stride = source->rowStride / int32_t(sizeof(float));
  int32_t first = 0, end = 0;
  GetSmoothBand(source->height, index, count, first, end);
  if (source->width < 7 || first >= end) return;
  const bool vector = engutil::g_cpu_count.HasSSE2();
  for (int32_t i = 0; i < kLevels; ++i)
    ConvolveValidRows(reinterpret_cast<const float*>(source->imageData),
                      reinterpret_cast<float*>(parameter.ppGaussian[i]->imageData), source->width, stride, first,
                      end, parameter.pTable->GetTable(i), vector);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
