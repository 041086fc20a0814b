// The per-pixel frame every slice function runs: which pixels the layer
// reaches, the weights of layer, base and mode colour by alpha and opacity,
// the written colour and alpha. Exact truncating integer arithmetic, no
// numerator above 255 x 255. The 8-pixel blocks of the SSE4.1 path follow
// the same steps; between blocks they use these functions.
#pragma once

#include <cstdint>

#include "layer/blend/BlendModes.h"
#include "layer/blend/BlendTool.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {
namespace frame {

static VX_LAYER_INLINE int Clamp255(int v) { return v > 255 ? 255 : v; }

static VX_LAYER_INLINE uint8_t* PixelAt(const BufferData& buffer, int64_t x, int64_t y) {
  return buffer.pBuffer + (buffer.rectROI.left + x) * buffer.nChannelNumber +
         (buffer.rectROI.top + y) * static_cast<int64_t>(buffer.nStride);
}

// Plain: layer s over base d into o (o may be d).
template <class Mode>
static VX_LAYER_INLINE void PlainPixel(const uint8_t* s, const uint8_t* d, uint8_t* o, int op) {
  const int A = (op * s[3]) >> 8;
  if constexpr (Mode::kKind == BlendKind::kClear) {
    if (A > 0) o[3] = static_cast<uint8_t>(d[3] * (255 - A) / 255);
  } else {
    if (A == 0) return;
    const int dA = d[3];
    const int Wd = dA * (255 - A) / 255;
    const int Ws = A * (255 - dA) / 255;
    const int Wb = A * dA / 255;
    const int Ao = A + Wd;
    int f[3];
    Mode::F(s, d, f);
    int c[3];
    for (int i = 0; i < 3; ++i) c[i] = Clamp255((d[i] * Wd + s[i] * Ws + f[i] * Wb) / Ao);
    o[0] = static_cast<uint8_t>(c[0]);
    o[1] = static_cast<uint8_t>(c[1]);
    o[2] = static_cast<uint8_t>(c[2]);
    o[3] = static_cast<uint8_t>(Ao);
  }
}

// With style: layer s over its style t, the pair over the output o.
template <class Mode>
static VX_LAYER_INLINE void StylePixel(const uint8_t* s, const uint8_t* t, uint8_t* o, int op) {
  const int sA = s[3];
  if constexpr (Mode::kKind == BlendKind::kClear) {
    const int A = (op * sA) >> 8;
    if (A > 0) o[3] = static_cast<uint8_t>(o[3] * (255 - A) / 255);
  } else {
    const int tA = t[3];
    if (((op * sA) >> 8) == 0 && ((op * tA) >> 8) == 0) return;
    int f[3];
    Mode::F(s, o, f);
    const int oA = o[3];
    const int H = ((255 - oA) * sA) >> 8;
    int m[3] = {f[0], f[1], f[2]};
    if (H > 0) {
      const int I = (255 - H) * oA / 255;
      for (int i = 0; i < 3; ++i) m[i] = Clamp255((s[i] * H + f[i] * I) / (H + I));
    }
    const int U = sA + (255 - sA) * tA / 255;
    const int W = sA * 255 / U;
    const int J = (op * U) >> 8;
    const int K = oA * (255 - J) / 255;
    const int M = W * J / 255;
    const int N = (255 - W) * J / 255;
    const int Ao = J + K;
    for (int i = 0; i < 3; ++i) o[i] = static_cast<uint8_t>(Clamp255((o[i] * K + t[i] * N + m[i] * M) / Ao));
    o[3] = static_cast<uint8_t>(Ao);
  }
}

template <class Mode>
static VX_LAYER_INLINE void RunPixels(const BlendSliceTask& task, int64_t row, int64_t first,
                                      int64_t end) {
  const BufferData& L = *task.pLayer;
  const BufferData& S = *task.pSecond;
  const BufferData& O = *task.pOutput;
  const uint8_t* s = PixelAt(L, first, row);
  const uint8_t* t = PixelAt(S, first, row);
  uint8_t* o = PixelAt(O, first, row);
  for (int64_t x = first; x < end; ++x) {
    if (task.bWithStyle)
      StylePixel<Mode>(s, t, o, task.nOpacity);
    else
      PlainPixel<Mode>(s, t, o, task.nOpacity);
    s += L.nChannelNumber;
    t += S.nChannelNumber;
    o += O.nChannelNumber;
  }
}

}  // namespace frame

template <class Mode>
void CBlendTool::Process_Blend(void* argument, int* result) {
  const BlendSliceTask& task = *static_cast<const BlendSliceTask*>(argument);
  for (int64_t y = task.nFirstRow; y < task.nEndRow; ++y)
    frame::RunPixels<Mode>(task, y, task.nFirstColumn, task.nEndColumn);
  *result = S_OK;
}

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
