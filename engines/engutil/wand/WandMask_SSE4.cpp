// The wand mask's SSE4.1 loops (compiled with -msse4.1; called only when
// the processor has it). Each row's remainder takes the plain rule, so the
// bytes equal the plain loops'.
#include <smmintrin.h>

#include <cstring>
#include <initializer_list>

#include "engutil/wand/WandMask.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {
namespace wand {

namespace {

// Eight BGRA pixels as four planes of 16-bit lanes.
struct Planes {
  __m128i b, g, r, a;
};

inline Planes Deinterleave(const unsigned char* src) {
  const __m128i byChannel = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  const __m128i lo = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src)), byChannel);
  const __m128i hi = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16)), byChannel);
  const __m128i bg = _mm_unpacklo_epi32(lo, hi);  // B0-3 B4-7 G0-3 G4-7
  const __m128i ra = _mm_unpackhi_epi32(lo, hi);  // R0-3 R4-7 A0-3 A4-7
  return {_mm_cvtepu8_epi16(bg), _mm_cvtepu8_epi16(_mm_srli_si128(bg, 8)), _mm_cvtepu8_epi16(ra),
          _mm_cvtepu8_epi16(_mm_srli_si128(ra, 8))};
}

}  // namespace

void ColourTestSimd(const unsigned char* pixels, ptrdiff_t rowStride, const unsigned char* seedPx, int t,
                    unsigned char* pMask, int nWidth, const Block& block) {
  const int x1 = block.x + block.width;
  const __m128i seedB = _mm_set1_epi16(seedPx[0]), seedG = _mm_set1_epi16(seedPx[1]);
  const __m128i seedR = _mm_set1_epi16(seedPx[2]);
  const __m128i bound = _mm_set1_epi16(static_cast<short>(t));
  const __m128i alphaBits = _mm_set1_epi32(int(0xFF000000u));
  for (int y = block.y; y < block.y + block.height; ++y) {
    const unsigned char* src = pixels + ptrdiff_t(y) * rowStride;
    unsigned char* row = MaskAt(pMask, nWidth, 0, y);
    int x = block.x;
    if (seedPx[3] == 0) {
      for (; x + 4 <= x1; x += 4) {
        const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * x));
        const __m128i clear = _mm_cmpeq_epi32(_mm_and_si128(px, alphaBits), _mm_setzero_si128());
        const __m128i bytes = _mm_packs_epi16(_mm_packs_epi32(clear, clear), _mm_setzero_si128());
        const int four = _mm_cvtsi128_si32(bytes);
        std::memcpy(row + x, &four, 4);
      }
    } else {
      for (; x + 8 <= x1; x += 8) {
        const Planes p = Deinterleave(src + 4 * x);
        const __m128i dB = _mm_sub_epi16(p.b, seedB), dG = _mm_sub_epi16(p.g, seedG);
        const __m128i dR = _mm_sub_epi16(p.r, seedR);
        // The largest of the six terms decides; differences stay within 16 bits.
        __m128i worst = _mm_max_epi16(_mm_abs_epi16(dB), _mm_abs_epi16(dG));
        worst = _mm_max_epi16(worst, _mm_abs_epi16(dR));
        worst = _mm_max_epi16(worst, _mm_abs_epi16(_mm_sub_epi16(dG, dR)));
        worst = _mm_max_epi16(worst, _mm_abs_epi16(_mm_sub_epi16(dR, dB)));
        worst = _mm_max_epi16(worst, _mm_abs_epi16(_mm_sub_epi16(dB, dG)));
        const __m128i pass =
            _mm_andnot_si128(_mm_cmpeq_epi16(p.a, _mm_setzero_si128()), _mm_cmpgt_epi16(bound, worst));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(row + x), _mm_packs_epi16(pass, pass));
      }
    }
    ColourTestSpan(src, row, x, x1, seedPx, t);
  }
}

void ExtractSimd(unsigned char* pMask, int nWidth, const Block& block) {
  const __m128i one = _mm_set1_epi8(1);
  const int x1 = block.x + block.width;
  for (int y = block.y; y < block.y + block.height; ++y) {
    unsigned char* row = MaskAt(pMask, nWidth, 0, y);
    int x = block.x;
    for (; x + 16 <= x1; x += 16) {
      __m128i* p = reinterpret_cast<__m128i*>(row + x);
      _mm_storeu_si128(p, _mm_cmpeq_epi8(_mm_loadu_si128(p), one));
    }
    ExtractSpan(row, x, x1);
  }
}

namespace {

inline __m128i Is255(const unsigned char* p) {
  return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_set1_epi8(-1));
}

// Whether any of the eight neighbours of (x, y) is 255, reading columns
// lo ... hi only (the border columns never hold 255).
inline bool Any255Around(unsigned char* mask, int maskWidth, int x, int y, int lo, int hi) {
  for (int r = y - 1; r <= y + 1; ++r)
    for (int c = x - 1; c <= x + 1; ++c)
      if ((r != y || c != x) && c >= lo && c <= hi && *MaskAt(mask, maskWidth, c, r) == 255) return true;
  return false;
}

}  // namespace

// Rows near the band's edges are shared with the neighbouring bands and
// take the plain ring with its atomic bytes; the rows between, read and
// written by this band alone, get the same ring computed per destination
// byte (the set of 255 bytes does not change during the pass, so both
// views give the same result).
void RingSimd(unsigned char* pMask, int nWidth, const Block& block) {
  const int y0 = block.y, y1 = block.y + block.height;
  const int x0 = block.x, x1 = block.x + block.width;
  const int headEnd = y1 < y0 + 3 ? y1 : y0 + 3;
  RingSourceRows(pMask, nWidth, block, y0, headEnd);
  const __m128i ring = _mm_set1_epi8(127);
  for (int d = y0 + 2; d <= y1 - 3; ++d) {
    unsigned char* up = MaskAt(pMask, nWidth, 0, d - 1);
    unsigned char* mid = MaskAt(pMask, nWidth, 0, d);
    unsigned char* down = MaskAt(pMask, nWidth, 0, d + 1);
    int x = x0;
    for (; x + 16 <= x1; x += 16) {
      __m128i any = _mm_or_si128(_mm_or_si128(Is255(up + x - 1), Is255(up + x)), Is255(up + x + 1));
      any = _mm_or_si128(any, _mm_or_si128(Is255(mid + x - 1), Is255(mid + x + 1)));
      any = _mm_or_si128(any, _mm_or_si128(_mm_or_si128(Is255(down + x - 1), Is255(down + x)), Is255(down + x + 1)));
      __m128i* p = reinterpret_cast<__m128i*>(mid + x);
      _mm_storeu_si128(p, _mm_or_si128(_mm_loadu_si128(p), _mm_and_si128(any, ring)));
    }
    for (; x < x1; ++x)
      if (Any255Around(pMask, nWidth, x, d, x0, x1 - 1)) mid[x] |= 127;
    for (const int c : {x0 - 1, x1})
      if (Any255Around(pMask, nWidth, c, d, x0, x1 - 1)) mid[c] |= 127;
  }
  const int tailStart = y1 - 3 > headEnd ? y1 - 3 : headEnd;
  RingSourceRows(pMask, nWidth, block, tailStart, y1);
}

}  // namespace wand
}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
