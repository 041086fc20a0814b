/*
 * Serves each shape request by shape_type. Bounds and hit tests go through two tables of member
 * pointers that Initialize fills, outlines through a generator object kept until the type changes,
 * and drawing through the handler. Initialize therefore comes before Draw, GetFitRectangle and
 * HitTest. CalculateShapeContour and GetShapeContour work as a pair: the first fills the held
 * contour and gives its count, the second copies the points out. GetTempBufRect and
 * RemapBGRABufToAlphaMask use no state of the tool.
 */
#include "layer/shapes/ShapeTool.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "layer/base/DorvikDebug.h"
#include "layer/geometry/MatrixOps.h"
#include "layer/geometry/ShapeGeometry.h"
#include "layer/transform/TransformTool.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {

namespace {

// The nothrow form gives null on a failed allocation, which Initialize turns into E_OUTOFMEMORY.
CBaseShapeHandler* MakeHandler(uint32_t instance) { return new (std::nothrow) CCGShapeHandler(instance); }

// Shared by every tool in the process and read only when Initialize finds no handler, so a change
// does not affect a tool that already has one.
CShapeTool::HandlerFactory g_handlerFactory = MakeHandler;

unsigned Hex(HRESULT hr) { return static_cast<unsigned>(hr); }

}  // namespace

void CShapeTool::SetHandlerFactoryForTest(HandlerFactory factory) { g_handlerFactory = factory ? factory : MakeHandler; }

CShapeTool::CShapeTool(uint32_t instance, LayerWorkerPool* pool) : m_nInstance(instance), m_pThreadPool(pool) {}

CShapeTool::~CShapeTool() {
  // The engine uninitialises first, which drops the generator; a failed
  // Uninitialize leaves it here.
  delete m_pContourGenerator;
  m_Scratch.Free();
  // Deleted through the base class, whose destructor is virtual, so a handler made by another
  // factory is destroyed completely too.
  delete m_pShapeHandler;
}

// May be called again: the existing handler is kept, an S_FALSE from its Init passes the hr < 0
// test, and the tables get the same values. After a failed Init the handler stays, so the next
// call retries Init without a new allocation.
HRESULT CShapeTool::Initialize() {
  if (!m_pShapeHandler) {
    m_pShapeHandler = g_handlerFactory(m_nInstance);
    if (!m_pShapeHandler) return E_OUTOFMEMORY;
  }
  const HRESULT hr = m_pShapeHandler->Init();
  if (hr < 0) {
    DebugMsg("[Assert] m_pShapeHandler->Init() , Error! hr=%x", Hex(hr));
    return hr;
  }
  // The shape type's value is the index. A type without an entry here is answered with E_POINTER,
  // so a new type needs one in both tables and a case in m_fnCreateContourGenerator.
  m_fnHitTest[SHAPE_TYPE_RECTANGLE] = &CShapeTool::m_fnHitTest_Rectangle;
  m_fnHitTest[SHAPE_TYPE_ROUNDED_RECTANGLE] = &CShapeTool::m_fnHitTest_RoundedRectangle;
  m_fnHitTest[SHAPE_TYPE_ELLIPSE] = &CShapeTool::m_fnHitTest_Ellipse;
  m_fnHitTest[SHAPE_TYPE_REGULARPOLYGON] = &CShapeTool::m_fnHitTest_RegularPolygon;
  m_fnHitTest[SHAPE_TYPE_STAR] = &CShapeTool::m_fnHitTest_Star;
  m_fnGetBoundingRect[SHAPE_TYPE_RECTANGLE] = &CShapeTool::m_fnGetBoundingRect_Rectangle;
  m_fnGetBoundingRect[SHAPE_TYPE_ROUNDED_RECTANGLE] = &CShapeTool::m_fnGetBoundingRect_RoundedRectangle;
  m_fnGetBoundingRect[SHAPE_TYPE_ELLIPSE] = &CShapeTool::m_fnGetBoundingRect_Ellipse;
  m_fnGetBoundingRect[SHAPE_TYPE_REGULARPOLYGON] = &CShapeTool::m_fnGetBoundingRect_RegularPolygon;
  m_fnGetBoundingRect[SHAPE_TYPE_STAR] = &CShapeTool::m_fnGetBoundingRect_Star;
  return S_OK;
}

// If the handler's Uninit fails, the generator stays for the destructor to delete. The tables
// remain filled, so bounds and hit tests, which do not use the handler, still work afterwards.
HRESULT CShapeTool::Uninitialize() {
  if (!m_pShapeHandler) return E_POINTER;
  const HRESULT hr = m_pShapeHandler->Uninit();
  if (hr < 0) {
    DebugMsg("[Assert] m_pShapeHandler->Uninit() , Error! hr=%x", Hex(hr));
    return hr;
  }
  delete m_pContourGenerator;
  m_pContourGenerator = nullptr;
  return S_OK;
}

// The handler, the generator and the held contour are untouched, so the tool needs no new
// Initialize after this.
HRESULT CShapeTool::ReleaseResource() {
  m_Scratch.Free();
  return S_OK;
}

// A null shape is not checked here; it reaches the handler's Draw. A failed SetGraphics returns at
// once, without ReleaseGraphics.
HRESULT CShapeTool::Draw(BufferData* pBufInOut, ShapeParam* pShapeParam) {
  if (!m_pShapeHandler) return E_POINTER;
  HRESULT hr = m_pShapeHandler->SetGraphics(pBufInOut);
  if (hr < 0) {
    DebugMsg("[Assert] m_pShapeHandler->SetGraphics(pBufInOut) , Error! hr=%x", Hex(hr));
    return hr;
  }
  hr = m_pShapeHandler->Draw(pShapeParam);
  if (hr < 0) {
    DebugMsg("[Assert] m_pShapeHandler->Draw(pShapeParam) , Error! hr=%x", Hex(hr));
    // The context wraps the caller's pixels: it goes with the failed
    // drawing rather than outlive the call.
    m_pShapeHandler->ReleaseGraphics();
    // The code of the failed Draw is returned; the result of the ReleaseGraphics above is ignored.
    return hr;
  }
  hr = m_pShapeHandler->ReleaseGraphics();
  if (hr < 0) {
    DebugMsg("[Assert] m_pShapeHandler->ReleaseGraphics() , Error! hr=%x", Hex(hr));
    return hr;
  }
  return hr;
}

// The buffer is only tested for null; its size does not limit the rectangle, which can have
// negative edges.
HRESULT CShapeTool::GetTempBufRect(BufferData* buffer, ShapeParam* param, RectF& rect) {
  if (!buffer || !param) return E_POINTER;
  const float bx = param->ptBegin.x, by = param->ptBegin.y, ex = param->ptEnd.x, ey = param->ptEnd.y;
  // The margin as an integer sum, taken in 64 bits so no width overflows.
  const float m = static_cast<float>(int64_t{param->nStrokeWidth} + 9);
  // For these two types ptBegin is the centre and ptEnd a vertex, so the area is a square around
  // the circle through that vertex, whichever way it points. Centre (100, 100), vertex (103, 104)
  // and width 1 give radius 5, m = 10 and mm = 15: the square from 85 to 115 on both axes.
  if (param->shape_type == SHAPE_TYPE_REGULARPOLYGON || param->shape_type == SHAPE_TYPE_STAR) {
    const float dx = ex - bx, dy = ey - by;
    const double radius = std::sqrt(static_cast<double>(dx * dx + dy * dy));
    const float mm = static_cast<float>(m + radius);
    rect = {bx - mm, by - mm, bx + mm, by + mm};
    return S_OK;
  }
  // The smaller coordinate is taken on each axis, so the two corners may come in any order. From
  // (50, 40) to (10, 20) with width 3, m is 12: left -2, top 8, right 40 + 24 - 2 = 62, bottom 24
  // + 20 + 8 = 52.
  const float left = std::fmin(bx, ex) - m, top = std::fmin(by, ey) - m;
  rect.left = left;
  rect.top = top;
  rect.right = (std::fabs(bx - ex) + 2 * m) + left;
  rect.bottom = (2 * m + std::fabs(by - ey)) + top;
  return S_OK;
}

HRESULT CShapeTool::m_fnGetShapeRectangle(ShapeParam* p) {
  // This test must precede the table lookup, which it keeps in range. An unknown type counts as
  // success and leaves RectFitShape as it was.
  if (p->shape_type < 0 || p->shape_type >= SHAPE_TYPE_NUM) return S_OK;
  const BoundingRectFn pfnProcess = m_fnGetBoundingRect[p->shape_type];
  // The tables are filled by Initialize: before it this would call through
  // a null member pointer.
  if (!pfnProcess) return E_POINTER;
  // The result goes into the caller's own record. CShapeContour leaves RectFitShape out of its
  // comparison, so fitting a shape does not force its outline to be recomputed.
  const HRESULT hr = (this->*pfnProcess)(p, p->RectFitShape);
  if (hr < 0) DebugMsg("[Assert] (this->*pfnProcess)(pShapeParam, pShapeParam->RectFitShape) , Error! hr=%x", Hex(hr));
  return hr;
}

HRESULT CShapeTool::GetFitRectangle(ShapeParam* param) {
  const HRESULT hr = param ? m_fnGetShapeRectangle(param) : E_POINTER;
  if (hr < 0) DebugMsg("[Assert] m_fnGetShapeRectangle(pShapeParam) , Error! hr=%x", Hex(hr));
  return hr;
}

HRESULT CShapeTool::m_fnGetBoundingRect_Rectangle(ShapeParam* p, RectF& rect) {
  return Dorvik_Shape_GetBoundingRect::GetBoundingRect_Rectangle(p->ptBegin, p->ptEnd, p->TransformMatrix, rect);
}
HRESULT CShapeTool::m_fnGetBoundingRect_RoundedRectangle(ShapeParam* p, RectF& rect) {
  return Dorvik_Shape_GetBoundingRect::GetBoundingRect_RoundedRectangle(
      p->ptBegin, p->ptEnd, static_cast<float>(p->nRoundedRadius), p->TransformMatrix, rect);
}
HRESULT CShapeTool::m_fnGetBoundingRect_Ellipse(ShapeParam* p, RectF& rect) {
  return Dorvik_Shape_GetBoundingRect::GetBoundingRect_Ellipse(p->ptBegin, p->ptEnd, p->TransformMatrix, rect);
}
HRESULT CShapeTool::m_fnGetBoundingRect_RegularPolygon(ShapeParam* p, RectF& rect) {
  return Dorvik_Shape_GetBoundingRect::GetBoundingRect_RegularPolygon(p->ptBegin, p->ptEnd, p->nNumSides,
                                                                      p->TransformMatrix, rect);
}
// Passes 1 - fIndent, so an indent of 0.25 becomes 0.75. m_fnHitTest_Star passes the same value;
// the two must change together or bounds and hits would describe different stars.
HRESULT CShapeTool::m_fnGetBoundingRect_Star(ShapeParam* p, RectF& rect) {
  return Dorvik_Shape_GetBoundingRect::GetBoundingRect_Star(p->ptBegin, p->ptEnd, p->nNumSides, 1 - p->fIndent,
                                                            p->TransformMatrix, rect);
}

// Takes the point back through the inverse matrix instead of transforming the shape, so the tests
// below compare it with the plain ptBegin and ptEnd. The point is a copy; the caller's stays
// unchanged.
HRESULT CShapeTool::HitTest(ShapeParam* param, Point pt, bool* pbRtn) {
  if (!param || !pbRtn) return E_POINTER;
  float inverse[MATRIX_SIZE];
  // The inverse is computed before the identity and type tests, so a matrix that cannot be
  // inverted ends the call with its code, for unknown types too.
  const HRESULT inverted = MatInv4x4(param->TransformMatrix, inverse);
  if (inverted < 0) return inverted;
  if (!IsIdentityMatrix4x4(param->TransformMatrix)) {
    CTransformTool tool(nullptr);
    tool.UpdateTransformPoint(pt, inverse);
  }
  // An unknown type returns S_OK with *pbRtn unwritten, so the caller has to set it beforehand.
  if (param->shape_type < 0 || param->shape_type >= SHAPE_TYPE_NUM) return S_OK;
  const HitTestFn pfnProcess = m_fnHitTest[param->shape_type];
  // (Not initialised: see m_fnGetShapeRectangle.)
  if (!pfnProcess) return E_POINTER;
  const HRESULT hr = (this->*pfnProcess)(param, pt, pbRtn);
  if (hr < 0) DebugMsg("[Assert] (this->*pfnProcess)(pShapeParam, pt, pbRtn) , Error! hr=%x", Hex(hr));
  return hr;
}

// Like the four tests after it, expects a point already in untransformed coordinates and reports a
// miss through *pbRtn, not through the code.
HRESULT CShapeTool::m_fnHitTest_Rectangle(ShapeParam* p, Point pt, bool* pbRtn) {
  *pbRtn = HitTest_Rectangle(p->ptBegin, p->ptEnd, pt);
  return S_OK;
}
HRESULT CShapeTool::m_fnHitTest_RoundedRectangle(ShapeParam* p, Point pt, bool* pbRtn) {
  *pbRtn = HitTest_RoundedRectangle(p->ptBegin, p->ptEnd, static_cast<float>(p->nRoundedRadius), pt);
  return S_OK;
}
HRESULT CShapeTool::m_fnHitTest_Ellipse(ShapeParam* p, Point pt, bool* pbRtn) {
  *pbRtn = HitTest_Ellipse(p->ptBegin, p->ptEnd, pt);
  return S_OK;
}
HRESULT CShapeTool::m_fnHitTest_RegularPolygon(ShapeParam* p, Point pt, bool* pbRtn) {
  *pbRtn = HitTest_RegularPolygon(p->ptBegin, p->ptEnd, p->nNumSides, pt);
  return S_OK;
}
HRESULT CShapeTool::m_fnHitTest_Star(ShapeParam* p, Point pt, bool* pbRtn) {
  *pbRtn = HitTest_Star(p->ptBegin, p->ptEnd, p->nNumSides, 1 - p->fIndent, pt);
  return S_OK;
}

HRESULT CShapeTool::m_fnCreateContourGenerator(SHAPE_TYPE type) {
  using namespace Dorvik_Shape_Contour;
  if (m_pContourGenerator && m_pContourGenerator->ShapeType() == type) return S_OK;
  delete m_pContourGenerator;
  // Cleared before the switch, so an unknown type or a failed allocation leaves null, answered
  // with E_POINTER, and no pointer to the deleted generator remains.
  m_pContourGenerator = nullptr;
  switch (type) {
    case SHAPE_TYPE_RECTANGLE: m_pContourGenerator = new (std::nothrow) CRectangleContourGenerator; break;
    case SHAPE_TYPE_ROUNDED_RECTANGLE: m_pContourGenerator = new (std::nothrow) CRoundedRectangleContourGenerator; break;
    case SHAPE_TYPE_ELLIPSE: m_pContourGenerator = new (std::nothrow) CEllipseContourGenerator; break;
    case SHAPE_TYPE_REGULARPOLYGON: m_pContourGenerator = new (std::nothrow) CRegularPolygonContourGenerator; break;
    case SHAPE_TYPE_STAR: m_pContourGenerator = new (std::nothrow) CStarContourGenerator; break;
    default: break;
  }
  return m_pContourGenerator ? S_OK : E_POINTER;
}

HRESULT CShapeTool::CalculateShapeContour(ShapeParam* param, int& nCount) {
  if (!param) return E_POINTER;
  // Unchanged parameters skip generating and mapping; the held contour's size is enough.
  if (!m_ShapeContour.SetParameter(*param)) return m_ShapeContour.GetSize(nCount);
  // The result can be ignored: on failure the generator is null, and Calculate answers that with
  // E_POINTER and drops its copy of the parameters, so the next call tries again.
  m_fnCreateContourGenerator(param->shape_type);
  const HRESULT hr = m_ShapeContour.Calculate(m_pContourGenerator);
  if (hr < 0) return hr;
  return m_ShapeContour.GetSize(nCount);
}

// Capacity is counted in points and must be at least the count from CalculateShapeContour.
HRESULT CShapeTool::GetShapeContour(Point* pPoints, int nCapacity) { return m_ShapeContour.GetContour(pPoints, nCapacity); }

HRESULT CShapeTool::RemapBGRABufToAlphaMask(BufferData* mask, BufferData* bgra) {
  if (!mask || !bgra || !mask->pBuffer || !bgra->pBuffer) return E_POINTER;
  // The mask may be larger than the source; its pixels beyond the source's width and height are
  // not written.
  if (bgra->nWidth > mask->nWidth || bgra->nHeight > mask->nHeight) return E_INVALIDARG;
  // Byte 3 of a source with fewer than four channels lies in the next
  // pixel, or past the buffer.
  // Rows shorter than their pixels would run into the next row and past the
  // last one.
  const bool wide = mask->nColorDepth == COLOR_16BIT;
  // The products are taken in 64 bits so that large widths cannot overflow. For 10 pixels, a
  // four-channel source needs a stride of at least 40, a one-channel 16-bit mask at least 20.
  if (bgra->nChannelNumber < 4 || mask->nChannelNumber < 1 ||
      int64_t{bgra->nStride} < int64_t{bgra->nWidth} * bgra->nChannelNumber ||
      int64_t{mask->nStride} < int64_t{bgra->nWidth} * mask->nChannelNumber * (wide ? 2 : 1))
    return E_INVALIDARG;
  if (wide) {
    // A 16-bit mask takes each alpha widened to 16 bits (v x 257) in the
    // sample at x x nChannelNumber, its rows advancing by nStride / 2
    // samples. Written as single bytes, each alpha would land in a sample's
    // low byte (at most 255 of 65535): a shape selected almost not at all.
    const ptrdiff_t row = mask->nStride & ~1;
    // An odd mask stride was rounded down to whole samples, 21 to 20. The row still fits, because
    // the least stride accepted above for 16 bits is itself even.
    for (int y = 0; y < bgra->nHeight; ++y) {
      const unsigned char* src = bgra->pBuffer + static_cast<ptrdiff_t>(y) * bgra->nStride;
      unsigned char* dst = mask->pBuffer + static_cast<ptrdiff_t>(y) * row;
      for (int x = 0; x < bgra->nWidth; ++x) {
        // Multiplying by 257 repeats the byte in both halves, so the ends map exactly: 0 stays 0,
        // 128 becomes 32896 and 255 becomes 65535.
        const uint16_t v = static_cast<uint16_t>(src[static_cast<ptrdiff_t>(x) * bgra->nChannelNumber + 3] * 257);
        // memcpy writes the sample without requiring an even address, which a byte pointer does
        // not promise.
        std::memcpy(dst + 2 * static_cast<ptrdiff_t>(x) * mask->nChannelNumber, &v, sizeof v);
      }
    }
    return S_OK;
  }
  // Every depth other than COLOR_16BIT is written as single bytes. Only the first channel of each
  // mask pixel changes.
  for (int y = 0; y < bgra->nHeight; ++y) {
    const unsigned char* src = bgra->pBuffer + static_cast<ptrdiff_t>(y) * bgra->nStride;
    unsigned char* dst = mask->pBuffer + static_cast<ptrdiff_t>(y) * mask->nStride;
    for (int x = 0; x < bgra->nWidth; ++x)
      dst[static_cast<ptrdiff_t>(x) * mask->nChannelNumber] = src[static_cast<ptrdiff_t>(x) * bgra->nChannelNumber + 3];
  }
  return S_OK;
}

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
