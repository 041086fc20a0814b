// The SSE2 pixel loop: four 16-bit pixels a step in packed single precision.
// SSE2 is part of the x86-64 baseline, so this compiles and runs on every
// processor the project builds for.
#include <emmintrin.h>

#include <cstring>
#include <memory>
#include <new>

#include "ColorManagerImpl.h"
#include "PixelRules.h"

namespace vxcolour {

namespace {

// Channel c (0 B, 1 G, 2 R, 3 A) of the four pixels starting at `pRow`.
struct Group {
  uint16_t words[4][4];  // [pixel][channel]
};

__m128 Channel(const Group& g, int c, const float* table) {
  if (table)
    return _mm_set_ps(table[g.words[3][c]], table[g.words[2][c]], table[g.words[1][c]], table[g.words[0][c]]);
  return _mm_set_ps(g.words[3][c], g.words[2][c], g.words[1][c], g.words[0][c]);
}

__m128 Clamp(__m128 v, __m128 lo, __m128 hi) {
  // max(v, lo) gives lo when v is not a number.
  return _mm_min_ps(_mm_max_ps(v, lo), hi);
}

__m128 Lookup(__m128 v, const float* table) {
  alignas(16) int32_t index[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(index), _mm_cvttps_epi32(v));
  return _mm_set_ps(table[index[3]], table[index[2]], table[index[1]], table[index[0]]);
}

// The 8-bit rule through its tables, a pixel's three sums two lanes at a
// time (R' and G', then B'): the same additions in the same order as the
// plain form, so the same doubles. Pixels are read and written one after
// the other, as the plain loop does.
bool ConvertRows8Sse2(BYTE* const* ppIn, BYTE* const* ppOut, uint32_t nWidth, uint32_t nHeight,
                      uint32_t nBytesPerPixel, const double M[3][3], const VxTransformParams& p) {
  std::unique_ptr<Rules8> rules(new (std::nothrow) Rules8);
  if (!rules) return false;
  rules->Build(M, p);
  const double(*products)[256][4] = rules->products;
  const BYTE* bytesR = rules->bytes[0] - Rules8::kLow;
  const BYTE* bytesG = rules->bytes[1] - Rules8::kLow;
  const BYTE* bytesB = rules->bytes[2] - Rules8::kLow;
  const __m128d half = _mm_set1_pd(0.5);
  const __m128d low = _mm_set1_pd(Rules8::kLow);
  const __m128d high = _mm_set1_pd(Rules8::kHigh);
  for (uint32_t y = 0; y < nHeight; ++y) {
    const BYTE* in = ppIn[y];
    BYTE* out = ppOut[y];
    for (uint32_t k = 0; k < nWidth; ++k, in += nBytesPerPixel, out += nBytesPerPixel) {
      const double* pr = products[0][in[2]];
      const double* pg = products[1][in[1]];
      const double* pb = products[2][in[0]];
      __m128d rg = _mm_add_pd(_mm_add_pd(_mm_add_pd(_mm_load_pd(pr), _mm_load_pd(pg)), _mm_load_pd(pb)), half);
      __m128d b = _mm_add_pd(_mm_add_pd(_mm_add_pd(_mm_load_pd(pr + 2), _mm_load_pd(pg + 2)), _mm_load_pd(pb + 2)),
                             half);
      // max(v, low) gives low for a NaN, as Rules8::Clamp does.
      rg = _mm_min_pd(_mm_max_pd(rg, low), high);
      b = _mm_min_pd(_mm_max_pd(b, low), high);
      const __m128i irg = _mm_cvttpd_epi32(rg);
      const int32_t sr = _mm_cvtsi128_si32(irg);
      const int32_t sg = _mm_cvtsi128_si32(_mm_shuffle_epi32(irg, 1));
      const int32_t sb = _mm_cvtsi128_si32(_mm_cvttpd_epi32(b));
      out[0] = bytesB[sb];
      out[1] = bytesG[sg];
      out[2] = bytesR[sr];
    }
  }
  return true;
}

}  // namespace

HRESULT VxColorManagerImpl::m_fnRGBBaseTransform_SSE2(BYTE* const* ppIn, BYTE* const* ppOut, uint32_t nWidth,
                                                      uint32_t nHeight, uint32_t nBytesPerPixel,
                                                      uint32_t nBytesPerChannel, const double (*S2U)[3],
                                                      const double (*U2D)[3], const VxTransformParams& params) {
  HRESULT hr = S_OK;
  if (!CheckLoopArguments(ppIn, ppOut, nHeight, S2U, U2D, &hr)) return hr;
  if (nBytesPerChannel != 1 && nBytesPerChannel != 2) return E_INVALIDARG;
  double M[3][3];
  MixMatrix(S2U, U2D, M);
  dprintfcmm(" [SSE2][Mix Matrix] %f,%f,%f  %f,%f,%f  %f,%f,%f", M[0][0], M[0][1], M[0][2], M[1][0], M[1][1],
             M[1][2], M[2][0], M[2][1], M[2][2]);
  if (nBytesPerChannel == 1) {
    if (uint64_t{nWidth} * nHeight >= kRules8Pixels &&
        ConvertRows8Sse2(ppIn, ppOut, nWidth, nHeight, nBytesPerPixel, M, params))
      return S_OK;
    for (uint32_t y = 0; y < nHeight; ++y)
      for (uint32_t k = 0; k < nWidth; ++k)
        ConvertPixel8(ppIn[y] + size_t{k} * nBytesPerPixel, ppOut[y] + size_t{k} * nBytesPerPixel, M, params);
    return S_OK;
  }

  __m128 m[3][3];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m[r][c] = _mm_set1_ps(static_cast<float>(M[r][c]));
  const __m128 half = _mm_set1_ps(0.5f);
  const __m128 zero = _mm_setzero_ps();
  const __m128 top = _mm_set1_ps(65535.0f);
  const float* decode[3] = {params.bDecode ? params.pDecodeR : nullptr, params.bDecode ? params.pDecodeG : nullptr,
                            params.bDecode ? params.pDecodeB : nullptr};
  const float* encode[3] = {params.pEncodeR, params.pEncodeG, params.pEncodeB};
  for (uint32_t y = 0; y < nHeight; ++y) {
    uint32_t k = 0;
    for (; k + 3 < nWidth; k += 4) {
      Group g;
      for (int i = 0; i < 4; ++i) memcpy(g.words[i], ppIn[y] + size_t{k + i} * nBytesPerPixel, sizeof g.words[i]);
      const __m128 rgb[3] = {Channel(g, 2, decode[0]), Channel(g, 1, decode[1]), Channel(g, 0, decode[2])};
      alignas(16) int32_t result[3][4];  // R', G', B' of the four pixels
      for (int r = 0; r < 3; ++r) {
        __m128 v = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(m[r][0], rgb[0]), _mm_mul_ps(m[r][1], rgb[1])),
                                         _mm_mul_ps(m[r][2], rgb[2])),
                              half);
        v = Clamp(v, zero, top);
        if (params.bEncode) v = Clamp(_mm_add_ps(Lookup(v, encode[r]), half), zero, top);
        _mm_store_si128(reinterpret_cast<__m128i*>(result[r]), _mm_cvttps_epi32(v));
      }
      for (int i = 0; i < 4; ++i) {
        const uint16_t words[4] = {static_cast<uint16_t>(result[2][i]), static_cast<uint16_t>(result[1][i]),
                                   static_cast<uint16_t>(result[0][i]), g.words[i][3]};
        memcpy(ppOut[y] + size_t{k + i} * nBytesPerPixel, words, sizeof words);
      }
    }
    for (; k < nWidth; ++k)
      ConvertPixel16(ppIn[y] + size_t{k} * nBytesPerPixel, ppOut[y] + size_t{k} * nBytesPerPixel, M, params);
  }
  return S_OK;
}

}  // namespace vxcolour
