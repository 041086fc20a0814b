// The selection wand's SSE4.1 merge loops (this file alone is compiled with
// -msse4.1 and runs only when the processor has it). Each row's remainder
// takes the plain rule, so the bytes equal the plain loops'.
#include <smmintrin.h>

#include "selection/wand/MagicWandPixels.h"

namespace kelto {
namespace wand {

namespace {

template <typename Op>
void MergeRows(unsigned char* dst, ptrdiff_t dstStride, const unsigned char* mask, int maskWidth,
               const Block& block, int mode, Op op) {
  const int x1 = block.x + block.width;
  for (int y = block.y; y < block.y + block.height; ++y) {
    unsigned char* out = dst + ptrdiff_t(y) * dstStride;
    const unsigned char* row = MaskAt(const_cast<unsigned char*>(mask), maskWidth, 0, y);
    int x = block.x;
    for (; x + 16 <= x1; x += 16) {
      __m128i* p = reinterpret_cast<__m128i*>(out + x);
      _mm_storeu_si128(p, op(_mm_loadu_si128(p), _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x))));
    }
    MergeSpan(mode, out, row, x, x1);
  }
}

// (p + (p >> 8) + 1) >> 8 of p = m * d on eight 16-bit lanes (at most 65280).
inline __m128i DivideBy255(__m128i p) {
  return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(p, _mm_srli_epi16(p, 8)), _mm_set1_epi16(1)), 8);
}

}  // namespace

void MergeSimd(int mode, unsigned char* dst, ptrdiff_t dstStride, const unsigned char* mask, int maskWidth,
               const Block& block) {
  switch (mode) {
    case kAdd:
      MergeRows(dst, dstStride, mask, maskWidth, block, mode, [](__m128i d, __m128i m) { return _mm_max_epu8(d, m); });
      break;
    case kSubtract:
      MergeRows(dst, dstStride, mask, maskWidth, block, mode,
                [](__m128i d, __m128i m) { return _mm_subs_epu8(d, m); });
      break;
    case kIntersect:
      MergeRows(dst, dstStride, mask, maskWidth, block, mode, [](__m128i d, __m128i m) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i lo = DivideBy255(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(m, zero)));
        const __m128i hi = DivideBy255(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(m, zero)));
        return _mm_packus_epi16(lo, hi);
      });
      break;
    default: break;
  }
}

}  // namespace wand
}  // namespace kelto
