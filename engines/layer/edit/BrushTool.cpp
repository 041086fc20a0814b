// The brush tool: the brush settings turned into a square coverage pattern,
// live strokes stamped dab by dab into a capped stroke layer that is blended
// over the layer as it was when the stroke began, and recorded strokes
// stamped straight into an object buffer.
#include "layer/edit/BrushTool.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#include "layer/base/DorvikDebug.h"

namespace Dorvik {
// Turns the brush settings into a D x D square of coverage and stamps it at spaced positions.
// SetBrushParam derives side, spacing and alpha cap and marks the pattern dirty; it is rebuilt at
// the next use. A live stroke runs BeginStroke, Draw for new positions, then EndStroke: dabs
// gather in a stroke layer, which Draw blends over the saved copy into the target. DrawObject
// instead walks a recorded point list and writes the pattern straight into its buffer. Both paths
// share the pattern and, when dissolving, a scratch copy that is refilled for the dabs.
inline namespace VX_LAYER_NS {

namespace brush_tool {

constexpr int kMaxBrushSize = 5000;
constexpr int kMaxHardness = 95;
// Positions are held within this range before they become cells, so that
// no conversion or sum leaves the integers (NaN counts as 0).
constexpr float kPositionLimit = 1073741824.0f;

// Cuts towards zero, so 3.7 becomes 3 and -0.5 becomes 0. The NaN test comes first because NaN
// passes both range comparisons, and converting it to an integer is undefined.
int64_t Trunc(float v) {
  if (std::isnan(v)) return 0;
  if (v > kPositionLimit) return static_cast<int64_t>(kPositionLimit);
  if (v < -kPositionLimit) return -static_cast<int64_t>(kPositionLimit);
  return static_cast<int64_t>(v);
}

int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// trunc(s + (100 - h) x 0.006 x s) in single precision, held within int.
int PatternSide(int s, int64_t h) {
  const float side = static_cast<float>(s) + static_cast<float>(100 - h) * 0.006f * static_cast<float>(s);
  // Written as a negated comparison so that NaN lands here too. The bound is the largest float
  // below 2^31; converting anything larger to int would be undefined.
  if (!(side < 2147483520.0f)) return INT_MAX;
  if (side <= -2147483520.0f) return INT_MIN;
  return static_cast<int>(side);
}

int64_t Abs(int64_t v) { return v < 0 ? -v : v; }

// The walk between two positions at the spacing: n dabs, each a step on.
struct Walk {
  int64_t n = 0;
  float stepX = 0;
  float stepY = 0;
};

// The longer axis moves by exactly the spacing and the other is divided evenly over the dabs. With
// dx = 10, dy = 4 and spacing 3 there are 3 dabs, each 3 across and 4/3 down, ending at 9; the
// remaining 1 is left for the next walk. The count is at least 1, which keeps the divisions
// defined. The spacing must not be 0.
Walk WalkFor(int64_t dx, int64_t dy, int spacing) {
  Walk w;
  const float sp = static_cast<float>(spacing);
  if (Abs(dx) > Abs(dy)) {
    w.n = std::max<int64_t>(1, Abs(dx) / spacing);
    w.stepX = dx >= 0 ? sp : -sp;
    w.stepY = static_cast<float>(dy) / static_cast<float>(w.n);
  } else {
    w.n = std::max<int64_t>(1, Abs(dy) / spacing);
    w.stepX = static_cast<float>(dx) / static_cast<float>(w.n);
    w.stepY = dy >= 0 ? sp : -sp;
  }
  return w;
}

// An 8-bit buffer record of `channels` bytes a pixel.
BufferData Plane(unsigned char* pixels, int w, int h, int stride, int channels, const Rect& roi) {
  BufferData b;
  b.pBuffer = pixels;
  b.nWidth = w;
  b.nHeight = h;
  b.nStride = stride;
  b.nChannelNumber = channels;
  b.nChannelBoundary = MAX_VALUE_8BIT;
  b.nColorDepth = COLOR_8BIT;
  b.ePixelFormat = PIXEL_BGRA32;
  b.eColorSpace = sRGB_SPACE;
  b.rectROI = roi;
  return b;
}

}  // namespace brush_tool

using namespace brush_tool;

// Both pointers are borrowed: the destructor does not delete them, so the caller must keep them
// alive while the tool is in use.
CBrushTool::CBrushTool(LayerWorkerPool* pool, CBlendTool* blend) : m_pThreadPool(pool), m_pBlendTool(blend) {}

CBrushTool::~CBrushTool() {
  delete[] m_pPattern;
  delete[] m_pScratchPattern;
  FreeWorkingBuffers();
  delete[] m_pPoints;
  delete[] m_pOutput;
}

// The two layers are freed together and the recorded size drops to 0, so the next BeginStroke
// allocates both anew instead of trusting a stale size.
void CBrushTool::FreeWorkingBuffers() {
  delete[] m_pStrokeLayer;
  delete[] m_pSavedLayer;
  m_pStrokeLayer = m_pSavedLayer = nullptr;
  m_nWorkingPixels = 0;
}

// Only the value 1 switches it on; any other value switches it off.
HRESULT CBrushTool::EnableSSE4(signed char c) {
  m_bSSE4 = c == 1;
  return S_OK;
}

// Copies the settings and derives from them all that the stamping code reads. The side changes
// here at once while the pattern cells are rebuilt later, so code that reads the cells must first
// look at m_bPatternDirty.
HRESULT CBrushTool::SetBrushParam(BrushParam* param) {
  if (!param) return E_POINTER;
  m_BrushParam = *param;
  m_bErase = Clamp(param->enActionType, 0, 1) == BRUSH_ACTION_ERASE;
  m_nBrushType = Clamp(param->enBrushType, BRUSH_TYPE_BRUSH, BRUSH_TYPE_BLOCK);
  // Erasing replaces the requested mode by clear, so an eraser never dissolves either.
  m_enBlendMode = m_bErase ? BLEND_MODE_CLEAR : param->enBlendMode;
  const bool dissolve = m_enBlendMode == BLEND_MODE_DISSOLVE;
  // A cap beyond a byte cannot be painted: it is held to 0 to 255.
  const int64_t cap = (static_cast<int64_t>(param->crBrush.A) * param->nOpacity + 50) / 100;
  m_nAlphaCap = dissolve ? MAX_VALUE_8BIT : static_cast<int>(std::clamp<int64_t>(cap, 0, MAX_VALUE_8BIT));
  // When dissolving, the opacity goes to the noise step instead of the cap, which stays at 255;
  // otherwise the opacity would count twice.
  m_nDissolveOpacity = dissolve ? param->nOpacity : 100;
  // Pen and block are always fully hard. Other brushes stop at 95, which leaves them some falloff
  // at the rim.
  m_nHardness = (m_nBrushType == BRUSH_TYPE_PEN || m_nBrushType == BRUSH_TYPE_BLOCK)
                    ? 100
                    : Clamp(param->nHardness, 0, kMaxHardness);
  const int s = Clamp(param->nBrushSize, 1, kMaxBrushSize);
  m_nPatternSize = PatternSide(s, m_nHardness);
  // Hardness as a share of half the side. Size 100 at hardness 50 has side 130, a hard radius of
  // 50 x 130 / 200 = 32.5 and a spacing of 130 >> 5 = 4.
  m_fHardRadius = static_cast<float>(m_nHardness * m_nPatternSize) / 200.0f;
  m_nSpacing = std::max(1, m_nPatternSize >> 5);
  m_bPatternDirty = true;
  return S_OK;
}

// Needs no brush to be set and changes no state. The hardness is passed on unclamped, which is why
// PatternSide guards its conversion to int.
int CBrushTool::QueryBrushPatterSize(int& nPatternSize, int nBrushSize, int nHardness) {
  nPatternSize = PatternSide(Clamp(nBrushSize, 1, kMaxBrushSize), nHardness);
  return nPatternSize;
}

BLEND_MODE CBrushTool::GetBlendMode() const { return m_bErase ? BLEND_MODE_CLEAR : m_enBlendMode; }

// Fills the pattern with coverage already scaled to the alpha cap. The buffer only grows, so a
// smaller brush reuses it with the rows packed at the new side. If memory runs out, the capacity
// becomes 0 and the dirty flag stays set, so the next use tries again.
HRESULT CBrushTool::UpdateBrushPattern() {
  const int D = m_nPatternSize;
  m_nPixelBytes = 4;
  m_nPatternPitch = D;
  const size_t cells = D > 0 ? static_cast<size_t>(D) * static_cast<size_t>(D) : 0;
  if (m_nPatternCapacity < cells) {
    delete[] m_pPattern;
    m_pPattern = new (std::nothrow) unsigned char[cells];
    if (!m_pPattern) {
      m_nPatternCapacity = 0;
      return E_OUTOFMEMORY;
    }
    m_nPatternCapacity = cells;
  }
  const int cap = m_nAlphaCap;
  if (m_nBrushType == BRUSH_TYPE_BLOCK) {
    if (cells) std::memset(m_pPattern, cap, cells);
    m_bPatternDirty = false;
    return S_OK;
  }
  const float rh = m_fHardRadius;
  // At full hardness the hard radius is half the side and the difference is 0; the floor of 1
  // avoids dividing by it and makes the falloff one pixel wide.
  const float denom = std::max(1.0f, static_cast<float>(D) * 0.5f - rh);
  const unsigned char* table = m_nBrushType == BRUSH_TYPE_AIRBRUSH ? m_AirBrushCurveMapping : m_BrushCurveMapping;
  const int64_t half = D / 2;
  // One quadrant computed, mirrored into the other three; later stores win.
  for (int64_t i = 0; i <= half && D > 0; ++i) {
    // Doubling before squaring keeps the centre of an odd side in integers. With side 4, row 2 has
    // distance 0 and is also mirrored onto row 1, overwriting what row 1 stored before; the
    // ascending loop order therefore matters.
    const int64_t dy2 = (2 * i - D) * (2 * i - D) / 4;
    for (int64_t j = 0; j <= half; ++j) {
      const int64_t dx2 = (2 * j - D) * (2 * j - D) / 4;
      const float d = std::sqrt(static_cast<float>(dx2 + dy2));
      int value = cap;
      // Past this test d is at least the hard radius, so the table index cannot be negative. With
      // side 130 and radius 32.5, d = 50 gives 17.5 x 255 / 32.5, cut to index 137; corners beyond
      // the rim are held at 255.
      if (!(rh > std::trunc(d))) {
        const float q = std::trunc((d - rh) * 255.0f / denom);
        const int k = q >= 255.0f ? 255 : static_cast<int>(q);
        value = table[k] * cap / 255;
      }
      const unsigned char v = static_cast<unsigned char>(value);
      m_pPattern[i * D + j] = v;
      m_pPattern[i * D + (D - 1 - j)] = v;
      m_pPattern[(D - 1 - i) * D + j] = v;
      m_pPattern[(D - 1 - i) * D + (D - 1 - j)] = v;
    }
  }
  m_bPatternDirty = false;
  return S_OK;
}

// Makes room only; ApplyDissolvePattern fills the cells. At least one byte is allocated, so
// success always leaves a non-null pointer, even for an empty pattern.
HRESULT CBrushTool::PrepareScratchPattern() {
  const size_t cells = m_nPatternSize > 0 ? static_cast<size_t>(m_nPatternSize) * m_nPatternSize : 0;
  const size_t needed = cells ? cells : 1;
  if (m_pScratchPattern && m_nScratchCapacity >= needed) return S_OK;
  delete[] m_pScratchPattern;
  m_pScratchPattern = new (std::nothrow) unsigned char[needed];
  m_nScratchCapacity = m_pScratchPattern ? needed : 0;
  return m_pScratchPattern ? S_OK : E_OUTOFMEMORY;
}

// Brings the pattern up to date before a live dab, and the scratch copy's size with it. An error
// must stop the caller, since the cells may then be missing or belong to another side.
HRESULT CBrushTool::PatternForDabs() {
  if (m_bPatternDirty) {
    const HRESULT hr = UpdateBrushPattern();
    if (hr < 0) return hr;
  }
  return Dissolving() ? PrepareScratchPattern() : S_OK;
}

HRESULT CBrushTool::ApplyDissolvePattern(int opacity, const DissolveParam& param, bool restart) {
  const int D = m_nPatternSize;
  const size_t cells = D > 0 ? static_cast<size_t>(D) * static_cast<size_t>(D) : 0;
  // Both patterns must hold the current side's cells.
  if (!m_pScratchPattern || !m_pBlendTool || (cells && (!m_pPattern || m_nPatternCapacity < cells)) ||
      m_nScratchCapacity < cells)
    return E_FAIL;
  // Each dissolved dab starts from a fresh copy. Applying the noise to m_pPattern itself would
  // wear it down from dab to dab.
  if (D > 0) std::memcpy(m_pScratchPattern, m_pPattern, static_cast<size_t>(D) * D);
  BufferData record = Plane(m_pScratchPattern, D, D, D, 1, Rect{});
  return m_pBlendTool->ApplyDissolve(record, opacity, param, restart);
}

// Checks the buffers, fixes the clip, saves the layer and empties the stroke layer. The target and
// mask are kept as plain pointers, so their pixels must stay valid until the last Draw of the
// stroke.
HRESULT CBrushTool::BeginStroke(BufferData* target, BufferData* mask, Point pt) {
  if (m_bStrokeOpen && OthersStroke()) return E_FAIL;
  // Cleared before the checks, so a failed start leaves no stroke and Draw refuses to paint.
  m_bStrokeReady = m_bStrokeOpen = false;
  if (m_nPatternSize <= 0 || !target || !target->pBuffer || target->nWidth <= 0 || target->nHeight <= 0 ||
      target->nStride <= 0)
    return E_INVALIDARG;
  const int format = target->ePixelFormat;
  const bool withMask = mask && mask->pBuffer;
  if (withMask) {
    if (format == PIXEL_BGRA32 && mask->ePixelFormat != PIXEL_GRAY8) return E_INVALIDARG;
    if (format == PIXEL_BGRA64 && mask->ePixelFormat != PIXEL_GRAY16) return E_INVALIDARG;
  }
  if (format != PIXEL_BGRA32) {
    // 16-bit layers cannot be painted.
    m_nLastFormat = format;
    return E_NOTIMPL;
  }
  // Rows shorter than the layer's pixels cannot be copied or written.
  if (static_cast<int64_t>(target->nStride) < 4 * static_cast<int64_t>(target->nWidth)) return E_INVALIDARG;
  if (m_bPatternDirty || format != m_nLastFormat) {
    m_nLastFormat = format;
    const HRESULT hr = UpdateBrushPattern();
    if (hr < 0) return hr;
  }

  m_pTarget = target->pBuffer;
  m_nWidth = target->nWidth;
  m_nHeight = target->nHeight;
  m_nStride = target->nStride;
  const Rect& roi = target->rectROI;
  // The region of interest is cut to the layer, so every cell DrawMask writes lies inside the
  // stroke layer. A region that misses the layer leaves an empty clip.
  m_rectClip = Rect{std::max<long>(0, roi.left), std::max<long>(0, roi.top), std::min<long>(m_nWidth, roi.right),
                    std::min<long>(m_nHeight, roi.bottom)};
  m_pMask = nullptr;
  m_nMaskStride = m_nMaskWidth = m_nMaskHeight = 0;
  if (withMask) {
    const Rect& m = mask->rectROI;
    m_rectClip.left = std::max(m_rectClip.left, m.left);
    m_rectClip.top = std::max(m_rectClip.top, m.top);
    m_rectClip.right = std::min(m_rectClip.right, m.right);
    m_rectClip.bottom = std::min(m_rectClip.bottom, m.bottom);
    m_pMask = mask->pBuffer;
    m_nMaskStride = mask->nStride;
    m_nMaskWidth = mask->nWidth;
    m_nMaskHeight = mask->nHeight;
  }

  // W x H x 4 stays below 2^64 for any positive int sides.
  const uint64_t pixels = static_cast<uint64_t>(m_nWidth) * static_cast<uint64_t>(m_nHeight);
  const size_t rowBytes = static_cast<size_t>(m_nWidth) * 4;
  // The buffers are kept between strokes and replaced only when a layer has more pixels than they
  // hold.
  if (pixels > m_nWorkingPixels) {
    FreeWorkingBuffers();
    const uint64_t bytes = pixels * 4;
    if (bytes > static_cast<uint64_t>(PTRDIFF_MAX)) return E_OUTOFMEMORY;
    m_pStrokeLayer = new (std::nothrow) unsigned char[static_cast<size_t>(bytes)];
    m_pSavedLayer = new (std::nothrow) unsigned char[static_cast<size_t>(bytes)];
    if (!m_pStrokeLayer || !m_pSavedLayer) {
      FreeWorkingBuffers();
      return E_OUTOFMEMORY;
    }
    m_nWorkingPixels = pixels;
  }
  // The target may have padding after its rows while the saved copy is packed, so the rows are
  // copied one by one.
  for (int y = 0; y < m_nHeight; ++y)
    std::memcpy(m_pSavedLayer + y * rowBytes, m_pTarget + static_cast<int64_t>(y) * m_nStride, rowBytes);
  std::memset(m_pStrokeLayer, 0, static_cast<size_t>(pixels * 4));
  // An inside-out rectangle, the empty value for a union by minimum and maximum: the first dab
  // replaces all four edges.
  m_rectDirty = Rect{m_nWidth, m_nHeight, 0, 0};

  if (Dissolving()) {
    const HRESULT hr = PrepareScratchPattern();
    if (hr < 0) return hr;
  }
  // The stroke's starting point becomes the place of the mask's pixel (0, 0) on the layer.
  m_ptMaskOrigin = pt;
  m_nPointCount = 0;
  // Recorded for the OthersStroke checks; the ready flags are set last, after everything that can
  // fail.
  m_stroker = std::this_thread::get_id();
  m_bStrokeReady = m_bStrokeOpen = true;
  return S_OK;
}

// The capacity runs 64, 128 and so on up to 1073741824; the next doubling would pass INT_MAX, and
// EndStroke returns the count as an int. If the allocation fails, the old list stays intact.
HRESULT CBrushTool::AppendPoint(Point pt) {
  if (m_nPointCount == m_nPointCapacity) {
    // Doubling, in 64 bits; a list no int can count is refused.
    const uint64_t grown = m_nPointCapacity ? static_cast<uint64_t>(m_nPointCapacity) * 2 : 64;
    if (grown > static_cast<uint64_t>(INT_MAX)) return E_OUTOFMEMORY;
    Point* list = new (std::nothrow) Point[static_cast<size_t>(grown)];
    if (!list) return E_OUTOFMEMORY;
    std::copy(m_pPoints, m_pPoints + m_nPointCount, list);
    delete[] m_pPoints;
    m_pPoints = list;
    m_nPointCapacity = static_cast<size_t>(grown);
  }
  m_pPoints[m_nPointCount++] = pt;
  return S_OK;
}

// Dissolving must come first, because DrawMask reads the scratch copy it fills. The position is
// recorded unrounded, also when the dab falls outside the clip.
HRESULT CBrushTool::StampLive(Point pt, bool restart) {
  if (Dissolving()) {
    const HRESULT hr = ApplyDissolvePattern(m_nDissolveOpacity, m_BrushParam.dissolve_param, restart);
    if (hr < 0) return hr;
  }
  DrawMask(static_cast<int>(Trunc(pt.x)), static_cast<int>(Trunc(pt.y)));
  return AppendPoint(pt);
}

// Stamps the dabs between the last recorded position and pt, then blends the stroke so far. If a
// dab fails, those before it stay in the stroke layer and are blended by the next successful call.
HRESULT CBrushTool::Draw(Point pt, signed char bForce) {
  // Nothing to paint into before a stroke has begun, nor into a stroke
  // another thread began.
  if (!m_bStrokeReady || !m_pBlendTool || OthersStroke()) return E_FAIL;
  // A brush changed since the last dab is drawn with its own pattern:
  // SetBrushParam changes the side D at once, and D x D cells stamped from
  // the pattern of a smaller brush would be read past its end.
  HRESULT hr = PatternForDabs();
  if (hr < 0) return hr;
  if (m_nPointCount == 0) {
    if ((hr = StampLive(pt, true)) < 0) return hr;
  } else {
    // Copied by value, because StampLive appends points and may move the list while the loop still
    // needs this one.
    const Point last = m_pPoints[m_nPointCount - 1];
    const int64_t dx = Trunc(pt.x) - Trunc(last.x), dy = Trunc(pt.y) - Trunc(last.y);
    // The last point is left unchanged, so short moves add up until one of them reaches the
    // spacing.
    if (Abs(dx) < m_nSpacing && Abs(dy) < m_nSpacing && bForce == 0) return S_FALSE;
    const Walk walk = WalkFor(dx, dy, m_nSpacing);
    for (int64_t k = 1; k <= walk.n; ++k) {
      const float f = static_cast<float>(k);
      const Point p{last.x + f * walk.stepX, last.y + f * walk.stepY};
      if ((hr = StampLive(p, false)) < 0) return hr;
    }
  }
  const Rect& dirty = m_rectDirty;
  // No cell of any dab lies inside the clip: the layer stays as it is.
  if (dirty.right <= dirty.left || dirty.bottom <= dirty.top) return S_OK;
  const int packed = m_nWidth * 4;
  // The stroke is blended afresh over the saved layer, not over the target as last drawn.
  // Overlapping dabs and repeated calls therefore do not blend twice.
  const BufferData stroke = Plane(m_pStrokeLayer, m_nWidth, m_nHeight, packed, 4, dirty);
  const BufferData saved = Plane(m_pSavedLayer, m_nWidth, m_nHeight, packed, 4, dirty);
  BufferData output = Plane(m_pTarget, m_nWidth, m_nHeight, m_nStride, 4, dirty);
  BlendParam blend;
  blend.enBlendMode = m_enBlendMode;
  // The opacity is already in the alpha cap or, when dissolving, in the noise, so the blend adds
  // none.
  blend.nOpacity = 100;
  blend.bOpaqueBackground = true;
  blend.dissolve_param = DissolveParam{};
  return m_pBlendTool->Process(stroke, saved, output, dirty, blend, false);
}

// Merges one dab, centred on (x, y), into the stroke layer. Side 130 at x = 100 covers columns 35
// to 164. A pattern that is dirty or too small is skipped without an error, so PatternForDabs must
// have run before.
HRESULT CBrushTool::DrawMask(int x, int y) {
  const int64_t D = m_nPatternSize;
  const unsigned char* pattern = Dissolving() ? m_pScratchPattern : m_pPattern;
  // The pattern read holds D x D cells of the current side.
  const size_t capacity = Dissolving() ? m_nScratchCapacity : m_nPatternCapacity;
  if (!m_bStrokeReady || !m_pStrokeLayer || D <= 0 || !pattern || m_bPatternDirty ||
      capacity < static_cast<size_t>(D * D))
    return S_OK;
  const int64_t x0 = static_cast<int64_t>(x) - D / 2, y0 = static_cast<int64_t>(y) - D / 2;
  const int64_t left = std::max<int64_t>(x0, m_rectClip.left), top = std::max<int64_t>(y0, m_rectClip.top);
  const int64_t right = std::min<int64_t>(x0 + D, m_rectClip.right);
  const int64_t bottom = std::min<int64_t>(y0 + D, m_rectClip.bottom);
  // The edges are already cut to the clip, so a dab outside it can widen the dirty area no further
  // than the clip.
  m_rectDirty.left = static_cast<long>(std::min<int64_t>(m_rectDirty.left, left));
  m_rectDirty.top = static_cast<long>(std::min<int64_t>(m_rectDirty.top, top));
  m_rectDirty.right = static_cast<long>(std::max<int64_t>(m_rectDirty.right, right));
  m_rectDirty.bottom = static_cast<long>(std::max<int64_t>(m_rectDirty.bottom, bottom));
  if (right <= left || bottom <= top) return S_OK;

  const int cap = m_nAlphaCap;
  const unsigned char B = static_cast<unsigned char>(m_BrushParam.crBrush.B);
  const unsigned char G = static_cast<unsigned char>(m_BrushParam.crBrush.G);
  const unsigned char R = static_cast<unsigned char>(m_BrushParam.crBrush.R);
  const int64_t maskX = Trunc(m_ptMaskOrigin.x), maskY = Trunc(m_ptMaskOrigin.y);
  // Mask reads stay inside the mask's own pixels.
  const int64_t maskW = std::min<int64_t>(m_nMaskWidth, m_nMaskStride), maskH = m_nMaskHeight;
  for (int64_t py = top; py < bottom; ++py) {
    const unsigned char* prow = pattern + (py - y0) * D + (left - x0);
    unsigned char* srow = m_pStrokeLayer + py * static_cast<int64_t>(m_nWidth) * 4;
    const int64_t my = py - maskY;
    for (int64_t px = left; px < right; ++px) {
      int c = prow[px - left];
      int limit = cap;
      if (m_pMask) {
        const int64_t mx = px - maskX;
        // Pixels the mask does not cover are left unpainted, not treated as fully open.
        if (mx < 0 || my < 0 || mx >= maskW || my >= maskH) continue;
        const int m = m_pMask[my * m_nMaskStride + mx];
        c = m * c / 255;
        // The mask lowers the ceiling as well as the coverage; otherwise repeated dabs would build
        // up to the full cap in half-masked places. A mask value of 128 turns a cap of 255 into
        // 128.
        limit = m * cap / 255;
      }
      unsigned char* cell = srow + px * 4;
      cell[0] = B;
      cell[1] = G;
      cell[2] = R;
      // Coverage builds up like stacked layers and stops at the limit: 100 over 100 gives 100 +
      // 15500 / 255 = 160, held to 128 under a cap of 128.
      const int a = c + cell[3] * (255 - c) / 255;
      cell[3] = static_cast<unsigned char>(std::min(a, limit));
    }
  }
  return S_OK;
}

// Hands out a copy of the recorded points. The tool owns the list, which stays valid until the
// next EndStroke or the tool's destruction, so the caller must not free it. An empty stroke still
// gives a valid pointer with a count of 0.
HRESULT CBrushTool::EndStroke(Point*& pPoints, int& nCount) {
  if (OthersStroke()) return E_FAIL;
  m_bStrokeOpen = false;
  delete[] m_pOutput;
  m_pOutput = nullptr;
  m_pOutput = new (std::nothrow) Point[m_nPointCount ? m_nPointCount : 1];
  if (!m_pOutput) return E_OUTOFMEMORY;
  std::copy(m_pPoints, m_pPoints + m_nPointCount, m_pOutput);
  pPoints = m_pOutput;
  nCount = static_cast<int>(m_nPointCount);
  return S_OK;
}

// Gives the half-open area the dabs at the listed points cover with the current side, so
// SetBrushParam must come first. It is not cut to any layer and can be negative.
HRESULT CBrushTool::GetBoundingBox(Rect& box, StrokeParam* param) {
  if (!param || param->nPositionCount < 1 || !param->pPositionList) return E_INVALIDARG;
  const Point* list = param->pPositionList;
  int64_t left = Trunc(list[0].x), right = left, top = Trunc(list[0].y), bottom = top;
  for (int i = 1; i < param->nPositionCount; ++i) {
    const float x = list[i].x, y = list[i].y;
    left = Trunc(std::min(static_cast<float>(left), x));
    right = Trunc(std::max(static_cast<float>(right), x));
    top = Trunc(std::min(static_cast<float>(top), y));
    bottom = Trunc(std::max(static_cast<float>(bottom), y));
  }
  const int64_t D = m_nPatternSize, half = D / 2;
  box.left = static_cast<long>(left - half);
  box.top = static_cast<long>(top - half);
  // An odd side needs one more cell on the right: side 5 at x = 10 spans 8 to 13, five columns.
  box.right = static_cast<long>(right + half + D % 2);
  box.bottom = static_cast<long>(bottom + half + D % 2);
  return S_OK;
}

// Only points at the cells, so both buffers must have their final size before this is called. When
// dissolving it names the scratch copy, whose content changes with each dab while the pointer
// stays the same.
CBrushTool::BrushPatternParam CBrushTool::CurrentPattern() const {
  BrushPatternParam p;
  p.bufPattern.pBuffer = Dissolving() ? m_pScratchPattern : m_pPattern;
  p.bufPattern.nWidth = m_nPatternSize;
  p.bufPattern.nHeight = m_nPatternSize;
  p.bufPattern.nStride = m_nPatternPitch;
  p.bufPattern.nChannelNumber = 1;
  p.crBrush = Color{m_BrushParam.crBrush.B, m_BrushParam.crBrush.G, m_BrushParam.crBrush.R, m_nAlphaCap};
  return p;
}

// Sets col and row to the pattern's top left cell in object coordinates, also when it returns
// false. Dabs starting left of or above the object are refused whole, not cut. With the origin at
// the left and top of GetBoundingBox, the listed points pass this test.
bool CBrushTool::DabReachesPart(Point origin, Point dab, const Rect& part, int64_t& col, int64_t& row) const {
  const int64_t D = m_nPatternSize, half = D / 2;
  col = Trunc(dab.x - origin.x - static_cast<float>(half));
  row = Trunc(dab.y - origin.y - static_cast<float>(half));
  if (col < 0 || row < 0 || D <= 0) return false;
  return col < part.right && col + D > part.left && row < part.bottom && row + D > part.top;
}

// Merges the dab's cells that lie in part by the same capped build-up as DrawMask, without a mask.
// It writes four bytes per cell, so the buffer needs at least four channels.
void CBrushTool::StampPart(BufferData& buffer, const BrushPatternParam& pattern, int64_t col, int64_t row,
                           const Rect& part) {
  const int64_t D = m_nPatternSize;
  const unsigned char* cells = pattern.bufPattern.pBuffer;
  if (!cells || !buffer.pBuffer || D <= 0) return;
  // The dab's cells in the part, which the buffer holds from its pixel 0.
  const int64_t c0 = std::max<int64_t>(0, part.left - col), c1 = std::min<int64_t>(D, part.right - col);
  const int64_t r0 = std::max<int64_t>(0, part.top - row), r1 = std::min<int64_t>(D, part.bottom - row);
  const int64_t step = pattern.bufPattern.nChannelNumber, pitch = pattern.bufPattern.nStride;
  const int64_t cellBytes = buffer.nChannelNumber, stride = buffer.nStride;
  const unsigned char B = static_cast<unsigned char>(pattern.crBrush.B);
  const unsigned char G = static_cast<unsigned char>(pattern.crBrush.G);
  const unsigned char R = static_cast<unsigned char>(pattern.crBrush.R);
  const int cap = pattern.crBrush.A;
  for (int64_t r = r0; r < r1; ++r) {
    // From the first cell in the part on.
    unsigned char* orow = buffer.pBuffer + (row + r - part.top) * stride + (col + c0 - part.left) * cellBytes;
    const unsigned char* prow = cells + r * pitch;
    for (int64_t c = c0; c < c1; ++c) {
      const int p = prow[c * step];
      unsigned char* cell = orow + (c - c0) * cellBytes;
      cell[0] = B;
      cell[1] = G;
      cell[2] = R;
      const int a = p + cell[3] * (255 - p) / 255;
      cell[3] = static_cast<unsigned char>(std::min(a, cap));
    }
  }
}

HRESULT CBrushTool::DrawBrushPatternOnObjectBuffer(BufferData& object, Point origin,
                                                   const BrushPatternParam& pattern, Point dab) {
  // Cells past the object's right or bottom edge are left out.
  const Rect whole{0, 0, std::max(object.nWidth, 0), std::max(object.nHeight, 0)};
  int64_t col = 0, row = 0;
  const bool reaches = DabReachesPart(origin, dab, whole, col, row);
  // Tells a dab refused for starting outside the top left, S_FALSE, from one that merely lies past
  // the right or bottom, S_OK with nothing drawn.
  if (col < 0 || row < 0) return S_FALSE;
  if (reaches) StampPart(object, pattern, col, row, whole);
  return S_OK;
}

HRESULT CBrushTool::DrawObject(BufferData* buffer, Point origin, StrokeParam* param) {
  // A null buffer yields an empty rectangle here and is then refused by DrawObjectPart.
  const Rect whole = buffer ? Rect{0, 0, std::max(buffer->nWidth, 0), std::max(buffer->nHeight, 0)} : Rect{};
  return DrawObjectPart(buffer, origin, whole, param);
}

// Replays a stroke into a buffer holding only the part rectangle of the object. The walk covers
// the whole list whatever the part is, so the dabs keep the positions they have when the object is
// drawn whole.
HRESULT CBrushTool::DrawObjectPart(BufferData* buffer, Point origin, const Rect& part, StrokeParam* param) {
  if (!param || param->nPositionCount < 1 || !param->pPositionList || m_nLastFormat != PIXEL_BGRA32)
    return E_INVALIDARG;
  // An object whose cells or rows would overlap cannot be written safely.
  if (!buffer || !buffer->pBuffer || buffer->nChannelNumber < 4 ||
      static_cast<int64_t>(buffer->nStride) < static_cast<int64_t>(buffer->nChannelNumber) * buffer->nWidth)
    return E_INVALIDARG;
  HRESULT hr = S_OK;
  if (m_bPatternDirty && (hr = UpdateBrushPattern()) < 0) {
    DebugMsg("[Assert] UpdateBrushPattern() , Error! hr=%x", static_cast<unsigned>(hr));
    return hr;
  }
  if (Dissolving() && (hr = PrepareScratchPattern()) < 0) return hr;
  // The part the buffer holds.
  const Rect held{part.left, part.top,
                  std::min<long>(part.right, part.left + std::max(buffer->nWidth, 0)),
                  std::min<long>(part.bottom, part.top + std::max(buffer->nHeight, 0))};
  const BrushPatternParam pattern = CurrentPattern();
  auto stamp = [&](Point at, bool restart) {
    int64_t col = 0, row = 0;
    const bool reaches = DabReachesPart(origin, at, held, col, row);
    if (Dissolving()) {
      // A dab that reaches no cell of the part still takes its share of
      // the noise, so that the next ones are dissolved as in the whole.
      HRESULT dissolved;
      if (reaches) {
        // The noise settings come from the recorded stroke, while side, opacity and colour come
        // from the brush now set.
        dissolved = ApplyDissolvePattern(m_nDissolveOpacity, param->dissolve_param, restart);
      } else {
        BufferData none = Plane(m_pScratchPattern, 0, 0, 0, 1, Rect{});
        dissolved = m_pBlendTool ? m_pBlendTool->ApplyDissolve(none, m_nDissolveOpacity, param->dissolve_param, restart)
                                 : E_FAIL;
      }
      if (dissolved < 0) return dissolved;
    }
    if (reaches) StampPart(*buffer, pattern, col, row, held);
    return S_OK;
  };
  const Point* list = param->pPositionList;
  if ((hr = stamp(list[0], true)) < 0) return hr;
  Point at = list[0];
  for (int i = 1; i < param->nPositionCount; ++i) {
    const int64_t dx = Trunc(list[i].x) - Trunc(at.x), dy = Trunc(list[i].y) - Trunc(at.y);
    // The walk goes on from the last dab, not from the skipped point, so closely spaced points
    // still count towards a later dab.
    if (Abs(dx) < m_nSpacing && Abs(dy) < m_nSpacing) continue;
    const Walk walk = WalkFor(dx, dy, m_nSpacing);
    for (int64_t k = 0; k < walk.n; ++k) {
      at.x += walk.stepX;
      at.y += walk.stepY;
      if ((hr = stamp(at, false)) < 0) return hr;
    }
  }
  return S_OK;
}

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
