// The blend frame eight pixels at a time (SSE4.1 files only): 32 bytes of
// layer and base as four planes of eight 16-bit lanes, the plain frame's
// weights with exact lane division, the result packed and stored with the
// skipped lanes restored. Serves every tool that blends eight pixels at a
// time by a mode class.
#pragma once

#include <smmintrin.h>

#include <cstdint>
#include <type_traits>

#include "layer/blend/BlendModes.h"
#include "layer/blend/LaneDivide_SSE4.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {
namespace frame_sse4 {

// Eight pixels, each channel (B, G, R, A) as eight 16-bit lanes.
struct Px8 {
  __m128i c[4];
};

static VX_LAYER_INLINE Px8 Load8(const uint8_t* p) {
  const __m128i byChannel = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  const __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), byChannel);
  const __m128i b =
      _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), byChannel);
  const __m128i bg = _mm_unpacklo_epi32(a, b);
  const __m128i ra = _mm_unpackhi_epi32(a, b);
  Px8 v;
  v.c[0] = _mm_cvtepu8_epi16(bg);
  v.c[1] = _mm_cvtepu8_epi16(_mm_srli_si128(bg, 8));
  v.c[2] = _mm_cvtepu8_epi16(ra);
  v.c[3] = _mm_cvtepu8_epi16(_mm_srli_si128(ra, 8));
  return v;
}

// Stores v at p except the lanes set in `keep` (16-bit masks), which get
// the 32 bytes `before` held.
static VX_LAYER_INLINE void Store8(uint8_t* p, const Px8& v, __m128i keep, __m128i before0,
                            __m128i before1) {
  const __m128i bg = _mm_packus_epi16(v.c[0], v.c[1]);
  const __m128i ra = _mm_packus_epi16(v.c[2], v.c[3]);
  const __m128i bgPairs = _mm_unpacklo_epi8(bg, _mm_srli_si128(bg, 8));
  const __m128i raPairs = _mm_unpacklo_epi8(ra, _mm_srli_si128(ra, 8));
  __m128i p0 = _mm_unpacklo_epi16(bgPairs, raPairs);
  __m128i p1 = _mm_unpackhi_epi16(bgPairs, raPairs);
  p0 = _mm_blendv_epi8(p0, before0, _mm_cvtepi16_epi32(keep));
  p1 = _mm_blendv_epi8(p1, before1, _mm_cvtepi16_epi32(_mm_srli_si128(keep, 8)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), p0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), p1);
}

// The lane constants of a block.
struct Constants {
  __m128i k255 = _mm_set1_epi16(255);
  __m128i one = _mm_set1_epi16(1);
  __m128i zero = _mm_setzero_si128();
};

// The output's 32 bytes before the block, for the lanes it skips.
struct Before {
  explicit Before(const uint8_t* p)
      : lo(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
        hi(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16))) {}
  __m128i lo, hi;
};

static VX_LAYER_INLINE __m128i Mul(__m128i a, __m128i b) { return _mm_mullo_epi16(a, b); }

template <class Mode>
static VX_LAYER_INLINE void PlainBlock(const uint8_t* ps, const uint8_t* pd, uint8_t* po, __m128i op) {
  const Constants k;
  const Before before(po);
  const Px8 s = Load8(ps);
  const Px8 d = Load8(pd);
  const __m128i A = _mm_srli_epi16(Mul(op, s.c[3]), 8);
  const __m128i skip = _mm_cmpeq_epi16(A, k.zero);
  const __m128i dA = d.c[3];
  Px8 out;
  if constexpr (Mode::kKind == BlendKind::kClear) {
    out = Load8(po);
    out.c[3] = lanes::Div255(Mul(dA, _mm_sub_epi16(k.k255, A)));
  } else {
    const __m128i Wd = lanes::Div255(Mul(dA, _mm_sub_epi16(k.k255, A)));
    const __m128i Ws = lanes::Div255(Mul(A, _mm_sub_epi16(k.k255, dA)));
    const __m128i Wb = lanes::Div255(Mul(A, dA));
    const __m128i Ao = _mm_add_epi16(A, Wd);
    const __m128i divisor = _mm_max_epu16(Ao, k.one);
    __m128i f[3];
    Mode::F8(s.c, d.c, f);
    for (int i = 0; i < 3; ++i) {
      const __m128i n = _mm_add_epi16(_mm_add_epi16(Mul(d.c[i], Wd), Mul(s.c[i], Ws)), Mul(f[i], Wb));
      out.c[i] = _mm_min_epu16(lanes::DivU16(n, divisor), k.k255);
    }
    out.c[3] = Ao;
  }
  Store8(po, out, skip, before.lo, before.hi);
}

// Modes with a plain block function of their own.
template <class Mode, class = void>
constexpr bool kHasPlainBlock = false;
template <class Mode>
constexpr bool kHasPlainBlock<Mode, std::void_t<decltype(&Mode::Run_BGRA_8pix_SSE4)>> = true;
}  // namespace frame_sse4
}  // namespace VX_LAYER_NS
}  // namespace Dorvik
