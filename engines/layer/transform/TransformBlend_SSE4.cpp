// The transform-and-blend members eight target pixels at a time (the only
// transform file built for SSE4.1): the portable members' skeleton, each row
// in groups of eight from the block's left edge, blended in 16-bit lanes by
// the blend frame's block step, and the pixels left at the row's end by the
// portable single-pixel step. Reached only through the tool's second table,
// which Process takes once the processor allows SSE4.1.
#include <smmintrin.h>

#include <cstdint>
#include <cstring>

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
  for (int64_t y = top; y < bottom; ++y) {
    int64_t x = left;
    for (; x + 8 <= right; x += 8) {
      uint8_t samples[32] = {};
      for (int k = 0; k < 8; ++k) {
        double u, v;
        MapBack(m, static_cast<double>(x + k), static_cast<double>(y), u, v);
        if (Inside(box, u, v))
          interp.Bicubic_BGRA(src.pBuffer, src.nStride, src.nChannelNumber, src.rectROI, u, v, samples + 4 * k);
      }
      Group<Mode>(samples, TargetAt(dst, x, y), opacity);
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
