// The engine's painting operations: a fill, a gradient and a brush stroke
// rendered into an object buffer over scratch buffer 1 and placed onto the
// target by the transform tool (transform and blend in one pass), and the
// gradient's colour stops, reversed on request.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "engutil/core/RecordChecks.h"
#include "layer/base/DorvikDebug.h"
#include "layer/engine/DorvikEngine.h"
#include "layer/geometry/MatrixOps.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {

// The failure lines of these operations, one a call that can fail.
const char* const kPaintOpsFailureLines[] = {
    "[Assert] m_FillTool.GetBoundingBox(BoundingBox, *pFillToolParam) , Error! hr=%x",
    "[Assert] m_FillTool.Process(*(pFillToolParam->pBufIn), BufObj, pFillToolParam->prmFill) , Error! hr=%x",
    "[Assert] m_BlendTool.ApplyDissolve(BufObj, pFillToolParam->prmBlend.nOpacity, "
    "pFillToolParam->prmBlend.dissolve_param) , Error! hr=%x",
    "[Assert] m_MaskTool.ApplyMask(BufObj, Dorvik::Point(0, 0), *(pFillToolParam->pBufMask)) , Error! hr=%x",
    "[Assert] m_TransformTool.Process(&BufObj, pBufOut, &p, pFillToolParam->TransformMatrix) , Error! hr=%x",
    "[Assert] m_TransformTool.Process(&BufObj, pBufOut, &(pFillToolParam->prmBlend), "
    "pFillToolParam->TransformMatrix) , Error! hr=%x",
    "[Assert] m_GradientTool.GetBoundingBox(BoundingBox, pParam) , Error! hr=%x",
    "[Assert] m_GradientTool.DrawObject(&BufObj, ObjectOrigin, pParam) , Error! hr=%x",
    "[Assert] m_BlendTool.ApplyDissolve(BufObj, pParam->nOpacity, pParam->dissolve_param) , Error! hr=%x",
    "[Assert] m_MaskTool.ApplyMask(BufObj, ObjectOrigin, *(pParam->pBufMask)) , Error! hr=%x",
    "[Assert] m_TransformTool.Process(&BufObj, pBufOut, &p, pParam->TransformMatrix) , Error! hr=%x",
    "[Assert] m_BrushTool.GetBoundingBox(BoundingBox, pStrokeParam) , Error! hr=%x",
    "[Assert] m_BrushTool.DrawObject(&BufObj, ObjectOrigin, &pParam) , Error! hr=%x",
    "[Assert] m_MaskTool.ApplyMask(BufObj, ObjectOrigin, *(pParam.pBufMask)) , Error! hr=%x",
    "[Assert] m_TransformTool.Process(&BufObj, pBufOut, &pBlendParam, pParam.TransformMatrix) , Error! hr=%x",
};

namespace paint_ops {

enum PaintOpsLine {
  kFillBox,
  kFillProcess,
  kFillDissolve,
  kFillMask,
  kFillPlaceDissolved,
  kFillPlace,
  kGradientBox,
  kGradientDraw,
  kGradientDissolve,
  kGradientMask,
  kGradientPlace,
  kStrokeBox,
  kStrokeDraw,
  kStrokeMask,
  kStrokePlace,
};

HRESULT Checked(HRESULT hr, PaintOpsLine line) { return CheckedStep(hr, kPaintOpsFailureLines[line]); }

bool HasPixels(const BufferData* mask) { return mask && mask->pBuffer; }

// How far past a mapped-back position the placement's sampler reads (its
// 4 x 4 taps and the test that picks them), with room for rounding.
constexpr int64_t kSamplerReach = 8;
// A stroke's object keeps its whole box when that is up to this many
// pixels, or up to four times the part its placement reads: a smaller
// object's placement rounds its own matrix, which can move the samples of
// a scaled or turned placement by a fraction of a pixel.
constexpr uint64_t kWholeBoxPixels = uint64_t{1} << 22;

// Whether an object buffer of the box's size could be described: its rows
// and its height within a 32-bit byte count (m_fnObjectBuffer's rule).
bool Holdable(const Rect& r) {
  const int64_t w = r.right > r.left ? static_cast<int64_t>(r.right) - r.left : 0;
  const int64_t h = r.bottom > r.top ? static_cast<int64_t>(r.bottom) - r.top : 0;
  return w * 4 <= INT32_MAX && h <= INT32_MAX;
}

// The most output pixels mapped back one by one to bound a stroke's part.
constexpr uint64_t kSampledPixels = uint64_t{1} << 20;

uint64_t Pixels(const Rect& r) {
  if (r.right <= r.left || r.bottom <= r.top) return 0;
  const uint64_t w = static_cast<uint64_t>(r.right - r.left), h = static_cast<uint64_t>(r.bottom - r.top);
  return w > UINT64_MAX / h ? UINT64_MAX : w * h;
}

// The part of a stroke's box (stroke coordinates) that placing it through
// `matrix` can read: the output's pixels [0, W) x [0, H) mapped back,
// widened by the sampler's reach, within the box. None (an empty box at
// the box's corner) where the placement changes nothing: an output without
// pixels, or one it refuses, a mode it refuses, a matrix without an
// inverse or with entries that are not finite, a box that no output pixel
// maps into. Where the part is far larger than the output, the positions
// its pixels map back to bound it (a placement that shrinks the stroke, or
// one whose horizon crosses the output, where the part is the whole box).
Rect VisiblePart(const Rect& box, const float* matrix, const BufferData& out, BLEND_MODE mode) {
  const Rect none{box.left, box.top, box.left, box.top};
  if (out.nWidth <= 0 || out.nHeight <= 0) return none;
  // An output the placement refuses (it answers so of an empty object too).
  if (!out.pBuffer || (out.nChannelNumber != 1 && out.nChannelNumber != 4) ||
      !engutil::StrideHoldsRow(out.nWidth, out.nChannelNumber, out.nStride) || mode < 0 ||
      mode >= BLEND_MODE_TOTAL)
    return none;
  // A matrix with an entry that is not a finite number places nothing: the
  // object's matrix (the translation times it) then has a column of such
  // entries, so every position mapped back is not a number.
  for (int k = 0; k < 16; ++k)
    if (!std::isfinite(matrix[k])) return none;
  double forward[16], inverse[16] = {};
  for (int k = 0; k < 16; ++k) forward[k] = matrix[k];
  if (MatInv4x4D(forward, inverse) < 0) return none;
  auto at = [](double v, double shift) {
    const double limit = 4611686018427387904.0;  // 2^62
    const double f = std::floor(v) + shift;
    return static_cast<int64_t>(f < -limit ? -limit : (f > limit ? limit : f));
  };
  // The box's part within the positions' extent, widened by the reach.
  auto within = [&](const Rect& r, double minX, double minY, double maxX, double maxY) {
    const int64_t left = std::max<int64_t>(r.left, at(minX, -kSamplerReach));
    const int64_t top = std::max<int64_t>(r.top, at(minY, -kSamplerReach));
    const int64_t right = std::min<int64_t>(r.right, at(maxX, kSamplerReach + 1));
    const int64_t bottom = std::min<int64_t>(r.bottom, at(maxY, kSamplerReach + 1));
    return right <= left || bottom <= top ? none : Rect{left, top, right, bottom};
  };
  const double W = out.nWidth, H = out.nHeight;
  const double corners[4][2] = {{0, 0}, {W, 0}, {0, H}, {W, H}};
  double minX = 0, minY = 0, maxX = 0, maxY = 0;
  int sign = 0;
  bool bounded = true;
  for (int k = 0; k < 4 && bounded; ++k) {
    const double x = corners[k][0], y = corners[k][1];
    const double w = inverse[3] * x + inverse[7] * y + inverse[15];
    const int s = w > 0 ? 1 : (w < 0 ? -1 : 0);
    const double u = (inverse[0] * x + inverse[4] * y + inverse[12]) / w;
    const double v = (inverse[1] * x + inverse[5] * y + inverse[13]) / w;
    bounded = s != 0 && (sign == 0 || s == sign) && std::isfinite(u) && std::isfinite(v);
    sign = s;
    if (k == 0 || u < minX) minX = u;
    if (k == 0 || u > maxX) maxX = u;
    if (k == 0 || v < minY) minY = v;
    if (k == 0 || v > maxY) maxY = v;
  }
  const Rect part = bounded ? within(box, minX, minY, maxX, maxY) : box;
  // A part of far more cells than the output has pixels (a placement that
  // shrinks the stroke to a few pixels, or a horizon in view): the
  // positions the output's pixels map back to, as the placement maps them,
  // bound it instead, those that fall in the part.
  const uint64_t pixels = static_cast<uint64_t>(out.nWidth) * static_cast<uint64_t>(out.nHeight);
  if (pixels > kSampledPixels || Pixels(part) / 64 <= pixels) return part;
  bool any = false;
  const double L = static_cast<double>(part.left) - kSamplerReach, T = static_cast<double>(part.top) - kSamplerReach;
  const double R = static_cast<double>(part.right) + kSamplerReach, B = static_cast<double>(part.bottom) + kSamplerReach;
  const double* m = inverse;
  for (int64_t y = 0; y < out.nHeight; ++y)
    for (int64_t x = 0; x < out.nWidth; ++x) {
      const double fx = static_cast<double>(x), fy = static_cast<double>(y);
      const double r = 1.0 / ((m[7] * fy + m[15]) + m[3] * fx);
      const double u = ((m[4] * fy + m[12]) + m[0] * fx) * r;
      const double v = ((m[5] * fy + m[13]) + m[1] * fx) * r;
      if (!(u >= L && u < R && v >= T && v < B)) continue;
      if (!any || u < minX) minX = u;
      if (!any || u > maxX) maxX = u;
      if (!any || v < minY) minY = v;
      if (!any || v > maxY) maxY = v;
      any = true;
    }
  return any ? within(part, minX, minY, maxX, maxY) : none;
}

}  // namespace paint_ops

using namespace paint_ops;

HRESULT CDorvik::m_fnObjectBuffer(const Rect& box, const Rect& roi, BufferData& object) {
  // An inverted box (nothing to render) makes an empty object.
  const int64_t w64 = box.right > box.left ? static_cast<int64_t>(box.right) - box.left : 0;
  const int64_t h64 = box.bottom > box.top ? static_cast<int64_t>(box.bottom) - box.top : 0;
  const int w = static_cast<int>(static_cast<uint32_t>(w64)), h = static_cast<int>(static_cast<uint32_t>(h64));
  if (w < 0 || h < 0 || static_cast<int64_t>(w) * 4 > INT32_MAX) return E_OUTOFMEMORY;
  // An empty object still has a pixel pointer for the tools to check.
  const bool empty = w == 0 || h == 0;
  const HRESULT hr = m_fnPrepareScratch(m_Scratch1, empty ? 1 : static_cast<uint64_t>(h),
                                        empty ? 4 : static_cast<uint64_t>(w) * 4);
  if (hr < 0) return hr;
  object = BufferData{};
  object.pBuffer = m_Scratch1.Data();
  object.nWidth = w;
  object.nHeight = h;
  object.nStride = 4 * w;
  object.nChannelNumber = 4;
  object.nChannelBoundary = MAX_VALUE_8BIT;
  object.nColorDepth = COLOR_8BIT;
  object.ePixelFormat = PIXEL_BGRA32;
  object.eColorSpace = sRGB_SPACE;
  object.rectROI = roi;
  return S_OK;
}

HRESULT CDorvik::m_fnObjectAtBox(const Rect& box, BufferData& object, Point& origin) {
  const HRESULT hr = m_fnObjectBuffer(box, Rect{}, object);
  if (hr < 0) return hr;
  object.rectROI = Rect{0, 0, object.nWidth, object.nHeight};
  origin = Point{static_cast<float>(box.left), static_cast<float>(box.top)};
  return S_OK;
}

HRESULT CDorvik::Fill(BufferData* pBufOut, FillToolParam* pFillToolParam) {
  const vxsupport::OneCall busy(m_csBusy);
  if (!busy) return E_FAIL;
  if (!pBufOut || !pFillToolParam || !pFillToolParam->pBufIn) return E_POINTER;
  CTimedFrame frame(m_bEnablePerf, m_PerfCenter, EFFECT_ID_FILL, "Fill");
  Rect BoundingBox{};
  HRESULT hr = Checked(m_FillTool.GetBoundingBox(BoundingBox, pFillToolParam), kFillBox);
  if (hr < 0) return hr;
  // A source with pixels that the wand refuses is refused before an object
  // of its size is made: the fill's answer and line. The size is the
  // source's own claim, so a refused source could otherwise have gigabytes
  // allocated and cleared for a fill that is refused anyway.
  if (pFillToolParam->pBufIn->pBuffer && !CFillTool::AcceptsSource(*pFillToolParam->pBufIn))
    return Checked(E_FAIL, kFillProcess);
  BufferData BufObj;
  if ((hr = m_fnObjectBuffer(BoundingBox, pFillToolParam->ApplyROI, BufObj)) < 0) return hr;
  hr = Checked(m_FillTool.Process(pFillToolParam->pBufIn, &BufObj, &pFillToolParam->prmFill), kFillProcess);
  if (hr < 0) return hr;
  const BlendParam& blend = pFillToolParam->prmBlend;
  const bool dissolve = blend.enBlendMode == BLEND_MODE_DISSOLVE;
  if (dissolve) {
    hr = Checked(m_BlendTool.ApplyDissolve(BufObj, blend.nOpacity, blend.dissolve_param, true), kFillDissolve);
    if (hr < 0) return hr;
  }
  if (HasPixels(pFillToolParam->pBufMask)) {
    hr = Checked(m_MaskTool.ApplyMask(&BufObj, Point{0, 0}, pFillToolParam->pBufMask), kFillMask);
    if (hr < 0) return hr;
  }
  if (dissolve) {
    BlendParam p;
    p.enBlendMode = BLEND_MODE_NORMAL;
    p.nOpacity = 100;
    p.bOpaqueBackground = false;
    p.dissolve_param = blend.dissolve_param;
    hr = Checked(m_TransformTool.Process(&BufObj, pBufOut, &p, pFillToolParam->TransformMatrix), kFillPlaceDissolved);
  } else {
    hr = Checked(m_TransformTool.Process(&BufObj, pBufOut, &pFillToolParam->prmBlend, pFillToolParam->TransformMatrix),
                 kFillPlace);
  }
  if (hr < 0) return hr;
  frame.Finish();
  return hr;
}

HRESULT CDorvik::SetGradientColorReference(int nColorCount, float* pColorPositions, int* pRed, int* pGreen,
                                           int* pBlue, int nOpacityCount, float* pOpacityPositions,
                                           int* pOpacities, signed char bReverse) {
  const vxsupport::OneCall busy(m_csBusy);
  if (!busy) return E_FAIL;
  if (!pColorPositions || !pRed || !pGreen || !pBlue || !pOpacityPositions || !pOpacities) return E_POINTER;
  if (!bReverse) {
    return m_GradientTool.SetColorReference(nColorCount, pColorPositions, pRed, pGreen, pBlue, nOpacityCount,
                                            pOpacityPositions, pOpacities);
  }
  // The gradient tool answers E_INVALIDARG for counts below one; that answer
  // is given here before arrays of such a size are asked for (a negative
  // count read as a size would be a huge allocation, answered otherwise).
  if (nColorCount < 1 || nOpacityCount < 1) return E_INVALIDARG;
  const size_t n = static_cast<size_t>(nColorCount), m = static_cast<size_t>(nOpacityCount);
  std::unique_ptr<float[]> positions(new (std::nothrow) float[n]);
  std::unique_ptr<int[]> red(positions ? new (std::nothrow) int[n] : nullptr);
  std::unique_ptr<int[]> green(red ? new (std::nothrow) int[n] : nullptr);
  std::unique_ptr<int[]> blue(green ? new (std::nothrow) int[n] : nullptr);
  std::unique_ptr<float[]> opacityPositions(blue ? new (std::nothrow) float[m] : nullptr);
  std::unique_ptr<int[]> opacities(opacityPositions ? new (std::nothrow) int[m] : nullptr);
  if (!opacities) return E_OUTOFMEMORY;
  for (size_t j = 0; j < n; ++j) {
    positions[j] = 1.0f - pColorPositions[n - 1 - j];
    red[j] = pRed[n - 1 - j];
    green[j] = pGreen[n - 1 - j];
    blue[j] = pBlue[n - 1 - j];
  }
  for (size_t j = 0; j < m; ++j) {
    opacityPositions[j] = 1.0f - pOpacityPositions[m - 1 - j];
    opacities[j] = pOpacities[m - 1 - j];
  }
  return m_GradientTool.SetColorReference(nColorCount, positions.get(), red.get(), green.get(), blue.get(),
                                          nOpacityCount, opacityPositions.get(), opacities.get());
}

HRESULT CDorvik::GenerateGradient(BufferData* pBufOut, GradientParam* pParam) {
  const vxsupport::OneCall busy(m_csBusy);
  if (!busy) return E_FAIL;
  if (!pBufOut || !pParam) return E_POINTER;
  CTimedFrame frame(m_bEnablePerf, m_PerfCenter, EFFECT_ID_GRADIENT, "GenerateGradient");
  if (pParam->enBlendMode == BLEND_MODE_CLEAR) return E_NOTIMPL;
  Rect BoundingBox{};
  HRESULT hr = Checked(m_GradientTool.GetBoundingBox(BoundingBox, pParam), kGradientBox);
  if (hr < 0) return hr;
  BufferData BufObj;
  const Rect box = BoundingBox;
  Point ObjectOrigin;
  if ((hr = m_fnObjectAtBox(box, BufObj, ObjectOrigin)) < 0) return hr;
  hr = Checked(m_GradientTool.DrawObject(&BufObj, ObjectOrigin, pParam), kGradientDraw);
  if (hr < 0) return hr;
  const bool dissolve = pParam->enBlendMode == BLEND_MODE_DISSOLVE;
  if (dissolve) {
    hr = Checked(m_BlendTool.ApplyDissolve(BufObj, pParam->nOpacity, pParam->dissolve_param, true),
                 kGradientDissolve);
    if (hr < 0) return hr;
  }
  if (HasPixels(pParam->pBufMask)) {
    hr = Checked(m_MaskTool.ApplyMask(&BufObj, ObjectOrigin, pParam->pBufMask), kGradientMask);
    if (hr < 0) return hr;
  }
  BlendParam p;
  p.enBlendMode = pParam->enBlendMode;
  p.nOpacity = dissolve ? 100 : pParam->nOpacity;
  p.bOpaqueBackground = false;
  p.dissolve_param = pParam->dissolve_param;
  hr = Checked(m_TransformTool.Process(&BufObj, pBufOut, &p, pParam->TransformMatrix), kGradientPlace);
  if (hr < 0) return hr;
  frame.Finish();
  return hr;
}

HRESULT CDorvik::DrawStroke(BufferData* pBufOut, StrokeParam* pStrokeParam) {
  const vxsupport::OneCall busy(m_csBusy);
  if (!busy) return E_FAIL;
  if (!pBufOut || !pStrokeParam) return E_POINTER;
  CTimedFrame frame(m_bEnablePerf, m_PerfCenter, EFFECT_ID_BRUSH, "DrawStroke");
  Rect BoundingBox{};
  HRESULT hr = Checked(m_BrushTool.GetBoundingBox(BoundingBox, pStrokeParam), kStrokeBox);
  if (hr < 0) return hr;
  // Only the part of the stroke's box that its placement can read is
  // drawn, the same dabs from the same corner as in the whole box; the
  // object is the whole box, unless that is large and mostly unseen.
  BufferData BufObj;
  const Rect& whole = BoundingBox;
  // A box whose rows no object can hold is refused as its object would be.
  if (!Holdable(whole)) return E_OUTOFMEMORY;
  const Rect seen = VisiblePart(whole, pStrokeParam->TransformMatrix, *pBufOut, m_BrushTool.GetBlendMode());
  const uint64_t wholePixels = Pixels(whole), seenPixels = Pixels(seen);
  const bool alone = seenPixels == 0 || (wholePixels > kWholeBoxPixels && wholePixels / 4 > seenPixels);
  const Rect box = alone ? seen : whole;
  Point ObjectOrigin;
  if ((hr = m_fnObjectAtBox(box, BufObj, ObjectOrigin)) < 0) return hr;

  StrokeParam pParam;
  pParam.pBufMask = pStrokeParam->pBufMask;
  pParam.nPositionCount = pStrokeParam->nPositionCount;
  pParam.pPositionList = pStrokeParam->pPositionList;
  pParam.dissolve_param = pStrokeParam->dissolve_param;
  const Point WholeOrigin{static_cast<float>(whole.left), static_cast<float>(whole.top)};
  // The seen part's pixels within the object (its rows, from its corner).
  const int64_t seenW = std::min<int64_t>(seen.right - seen.left, BufObj.nWidth);
  const int64_t seenH = std::min<int64_t>(seen.bottom - seen.top, BufObj.nHeight);
  BufferData Seen = BufObj;
  if (seenW > 0 && seenH > 0) {
    Seen.pBuffer += (seen.top - box.top) * static_cast<int64_t>(BufObj.nStride) + (seen.left - box.left) * 4;
    Seen.nWidth = static_cast<int>(seenW);
    Seen.nHeight = static_cast<int>(seenH);
  } else {
    Seen.nWidth = Seen.nHeight = 0;
  }
  const Rect part{seen.left - whole.left, seen.top - whole.top, seen.left - whole.left + Seen.nWidth,
                  seen.top - whole.top + Seen.nHeight};
  hr = Checked(m_BrushTool.DrawObjectPart(&Seen, WholeOrigin, part, &pParam), kStrokeDraw);
  if (hr < 0) return hr;

  // The object's place: translated to the box, then the stroke's matrix.
  float translation[MATRIX_SIZE] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  m_TransformTool.UpdateTranslate(translation, static_cast<float>(box.left), static_cast<float>(box.top));
  MatMul4x4(translation, pStrokeParam->TransformMatrix, pParam.TransformMatrix);

  if (HasPixels(pParam.pBufMask)) {
    hr = Checked(m_MaskTool.ApplyMask(&BufObj, ObjectOrigin, pParam.pBufMask), kStrokeMask);
    if (hr < 0) return hr;
  }
  BlendParam pBlendParam;
  pBlendParam.enBlendMode = m_BrushTool.GetBlendMode();
  // 100 in dissolve mode, else the brush's stroke opacity, which outside
  // dissolve is 100 too (the brush's opacity is in its dabs' alpha).
  pBlendParam.nOpacity = 100;
  pBlendParam.bOpaqueBackground = false;
  pBlendParam.dissolve_param = DissolveParam{};
  hr = Checked(m_TransformTool.Process(&BufObj, pBufOut, &pBlendParam, pParam.TransformMatrix), kStrokePlace);
  if (hr < 0) return hr;
  frame.Finish();
  return hr;
}

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
