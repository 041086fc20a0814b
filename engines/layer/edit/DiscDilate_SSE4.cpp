// The SSE4.1 worker of the disc dilation (the only source of the tool given
// -msse4.1). Runs only when the tool's SSE4.1 switch is on and the
// processor allows SSE4.1, which m_fnDilate checks in baseline code.
#include <smmintrin.h>

#include "layer/edit/DiscDilate.h"
#include "layer/edit/LayerStylesTool.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {
namespace disc_dilate {

// Adds right - left of four byte pairs (the low four bytes of a and b,
// widened to 32 bits) to D[0..3].
static inline __attribute__((always_inline)) void AddFour(int* D, __m128i a, __m128i b) {
  const __m128i difference = _mm_sub_epi32(_mm_cvtepu8_epi32(a), _mm_cvtepu8_epi32(b));
  __m128i* out = reinterpret_cast<__m128i*>(D);
  _mm_storeu_si128(out, _mm_add_epi32(_mm_loadu_si128(out), difference));
}

void AddDifferences_SSE4(int* D, int n, const unsigned char* left, const unsigned char* right) {
  int x = 0;
  for (; x + 16 <= n; x += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(right + x));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(left + x));
    AddFour(D + x, a, b);
    AddFour(D + x + 4, _mm_srli_si128(a, 4), _mm_srli_si128(b, 4));
    AddFour(D + x + 8, _mm_srli_si128(a, 8), _mm_srli_si128(b, 8));
    AddFour(D + x + 12, _mm_srli_si128(a, 12), _mm_srli_si128(b, 12));
  }
  for (; x < n; ++x) D[x] += right[x] - left[x];
}

}  // namespace disc_dilate

HRESULT CLayerStylesTool::m_fnFastDilate_SSE(const BufferData* src, BufferData* dst, const Rect& band, int r,
                                             const int* spanStart, const int* spanEnd, const int64_t* rowSums) {
  return disc_dilate::DilateRows(*src, *dst, band, r, spanStart, spanEnd, rowSums,
                                 &disc_dilate::AddDifferences_SSE4);
}

void CLayerStylesTool::Process_Dilate_SSE(void* task, int* result) {
  const DilateTaskParam* param = static_cast<const DilateTaskParam*>(task);
  *result = param->pTool->m_fnFastDilate_SSE(param->pBufSrc, param->pBufDst, param->rectBlock, param->nRadius,
                                             param->pSpanStart, param->pSpanEnd, param->pRowSums);
}

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
