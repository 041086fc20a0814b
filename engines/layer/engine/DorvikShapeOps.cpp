// The engine's vector-shape operations: a rectangle or ellipse made into a
// selection mask, a shape drawn into a layer and merged by its merge mode,
// hit tests and outlines. The shape tool does the drawing, testing and
// outlines; the merge goes through the engine's own Merge.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "layer/base/DorvikDebug.h"
#include "layer/engine/DorvikEngine.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {

// The failure lines of these operations, one a call that can fail.
const char* const kShapeOpsFailureLines[] = {
    "[Assert] pShapeTool->Draw(&tempBufData, &tempShapeParam) , Error! hr=%x",
    "[Assert] pShapeTool->GetFitRectangle(&tempShapeParam) , Error! hr=%x",
    "[Assert] pShapeTool->RemapBGRABufToAlphaMask(pBufInOut, &tempBufData) , Error! hr=%x",
    "[Assert] pShapeTool->HitTest(&tempShapeParam, ptTarget, pbRtn) , Error! hr=%x",
};

namespace shape_ops {

enum ShapeOpsLine { kDraw, kFit, kRemap, kHitTest };

constexpr char kSelectionSignature[] = "int CDorvik::Selection(Dorvik::BufferData *, Dorvik::SelectionParam *)";
constexpr char kSelectionShapeSignature[] =
    "int CDorvik::m_fnSelection_Shape(Dorvik::BufferData *, Dorvik::SelectionShape *)";

HRESULT Checked(HRESULT hr, ShapeOpsLine line) { return CheckedStep(hr, kShapeOpsFailureLines[line]); }

// A rounded rectangle without a radius is drawn and tested as a rectangle.
ShapeParam Squared(const ShapeParam& p) {
  ShapeParam copy = p;
  if (copy.shape_type == SHAPE_TYPE_ROUNDED_RECTANGLE && copy.nRoundedRadius <= 0) copy.shape_type = SHAPE_TYPE_RECTANGLE;
  return copy;
}

// v clipped to [low, high]: the low bound when below it, else at most high.
float Clip(float v, float low, float high) { return v < low ? low : std::fmin(v, high); }

// An intersection with nothing leaves nothing: the region's alpha cleared,
// its bounds kept inside the buffer.
HRESULT ClearRegionAlpha(BufferData& b) {
  if (!b.pBuffer) return E_POINTER;
  if (b.nChannelNumber != 4) return E_INVALIDARG;
  // Rows shorter than their pixels would run past the buffer's last row.
  const int64_t pixelBytes = b.nColorDepth == COLOR_16BIT ? 8 : 4;
  if (b.nStride < 0 || int64_t{b.nStride} < pixelBytes * (b.nWidth > 0 ? b.nWidth : 0)) return E_INVALIDARG;
  auto bound = [](long v, int limit) { return static_cast<int>(v < 0 ? 0 : (v > limit ? limit : v)); };
  const int left = bound(b.rectROI.left, b.nWidth), right = bound(b.rectROI.right, b.nWidth);
  const int top = bound(b.rectROI.top, b.nHeight), bottom = bound(b.rectROI.bottom, b.nHeight);
  if (b.nColorDepth == COLOR_8BIT) {
    for (int y = top; y < bottom; ++y) {
      unsigned char* row = b.pBuffer + static_cast<ptrdiff_t>(y) * b.nStride;
      for (int x = left; x < right; ++x) row[4 * static_cast<ptrdiff_t>(x) + 3] = 0;
    }
  } else if (b.nColorDepth == COLOR_16BIT) {
    const ptrdiff_t step = b.nStride & ~1;
    for (int y = top; y < bottom; ++y) {
      unsigned char* row = b.pBuffer + static_cast<ptrdiff_t>(y) * step;
      for (int x = left; x < right; ++x) std::memset(row + 8 * static_cast<ptrdiff_t>(x) + 6, 0, 2);
    }
  }
  return S_OK;
}

// The shape handler paints 8-bit BGRA only. A 16-bit layer's drawing is
// painted into an 8-bit buffer of the layer's size and widened here, each
// value v becoming v x 257, into the layer's own pixel layout, so the merge
// reads the same shape at 16 bits (rows addressed as the merge reads them).
void WidenDrawing(const BufferData& drawn, const BufferData& wide) {
  for (int y = 0; y < drawn.nHeight; ++y) {
    const unsigned char* src = drawn.pBuffer + static_cast<ptrdiff_t>(y) * drawn.nStride;
    unsigned char* dst = wide.pBuffer + static_cast<ptrdiff_t>(y) * wide.nStride;
    for (int x = 0; x < drawn.nWidth; ++x)
      for (int k = 0; k < 4; ++k) {
        const uint16_t v = static_cast<uint16_t>(src[4 * static_cast<ptrdiff_t>(x) + k] * 257);
        std::memcpy(dst + 2 * (static_cast<ptrdiff_t>(x) * wide.nChannelNumber + k), &v, sizeof v);
      }
  }
}

}  // namespace shape_ops

using namespace shape_ops;

HRESULT CDorvik::Selection(BufferData* pBufMask, SelectionParam* pParam) {
  const vxsupport::OneCall busy(m_csBusy);
  if (!busy) return E_FAIL;
  Entry(kSelectionSignature);
  if (!pBufMask || !pParam) return E_POINTER;
  const HRESULT hr = pParam->selectType == SELECTION_SHAPE ? m_fnSelection_Shape(pBufMask, &pParam->selectShape) : S_OK;
  End(kSelectionSignature);
  return hr;
}

HRESULT CDorvik::m_fnSelection_Shape(BufferData* pBufInOut, SelectionShape* pShape) {
  Entry(kSelectionShapeSignature);
  if (!pBufInOut || !pShape) return E_POINTER;
  const BufferData& m = *pBufInOut;
  DebugMsg("[CDorvik::m_fnSelection_Shape] Input buffer: w = %d, h = %d, stride = %d", m.nWidth, m.nHeight, m.nStride);
  DebugMsg("[CDorvik::m_fnSelection_Shape] Input BufferData ROI: l = %d, t = %d, r = %d, b = %d",
           static_cast<int>(m.rectROI.left), static_cast<int>(m.rectROI.top), static_cast<int>(m.rectROI.right),
           static_cast<int>(m.rectROI.bottom));
  if (pShape->ptBegin.x == pShape->ptEnd.x || pShape->ptBegin.y == pShape->ptEnd.y) return S_OK;
  if (pShape->shape_type != SHAPE_TYPE_RECTANGLE && pShape->shape_type != SHAPE_TYPE_ELLIPSE) return E_INVALIDARG;
  CShapeTool* pShapeTool = m_fnGetShapeTool();
  if (!pShapeTool) return E_POINTER;

  ShapeParam tempShapeParam{};
  tempShapeParam.shape_type = pShape->shape_type;
  tempShapeParam.ptBegin = pShape->ptBegin;
  tempShapeParam.ptEnd = pShape->ptEnd;
  tempShapeParam.RectFitShape = pShape->RectFitShape;
  std::memcpy(tempShapeParam.TransformMatrix, pShape->TransformMatrix, sizeof tempShapeParam.TransformMatrix);
  tempShapeParam.bAntiAliasing = pShape->bAntiAliasing;
  tempShapeParam.draw_type = DRAW_TYPE_FILL;
  tempShapeParam.crFill = Color{255, 255, 255, 255};
  tempShapeParam.crStroke = Color{};
  tempShapeParam.merge_type = MERGE_NONE;
  tempShapeParam.nStrokeWidth = 1;

  // A negative size read as unsigned would be a huge drawing buffer, and a
  // row past the int range would wrap the drawing buffer's int stride.
  if (m.nWidth < 0 || m.nHeight < 0) return E_INVALIDARG;
  const uint64_t rowBytes = 4 * ((static_cast<uint64_t>(m.nWidth) + 3) / 4 * 4);
  if (rowBytes > INT32_MAX) return E_OUTOFMEMORY;
  HRESULT hr = m_fnPrepareScratch(m_Scratch1, static_cast<uint64_t>(m.nHeight), rowBytes);
  if (hr < 0) return hr;
  BufferData tempBufData{};
  tempBufData.pBuffer = m_Scratch1.Data();
  tempBufData.nWidth = m.nWidth;
  tempBufData.nHeight = m.nHeight;
  tempBufData.nStride = static_cast<int>(rowBytes);
  tempBufData.nChannelNumber = 4;
  tempBufData.ePixelFormat = PIXEL_BGRA32;
  tempBufData.nChannelBoundary = m.nChannelBoundary;
  tempBufData.nColorDepth = m.nColorDepth;
  tempBufData.eColorSpace = m.eColorSpace;
  tempBufData.rectROI = Rect{0, 0, m.nWidth, m.nHeight};

  if ((hr = Checked(pShapeTool->Draw(&tempBufData, &tempShapeParam), kDraw)) < 0) return hr;
  if ((hr = Checked(pShapeTool->GetFitRectangle(&tempShapeParam), kFit)) < 0) return hr;
  if ((hr = Checked(pShapeTool->RemapBGRABufToAlphaMask(pBufInOut, &tempBufData), kRemap)) < 0) return hr;
  End(kSelectionShapeSignature);
  return S_OK;
}

HRESULT CDorvik::Shape(BufferData* pBufInOut, ShapeParam* pParam) {
  const vxsupport::OneCall busy(m_csBusy);
  if (!busy) return E_FAIL;
  if (!pBufInOut || !pParam) return E_POINTER;
  CTimedFrame frame(m_bEnablePerf, m_PerfCenter, EFFECT_ID_SHAPE, "Shape");
  if (pParam->merge_type == MERGE_NONE) pParam->merge_type = MERGE_OVERWRITE;
  CShapeTool* pShapeTool = m_fnGetShapeTool();
  if (!pShapeTool) return E_POINTER;

  BufferData& b = *pBufInOut;
  RectF box{};
  HRESULT hr = pShapeTool->GetTempBufRect(pBufInOut, pParam, box);
  if (hr < 0) return hr;
  if ((hr = m_TransformTool.UpdateBoundingBox(box, pParam->TransformMatrix)) < 0) return hr;
  const Rect& roi = b.rectROI;
  const float l = static_cast<float>(roi.left), t = static_cast<float>(roi.top);
  const float r = static_cast<float>(roi.right), btm = static_cast<float>(roi.bottom);
  box.left = Clip(box.left, l, r);
  box.right = Clip(box.right, l, r);
  box.top = Clip(box.top, t, btm);
  box.bottom = Clip(box.bottom, t, btm);

  if (!(box.left < box.right && box.top < box.bottom)) {
    pShapeTool->GetFitRectangle(pParam);
    return pParam->merge_type == MERGE_INTERSECT ? ClearRegionAlpha(b) : S_OK;
  }

  // A negative height or stride read as unsigned would be a huge scratch size.
  if (b.nHeight < 0 || b.nStride < 0) return E_INVALIDARG;
  if ((hr = m_fnPrepareScratch(m_Scratch1, static_cast<uint64_t>(b.nHeight), static_cast<uint64_t>(b.nStride))) < 0)
    return hr;
  BufferData tempBufData = b;
  tempBufData.pBuffer = m_Scratch1.Data();
  ShapeParam tempShapeParam = Squared(*pParam);
  if (b.nColorDepth == COLOR_16BIT) {
    // Drawn at 8 bits into scratch buffer 2, then widened into scratch 1.
    // A layer whose rows do not hold its 16-bit pixels would have the
    // widening write past scratch 1's rows; a row of 8-bit pixels past the
    // int range would wrap the drawing's stride.
    if (b.nWidth < 0 || b.nChannelNumber < 4 ||
        int64_t{b.nStride} < int64_t{2} * b.nChannelNumber * b.nWidth)
      return E_INVALIDARG;
    const uint64_t rowBytes = 4 * static_cast<uint64_t>(b.nWidth);
    if (rowBytes > INT32_MAX) return E_OUTOFMEMORY;
    if ((hr = m_fnPrepareScratch(m_Scratch2, static_cast<uint64_t>(b.nHeight), rowBytes)) < 0) return hr;
    BufferData drawn = b;
    drawn.pBuffer = m_Scratch2.Data();
    drawn.nStride = static_cast<int>(rowBytes);
    drawn.nChannelNumber = 4;
    drawn.nChannelBoundary = 255;
    drawn.nColorDepth = COLOR_8BIT;
    drawn.ePixelFormat = PIXEL_BGRA32;
    if ((hr = Checked(pShapeTool->Draw(&drawn, &tempShapeParam), kDraw)) < 0) return hr;
    WidenDrawing(drawn, tempBufData);
  } else if ((hr = Checked(pShapeTool->Draw(&tempBufData, &tempShapeParam), kDraw)) < 0) {
    return hr;
  }

  MergeParam merge{};
  merge.nMergeType = pParam->merge_type;
  merge.rectShape = Rect{static_cast<int>(box.left), static_cast<int>(box.top), static_cast<int>(box.right),
                         static_cast<int>(box.bottom)};
  merge.rectBlock = Rect{0, 0, 0, 0};
  merge.crShape = pParam->draw_type == DRAW_TYPE_FILL ? pParam->crFill : pParam->crStroke;
  IDorvik2* self = this;
  if ((hr = self->Merge(&tempBufData, pBufInOut, &merge)) < 0) return hr;
  pShapeTool->GetFitRectangle(pParam);
  frame.Finish();
  return S_OK;
}

HRESULT CDorvik::ShapeHitTest(ShapeParam* pParam, Point pt, bool* pHit) {
  const vxsupport::OneCall busy(m_csBusy);
  if (!busy) return E_FAIL;
  if (!pParam || !pHit) return E_POINTER;
  CShapeTool* pShapeTool = m_fnGetShapeTool();
  if (!pShapeTool) return E_POINTER;
  ShapeParam tempShapeParam = Squared(*pParam);
  const HRESULT hr = Checked(pShapeTool->HitTest(&tempShapeParam, pt, pHit), kHitTest);
  return hr < 0 ? hr : S_OK;
}

HRESULT CDorvik::GetShapeContour(ShapeParam* pParam, Point* pPoints, int& nCount) {
  const vxsupport::OneCall busy(m_csBusy);
  if (!busy) return E_FAIL;
  if (!pParam) return E_POINTER;
  CShapeTool* pShapeTool = m_fnGetShapeTool();
  if (!pShapeTool) return E_POINTER;
  int n = 0;
  HRESULT hr = pShapeTool->CalculateShapeContour(pParam, n);
  if (pPoints) hr = pShapeTool->GetShapeContour(pPoints, nCount);
  nCount = n;
  return hr;
}

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
