#include "layer/blend/BlendTool.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "platform/HostInfo.h"
#include "engutil/core/RecordChecks.h"
#include "layer/blend/BlendFrame.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {

// The dissolve noise: the minimal standard generator (16807, modulo
// 2^31 - 1; its state never 0) and the range of its bytes.
struct CBlendTool::DissolveGenerator {
  uint64_t state = 1;
  int range[2] = {0, 255};
};

namespace {

constexpr uint64_t kNoiseModulus = 2147483647u;
constexpr uint64_t kNoiseMultiplier = 16807u;

// The generator's state n steps after `state`: 16807^n x state modulo
// 2^31 - 1 (16807 has order dividing 2^31 - 2), so a noise map of any size
// is read where the buffer covers it without being made.
uint64_t NoiseAfter(uint64_t state, uint64_t n) {
  uint64_t factor = 1, power = kNoiseMultiplier;
  for (n %= kNoiseModulus - 1; n != 0; n >>= 1) {
    if (n & 1) factor = factor * power % kNoiseModulus;
    power = power * power % kNoiseModulus;
  }
  return factor * state % kNoiseModulus;
}

// The map cell of a buffer position (scaled in single precision and
// truncated), or -1 outside a map side of `side` cells.
int64_t MapCell(int64_t k, int origin, float scale, int64_t side) {
  const float f = std::trunc(static_cast<float>(k + origin) * scale);
  return (f >= 0 && f < static_cast<float>(side)) ? static_cast<int64_t>(f) : -1;
}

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

// w x h held to what `b` declares from its region's origin: E_POINTER
// without pixels, E_INVALIDARG for a buffer the slices cannot address (not
// 4 bytes a pixel, a negative origin or size). Nothing to blend: S_OK.
// Regions are not trusted to lie inside their buffers: a blend sized by the
// regions alone would read and write past a buffer's last row.
HRESULT ClipToBuffer(const BufferData& b, int64_t& w, int64_t& h) {
  if (w <= 0 || h <= 0) return S_OK;
  if (!b.pBuffer) return E_POINTER;
  const int64_t left = Low32(b.rectROI.left), top = Low32(b.rectROI.top);
  if (b.nChannelNumber != 4 || left < 0 || top < 0 || b.nWidth < 0 || b.nHeight < 0) return E_INVALIDARG;
  w = Min(w, b.nWidth - left);
  h = Min(h, b.nHeight - top);
  return S_OK;
}

// Whether rows nStride apart hold the region's columns up to left + w.
bool RowsHold(const BufferData& b, int64_t w) {
  return engutil::StrideHoldsRow(Low32(b.rectROI.left) + w, 4, b.nStride);
}

// The three buffers' checks; w and h become the part all of them hold.
HRESULT FitBuffers(const BufferData& a, const BufferData& b, const BufferData& c, int64_t& w, int64_t& h) {
  for (const BufferData* buffer : {&a, &b, &c}) {
    const HRESULT hr = ClipToBuffer(*buffer, w, h);
    if (hr < 0) return hr;
  }
  if (w <= 0 || h <= 0) return S_OK;
  return RowsHold(a, w) && RowsHold(b, w) && RowsHold(c, w) ? S_OK : E_INVALIDARG;
}

}  // namespace

CBlendTool::CBlendTool(LayerWorkerPool* pool) : m_pPool(pool) {
  FillTable(m_table, std::make_index_sequence<BLEND_MODE_TOTAL>());
}

CBlendTool::~CBlendTool() { delete m_pDissolve; }

// The SSE4.1 half runs only where the processor has it (and VX_CPU_LIMIT
// allows it): on another its instructions would stop the process.
HRESULT CBlendTool::EnableSSE4(signed char c) {
  m_nSSE4 = (c == 1 && vxsys::CpuAllows(vxsys::CpuFeature::kSSE41)) ? 1 : 0;
  return S_OK;
}

HRESULT CBlendTool::Dispatch(const BlendParam& param, const BufferData& layer,
                             const BufferData& second, BufferData& output, int64_t w, int64_t h,
                             bool with_style) {
  const int mode = param.enBlendMode;
  if (mode < 0 || mode >= BLEND_MODE_TOTAL) return E_INVALIDARG;
  const HRESULT fit = FitBuffers(layer, second, output, w, h);
  if (fit < 0 || w <= 0 || h <= 0) return fit;
  const SliceFunction slice = m_table[m_nSSE4 == 1 ? 1 : 0][mode];
  // 0 to 256, in 64 bits: the caller's percent is not limited. Outside that
  // range the pixel frame's weights leave a byte, and a negative one can
  // bring the alpha sum it divides by to zero.
  const int opacity = static_cast<int>(std::clamp<int64_t>(int64_t{param.nOpacity} * 256 / 100, 0, 256));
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
  // Rows of nChannelNumber-byte pixels, nStride apart, alpha last. A
  // buffer without pixels, or whose stride does not hold a row, would have
  // its alphas written through null or past its rows.
  if (buffer.nWidth > 0 && buffer.nHeight > 0) {
    if (!buffer.pBuffer) return E_POINTER;
    if (!engutil::StrideHoldsRow(buffer.nWidth, buffer.nChannelNumber, buffer.nStride)) return E_INVALIDARG;
  }
  if (reseed) {
    delete m_pDissolve;
    m_pDissolve = nullptr;
  }
  if (!m_pDissolve) {
    m_pDissolve = new (std::nothrow) DissolveGenerator;
    if (!m_pDissolve) return E_OUTOFMEMORY;
    const uint64_t key = static_cast<uint64_t>(static_cast<int64_t>(param.dissolve_key));
    const uint64_t seed = key % kNoiseModulus;
    m_pDissolve->state = seed == 0 ? 1 : seed;
  }
  // The map's size comes from the caller: a non-positive side gives no map
  // (every pixel falls outside it). Its byte at index k is the generator's
  // state k + 1 steps on, modulo 256; the cells the buffer reads are taken
  // straight from the state, and the generator ends past the whole map.
  const int64_t mapW = param.dissolve_ori_w;
  const int64_t mapH = param.dissolve_ori_h;
  if (mapW <= 0 || mapH <= 0) return S_OK;
  const uint64_t start = m_pDissolve->state;
  m_pDissolve->state = NoiseAfter(start, static_cast<uint64_t>(mapW) * static_cast<uint64_t>(mapH));
  if (buffer.nWidth <= 0 || buffer.nHeight <= 0) return S_OK;
  const int alphaAt = buffer.nChannelNumber - 1;
  for (int64_t i = 0; i < buffer.nHeight; ++i) {
    const int64_t py = MapCell(i, param.dissolve_roi_case_y, param.dissolve_scale, mapH);
    if (py < 0) continue;
    uint8_t* row = buffer.pBuffer + i * static_cast<int64_t>(buffer.nStride);
    // The state at the last cell read, stepped on to the next one (cells
    // along a row are monotonic; a far one is jumped to).
    int64_t at = -1;
    uint64_t state = 0;
    for (int64_t j = 0; j < buffer.nWidth; ++j) {
      const int64_t px = MapCell(j, param.dissolve_roi_case_x, param.dissolve_scale, mapW);
      if (px < 0) continue;
      if (at < 0 || px < at || px - at > 64) {
        state = NoiseAfter(start, static_cast<uint64_t>(py * mapW + px) + 1);
      } else {
        for (int64_t k = at; k < px; ++k) state = state * kNoiseMultiplier % kNoiseModulus;
      }
      at = px;
      uint8_t& alpha = row[j * buffer.nChannelNumber + alphaAt];
      const int v = static_cast<int>(state % 256);
      const int a = alpha;
      // In 64 bits: the caller's opacity is not limited.
      alpha = (v * 100 < int64_t{opacity} * a || (a == 255 && opacity == 100)) ? 255 : 0;
    }
  }
  return S_OK;
}

HRESULT CBlendTool::BlendWithSingleColor(const BufferData& input, BufferData& output,
                                         const Color& c) {
  // 4 (8-bit) or 8 bytes an input pixel, 3 an output one, over the input's
  // width and height (the output's rows are the caller's to provide).
  // Buffers without pixels, or strides that do not hold a row, would be
  // read or written through null or past their rows: refused.
  if (input.nWidth <= 0 || input.nHeight <= 0) return S_OK;
  if (!input.pBuffer || !output.pBuffer) return E_POINTER;
  const int inBytes = input.nColorDepth == COLOR_8BIT ? 4 : 8;
  if (!engutil::StrideHoldsRow(input.nWidth, inBytes, input.nColorDepth == COLOR_8BIT ? input.nStride
                                                                                      : (input.nStride / 2) * 2) ||
      !engutil::StrideHoldsRow(input.nWidth, 3, output.nStride))
    return E_INVALIDARG;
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
