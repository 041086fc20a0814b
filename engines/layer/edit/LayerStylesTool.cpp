// The layer-styles tool: a drop shadow (the silhouette shifted through the
// transform tool, blurred twice by the mask tool's box blur and coloured)
// and a border (the silhouette grown by the disc dilation and coloured),
// composed under the layer with the blend tool; the two styles drawn alone;
// the room and the placement they need.
#include "layer/edit/LayerStylesTool.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "engutil/core/RecordChecks.h"
#include "layer/base/AutoBuffer.h"
#include "layer/base/DorvikDebug.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {
namespace layer_styles {

namespace {

int NonNegative(int v) { return v < 0 ? 0 : v; }

}  // namespace

int64_t ShadowExtent(int size) { return 5 * static_cast<int64_t>(size) / 2; }

void BlurRadii(int size, int& r1, int& r2) {
  const int s = NonNegative(size);
  r1 = static_cast<int>(2 * static_cast<int64_t>(s) / 5);  // 2s passes int near its limit
  if (r1 < 1) r1 = 1;
  r2 = s - r1;
  if (r2 < 0) r2 = 0;
}

int64_t Margin(const LayerStylesParam& param) {
  const int64_t S = ShadowExtent(NonNegative(param.shadowParam.size));
  const int64_t border = NonNegative(param.borderParam.size);
  return S > border ? S : border;
}

namespace {

// A style's opacity as the blend tool takes it: that tool holds its factor
// to 0 to 100 %, so the nearest end blends the same pixels, and a style at
// 0 % or less, which would add nothing, is left out.
int Percent(int v) { return v < 0 ? 0 : v > 100 ? 100 : v; }

void ShadowShift(const DropShadowParam& p, float& dx, float& dy) {
  const float theta = static_cast<float>(p.angle) / 180.0f * 3.1415927f;
  dx = -static_cast<float>(p.distance) * std::cos(theta);
  dy = static_cast<float>(p.distance) * std::sin(theta);
}

// A layer the tool reads and writes as one run of packed BGRA pixels: one
// without pixels, or with other channels or padded rows, would be read
// through null or past its last row.
HRESULT CheckLayer(const BufferData* b) {
  if (!b || !b->pBuffer) return E_POINTER;
  if (b->nChannelNumber != 4 || b->nWidth < 0 || b->nHeight < 0 ||
      static_cast<int64_t>(b->nStride) != 4 * static_cast<int64_t>(b->nWidth)) {
    return E_INVALIDARG;
  }
  return S_OK;
}

uint64_t LayerBytes(const BufferData& b) { return static_cast<uint64_t>(b.nHeight) * static_cast<uint64_t>(b.nStride); }

// The working set of a call, summed before anything is allocated: each term
// is `count` blocks of w x h pixels of `bytes` bytes. It must fit the
// machine's memory (the engines' rule, engutil::MachineMemoryBytes), so a
// record that claims a layer of 2^31 rows is refused, not allocated and
// filled.
struct WorkingTerm {
  int64_t w, h;
  uint64_t bytes;
};
bool WorkingSetFits(std::initializer_list<WorkingTerm> terms) {
  uint64_t total = 0;
  for (const WorkingTerm& t : terms) {
    if (t.w < 0 || t.h < 0) return false;
    uint64_t pixels = 0, bytes = 0;
    if (__builtin_mul_overflow(static_cast<uint64_t>(t.w), static_cast<uint64_t>(t.h), &pixels) ||
        __builtin_mul_overflow(pixels, t.bytes, &bytes) || __builtin_add_overflow(total, bytes, &total))
      return false;
  }
  return total <= engutil::MachineMemoryBytes();
}

// Zeroed bytes in `buffer`; E_OUTOFMEMORY when they do not fit or cannot be had.
HRESULT Zeroed(AutoBuffer<unsigned char>& buffer, uint64_t bytes) {
  if (bytes > std::numeric_limits<size_t>::max()) return E_OUTOFMEMORY;
  // An empty request still gets a pointer, so the tools see pixels.
  return buffer.Config(bytes ? static_cast<size_t>(bytes) : 1, true, 1);
}

// A zeroed 8-bit plane of w x h over `buffer`.
HRESULT MakePlane(AutoBuffer<unsigned char>& buffer, int64_t w, int64_t h, BufferData& plane) {
  if (w > std::numeric_limits<int>::max() || h > std::numeric_limits<int>::max()) return E_OUTOFMEMORY;
  uint64_t bytes = 0;
  if (__builtin_mul_overflow(static_cast<uint64_t>(w), static_cast<uint64_t>(h), &bytes)) return E_OUTOFMEMORY;
  const HRESULT hr = Zeroed(buffer, bytes);
  if (hr < 0) return hr;
  plane = BufferData{};
  plane.pBuffer = buffer.Data();
  plane.nWidth = static_cast<int>(w);
  plane.nHeight = static_cast<int>(h);
  plane.nStride = static_cast<int>(w);
  plane.nChannelNumber = 1;
  plane.nChannelBoundary = MAX_VALUE_8BIT;
  plane.nColorDepth = COLOR_8BIT;
  plane.ePixelFormat = PIXEL_GRAY8;
  return S_OK;
}

// A copy of the layer's descriptor over zeroed pixels of its size.
HRESULT MakeCanvas(AutoBuffer<unsigned char>& buffer, const BufferData& layer, BufferData& canvas) {
  const HRESULT hr = Zeroed(buffer, LayerBytes(layer));
  if (hr < 0) return hr;
  canvas = layer;
  canvas.pBuffer = buffer.Data();
  return S_OK;
}

HRESULT BlendToolProcess(CBlendTool* tool, const BufferData& layer, BufferData& canvas, const BlendParam& param) {
  return tool->Process(layer, canvas, param);
}

inline void Paint(unsigned char* pixel, const Color& c, unsigned char v) {
  pixel[0] = static_cast<unsigned char>(c.B);
  pixel[1] = static_cast<unsigned char>(c.G);
  pixel[2] = static_cast<unsigned char>(c.R);
  pixel[3] = v;
}

}  // namespace

}  // namespace layer_styles

using namespace layer_styles;

CLayerStylesTool::CLayerStylesTool(LayerWorkerPool* pool, CBlendTool* blend, CMaskTool* mask, CTransformTool* transform)
    : m_pThreadPool(pool),
      m_pBlendTool(blend),
      m_pMaskTool(mask),
      m_pTransformTool(transform),
      m_fnBlend(&BlendToolProcess) {
  for (DilateTaskParam& task : m_DilateTasks) task.rectBlock = Rect{};
}

CLayerStylesTool::~CLayerStylesTool() = default;

void CLayerStylesTool::SetBlendForTest(BlendStep step) { m_fnBlend = step ? step : &BlendToolProcess; }

HRESULT CLayerStylesTool::EnableSSE4(signed char c) {
  m_bSSE4 = c;
  return S_OK;
}

HRESULT CLayerStylesTool::QueryShadowInfo(ShadowInfo& info, DropShadowParam* param) {
  if (!param) return E_POINTER;
  const int64_t extent = ShadowExtent(param->size);
  // 5 x size / 2 is formed in 64 bits; a size near the int limit, whose
  // product would wrap in 32, reports the nearest int.
  info.extend_size = static_cast<int>(extent > std::numeric_limits<int>::max()   ? std::numeric_limits<int>::max()
                                      : extent < std::numeric_limits<int>::min() ? std::numeric_limits<int>::min()
                                                                                 : extent);
  ShadowShift(*param, info.transform_matrix[12], info.transform_matrix[13]);
  return S_OK;
}

HRESULT CLayerStylesTool::QueryBorderInfo(BorderInfo& info, BorderParam* param) {
  if (!param) return E_POINTER;
  info.extend_size = param->size;
  return S_OK;
}

void CLayerStylesTool::m_fnExtractAlphaChannel(BufferData& plane, const BufferData& layer) {
  const int64_t n = static_cast<int64_t>(plane.nWidth) * plane.nHeight;
  for (int64_t i = 0; i < n; ++i) plane.pBuffer[i] = layer.pBuffer[4 * i + 3];
}

void CLayerStylesTool::m_fnExtractAlphaChannel255(BufferData& plane, const BufferData& layer) {
  const int64_t n = static_cast<int64_t>(plane.nWidth) * plane.nHeight;
  for (int64_t i = 0; i < n; ++i) plane.pBuffer[i] = layer.pBuffer[4 * i + 3] ? 255 : 0;
}

void CLayerStylesTool::m_fnExtractAlphaChannel(BufferData& alpha, BufferData& silhouette, const BufferData& layer) {
  for (int64_t y = 0; y < layer.nHeight; ++y) {
    const unsigned char* in = layer.pBuffer + y * static_cast<int64_t>(layer.nWidth) * 4;
    unsigned char* a = alpha.pBuffer + (alpha.rectROI.top + y) * alpha.nStride + alpha.rectROI.left;
    unsigned char* m = silhouette.pBuffer + (silhouette.rectROI.top + y) * silhouette.nStride + silhouette.rectROI.left;
    for (int64_t x = 0; x < layer.nWidth; ++x) {
      a[x] = in[4 * x + 3];
      m[x] = in[4 * x + 3] ? 255 : 0;
    }
  }
}

HRESULT CLayerStylesTool::m_fnProduceShadowBuf(BufferData& shadowBuf, BufferData& bufAlpha,
                                               const DropShadowParam& param, int64_t margin,
                                               AutoBuffer<unsigned char>& blurPixels) {
  BufferData blurBuf;
  HRESULT hr = MakePlane(blurPixels, bufAlpha.nWidth, bufAlpha.nHeight, blurBuf);
  if (hr < 0) return hr;
  blurBuf.rectROI = Rect{0, 0, blurBuf.nWidth, blurBuf.nHeight};
  bufAlpha.rectROI = Rect{0, 0, bufAlpha.nWidth, bufAlpha.nHeight};

  float matrix[MATRIX_SIZE] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  ShadowShift(param, matrix[12], matrix[13]);
  hr = m_pTransformTool->Process(&bufAlpha, &blurBuf, matrix);
  if (hr < 0) {
    DebugMsg("[Assert] m_TransformTool.Process(&bufAlpha, &blurBuf, transformParam.TransformMatrix) , Error! hr=%x",
             static_cast<unsigned>(hr));
    return hr;
  }
  int r1 = 0, r2 = 0;
  BlurRadii(param.size, r1, r2);
  FeatherParam first{r1}, second{r2};
  m_pMaskTool->BoxBlur(&blurBuf, &first);
  m_pMaskTool->BoxBlur(&blurBuf, &second);

  const int W = shadowBuf.nWidth, H = shadowBuf.nHeight;
  for (int64_t y = 0; y < H; ++y) {
    const unsigned char* row = blurBuf.pBuffer + (margin + y) * blurBuf.nStride + margin;
    unsigned char* out = shadowBuf.pBuffer + y * static_cast<int64_t>(W) * 4;
    for (int64_t x = 0; x < W; ++x)
      if (row[x]) Paint(out + 4 * x, param.color, row[x]);
  }
  return S_OK;
}

HRESULT CLayerStylesTool::m_fnProduceBorderBuf(BufferData& borderBuf, BufferData& bufMask, const BorderParam& param,
                                               AutoBuffer<unsigned char>& dilatePixels) {
  BufferData dilateBuf;
  const HRESULT hr = MakePlane(dilatePixels, borderBuf.nWidth, borderBuf.nHeight, dilateBuf);
  if (hr < 0) return hr;
  dilateBuf.rectROI = Rect{0, 0, dilateBuf.nWidth, dilateBuf.nHeight};
  m_fnDilate(&bufMask, &dilateBuf, param.size);
  const int64_t n = static_cast<int64_t>(dilateBuf.nWidth) * dilateBuf.nHeight;
  for (int64_t i = 0; i < n; ++i)
    if (dilateBuf.pBuffer[i]) Paint(borderBuf.pBuffer + 4 * i, param.color, dilateBuf.pBuffer[i]);
  return S_OK;
}

HRESULT CLayerStylesTool::Process(BufferData* layer, LayerStylesParam* param) {
  if (!param) return E_POINTER;
  HRESULT hr = CheckLayer(layer);
  if (hr < 0) return hr;
  BufferData& L = *layer;
  const int shadowOpacity = Percent(param->shadow_opacity);
  const int borderOpacity = Percent(param->border_opacity);
  const int borderSize = NonNegative(param->borderParam.size);
  const int64_t E = Margin(*param);
  const int64_t W = L.nWidth, H = L.nHeight;
  // A layer without pixels has nothing to style; its margins alone could
  // be planes of gigabytes.
  if (W == 0 || H == 0) return S_OK;
  const bool shadow = shadowOpacity != 0, border = borderOpacity != 0 && borderSize != 0;
  // The alpha, silhouette and blur planes with their margins; the canvas,
  // shadow and border layers; the border's dilation plane.
  if (!WorkingSetFits({{W + 2 * E, H + 2 * E, shadow ? 3u : 2u},
                       {W, H, 4u * (1 + (shadow ? 1 : 0) + (border ? 1 : 0)) + (border ? 1 : 0)}}))
    return E_OUTOFMEMORY;

  // The alpha and silhouette planes, the layer at (E, E).
  AutoBuffer<unsigned char> alphaPixels, maskPixels, canvasPixels, shadowPixels, blurPixels, borderPixels,
      dilatePixels;
  BufferData bufAlpha, bufMask;
  if ((hr = MakePlane(alphaPixels, W + 2 * E, H + 2 * E, bufAlpha)) < 0) return hr;
  if ((hr = MakePlane(maskPixels, W + 2 * E, H + 2 * E, bufMask)) < 0) return hr;
  bufAlpha.rectROI = Rect{E, E, W + E, H + E};
  bufMask.rectROI = bufAlpha.rectROI;
  m_fnExtractAlphaChannel(bufAlpha, bufMask, L);

  // The composition list: the canvas, the shadow, the border, the layer.
  BufferData* vecBlendBufs[4] = {};
  int opacities[4] = {};
  size_t count = 0;
  auto append = [&](BufferData* buffer, int opacity) {
    vecBlendBufs[count] = buffer;
    opacities[count++] = opacity;
  };
  BufferData canvas, shadowBuf, borderBuf;
  if ((hr = MakeCanvas(canvasPixels, L, canvas)) < 0) return hr;
  append(&canvas, 100);

  if (shadow) {
    if ((hr = MakeCanvas(shadowPixels, L, shadowBuf)) < 0) return hr;
    hr = m_fnProduceShadowBuf(shadowBuf, bufAlpha, param->shadowParam, E, blurPixels);
    if (hr < 0) {
      DebugMsg("[Assert] m_fnProduceShadowBuf(shadowBuf, bufAlpha, pStylesParam->shadowParam) , Error! hr=%x",
                 static_cast<unsigned>(hr));
      return hr;
    }
    append(&shadowBuf, shadowOpacity);
  }
  if (border) {
    if ((hr = MakeCanvas(borderPixels, L, borderBuf)) < 0) return hr;
    BorderParam border = param->borderParam;
    border.size = borderSize;
    if ((hr = m_fnProduceBorderBuf(borderBuf, bufMask, border, dilatePixels)) < 0) return hr;
    append(&borderBuf, borderOpacity);
  }
  append(&L, 100);

  BlendParam blendParam;
  blendParam.enBlendMode = BLEND_MODE_NORMAL;
  blendParam.bOpaqueBackground = false;
  blendParam.dissolve_param = DissolveParam{};
  for (size_t i = 1; i < count; ++i) {
    blendParam.nOpacity = opacities[i];
    hr = m_fnBlend(m_pBlendTool, *vecBlendBufs[i], *vecBlendBufs[0], blendParam);
    if (hr < 0) {
      DebugMsg("[Assert] m_BlendTool.Process(vecBlendBufs[i], vecBlendBufs[0] , &blendParam) , Error! hr=%x",
               static_cast<unsigned>(hr));
      return hr;
    }
  }
  std::memcpy(L.pBuffer, canvas.pBuffer, static_cast<size_t>(LayerBytes(L)));
  return S_OK;
}

HRESULT CLayerStylesTool::Shadow(BufferData* src, BufferData* dst, DropShadowParam* param) {
  if (!param) return E_POINTER;
  HRESULT hr = CheckLayer(src);
  if (hr >= 0) hr = CheckLayer(dst);
  if (hr < 0) return hr;
  if (!WorkingSetFits({{src->nWidth, src->nHeight, 1}})) return E_OUTOFMEMORY;
  AutoBuffer<unsigned char> pixels;
  BufferData plane;
  if ((hr = MakePlane(pixels, src->nWidth, src->nHeight, plane)) < 0) return hr;
  m_fnExtractAlphaChannel(plane, *src);
  int r1 = 0, r2 = 0;
  BlurRadii(param->size, r1, r2);
  FeatherParam first{r1}, second{r2};
  m_pMaskTool->BoxBlur(&plane, &first);
  m_pMaskTool->BoxBlur(&plane, &second);

  // Output position (x, y) takes the plane's (left + x, top + y): only the
  // rows and columns of both are visited.
  // An origin 2^40 or more away reaches no pixel of either (nor overflows).
  const int64_t left = src->rectROI.left, top = src->rectROI.top;
  constexpr int64_t kFar = int64_t{1} << 40;
  if (left <= -kFar || left >= kFar || top <= -kFar || top >= kFar) return S_OK;
  const int64_t y0 = std::max<int64_t>(0, -top), y1 = std::min<int64_t>(dst->nHeight, plane.nHeight - top);
  const int64_t x0 = std::max<int64_t>(0, -left), x1 = std::min<int64_t>(dst->nWidth, plane.nWidth - left);
  for (int64_t y = y0; y < y1 && x0 < x1; ++y) {
    unsigned char* out = dst->pBuffer + y * static_cast<int64_t>(dst->nWidth) * 4;
    const unsigned char* in = plane.pBuffer + (top + y) * plane.nStride + (left + x0);
    for (int64_t x = x0; x < x1; ++x) {
      const unsigned char v = in[x - x0];
      if (v) Paint(out + 4 * x, param->color, v);
    }
  }
  return S_OK;
}

HRESULT CLayerStylesTool::Border(BufferData* src, BufferData* dst, BorderParam* param) {
  if (!param) return E_POINTER;
  HRESULT hr = CheckLayer(src);
  if (hr >= 0) hr = CheckLayer(dst);
  if (hr < 0) return hr;
  // A region whose sides do not fit 64 bits cannot be had.
  int64_t w = 0, h = 0;
  if (__builtin_sub_overflow(src->rectROI.right, src->rectROI.left, &w) ||
      __builtin_sub_overflow(src->rectROI.bottom, src->rectROI.top, &h) ||
      !WorkingSetFits({{src->nWidth, src->nHeight, 1}}))
    return E_OUTOFMEMORY;
  AutoBuffer<unsigned char> pixels, grownPixels;
  BufferData plane;
  if ((hr = MakePlane(pixels, src->nWidth, src->nHeight, plane)) < 0) return hr;
  plane.rectROI = src->rectROI;
  m_fnExtractAlphaChannel255(plane, *src);
  if (param->size <= 0) return S_OK;
  if (w <= 0 || h <= 0) return S_OK;
  if (w > std::numeric_limits<int>::max() || h > std::numeric_limits<int>::max()) return E_OUTOFMEMORY;
  // The region grown is coloured into dst cell by cell from pixel 0 (cell i
  // of the w-wide rows to pixel i), so only its first n cells, n at most
  // dst's pixels, are grown: the rows that hold them, or the first n cells
  // of its first row. Each cell's value depends on the source alone.
  const int64_t limit = static_cast<int64_t>(dst->nWidth) * dst->nHeight;
  const int64_t n = std::min(w * h, limit);  // w and h below 2^31: no overflow
  if (n == 0) return S_OK;
  const int64_t gw = w < n ? w : n, gh = (n + gw - 1) / gw;
  BufferData grown;
  if ((hr = MakePlane(grownPixels, gw, gh, grown)) < 0) return hr;
  grown.rectROI = Rect{0, 0, grown.nWidth, grown.nHeight};
  m_fnDilate(&plane, &grown, param->size);
  for (int64_t i = 0; i < n; ++i)
    if (grown.pBuffer[i]) Paint(dst->pBuffer + 4 * i, param->color, grown.pBuffer[i]);
  return S_OK;
}

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
