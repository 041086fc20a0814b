// The transform-and-blend members eight target pixels at a time (the only
// transform file built for SSE4.1): the portable members' skeleton, each row
// in groups of eight from the block's left edge, blended in 16-bit lanes by
// the blend frame's block step, and the pixels left at the row's end by the
// portable single-pixel step. Reached only through the tool's second table,
// which Process takes once the processor allows SSE4.1.
#include <smmintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "layer/blend/BlendBlock_SSE4.h"
#include "layer/blend/modes/ArithmeticModes_SSE4.h"
#include "layer/blend/modes/ComponentModes_SSE4.h"
#include "layer/blend/modes/ContrastModes_SSE4.h"
#include "layer/blend/modes/DarkenLightenModes_SSE4.h"
#include "layer/blend/modes/NormalModes_SSE4.h"
#include "layer/transform/TransformBlend.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {
namespace transform_blend_sse4 {

// Eight samples s (32 bytes) onto eight target pixels d. Clear changes
// only alpha: one pixel after the other, in 32-bit integers.
template <class Mode>
static VX_LAYER_INLINE void Group(const uint8_t* s, uint8_t* d, int opacity) {
  if constexpr (Mode::kKind == BlendKind::kClear) {
    for (int k = 0; k < 8; ++k) transform_blend::CompositeOne<Mode>(s + 4 * k, d + 4 * k, opacity);
  } else if constexpr (frame_sse4::kHasPlainBlock<Mode>) {
    Mode::Run_BGRA_8pix_SSE4(s, d, d, opacity);
  } else {
    frame_sse4::PlainBlock<Mode>(s, d, d, _mm_set1_epi16(static_cast<short>(opacity)));
  }
}

// A translated row: groups of eight from `left`, then single pixels. Only
// the columns [first, end) have a source pixel; a group reaching past them
// takes zero samples (alpha 0, the target kept) for the other lanes.
template <class Mode>
static VX_LAYER_INLINE void TranslatedRow(const BufferData& src, BufferData& dst, int64_t y, int64_t left,
                                          int64_t right, int64_t first, int64_t end, int64_t dx, int64_t dy,
                                          int opacity) {
  using transform_blend::SourceAt;
  using transform_blend::TargetAt;
  int64_t x = left;
  for (; x + 8 <= right; x += 8) {
    if (x + 8 <= first || x >= end) continue;
    uint8_t* d = TargetAt(dst, x, y);
    if (x >= first && x + 8 <= end) {
      Group<Mode>(SourceAt(src, x + dx, y + dy), d, opacity);
      continue;
    }
    uint8_t samples[32] = {};
    for (int k = 0; k < 8; ++k)
      if (x + k >= first && x + k < end) std::memcpy(samples + 4 * k, SourceAt(src, x + k + dx, y + dy), 4);
    Group<Mode>(samples, d, opacity);
  }
  for (; x < right; ++x)
    if (x >= first && x < end)
      transform_blend::CompositeOne<Mode>(SourceAt(src, x + dx, y + dy), TargetAt(dst, x, y), opacity);
}

// The interpolator's cubic sample of a pixel of four one-byte channels
// (CInterpolator::Bicubic_BGRA), written here so that it is inlined: the
// same cubic-area test, table rows and rounding. The sums are exact in
// 32-bit lanes, so the order in which they are formed does not change
// them: each row's four pixels are paired by channel and summed with the
// horizontal weights by 16-bit multiply-adds, and the rows weighted by the
// vertical ones. Positions outside the cubic area, a zero stride or another
// pixel step go to the interpolator itself.
static VX_LAYER_INLINE void CubicSample(const CInterpolator& interp, const BufferData& src, double u, double v,
                                        uint8_t* out) {
  const Rect& clip = src.rectROI;
  const long ix = static_cast<long>(u);
  const long iy = static_cast<long>(v);
  const bool cubic = ix > clip.left && ix <= clip.right - 3 && iy > clip.top && iy <= clip.bottom - 3 &&
                     clip.right - clip.left >= 4 && clip.bottom - clip.top >= 4;
  if (!cubic || src.nStride == 0 || src.nChannelNumber != 4) {
    interp.Bicubic_BGRA(src.pBuffer, src.nStride, src.nChannelNumber, clip, u, v, out);
    return;
  }
  const int16_t* wx = interp.m_WeightTable[static_cast<int>((u - static_cast<double>(ix)) * 256.0)];
  const int16_t* wy = interp.m_WeightTable[static_cast<int>((v - static_cast<double>(iy)) * 256.0)];
  const long stride = src.nStride;
  const uint8_t* row = src.pBuffer + (iy - 1) * stride + (ix - 1) * 4;
  const __m128i wxs = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(wx));
  const __m128i w01 = _mm_shuffle_epi32(wxs, _MM_SHUFFLE(0, 0, 0, 0));
  const __m128i w23 = _mm_shuffle_epi32(wxs, _MM_SHUFFLE(1, 1, 1, 1));
  const __m128i wys = _mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(wy)));
  // Pixels 0 and 1, then 2 and 3, paired channel by channel.
  const __m128i pairs = _mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
  const __m128i zero = _mm_setzero_si128();
  __m128i acc = zero;
  for (int r = 0; r < 4; ++r, row += stride) {
    const __m128i px = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row)), pairs);
    const __m128i h = _mm_add_epi32(_mm_madd_epi16(_mm_cvtepu8_epi16(px), w01),
                                    _mm_madd_epi16(_mm_unpackhi_epi8(px, zero), w23));
    __m128i w;
    switch (r) {
      case 0: w = _mm_shuffle_epi32(wys, _MM_SHUFFLE(0, 0, 0, 0)); break;
      case 1: w = _mm_shuffle_epi32(wys, _MM_SHUFFLE(1, 1, 1, 1)); break;
      case 2: w = _mm_shuffle_epi32(wys, _MM_SHUFFLE(2, 2, 2, 2)); break;
      default: w = _mm_shuffle_epi32(wys, _MM_SHUFFLE(3, 3, 3, 3)); break;
    }
    acc = _mm_add_epi32(acc, _mm_mullo_epi32(h, w));
  }
  const __m128i rounded = _mm_srai_epi32(_mm_add_epi32(acc, _mm_set1_epi32(524288)), 20);
  const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(rounded, rounded), zero);
  const int32_t word = _mm_cvtsi128_si32(bytes);
  std::memcpy(out, &word, sizeof word);
}

// One target row's part of the mapping: the row's constant sums
// (m4 y + m12, m5 y + m13, m7 y + m15) and, where m3 is zero and the last
// sum is not, the row's one reciprocal (adding m3 x = 0 then leaves the
// denominator as it is, so the quotient is the same double).
struct RowMapping {
  double au, av, aw, r;
  double m0, m1, m3;
  bool constant;
};

static VX_LAYER_INLINE RowMapping MapRow(const double* m, int64_t y) {
  const double fy = static_cast<double>(y);
  RowMapping row;
  row.au = m[4] * fy + m[12];
  row.av = m[5] * fy + m[13];
  row.aw = m[7] * fy + m[15];
  row.m0 = m[0];
  row.m1 = m[1];
  row.m3 = m[3];
  row.constant = m[3] == 0.0 && row.aw != 0.0 && std::isfinite(row.aw);
  row.r = row.constant ? 1.0 / row.aw : 0.0;
  return row;
}

// The source positions of target pixels x to x + 7 of a row, two at a time
// in the scalar mapping's grouping and order of operations (so the same
// doubles): r = 1 / ((m7 y + m15) + m3 x), u = ((m4 y + m12) + m0 x) r,
// v = ((m5 y + m13) + m1 x) r.
static VX_LAYER_INLINE void MapBack8(const RowMapping& row, int64_t x, double* u, double* v) {
  const __m128d au = _mm_set1_pd(row.au), av = _mm_set1_pd(row.av), aw = _mm_set1_pd(row.aw);
  const __m128d m0 = _mm_set1_pd(row.m0), m1 = _mm_set1_pd(row.m1), m3 = _mm_set1_pd(row.m3);
  const __m128d one = _mm_set1_pd(1.0), fixed = _mm_set1_pd(row.r);
  for (int k = 0; k < 8; k += 2) {
    const __m128d fx = _mm_set_pd(static_cast<double>(x + k + 1), static_cast<double>(x + k));
    const __m128d r = row.constant ? fixed : _mm_div_pd(one, _mm_add_pd(aw, _mm_mul_pd(m3, fx)));
    _mm_storeu_pd(u + k, _mm_mul_pd(_mm_add_pd(au, _mm_mul_pd(m0, fx)), r));
    _mm_storeu_pd(v + k, _mm_mul_pd(_mm_add_pd(av, _mm_mul_pd(m1, fx)), r));
  }
}

// All eight samples' alphas 255.
static VX_LAYER_INLINE bool AllOpaque(const uint8_t* samples) {
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xff000000u));
  const __m128i a = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(samples)), alpha);
  const __m128i b = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + 16)), alpha);
  return _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi32(a, alpha), _mm_cmpeq_epi32(b, alpha))) == 0xffff;
}

}  // namespace transform_blend_sse4

template <class Mode>
int CTransformTool::TransformBlend_SSE4(const BufferData* pSrc, BufferData* pDst, Rect block, const double* m,
                                        int opacity, CInterpolator& interp) {
  using namespace transform_blend;
  using namespace transform_blend_sse4;
  const BufferData& src = *pSrc;
  BufferData& dst = *pDst;
  const int64_t left = Low32(block.left), top = Low32(block.top);
  const int64_t right = Low32(block.right), bottom = Low32(block.bottom);
  const bool mask = dst.nChannelNumber == 1;

  if (transform_tool::IsPureTranslation(m)) {
    int64_t dx = 0, dy = 0;
    if (!TranslationOffset(m, dx, dy)) return 0;
    int64_t first, end;
    InsideColumns(src.rectROI, left, right, dx, first, end);
    for (int64_t y = top; y < bottom && first < end; ++y) {
      if (!InsideRow(src.rectROI, y, dy)) continue;
      if (mask)
        CopyMaskRow(src, dst, y, first, end, dx, dy);
      else
        TranslatedRow<Mode>(src, dst, y, left, right, first, end, dx, dy, opacity);
    }
    return 0;
  }
  if (mask) {
    SampleMaskBlock(src, dst, left, top, right, bottom, m, interp);
    return 0;
  }
  const SourceBox box = BoxOf(src.rectROI);
  // Normal mode at full opacity over an opaque sample gives the sample
  // itself (Ao = 255: Wd = 0, Ws + Wb = 255, Ar = 255, Cr = Cs), so a group
  // of eight opaque samples is stored as it is.
  const bool copyOpaque = std::is_same_v<Mode, CBlendMode_SSE4<BLEND_MODE_NORMAL>> && opacity == 256;
  for (int64_t y = top; y < bottom; ++y) {
    const RowMapping row = MapRow(m, y);
    int64_t x = left;
    for (; x + 8 <= right; x += 8) {
      double u[8], v[8];
      MapBack8(row, x, u, v);
      alignas(16) uint8_t samples[32] = {};
      int drawn = 0;
      for (int k = 0; k < 8; ++k) {
        if (!Inside(box, u[k], v[k])) continue;
        CubicSample(interp, src, u[k], v[k], samples + 4 * k);
        ++drawn;
      }
      // Lanes without a sample keep their bytes: a group of none is left.
      if (drawn == 0) continue;
      uint8_t* d = TargetAt(dst, x, y);
      if (copyOpaque && drawn == 8 && AllOpaque(samples)) {
        std::memcpy(d, samples, sizeof samples);
        continue;
      }
      Group<Mode>(samples, d, opacity);
    }
    for (; x < right; ++x) SampleOne<Mode>(src, dst, box, x, y, m, interp, opacity);
  }
  return 0;
}

template <class Mode>
int CTransformTool::Process_TransformBlend_SSE4(void* argument, int* result) {
  const TransformTaskParam& task = *static_cast<const TransformTaskParam*>(argument);
  TransformBlend_SSE4<Mode>(task.pBufSrc, task.pBufDst, task.rectBlock, task.InverseMatrix, task.nScaledOpacity,
                            *task.pInterpolator);
  *result = S_OK;
  return S_OK;
}

template int CTransformTool::Process_TransformBlend_SSE4<CBlendMode_SSE4<0>>(void*, int*);
template int CTransformTool::Process_TransformBlend_SSE4<CBlendMode_SSE4<1>>(void*, int*);
template int CTransformTool::Process_TransformBlend_SSE4<CBlendMode_SSE4<2>>(void*, int*);
template int CTransformTool::Process_TransformBlend_SSE4<CBlendMode_SSE4<3>>(void*, int*);
template int CTransformTool::Process_TransformBlend_SSE4<CBlendMode_SSE4<4>>(void*, int*);
template int CTransformTool::Process_TransformBlend_SSE4<CBlendMode_SSE4<5>>(void*, int*);
template int CTransformTool::Process_TransformBlend_SSE4<CBlendMode_SSE4<6>>(void*, int*);
template int CTransformTool::Process_TransformBlend_SSE4<CBlendMode_SSE4<7>>(void*, int*);
template int CTransformTool::Process_TransformBlend_SSE4<CBlendMode_SSE4<8>>(void*, int*);
template int CTransformTool::Process_TransformBlend_SSE4<CBlendMode_SSE4<9>>(void*, int*);
template int CTransformTool::Process_TransformBlend_SSE4<CBlendMode_SSE4<10>>(void*, int*);
template int CTransformTool::Process_TransformBlend_SSE4<CBlendMode_SSE4<11>>(void*, int*);
template int CTransformTool::Process_TransformBlend_SSE4<CBlendMode_SSE4<12>>(void*, int*);
template int CTransformTool::Process_TransformBlend_SSE4<CBlendMode_SSE4<13>>(void*, int*);
template int CTransformTool::Process_TransformBlend_SSE4<CBlendMode_SSE4<14>>(void*, int*);
template int CTransformTool::Process_TransformBlend_SSE4<CBlendMode_SSE4<15>>(void*, int*);
template int CTransformTool::Process_TransformBlend_SSE4<CBlendMode_SSE4<16>>(void*, int*);
template int CTransformTool::Process_TransformBlend_SSE4<CBlendMode_SSE4<17>>(void*, int*);
template int CTransformTool::Process_TransformBlend_SSE4<CBlendMode_SSE4<18>>(void*, int*);
template int CTransformTool::Process_TransformBlend_SSE4<CBlendMode_SSE4<19>>(void*, int*);
template int CTransformTool::Process_TransformBlend_SSE4<CBlendMode_SSE4<20>>(void*, int*);
template int CTransformTool::Process_TransformBlend_SSE4<CBlendMode_SSE4<21>>(void*, int*);
template int CTransformTool::Process_TransformBlend_SSE4<CBlendMode_SSE4<22>>(void*, int*);
template int CTransformTool::Process_TransformBlend_SSE4<CBlendMode_SSE4<23>>(void*, int*);
template int CTransformTool::Process_TransformBlend_SSE4<CBlendMode_SSE4<24>>(void*, int*);
template int CTransformTool::Process_TransformBlend_SSE4<CBlendMode_SSE4<25>>(void*, int*);
template int CTransformTool::Process_TransformBlend_SSE4<CBlendMode_SSE4<26>>(void*, int*);
template int CTransformTool::Process_TransformBlend_SSE4<CBlendMode_SSE4<27>>(void*, int*);

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
