#include "layer/blend/BlendTool.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <utility>

#include "HostInfo.h"
#include "layer/blend/BlendFrame.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {

// The dissolve noise: the minimal standard generator (16807, modulo
// 2^31 - 1) and the range of its bytes.
struct CBlendTool::DissolveGenerator {
  std::minstd_rand0 engine;
  int range[2] = {0, 255};
};

namespace {

// Dissolve blends with normal's slice functions.
constexpr int SliceMode(int n) { return n == BLEND_MODE_DISSOLVE ? BLEND_MODE_NORMAL : n; }

template <size_t... N>
void FillTable(CBlendTool::SliceFunction (&table)[2][BLEND_MODE_TOTAL], std::index_sequence<N...>) {
  ((table[0][N] = &CBlendTool::Process_Blend<CBlendMode<SliceMode(N)>>), ...);
  ((table[1][N] = &CBlendTool::Process_Blend_SSE4<CBlendMode_SSE4<SliceMode(N)>>), ...);
}

// The low 32 bits of a coordinate, as the records' sizes are read.
int64_t Low32(long v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }
int64_t Width(const Rect& r) { return Low32(r.right) - Low32(r.left); }
int64_t Height(const Rect& r) { return Low32(r.bottom) - Low32(r.top); }
int64_t Min(int64_t a, int64_t b) { return a < b ? a : b; }

}  // namespace

CBlendTool::CBlendTool(LayerWorkerPool* pool) : m_pPool(pool) {
  FillTable(m_table, std::make_index_sequence<BLEND_MODE_TOTAL>());
}

CBlendTool::~CBlendTool() { delete m_pDissolve; }

HRESULT CBlendTool::EnableSSE4(signed char c) {
  m_nSSE4 = (c == 1 && vxsys::CpuAllows(vxsys::CpuFeature::kSSE41)) ? 1 : 0;
  return S_OK;
}

HRESULT CBlendTool::Dispatch(const BlendParam& param, const BufferData& layer,
                             const BufferData& second, BufferData& output, int64_t w, int64_t h,
                             bool with_style) {
  const int mode = param.enBlendMode;
  if (mode < 0 || mode >= BLEND_MODE_TOTAL) return E_INVALIDARG;
  const SliceFunction slice = m_table[m_nSSE4 == 1 ? 1 : 0][mode];
  const int opacity = param.nOpacity * 256 / 100;
  auto fill = [&](int k, int64_t first, int64_t end) {
    m_records[k] = BlendSliceTask{this, &layer, &second, &output, first, 0, end, h, opacity, with_style};
  };
  if (w * h <= kInlinePixels) {
    fill(0, 0, w);
    slice(&m_records[0], &m_results[0]);
    return S_OK;
  }
  // A pool without workers still blends: one strip, on this thread.
  int n = m_pPool ? m_pPool->QueryThreadCount() : 0;
  if (n > kMaxSlices) n = kMaxSlices;
  if (n < 1) n = 1;
  const int64_t step = w / n;
  for (int k = 0; k < n; ++k) {
    fill(k, k * step, k == n - 1 ? w : (k + 1) * step);
    m_slots.Start(k, m_pPool, slice, &m_records[k], &m_results[k]);
  }
  for (int k = 0; k < n; ++k) m_slots.Wait(k);
  return S_OK;
}

HRESULT CBlendTool::Process(const BufferData& layer, BufferData& destination,
                            const BlendParam& param) {
  const int64_t w = Min(Min(Width(layer.rectROI), Width(destination.rectROI)), destination.nWidth);
  const int64_t h = Min(Min(Height(layer.rectROI), Height(destination.rectROI)), destination.nHeight);
  return Dispatch(param, layer, destination, destination, w, h, false);
}

HRESULT CBlendTool::Process(const BufferData& layer, const BufferData& second, BufferData& output,
                            const Rect& limit, const BlendParam& param, bool with_style) {
  const int64_t w = Min(Min(Min(Width(layer.rectROI), Width(second.rectROI)), Width(output.rectROI)),
                        Width(limit));
  const int64_t h = Min(Min(Min(Height(layer.rectROI), Height(second.rectROI)), Height(output.rectROI)),
                        Height(limit));
  return Dispatch(param, layer, second, output, w, h, with_style);
}

HRESULT CBlendTool::ApplyDissolve(BufferData& buffer, int opacity, const DissolveParam& param,
                                  bool reseed) {
  if (reseed) {
    delete m_pDissolve;
    m_pDissolve = nullptr;
  }
  if (!m_pDissolve) {
    m_pDissolve = new (std::nothrow) DissolveGenerator;
    if (!m_pDissolve) return E_OUTOFMEMORY;
    const uint64_t key = static_cast<uint64_t>(static_cast<int64_t>(param.dissolve_key));
    const uint64_t seed = key % 2147483647u;
    m_pDissolve->engine.seed(static_cast<std::minstd_rand0::result_type>(seed == 0 ? 1 : seed));
  }
  // The map's size comes from the caller: a non-positive side gives no map
  // (every pixel falls outside it).
  const int64_t mapW = param.dissolve_ori_w;
  const int64_t mapH = param.dissolve_ori_h;
  std::unique_ptr<uint8_t[]> map;
  if (mapW > 0 && mapH > 0) {
    map.reset(new (std::nothrow) uint8_t[static_cast<size_t>(mapW * mapH)]);
    if (!map) return E_OUTOFMEMORY;
    for (int64_t i = 0; i < mapW * mapH; ++i) map[i] = static_cast<uint8_t>(m_pDissolve->engine() % 256);
  }
  const int alphaAt = buffer.nChannelNumber - 1;
  for (int64_t i = 0; i < buffer.nHeight; ++i) {
    uint8_t* row = buffer.pBuffer + i * static_cast<int64_t>(buffer.nStride);
    const float fy = std::trunc(static_cast<float>(i + param.dissolve_roi_case_y) * param.dissolve_scale);
    for (int64_t j = 0; j < buffer.nWidth; ++j) {
      if (!map) break;
      const float fx = std::trunc(static_cast<float>(j + param.dissolve_roi_case_x) * param.dissolve_scale);
      if (!(fx >= 0 && fx < static_cast<float>(mapW) && fy >= 0 && fy < static_cast<float>(mapH))) continue;
      const int64_t px = static_cast<int64_t>(fx);
      const int64_t py = static_cast<int64_t>(fy);
      uint8_t& alpha = row[j * buffer.nChannelNumber + alphaAt];
      const int v = map[py * mapW + px];
      const int a = alpha;
      alpha = (v * 100 < opacity * a || (a == 255 && opacity == 100)) ? 255 : 0;
    }
  }
  return S_OK;
}

HRESULT CBlendTool::BlendWithSingleColor(const BufferData& input, BufferData& output,
                                         const Color& c) {
  if (m_nSSE4 == 1) return BlendWithSingleColor_SSE4(input, output, c);
  const bool eight = input.nColorDepth == COLOR_8BIT;
  const int64_t inStride = eight ? input.nStride : (input.nStride / 2) * 2;
  for (int64_t y = 0; y < input.nHeight; ++y) {
    const uint8_t* row = input.pBuffer + y * inStride;
    uint8_t* out = output.pBuffer + y * static_cast<int64_t>(output.nStride);
    for (int64_t x = 0; x < input.nWidth; ++x, out += 3) {
      int v[4];
      if (eight) {
        for (int k = 0; k < 4; ++k) v[k] = row[4 * x + k];
      } else {
        uint16_t wide[4];
        std::memcpy(wide, row + 8 * x, sizeof(wide));
        for (int k = 0; k < 4; ++k) v[k] = wide[k] >> 8;
      }
      const int a = v[3];
      out[0] = static_cast<uint8_t>((v[0] * a + c.B * (255 - a)) / 255);
      out[1] = static_cast<uint8_t>((v[1] * a + c.G * (255 - a)) / 255);
      out[2] = static_cast<uint8_t>((v[2] * a + c.R * (255 - a)) / 255);
    }
  }
  return S_OK;
}

Rect CBlendTool::GetBlockRect(const Rect& r, int i, int n) {
  const long w = (r.right - r.left) / n;
  Rect block = r;
  block.left = r.left + i * w;
  block.right = i == n - 1 ? r.right : block.left + w;
  return block;
}

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
