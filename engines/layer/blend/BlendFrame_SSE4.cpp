// The blend tool's SSE4.1 slice functions: the frame eight pixels at a time
// (32 bytes of each buffer), the rest of each row one pixel at a time with
// the portable arithmetic; and the SSE4.1 flattening onto a colour. Reached
// only through the blend tool's table once the processor allows SSE4.1.
#include <smmintrin.h>

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "layer/blend/BlendBlock_SSE4.h"
#include "layer/blend/BlendFrame.h"
#include "layer/blend/LaneDivide_SSE4.h"
#include "layer/blend/modes/ArithmeticModes_SSE4.h"
#include "layer/blend/modes/ComponentModes_SSE4.h"
#include "layer/blend/modes/ContrastModes_SSE4.h"
#include "layer/blend/modes/DarkenLightenModes_SSE4.h"
#include "layer/blend/modes/NormalModes_SSE4.h"

namespace Dorvik {
// Blends or flattens BGRA rows with SSE4.1 and finishes each row with single pixels.
// Process_Blend_SSE4 receives one BlendSliceTask, walks its rows and hands each group of eight
// pixels to StyleBlock or PlainBlock, which load all their input before they store, so the output
// may be the same memory as the second buffer. Mode classes that declare their own block functions
// are picked at compile time, and those defined here lead back to the same two templates.
// BlendWithSingleColor_SSE4 is a separate path through FlattenFour and FlattenOne. No state is
// kept between calls.
inline namespace VX_LAYER_NS {
namespace {

using namespace frame_sse4;

// Mixes the layer with the mode colour, puts that over the style, then puts the pair over what the
// output holds. Expects op in each lane within 0 to 256. Example with op 128, sA 255, tA 0, oA
// 255: H is 0 and m is f, U and W are 255, J is 127, K is 128, M is 127, N is 0 and Ao is 255.
// With o 100 and f 200 the channel becomes (100 x 128 + 200 x 127) / 255 = 149.
template <class Mode>
VX_LAYER_INLINE void StyleBlock(const uint8_t* ps, const uint8_t* pt, uint8_t* po, __m128i op) {
  const Constants k;
  const Before before(po);
  const Px8 s = Load8(ps);
  const Px8 o = Load8(po);
  const __m128i sA = s.c[3];
  const __m128i oA = o.c[3];
  // The largest product, 256 x 255 = 65280, still fits an unsigned 16-bit lane. The shift must be
  // the logical one, since an arithmetic shift would take products from 32768 up as negative.
  const __m128i layerOp = _mm_srli_epi16(Mul(op, sA), 8);
  Px8 out;
  __m128i skip;
  if constexpr (Mode::kKind == BlendKind::kClear) {
    skip = _mm_cmpeq_epi16(layerOp, k.zero);
    // Colour is carried over from the output and only alpha is lowered; the style at pt is not
    // read for this kind.
    out = o;
    out.c[3] = lanes::Div255(Mul(oA, _mm_sub_epi16(k.k255, layerOp)));
  } else {
    const Px8 t = Load8(pt);
    const __m128i tA = t.c[3];
    // A pixel is left alone only if layer and style both round to nothing at this opacity. Where
    // either one counts, U is at least as large as its alpha, so J and Ao are at least 1.
    skip = _mm_and_si128(_mm_cmpeq_epi16(layerOp, k.zero),
                         _mm_cmpeq_epi16(_mm_srli_epi16(Mul(op, tA), 8), k.zero));
    __m128i f[3];
    // The mode colour is taken against the output's pixel, not the style's.
    Mode::F8(s.c, o.c, f);
    const __m128i H = _mm_srli_epi16(Mul(_mm_sub_epi16(k.k255, oA), sA), 8);
    const __m128i I = lanes::Div255(Mul(_mm_sub_epi16(k.k255, H), oA));
    const __m128i HI = _mm_max_epu16(_mm_add_epi16(H, I), k.one);
    // U is the joint alpha of layer and style, W the layer's part of it in 255ths. With sA 128 and
    // tA 255, U is 255 and W is 128; at full opacity J is then 255, split into M 128 and N 127.
    const __m128i U = _mm_add_epi16(sA, lanes::Div255(Mul(_mm_sub_epi16(k.k255, sA), tA)));
    const __m128i W = lanes::DivU16(Mul(sA, k.k255), _mm_max_epu16(U, k.one));
    const __m128i J = _mm_srli_epi16(Mul(op, U), 8);
    const __m128i K = lanes::Div255(Mul(oA, _mm_sub_epi16(k.k255, J)));
    const __m128i M = lanes::Div255(Mul(W, J));
    const __m128i N = lanes::Div255(Mul(_mm_sub_epi16(k.k255, W), J));
    const __m128i Ao = _mm_add_epi16(J, K);
    // Ao can be 0 only in skipped lanes, but the division runs in all eight, so the divisor is
    // raised to 1 there. The results of those lanes are dropped by the store.
    const __m128i divisor = _mm_max_epu16(Ao, k.one);
    for (int i = 0; i < 3; ++i) {
      const __m128i m = _mm_min_epu16(
          lanes::DivU16(_mm_add_epi16(Mul(s.c[i], H), Mul(f[i], I)), HI), k.k255);
      // M + N is at most J, and K is at most 255 - J, so the three weights total at most 255. With
      // colours up to 255 the sum stays within 65025 and cannot wrap its lane. Any change to the
      // weights has to keep this bound.
      const __m128i n = _mm_add_epi16(_mm_add_epi16(Mul(o.c[i], K), Mul(t.c[i], N)), Mul(m, M));
      out.c[i] = _mm_min_epu16(lanes::DivU16(n, divisor), k.k255);
    }
    out.c[3] = Ao;
  }
  // Skipped lanes are written back with the bytes read at the start, so all 32 bytes are stored
  // whatever the mask.
  Store8(po, out, skip, before.lo, before.hi);
}

// Modes with block functions of their own on the with-style path.
template <class Mode, class = void>
constexpr bool kHasStyleBlock = false;
// Chosen when the class has a member of this name whose address can be taken; otherwise the
// primary template's false stands and the slice calls StyleBlock directly.
template <class Mode>
constexpr bool kHasStyleBlock<Mode, std::void_t<decltype(&Mode::Run_With_Style_BGRA_8pix_SSE4)>> = true;

VX_LAYER_INLINE __m128i Opacity8(int opacity) { return _mm_set1_epi16(static_cast<short>(opacity)); }

}  // namespace

// These members belong to explicit specialisations, hence no template header on the definitions.
// They call StyleBlock or PlainBlock, never the slice's dispatch, so they cannot recurse, and they
// spread the opacity over the lanes anew for each block.
void CBlendMode_SSE4<BLEND_MODE_SOFTLIGHT>::Run_With_Style_BGRA_8pix_SSE4(const uint8_t* layer,
                                                                         const uint8_t* style,
                                                                         uint8_t* output, int opacity) {
  StyleBlock<CBlendMode_SSE4<BLEND_MODE_SOFTLIGHT>>(layer, style, output, Opacity8(opacity));
}

void CBlendMode_SSE4<BLEND_MODE_HUE>::Run_With_Style_BGRA_8pix_SSE4(const uint8_t* layer, const uint8_t* style,
                                                                   uint8_t* output, int opacity) {
  StyleBlock<CBlendMode_SSE4<BLEND_MODE_HUE>>(layer, style, output, Opacity8(opacity));
}

void CBlendMode_SSE4<BLEND_MODE_SATURATION>::Run_BGRA_8pix_SSE4(const uint8_t* layer, const uint8_t* base,
                                                                uint8_t* output, int opacity) {
  PlainBlock<CBlendMode_SSE4<BLEND_MODE_SATURATION>>(layer, base, output, Opacity8(opacity));
}

void CBlendMode_SSE4<BLEND_MODE_SATURATION>::Run_With_Style_BGRA_8pix_SSE4(const uint8_t* layer,
                                                                          const uint8_t* style,
                                                                          uint8_t* output, int opacity) {
  StyleBlock<CBlendMode_SSE4<BLEND_MODE_SATURATION>>(layer, style, output, Opacity8(opacity));
}

void CBlendMode_SSE4<BLEND_MODE_LIGHTNESS>::Run_With_Style_BGRA_8pix_SSE4(const uint8_t* layer,
                                                                         const uint8_t* style,
                                                                         uint8_t* output, int opacity) {
  StyleBlock<CBlendMode_SSE4<BLEND_MODE_LIGHTNESS>>(layer, style, output, Opacity8(opacity));
}

void CBlendMode_SSE4<BLEND_MODE_COLOR>::Run_BGRA_8pix_SSE4(const uint8_t* layer, const uint8_t* base,
                                                           uint8_t* output, int opacity) {
  PlainBlock<CBlendMode_SSE4<BLEND_MODE_COLOR>>(layer, base, output, Opacity8(opacity));
}

void CBlendMode_SSE4<BLEND_MODE_COLOR>::Run_With_Style_BGRA_8pix_SSE4(const uint8_t* layer, const uint8_t* style,
                                                                     uint8_t* output, int opacity) {
  StyleBlock<CBlendMode_SSE4<BLEND_MODE_COLOR>>(layer, style, output, Opacity8(opacity));
}

// In plain blends pSecond is the base; with style it is the style and the output itself serves as
// base. The blocks assume 4 bytes a pixel, which Dispatch checks before it starts a slice, and it
// also clamps nOpacity to 0 to 256.
template <class Mode>
void CBlendTool::Process_Blend_SSE4(void* argument, int* result) {
  const BlendSliceTask& task = *static_cast<const BlendSliceTask*>(argument);
  const __m128i op = _mm_set1_epi16(static_cast<short>(task.nOpacity));
  for (int64_t y = task.nFirstRow; y < task.nEndRow; ++y) {
    int64_t x = task.nFirstColumn;
    // A block starts only if all eight pixels lie inside the strip, so nothing is written into the
    // columns of a neighbouring strip that may be running on another thread. For columns 0 to 21
    // (end 21), blocks start at 0 and 8.
    for (; x + 8 <= task.nEndColumn; x += 8) {
      const uint8_t* s = frame::PixelAt(*task.pLayer, x, y);
      const uint8_t* t = frame::PixelAt(*task.pSecond, x, y);
      uint8_t* o = frame::PixelAt(*task.pOutput, x, y);
      // The test is made at compile time because the call would not compile for a class without
      // the member. The continue still advances x by 8.
      if constexpr (kHasStyleBlock<Mode>) {
        if (task.bWithStyle) {
          Mode::Run_With_Style_BGRA_8pix_SSE4(s, t, o, task.nOpacity);
          continue;
        }
      }
      if constexpr (kHasPlainBlock<Mode>) {
        if (!task.bWithStyle) {
          Mode::Run_BGRA_8pix_SSE4(s, t, o, task.nOpacity);
          continue;
        }
      }
      if (task.bWithStyle)
        StyleBlock<Mode>(s, t, o, op);
      else
        PlainBlock<Mode>(s, t, o, op);
    }
    // Picks up at the x where the blocks stopped, 16 to 20 in the example above, and does nothing
    // when the width is a multiple of eight.
    frame::RunPixels<Mode>(task, y, x, task.nEndColumn);
  }
  *result = S_OK;
}

// The template's body is visible only in this file, while BlendTool.cpp takes the addresses for
// its table. A mode added to the table needs its own line here, or the link fails.
template void CBlendTool::Process_Blend_SSE4<CBlendMode_SSE4<0>>(void*, int*);
template void CBlendTool::Process_Blend_SSE4<CBlendMode_SSE4<1>>(void*, int*);
template void CBlendTool::Process_Blend_SSE4<CBlendMode_SSE4<2>>(void*, int*);
template void CBlendTool::Process_Blend_SSE4<CBlendMode_SSE4<3>>(void*, int*);
template void CBlendTool::Process_Blend_SSE4<CBlendMode_SSE4<4>>(void*, int*);
template void CBlendTool::Process_Blend_SSE4<CBlendMode_SSE4<5>>(void*, int*);
template void CBlendTool::Process_Blend_SSE4<CBlendMode_SSE4<6>>(void*, int*);
template void CBlendTool::Process_Blend_SSE4<CBlendMode_SSE4<7>>(void*, int*);
template void CBlendTool::Process_Blend_SSE4<CBlendMode_SSE4<8>>(void*, int*);
template void CBlendTool::Process_Blend_SSE4<CBlendMode_SSE4<9>>(void*, int*);
template void CBlendTool::Process_Blend_SSE4<CBlendMode_SSE4<10>>(void*, int*);
template void CBlendTool::Process_Blend_SSE4<CBlendMode_SSE4<11>>(void*, int*);
template void CBlendTool::Process_Blend_SSE4<CBlendMode_SSE4<12>>(void*, int*);
template void CBlendTool::Process_Blend_SSE4<CBlendMode_SSE4<13>>(void*, int*);
template void CBlendTool::Process_Blend_SSE4<CBlendMode_SSE4<14>>(void*, int*);
template void CBlendTool::Process_Blend_SSE4<CBlendMode_SSE4<15>>(void*, int*);
template void CBlendTool::Process_Blend_SSE4<CBlendMode_SSE4<16>>(void*, int*);
template void CBlendTool::Process_Blend_SSE4<CBlendMode_SSE4<17>>(void*, int*);
template void CBlendTool::Process_Blend_SSE4<CBlendMode_SSE4<18>>(void*, int*);
template void CBlendTool::Process_Blend_SSE4<CBlendMode_SSE4<19>>(void*, int*);
template void CBlendTool::Process_Blend_SSE4<CBlendMode_SSE4<20>>(void*, int*);
template void CBlendTool::Process_Blend_SSE4<CBlendMode_SSE4<21>>(void*, int*);
template void CBlendTool::Process_Blend_SSE4<CBlendMode_SSE4<22>>(void*, int*);
template void CBlendTool::Process_Blend_SSE4<CBlendMode_SSE4<23>>(void*, int*);
template void CBlendTool::Process_Blend_SSE4<CBlendMode_SSE4<24>>(void*, int*);
template void CBlendTool::Process_Blend_SSE4<CBlendMode_SSE4<25>>(void*, int*);
template void CBlendTool::Process_Blend_SSE4<CBlendMode_SSE4<26>>(void*, int*);

namespace {

// Four pixels as 16-bit lanes (two per register) onto the colour, shifted
// by 8; writes their B, G, R.
VX_LAYER_INLINE void FlattenFour(__m128i px01, __m128i px23, __m128i colour, uint8_t* out) {
  const __m128i k255 = _mm_set1_epi16(255);
  // Copies lane 3 of each pixel, its alpha, over all four of that pixel's lanes.
  const __m128i alpha = _mm_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15);
  const __m128i a01 = _mm_shuffle_epi8(px01, alpha);
  const __m128i a23 = _mm_shuffle_epi8(px23, alpha);
  // With colours up to 255 the two products total at most 65025, so the lane does not wrap.
  // Channel 200 at alpha 128 over colour 100 gives (25600 + 12700) >> 8 = 149.
  const __m128i r01 = _mm_srli_epi16(
      _mm_add_epi16(_mm_mullo_epi16(px01, a01), _mm_mullo_epi16(colour, _mm_sub_epi16(k255, a01))), 8);
  const __m128i r23 = _mm_srli_epi16(
      _mm_add_epi16(_mm_mullo_epi16(px23, a23), _mm_mullo_epi16(colour, _mm_sub_epi16(k255, a23))), 8);
  alignas(16) uint8_t bytes[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(bytes), _mm_packus_epi16(r01, r23));
  // Drops every fourth byte and writes exactly 12, so the last group of a row does not spill past
  // its 3-byte pixels as a 16-byte store would.
  for (int p = 0; p < 4; ++p) {
    out[3 * p] = bytes[4 * p];
    out[3 * p + 1] = bytes[4 * p + 1];
    out[3 * p + 2] = bytes[4 * p + 2];
  }
}

// Same arithmetic as FlattenFour, so a pixel's result does not depend on whether it falls in a
// group or in the row's tail.
VX_LAYER_INLINE void FlattenOne(int b, int g, int r, int a, const Color& c, uint8_t* out) {
  out[0] = static_cast<uint8_t>((b * a + c.B * (255 - a)) >> 8);
  out[1] = static_cast<uint8_t>((g * a + c.G * (255 - a)) >> 8);
  out[2] = static_cast<uint8_t>((r * a + c.R * (255 - a)) >> 8);
}

}  // namespace

// Sizes come from the input alone, and neither pointers nor strides are checked here;
// BlendWithSingleColor does that before calling. The output must have room for the input's height
// in rows.
HRESULT BlendWithSingleColor_SSE4(const BufferData& input, BufferData& output, const Color& c) {
  // The fourth lane of each pixel is a filler; its result is discarded when the bytes are written.
  const __m128i colour = _mm_setr_epi16(static_cast<short>(c.B), static_cast<short>(c.G),
                                        static_cast<short>(c.R), 0, static_cast<short>(c.B),
                                        static_cast<short>(c.G), static_cast<short>(c.R), 0);
  const bool eight = input.nColorDepth == COLOR_8BIT;
  // Wide rows advance by a whole number of 16-bit units, so an odd stride is rounded down: 4801
  // becomes 4800. The caller's stride check uses the same rounding. Any depth other than
  // COLOR_8BIT is read as 8 bytes a pixel.
  const int64_t inStride = eight ? input.nStride : (input.nStride / 2) * 2;
  for (int64_t y = 0; y < input.nHeight; ++y) {
    const uint8_t* row = input.pBuffer + y * inStride;
    uint8_t* out = output.pBuffer + y * static_cast<int64_t>(output.nStride);
    int64_t x = 0;
    if (eight) {
      for (; x + 4 <= input.nWidth; x += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 4 * x));
        FlattenFour(_mm_cvtepu8_epi16(v), _mm_cvtepu8_epi16(_mm_srli_si128(v, 8)), colour, out + 3 * x);
      }
      for (; x < input.nWidth; ++x) {
        const uint8_t* p = row + 4 * x;
        FlattenOne(p[0], p[1], p[2], p[3], c, out + 3 * x);
      }
    } else {
      for (; x + 4 <= input.nWidth; x += 4) {
        const uint8_t* p = row + 8 * x;
        // Keeps the high byte of each 16-bit channel, so 51400 becomes 200, and the wide pixels
        // then fit the same 8-bit arithmetic.
        const __m128i v01 = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), 8);
        const __m128i v23 = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), 8);
        FlattenFour(v01, v23, colour, out + 3 * x);
      }
      for (; x < input.nWidth; ++x) {
        uint16_t v[4];
        // Copied rather than read through a uint16_t pointer, because the row's address need not
        // be aligned for one.
        std::memcpy(v, row + 8 * x, sizeof(v));
        FlattenOne(v[0] >> 8, v[1] >> 8, v[2] >> 8, v[3] >> 8, c, out + 3 * x);
      }
    }
  }
  return S_OK;
}

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
