// Compiled for AVX2 without fused multiply-add (see BokehConvolutionAvx2.h);
// reached only after BokehRowsHaveAvx2, which checks the processor in
// BokehConvolution.cpp.
#include <immintrin.h>

#include <algorithm>
#include <cstring>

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

// Sixteen pixels of the planar form: B, G, R and weight, two vectors of
// eight each; the same products and sums per pixel as Block16, eight sums
// in flight instead of ten (alpha is not summed).
struct PlanarBlock16 {
  __m256 a[4][2];
  PlanarBlock16() {
    for (auto& plane : a) plane[0] = plane[1] = _mm256_setzero_ps();
  }
  void Add(float value, const float* const* planes, ptrdiff_t at) {
    const __m256 v = _mm256_set1_ps(value);
    for (int p = 0; p < 4; ++p)
      for (int half = 0; half < 2; ++half)
        a[p][half] = _mm256_add_ps(a[p][half], _mm256_mul_ps(v, _mm256_loadu_ps(planes[p] + at + 8 * half)));
  }
  // A tap of value 1: 1 x a sample is the sample itself, so adding the
  // sample alone gives the same sums and leaves the multiplies out.
  void AddUnit(const float* const* planes, ptrdiff_t at) {
    for (int p = 0; p < 4; ++p)
      for (int half = 0; half < 2; ++half)
        a[p][half] = _mm256_add_ps(a[p][half], _mm256_loadu_ps(planes[p] + at + 8 * half));
  }
  void Load(const float* from) {
    for (int p = 0; p < 4; ++p)
      for (int half = 0; half < 2; ++half) a[p][half] = _mm256_load_ps(from + 16 * p + 8 * half);
  }
  void Store(float* to) const {
    for (int p = 0; p < 4; ++p)
      for (int half = 0; half < 2; ++half) _mm256_store_ps(to + 16 * p + 8 * half, a[p][half]);
  }
  void Write(float alpha, float* out) const {
    alignas(32) float sums[4][16];
    for (int p = 0; p < 4; ++p) {
      _mm256_store_ps(sums[p], a[p][0]);
      _mm256_store_ps(sums[p] + 8, a[p][1]);
    }
    for (int n = 0; n < 16; ++n) {
      const float w = sums[3][n];
      for (int k = 0; k < 3; ++k) out[4 * n + k] = w > 0.0f ? sums[k][n] / w : sums[k][n];
      out[4 * n + 3] = alpha;
    }
  }
};

// The unit taps' sums of a 16-pixel block, one kernel row at a time: vector
// half 0 holds pixels 0 ... 7, half 1 pixels 8 ... 15. Row j's tap k of half
// h reads its plane at k + 8h, so at one step t along the row (t counted
// from the row's first tap) both halves read the same eight samples, half
// 0 as tap t and half 1 as tap t - 8: four loads serve eight sums. Half 1
// ends each row eight steps after half 0; those steps run beside half 0's
// first eight of the next row, so that eight independent sums stay in
// flight. Every sum still adds its taps row by row, left to right, as the
// other forms do.
inline __attribute__((always_inline)) void AddUnitStep(PlanarBlock16& b, const float* const* p, int half,
                                                       ptrdiff_t at) {
  for (int k = 0; k < 4; ++k) b.a[k][half] = _mm256_add_ps(b.a[k][half], _mm256_loadu_ps(p[k] + at));
}

// One kernel row of a block: its taps at p[k] + row + t, t < span, and half
// 1's pending steps of the row before at tail ... tailEnd - 1. The next
// row's pending steps are row + max(8, span) ... row + span + 7.
inline __attribute__((always_inline)) void UnitTapRow(PlanarBlock16& b, const float* const* p, ptrdiff_t row,
                                                      int32_t span, ptrdiff_t tail, ptrdiff_t tailEnd) {
  // Half 0's first min(8, span) steps beside half 1's pending ones.
  const int32_t head = std::min(span, 8);
  int32_t t = 0;
  for (; t < head && tail < tailEnd; ++t, ++tail) {
    AddUnitStep(b, p, 1, tail);
    AddUnitStep(b, p, 0, row + t);
  }
  for (; tail < tailEnd; ++tail) AddUnitStep(b, p, 1, tail);
  for (; t < head; ++t) AddUnitStep(b, p, 0, row + t);
  // Both halves: half 0's taps 8 ... span - 1, half 1's 0 ... span - 9.
  const float* p0 = p[0];
  const float* p1 = p[1];
  const float* p2 = p[2];
  const float* p3 = p[3];
  for (t = 8; t < span; ++t) {
    __m256 v0 = _mm256_loadu_ps(p0 + row + t);
    __m256 v1 = _mm256_loadu_ps(p1 + row + t);
    __m256 v2 = _mm256_loadu_ps(p2 + row + t);
    __m256 v3 = _mm256_loadu_ps(p3 + row + t);
    // Held in registers: the compiler would otherwise fold each load into
    // both additions and read every sample twice.
    __asm__("" : "+x"(v0), "+x"(v1), "+x"(v2), "+x"(v3));
    b.a[0][0] = _mm256_add_ps(b.a[0][0], v0);
    b.a[1][0] = _mm256_add_ps(b.a[1][0], v1);
    b.a[2][0] = _mm256_add_ps(b.a[2][0], v2);
    b.a[3][0] = _mm256_add_ps(b.a[3][0], v3);
    b.a[0][1] = _mm256_add_ps(b.a[0][1], v0);
    b.a[1][1] = _mm256_add_ps(b.a[1][1], v1);
    b.a[2][1] = _mm256_add_ps(b.a[2][1], v2);
    b.a[3][1] = _mm256_add_ps(b.a[3][1], v3);
  }
}

// Eight interleaved BGRA pixels (four vectors of two) as eight B, G and R.
void SplitEight(__m256 p01, __m256 p23, __m256 p45, __m256 p67, float* b, float* g, float* r) {
  // unpack pairs lanes (0 2 | 1 3), the shuffle gathers (0 2 4 6 | 1 3 5 7),
  // the permutation puts the eight in order.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  const __m256 lo0 = _mm256_unpacklo_ps(p01, p23), hi0 = _mm256_unpackhi_ps(p01, p23);
  const __m256 lo1 = _mm256_unpacklo_ps(p45, p67), hi1 = _mm256_unpackhi_ps(p45, p67);
  _mm256_storeu_ps(b, _mm256_permutevar8x32_ps(_mm256_shuffle_ps(lo0, lo1, 0x44), order));
  _mm256_storeu_ps(g, _mm256_permutevar8x32_ps(_mm256_shuffle_ps(lo0, lo1, 0xEE), order));
  _mm256_storeu_ps(r, _mm256_permutevar8x32_ps(_mm256_shuffle_ps(hi0, hi1, 0x44), order));
}

}  // namespace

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

void BokehFoldRowsPlanarAvx2(const float* colour0, const float* colour1, const float* weight0, const float* weight1,
                             int32_t columns, float* b, float* g, float* r, float* w) {
  int32_t i = 0;
  if (colour1 != nullptr) {
    for (; i + 8 <= columns; i += 8) {
      const float* c0 = colour0 + 4 * ptrdiff_t(i);
      const float* c1 = colour1 + 4 * ptrdiff_t(i);
      __m256 q[4];
      for (int m = 0; m < 4; ++m) q[m] = _mm256_add_ps(_mm256_loadu_ps(c0 + 8 * m), _mm256_loadu_ps(c1 + 8 * m));
      SplitEight(q[0], q[1], q[2], q[3], b + i, g + i, r + i);
      _mm256_storeu_ps(w + i, _mm256_add_ps(_mm256_loadu_ps(weight0 + i), _mm256_loadu_ps(weight1 + i)));
    }
    for (; i < columns; ++i) {
      b[i] = colour0[4 * i] + colour1[4 * i];
      g[i] = colour0[4 * i + 1] + colour1[4 * i + 1];
      r[i] = colour0[4 * i + 2] + colour1[4 * i + 2];
      w[i] = weight0[i] + weight1[i];
    }
    return;
  }
  for (; i + 8 <= columns; i += 8) {
    const float* c0 = colour0 + 4 * ptrdiff_t(i);
    SplitEight(_mm256_loadu_ps(c0), _mm256_loadu_ps(c0 + 8), _mm256_loadu_ps(c0 + 16), _mm256_loadu_ps(c0 + 24),
               b + i, g + i, r + i);
    _mm256_storeu_ps(w + i, _mm256_loadu_ps(weight0 + i));
  }
  for (; i < columns; ++i) {
    b[i] = colour0[4 * i];
    g[i] = colour0[4 * i + 1];
    r[i] = colour0[4 * i + 2];
    w[i] = weight0[i];
  }
}

void BokehAddRowsAvx2(const float* a, const float* b, int32_t n, float* out) {
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) _mm256_storeu_ps(out + i, _mm256_add_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i)));
  for (; i < n; ++i) out[i] = a[i] + b[i];
}

float BokehFoldedAlphaSumAvx2(float alpha, const float* kernel, ptrdiff_t kernelStride, const int32_t* first,
                              const int32_t* last, int32_t rows) {
  // The alpha lane of the interleaved forms: the folded rows hold alpha +
  // alpha, the last (the kernel's middle row) alpha itself.
  const float folded = alpha + alpha;
  float sum = 0.0f;
  for (int32_t j = 0; j < rows; ++j) {
    const float* v = kernel + j * kernelStride;
    const float a = j + 1 == rows ? alpha : folded;
    for (int32_t k = first[j]; k <= last[j]; ++k) sum += v[k] * a;
  }
  return sum;
}

void BokehDensePlanarRowsAvx2(const float* const* planes, ptrdiff_t planeStride, const float* kernel,
                              ptrdiff_t kernelStride, const int32_t* first, const int32_t* last, int32_t rows,
                              bool unitTaps, int32_t width, float alpha, float* out) {
  int32_t c = 0;
  for (; c + 16 <= width; c += 16) {
    PlanarBlock16 b;
    for (int32_t j = 0; j < rows; ++j) {
      const float* v = kernel + j * kernelStride;
      const ptrdiff_t row = j * planeStride + c;
      if (unitTaps) {
        for (int32_t k = first[j]; k <= last[j]; ++k) b.AddUnit(planes, row + k);
      } else {
        for (int32_t k = first[j]; k <= last[j]; ++k) b.Add(v[k], planes, row + k);
      }
    }
    b.Write(alpha, out + 4 * ptrdiff_t(c));
  }
  for (; c < width; ++c) {
    float sums[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int32_t j = 0; j < rows; ++j) {
      const float* v = kernel + j * kernelStride;
      const ptrdiff_t row = j * planeStride + c;
      for (int32_t k = first[j]; k <= last[j]; ++k)
        for (int p = 0; p < 4; ++p) sums[p] += v[k] * planes[p][row + k];
    }
    float* px = out + 4 * ptrdiff_t(c);
    for (int k = 0; k < 3; ++k) px[k] = sums[3] > 0.0f ? sums[k] / sums[3] : sums[k];
    px[3] = alpha;
  }
}

void BokehFoldedUnitTapRowAvx2(const float* const* near, const float* const* far, ptrdiff_t planeStride,
                               const int32_t* first, const int32_t* last, int32_t rows, int32_t width,
                               int32_t columns, float alpha, float* fold, ptrdiff_t foldStride, float* sums,
                               float* out) {
  const int32_t blocks = (width + 15) / 16;
  // The last block ends at the row's end; the pixels it shares with the one
  // before get the same sums.
  auto columnOf = [width](int32_t i) { return std::min<ptrdiff_t>(16 * ptrdiff_t(i), width - 16); };
  std::memset(sums, 0, sizeof(float) * 64 * size_t(blocks));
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
        BokehAddRowsAvx2(near[j] + k * planeStride, far[j] + k * planeStride, columns, to);
    }
    const ptrdiff_t row = slot + first[j];
    const int32_t span = last[j] - first[j] + 1;
    for (int32_t i = 0; i < blocks; ++i) {
      const ptrdiff_t c = columnOf(i);
      PlanarBlock16 b;
      b.Load(sums + 64 * ptrdiff_t(i));
      UnitTapRow(b, p, row + c, span, tail + c, tailEnd + c);
      b.Store(sums + 64 * ptrdiff_t(i));
    }
    tail = row + std::max(8, span);
    tailEnd = row + span + 8;
  }
  for (int32_t i = 0; i < blocks; ++i) {
    const ptrdiff_t c = columnOf(i);
    PlanarBlock16 b;
    b.Load(sums + 64 * ptrdiff_t(i));
    for (ptrdiff_t t = tail; t < tailEnd; ++t) AddUnitStep(b, p, 1, t + c);
    b.Write(alpha, out + 4 * c);
  }
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
