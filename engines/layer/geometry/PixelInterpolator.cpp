/*
 * Computes interpolated pixel values from 8-bit images, with the four-byte cubic case done in SSE2
 * lanes where available. A weight table, plain after construction and smoothed by Init according
 * to scale, holds one row of four weights per 1/256 step. Each cubic sample first checks that its
 * window fits the clip, otherwise answers bilinearly, then picks one row for x and one for y. The
 * lane and scalar paths use the same integer arithmetic and so give the same bytes. Sampling only
 * reads the table, so Init has to come before the samples that need its smoothing.
 */
#include "layer/geometry/PixelInterpolator.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Dorvik {
inline namespace VX_LAYER_NS {
namespace {

// A float product widened to double and rounded half away from zero.
int16_t RoundWeight(float product) {
  double d = product;
  d += d < 0 ? -0.5 : 0.5;
  return static_cast<int16_t>(static_cast<int32_t>(d));
}

// The Catmull-Rom polynomials, each twice its weight, at t in float.
struct Taps {
  float p0, p1, p2, p3;
};

Taps TapsAt(int i) {
  const float t = static_cast<float>(i) * 0.00390625f;
  const float t2 = t * t;
  const float t3 = t2 * t;
  // Halfway, at i = 128, the values are -0.125, 1.125, 1.125 and -0.125, which the plain table
  // stores as -64, 576, 576 and -64, a sum of 1024.
  return {-t + 2.0f * t2 - t3, 2.0f - 5.0f * t2 + 3.0f * t3, t + 4.0f * t2 - 3.0f * t3, -t2 + t3};
}

// The smoothing value for a transform's scale.
float SmoothingFor(float scale) {
  // The first limit that holds decides, so the tests must stay in rising order. A NaN scale fails
  // them all and gets 0.
  if (scale <= 0.5f) return 0.6f;
  if (scale <= 0.55f) return 0.5f;
  if (scale <= 0.6f) return 0.35f;
  if (scale <= 0.65f) return 0.25f;
  if (scale <= 0.7f) return 0.15f;
  return 0.0f;
}

inline const uint8_t* At(const uint8_t* src, int stride, int step, long col, long row) {
  return src + row * static_cast<long>(stride) + col * static_cast<long>(step);
}

// Bilinear on the base pixel (ix, iy) of byte `b`, the right and lower
// neighbours replaced by the base pixel's column or row at the clip's right
// and bottom edges.
uint8_t BilinearByte(const uint8_t* src, int stride, int step, const Rect& clip, double x, double y, int b) {
  const long ix = static_cast<long>(x);
  const long iy = static_cast<long>(y);
  // The cast truncates toward zero, so for x between -1 and 0 the base is pixel 0 and fabs mirrors
  // the fraction: -0.25 samples like 0.25, with fx = 64.
  const int fx = static_cast<int>((std::fabs(x) - static_cast<double>(ix)) * 256.0);
  const int fy = static_cast<int>((std::fabs(y) - static_cast<double>(iy)) * 256.0);
  // At the last column or row the neighbour is the base pixel itself, so the blend there returns
  // the edge value and reads nothing beyond the clip.
  const long nx = ix + 1 < clip.right ? ix + 1 : ix;
  const long ny = iy + 1 < clip.bottom ? iy + 1 : iy;
  const int p00 = At(src, stride, step, ix, iy)[b];
  const int p01 = At(src, stride, step, nx, iy)[b];
  const int p10 = At(src, stride, step, ix, ny)[b];
  const int p11 = At(src, stride, step, nx, ny)[b];
  // The largest sum is 255 * 65536, which fits an int, and the shift brings it back to at most
  // 255, so no limiting is needed.
  const int v = ((256 - fy) * (p00 * (256 - fx) + p01 * fx) + fy * (p10 * (256 - fx) + p11 * fx)) >> 16;
  return static_cast<uint8_t>(v);
}

template <int Channels>
void BilinearPixel(const uint8_t* src, int stride, int step, const Rect& clip, double x, double y, uint8_t* dst) {
  for (int b = 0; b < Channels; ++b) dst[b] = BilinearByte(src, stride, step, clip, x, y, b);
}

#if defined(__SSE2__)
// Low 32 bits of the lane products (SSE2 has no 32-bit multiply-low); the
// same bits as the signed products, which never overflow here.
inline __m128i MulLo32(__m128i a, __m128i b) {
  // The unsigned multiply takes lanes 0 and 2 only; the shifted copies bring lanes 1 and 3 into
  // those places. The shuffles then gather the low halves, and the unpack restores the order 0, 1,
  // 2, 3. Signed weights work because the low 32 bits do not depend on signedness: -64 * 255 still
  // yields -16320.
  const __m128i even = _mm_mul_epu32(a, b);
  const __m128i odd = _mm_mul_epu32(_mm_srli_si128(a, 4), _mm_srli_si128(b, 4));
  return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                            _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

// The four bytes of a pixel as four 32-bit lanes.
inline __m128i Lanes(const uint8_t* px) {
  int32_t word;
  // Copying through memcpy allows an unaligned pixel and reads exactly four bytes, so the last
  // pixel of a row is not overrun.
  std::memcpy(&word, px, sizeof word);
  const __m128i zero = _mm_setzero_si128();
  return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero);
}

// The cubic sum of a BGRA pixel's four channels side by side, rounded and
// limited as the one-channel form does.
void CubicBgraLanes(const uint8_t* topLeft, int stride, int step, const int16_t* wx, const int16_t* wy,
                    uint8_t* dst) {
  // Lane k holds channel k throughout. The absolute weights of a row sum to at most about 1280, so
  // a total stays near 418 million at worst, well inside 32 bits.
  __m128i acc = _mm_setzero_si128();
  for (int r = 0; r < 4; ++r) {
    const uint8_t* row = topLeft + r * static_cast<long>(stride);
    __m128i h = _mm_setzero_si128();
    for (int c = 0; c < 4; ++c)
      h = _mm_add_epi32(h, MulLo32(Lanes(row + c * static_cast<long>(step)), _mm_set1_epi32(wx[c])));
    acc = _mm_add_epi32(acc, MulLo32(h, _mm_set1_epi32(wy[r])));
  }
  const __m128i v = _mm_srai_epi32(_mm_add_epi32(acc, _mm_set1_epi32(524288)), 20);
  // The two saturating packs do the limiting: after the shift the values fit 16 bits, and the
  // unsigned pack turns -20 into 0 and 287 into 255.
  const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(v, v), _mm_setzero_si128());
  const int32_t word = _mm_cvtsi128_si32(bytes);
  std::memcpy(dst, &word, sizeof word);
}
#endif

}  // namespace

CInterpolator::CInterpolator() { m_fnCalBicubicTable(); }

CInterpolator::~CInterpolator() = default;

void CInterpolator::m_fnCalBicubicTable() {
  for (int i = 0; i <= 256; ++i) {
    const Taps p = TapsAt(i);
    m_WeightTable[i][0] = RoundWeight(p.p0 * 512.0f);
    m_WeightTable[i][1] = RoundWeight(p.p1 * 512.0f);
    m_WeightTable[i][2] = RoundWeight(p.p2 * 512.0f);
    m_WeightTable[i][3] = RoundWeight(p.p3 * 512.0f);
  }
}

void CInterpolator::BuildTable(float c) {
  const float half = c / 2.0f;
  for (int i = 0; i <= 256; ++i) {
    const Taps p = TapsAt(i);
    // Every tap's share adds up to 1 over the four formulas, so brightness is kept. With c = 0.6
    // at i = 128 the row becomes 128, 384, 384, 128: the negative outer weights are gone and the
    // sum is still 1024.
    m_WeightTable[i][0] = RoundWeight((p.p0 + half * (p.p1 - p.p0)) * 512.0f);
    m_WeightTable[i][1] = RoundWeight((p.p0 + (1.0f - c) * (p.p1 - p.p0) + p.p1 + c * (p.p2 - p.p1)) * 256.0f);
    m_WeightTable[i][2] = RoundWeight((p.p1 + (1.0f - c) * (p.p2 - p.p1) + p.p2 + c * (p.p3 - p.p2)) * 256.0f);
    m_WeightTable[i][3] = RoundWeight((p.p2 + (1.0f - half) * (p.p3 - p.p2)) * 512.0f);
  }
}

void CInterpolator::Init(float scale) { m_fnCalSmoothBicubicTable(scale); }

void CInterpolator::m_fnCalSmoothBicubicTable(float scale) {
  // Compared exactly, so any change of scale, however small, rebuilds all 257 rows.
  if (scale == m_fLastScale) return;
  BuildTable(SmoothingFor(scale));
  m_fLastScale = scale;
}

template <int Channels>
void CInterpolator::SampleBicubic(const uint8_t* src, int stride, int step, const Rect& clip, double x, double y,
                                  uint8_t* dst) const {
  const long ix = static_cast<long>(x);
  const long iy = static_cast<long>(y);
  // Taps run from one pixel before the base to two after it, which is why the upper limit is 3
  // below the exclusive edge and the lower comparison is strict.
  const bool cubic = ix > clip.left && ix <= clip.right - 3 && iy > clip.top && iy <= clip.bottom - 3 &&
                     clip.right - clip.left >= 4 && clip.bottom - clip.top >= 4;
  if (!cubic) {
    BilinearPixel<Channels>(src, stride, step, clip, x, y, dst);
    return;
  }
  // Tested only after the bilinear fallback, so a zero stride blanks the pixel just where the
  // cubic window fits.
  if (stride == 0) {
    for (int b = 0; b < Channels; ++b) dst[b] = 0;
    return;
  }
  // The fraction is below 1, so the index is 0 to 255; it is cut, not rounded: 0.999 picks row
  // 255.
  const int16_t* wx = m_WeightTable[static_cast<int>((x - static_cast<double>(ix)) * 256.0)];
  const int16_t* wy = m_WeightTable[static_cast<int>((y - static_cast<double>(iy)) * 256.0)];
#if defined(__SSE2__)
  // Placed after the clip and stride tests so that both paths share them. One-byte samples still
  // take the scalar loop.
  if constexpr (Channels == 4) {
    CubicBgraLanes(At(src, stride, step, ix - 1, iy - 1), stride, step, wx, wy, dst);
    return;
  }
#endif
  for (int b = 0; b < Channels; ++b) {
    int32_t acc = 0;
    for (int r = 0; r < 4; ++r) {
      const uint8_t* row = At(src, stride, step, ix - 1, iy - 1 + r) + b;
      int32_t h = 0;
      for (int c = 0; c < 4; ++c) h += wx[c] * static_cast<int32_t>(row[c * step]);
      // Each row is summed across x first and then weighted by y, with no rounding in between; the
      // single rounding comes after the last row.
      acc += wy[r] * h;
    }
    const int32_t v = (acc + 524288) >> 20;
    dst[b] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
  }
}

void CInterpolator::Bicubic(const uint8_t* src, int stride, int step, const Rect& clip, double x, double y,
                            uint8_t* dst) const {
  SampleBicubic<1>(src, stride, step, clip, x, y, dst);
}

void CInterpolator::Bicubic_BGRA(const uint8_t* src, int stride, int step, const Rect& clip, double x, double y,
                                 uint8_t* dst) const {
  SampleBicubic<4>(src, stride, step, clip, x, y, dst);
}

void CInterpolator::Bilinear(const uint8_t* src, int stride, int step, const Rect& clip, double x, double y,
                             uint8_t* dst) const {
  BilinearPixel<1>(src, stride, step, clip, x, y, dst);
}

// All four bytes, the fourth included, are blended alike and independently of each other.
void CInterpolator::Bilinear_BGRA(const uint8_t* src, int stride, int step, const Rect& clip, double x, double y,
                                  uint8_t* dst) const {
  BilinearPixel<4>(src, stride, step, clip, x, y, dst);
}

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
