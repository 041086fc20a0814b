// Compiled for AVX-512F without contraction (see BokehConvolutionAvx512.h);
// reached only after BokehRowsHaveAvx512, which checks the processor in
// BokehConvolution.cpp.
#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "photo/blur/BokehConvolutionAvx512.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

// Thirty-two pixels of the planar form: B, G, R and weight, two vectors of
// sixteen each (half 0 pixels 0 ... 15, half 1 pixels 16 ... 31).
struct PlanarBlock32 {
  __m512 a[4][2];
  void Load(const float* from) {
    for (int p = 0; p < 4; ++p)
      for (int half = 0; half < 2; ++half) a[p][half] = _mm512_loadu_ps(from + 32 * p + 16 * half);
  }
  void Store(float* to) const {
    for (int p = 0; p < 4; ++p)
      for (int half = 0; half < 2; ++half) _mm512_storeu_ps(to + 32 * p + 16 * half, a[p][half]);
  }
  // B, G and R over the weight sum where it is positive, alpha given, as
  // the other forms write a pixel.
  void Write(float alpha, float* out) const {
    alignas(64) float sums[4][32];
    Store(&sums[0][0]);
    for (int n = 0; n < 32; ++n) {
      const float w = sums[3][n];
      for (int k = 0; k < 3; ++k) out[4 * n + k] = w > 0.0f ? sums[k][n] / w : sums[k][n];
      out[4 * n + 3] = alpha;
    }
  }
};

inline __attribute__((always_inline)) void AddUnitStep(PlanarBlock32& b, const float* const* p, int half,
                                                       ptrdiff_t at) {
  for (int k = 0; k < 4; ++k) b.a[k][half] = _mm512_add_ps(b.a[k][half], _mm512_loadu_ps(p[k] + at));
}

// One kernel row of a block, as the 256-bit form's UnitTapRow with halves
// sixteen pixels apart: at step t both halves read the same sixteen
// samples, half 0 as tap t and half 1 as tap t - 16, and half 1's last
// sixteen steps of a row run beside half 0's first of the next. The
// block's taps are at p[k] + row + t, t < span; half 1's pending steps of
// the row before at tail ... tailEnd - 1.
inline __attribute__((always_inline)) void UnitTapRow(PlanarBlock32& b, const float* const* p, ptrdiff_t row,
                                                      int32_t span, ptrdiff_t tail, ptrdiff_t tailEnd) {
  const int32_t head = std::min(span, 16);
  int32_t t = 0;
  for (; t < head && tail < tailEnd; ++t, ++tail) {
    AddUnitStep(b, p, 1, tail);
    AddUnitStep(b, p, 0, row + t);
  }
  for (; tail < tailEnd; ++tail) AddUnitStep(b, p, 1, tail);
  for (; t < head; ++t) AddUnitStep(b, p, 0, row + t);
  const float* p0 = p[0];
  const float* p1 = p[1];
  const float* p2 = p[2];
  const float* p3 = p[3];
  for (t = 16; t < span; ++t) {
    __m512 v0 = _mm512_loadu_ps(p0 + row + t);
    __m512 v1 = _mm512_loadu_ps(p1 + row + t);
    __m512 v2 = _mm512_loadu_ps(p2 + row + t);
    __m512 v3 = _mm512_loadu_ps(p3 + row + t);
    // Held in registers: each load serves both halves.
    __asm__("" : "+v"(v0), "+v"(v1), "+v"(v2), "+v"(v3));
    b.a[0][0] = _mm512_add_ps(b.a[0][0], v0);
    b.a[1][0] = _mm512_add_ps(b.a[1][0], v1);
    b.a[2][0] = _mm512_add_ps(b.a[2][0], v2);
    b.a[3][0] = _mm512_add_ps(b.a[3][0], v3);
    b.a[0][1] = _mm512_add_ps(b.a[0][1], v0);
    b.a[1][1] = _mm512_add_ps(b.a[1][1], v1);
    b.a[2][1] = _mm512_add_ps(b.a[2][1], v2);
    b.a[3][1] = _mm512_add_ps(b.a[3][1], v3);
  }
}

// out[i] = a[i] + b[i] over n floats.
void AddRows(const float* a, const float* b, int32_t n, float* out) {
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) _mm512_storeu_ps(out + i, _mm512_add_ps(_mm512_loadu_ps(a + i), _mm512_loadu_ps(b + i)));
  for (; i < n; ++i) out[i] = a[i] + b[i];
}

}  // namespace

void BokehFoldedUnitTapRowAvx512(const float* const* near, const float* const* far, ptrdiff_t planeStride,
                                 const int32_t* first, const int32_t* last, int32_t rows, int32_t width,
                                 int32_t columns, float alpha, float* fold, ptrdiff_t foldStride, float* sums,
                                 float* out) {
  const int32_t blocks = (width + 31) / 32;
  // The last block ends at the row's end; the pixels it shares with the one
  // before get the same sums.
  auto columnOf = [width](int32_t i) { return std::min<ptrdiff_t>(32 * ptrdiff_t(i), width - 32); };
  std::memset(sums, 0, sizeof(float) * 128 * size_t(blocks));
  const float* const p[4] = {fold, fold + foldStride, fold + 2 * foldStride, fold + 3 * foldStride};
  ptrdiff_t tail = 0, tailEnd = 0;
  int32_t used = 0;
  for (int32_t j = 0; j < rows; ++j) {
    if (first[j] > last[j]) continue;
    // Folded rows take turns in two slots: the row before's stays for its
    // pending steps.
    const ptrdiff_t slot = 4 * foldStride * (used++ & 1);
    for (int k = 0; k < 4; ++k) {
      float* to = fold + slot + k * foldStride;
      if (far[j] == nullptr)
        std::memcpy(to, near[j] + k * planeStride, sizeof(float) * size_t(columns));
      else
        AddRows(near[j] + k * planeStride, far[j] + k * planeStride, columns, to);
    }
    const ptrdiff_t row = slot + first[j];
    const int32_t span = last[j] - first[j] + 1;
    for (int32_t i = 0; i < blocks; ++i) {
      const ptrdiff_t c = columnOf(i);
      PlanarBlock32 b;
      b.Load(sums + 128 * ptrdiff_t(i));
      UnitTapRow(b, p, row + c, span, tail + c, tailEnd + c);
      b.Store(sums + 128 * ptrdiff_t(i));
    }
    tail = row + std::max(16, span);
    tailEnd = row + span + 16;
  }
  for (int32_t i = 0; i < blocks; ++i) {
    const ptrdiff_t c = columnOf(i);
    PlanarBlock32 b;
    b.Load(sums + 128 * ptrdiff_t(i));
    for (ptrdiff_t t = tail; t < tailEnd; ++t) AddUnitStep(b, p, 1, t + c);
    b.Write(alpha, out + 4 * c);
  }
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
