// Compiled for AVX2 without fused multiply-add (see BokehConvolutionAvx2.h);
// reached only after BokehRowsHaveAvx2.
#include <immintrin.h>

#include "photo/blur/BokehConvolutionAvx2.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

// Sixteen pixels: eight colour vectors of two pixels each and two weight
// vectors of eight, ten independent sums in flight.
struct Block16 {
  __m256 a[8];
  __m256 s[2];
  Block16() {
    for (__m256& v : a) v = _mm256_setzero_ps();
    s[0] = s[1] = _mm256_setzero_ps();
  }
  void Add(float value, const float* colour, const float* weight) {
    const __m256 v = _mm256_set1_ps(value);
    for (int m = 0; m < 8; ++m) a[m] = _mm256_add_ps(a[m], _mm256_mul_ps(v, _mm256_loadu_ps(colour + 8 * m)));
    s[0] = _mm256_add_ps(s[0], _mm256_mul_ps(v, _mm256_loadu_ps(weight)));
    s[1] = _mm256_add_ps(s[1], _mm256_mul_ps(v, _mm256_loadu_ps(weight + 8)));
  }
  // B, G and R over the weight sum where it is positive, alpha over the
  // kernel's sum, as the other forms write a pixel.
  void Write(float kernelSum, float* out) const {
    alignas(32) float colour[64];
    alignas(32) float weight[16];
    for (int m = 0; m < 8; ++m) _mm256_store_ps(colour + 8 * m, a[m]);
    _mm256_store_ps(weight, s[0]);
    _mm256_store_ps(weight + 8, s[1]);
    for (int n = 0; n < 16; ++n) {
      const float* c = colour + 4 * n;
      const float w = weight[n];
      for (int k = 0; k < 3; ++k) out[4 * n + k] = w > 0.0f ? c[k] / w : c[k];
      out[4 * n + 3] = c[3] / kernelSum;
    }
  }
};

}  // namespace

bool BokehRowsHaveAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

int32_t BokehDenseRowsAvx2(const float* preColour, ptrdiff_t colourStride, const float* preWeight,
                           ptrdiff_t weightStride, const float* kernel, ptrdiff_t kernelStride, const int32_t* first,
                           const int32_t* last, int32_t rows, int32_t width, float kernelSum, float* out) {
  int32_t c = 0;
  for (; c + 16 <= width; c += 16) {
    Block16 b;
    for (int32_t j = 0; j < rows; ++j) {
      const float* v = kernel + j * kernelStride;
      const float* pc = preColour + j * colourStride + 4 * ptrdiff_t(c);
      const float* pw = preWeight + j * weightStride + c;
      for (int32_t k = first[j]; k <= last[j]; ++k) b.Add(v[k], pc + 4 * k, pw + k);
    }
    b.Write(kernelSum, out + 4 * ptrdiff_t(c));
  }
  return c;
}

int32_t BokehSparseRowsAvx2(const float* preColour, const float* preWeight, const float* tapWeights,
                            const int32_t* colourOffsets, const int32_t* weightOffsets, int32_t taps, int32_t width,
                            float kernelSum, float* out) {
  int32_t c = 0;
  for (; c + 16 <= width; c += 16) {
    Block16 b;
    const float* pc = preColour + 4 * ptrdiff_t(c);
    const float* pw = preWeight + c;
    for (int32_t i = 0; i < taps; ++i) b.Add(tapWeights[i], pc + colourOffsets[i], pw + weightOffsets[i]);
    b.Write(kernelSum, out + 4 * ptrdiff_t(c));
  }
  return c;
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
