/*
 * Paints rectangles, rounded rectangles, ellipses, polygons and stars into a caller's pixel buffer
 * through a bitmap context. Init comes first, since SetGraphics refuses a buffer without it; Draw
 * then loads colours, line width, dash pattern and matrix and picks a drawing method by shape
 * type. Those methods build their path between BeginPath and EndPath and finish in
 * m_fnDrawProcess, which fills or strokes it. Matrix, dashes and the antialiasing flag travel from
 * Draw to these steps in members, not in arguments.
 */
#include <cmath>
#include <vector>

#include "layer/base/DorvikDebug.h"
#include "layer/shapes/ShapeHandler.h"
#include "layer/shapes/ShapePoints.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {

namespace {

constexpr char kDrawSignature[] = "int Dorvik::CCGShapeHandler::Draw(Dorvik::ShapeParam *)";

// Channel values 0 to 255 as the drawing layer's components: the bytes land
// in B, G, R, A order in the pixels.
vxdraw::Rgba Components(const Color& c) {
  // The division is done in float and widened afterwards, so 51 becomes the float nearest 0.2,
  // while 0 and 255 give exactly 0.0 and 1.0.
  return {static_cast<double>(static_cast<float>(c.R) / 255.0f), static_cast<double>(static_cast<float>(c.G) / 255.0f),
          static_cast<double>(static_cast<float>(c.B) / 255.0f), static_cast<double>(static_cast<float>(c.A) / 255.0f)};
}

// Edges on pixel centres.
float Snap(float v) { return static_cast<float>(std::trunc(v)) + 0.5f; }

}  // namespace

CCGShapeHandler::CCGShapeHandler(uint32_t instance) : m_nInstance(instance) {}

CCGShapeHandler::~CCGShapeHandler() {
  m_pContext.reset();
  m_pTarget = nullptr;
}

HRESULT CCGShapeHandler::Init() {
  if (m_bInit) return S_FALSE;
  m_bColorSpace = true;
  m_bInit = true;
  return S_OK;
}

HRESULT CCGShapeHandler::Uninit() {
  m_bColorSpace = false;
  m_bInit = false;
  return S_OK;
}

HRESULT CCGShapeHandler::SetGraphics(BufferData* target) {
  if (!target || !target->pBuffer) return E_POINTER;
  if (!m_bInit) return E_FAIL;
  // Pixels the drawing layer cannot wrap would leave every drawing blank
  // while it reports success: refused here, so the caller learns of it.
  auto context = vxdraw::BitmapContext::Wrap(target->pBuffer, target->nWidth, target->nHeight, target->nStride);
  if (!context) return E_FAIL;
  // The members change only after the wrap has succeeded, so a refused buffer leaves the earlier
  // target in use.
  m_pContext = std::move(context);
  m_pTarget = target;
  return S_OK;
}

HRESULT CCGShapeHandler::ReleaseGraphics() {
  m_pContext.reset();
  m_pTarget = nullptr;
  return S_OK;
}

void CCGShapeHandler::m_SetDashLinePattern(const ShapeParam& shape) {
  // A count outside the range leaves the previous pattern and count in force; 0 is accepted and
  // empties the pattern.
  if (shape.nDashPatternSize < 0 || shape.nDashPatternSize > MAX_DASHPATTERN_SIZE) return;
  m_nDashCount = shape.nDashPatternSize;
  for (int i = 0; i < m_nDashCount; ++i) m_dDashPattern[i] = shape.DashLinePattern[i];
}

// The shape's affine part maps layer coordinates (y down) into the
// context's, whose rows also run down from the top: no flip is needed.
void CCGShapeHandler::SetTransform(const ShapeParam& shape) {
  const float* m = shape.TransformMatrix;
  m_PathTransform = {m[0], m[1], m[4], m[5], m[12], m[13]};
}

HRESULT CCGShapeHandler::Draw(ShapeParam* shape) {
  DebugMsg("INTERFACE: %s%s", kDrawSignature, "() >>> entry");
  if (!shape) return E_POINTER;
  if (m_pContext) {
    m_pContext->SetFillColor(Components(shape->crFill));
    m_pContext->SetStrokeColor(Components(shape->crStroke));
    m_pContext->SetLineWidth(shape->nStrokeWidth);
  }
  m_SetDashLinePattern(*shape);
  SetTransform(*shape);
  // Snap cuts towards zero before it adds the half: 10.0 and 10.9 both give 10.5, and -1.2 gives
  // -0.5.
  const Point p0{Snap(shape->ptBegin.x), Snap(shape->ptBegin.y)};
  const Point p1{Snap(shape->ptEnd.x), Snap(shape->ptEnd.y)};
  m_bAntiAliasing = shape->bAntiAliasing;
  const bool finite = std::isfinite(p0.x) && std::isfinite(p0.y) && std::isfinite(p1.x) && std::isfinite(p1.y);
  switch (finite ? shape->shape_type : SHAPE_TYPE_NUM) {
    // Corners that are not numbers bound no pixels: the drawing layer is
    // not handed a path through them.
    case SHAPE_TYPE_NUM: break;
    case SHAPE_TYPE_RECTANGLE: m_fnDrawRectangle(p0, p1, shape->draw_type); break;
    case SHAPE_TYPE_ROUNDED_RECTANGLE: m_fnDrawRoundedRectangle(p0, p1, shape->draw_type, shape->nRoundedRadius); break;
    case SHAPE_TYPE_ELLIPSE: m_fnDrawEllipse(p0, p1, shape->draw_type); break;
    case SHAPE_TYPE_REGULARPOLYGON: m_fnDrawRegularPolygon(p0, p1, shape->draw_type, shape->nNumSides); break;
    case SHAPE_TYPE_STAR: m_fnDrawStar(p0, p1, shape->draw_type, shape->nNumSides, shape->fIndent); break;
    default: DebugMsg("No shape drawing algo implement"); break;
  }
  DebugMsg("INTERFACE: %s%s", kDrawSignature, "() <<< end");
  // The drawing methods' own results are not passed on: a star with a refused indent paints
  // nothing and still ends here.
  return S_OK;
}

// The old path is dropped first, or it would be painted along with the new shape. On false the
// saved state has already been restored, so the caller must skip EndPath, whose Restore would have
// no matching Save.
bool CCGShapeHandler::BeginPath() {
  m_pContext->ClearPath();
  m_pContext->Save();
  if (m_pContext->Concat(m_PathTransform)) return true;
  m_pContext->Restore();
  return false;
}

// Line widths and dash lengths stay in pixels: the path is painted under
// the transform the context had before it was built.
void CCGShapeHandler::EndPath() { m_pContext->Restore(); }

HRESULT CCGShapeHandler::m_fnDrawRectangle(const Corner& p0, const Corner& p1, DRAW_TYPE type) {
  if (!m_pContext) return E_POINTER;
  if (!BeginPath()) return S_OK;
  // The corners may come in any order: (10.5, 20.5) and (4.5, 8.5) give the origin (4.5, 8.5),
  // width 6 and height 12.
  m_pContext->AddRect(std::fmin(p0.x, p1.x), std::fmin(p0.y, p1.y), std::fabs(p0.x - p1.x), std::fabs(p0.y - p1.y));
  EndPath();
  m_fnDrawProcess(type);
  return S_OK;
}

HRESULT CCGShapeHandler::m_fnDrawRoundedRectangle(const Corner& p0, const Corner& p1, DRAW_TYPE type, int radius) {
  if (!m_pContext) return E_POINTER;
  const float w = std::fabs(p0.x - p1.x), h = std::fabs(p0.y - p1.y);
  const float left = std::fmin(p0.x, p1.x), top = std::fmin(p0.y, p1.y);
  const float right = std::trunc(left + w), bottom = std::trunc(top + h);
  // The radius is held to half the shorter side, cut to a whole number: a box of 40 by 25 with
  // radius 20 uses 12. A negative radius gives square corners.
  const double r = radius < 0 ? 0 : std::fmin(static_cast<double>(radius), std::trunc(std::fmin(w, h) * 0.5));
  if (!BeginPath()) return S_OK;
  // The path starts halfway down the left edge and rounds top left, top right, bottom right and
  // bottom left in turn. Each call names the corner and then the middle of the next edge, so the
  // arcs meet on straight runs.
  m_pContext->MoveTo(left, top + h / 2);
  m_pContext->ArcToPoint(left, top, left + w / 2, top, r);
  m_pContext->ArcToPoint(right, top, right, top + h / 2, r);
  m_pContext->ArcToPoint(right, bottom, right - w / 2, bottom, r);
  m_pContext->ArcToPoint(left, bottom, left, bottom - h / 2, r);
  m_pContext->ClosePath();
  EndPath();
  m_fnDrawProcess(type);
  return S_OK;
}

HRESULT CCGShapeHandler::m_fnDrawEllipse(const Corner& p0, const Corner& p1, DRAW_TYPE type) {
  if (!m_pContext) return E_POINTER;
  if (!BeginPath()) return S_OK;
  m_pContext->AddEllipseInRect(std::fmin(p0.x, p1.x), std::fmin(p0.y, p1.y), std::fabs(p0.x - p1.x),
                               std::fabs(p0.y - p1.y));
  EndPath();
  m_fnDrawProcess(type);
  return S_OK;
}

HRESULT CCGShapeHandler::m_fnDrawPolyline(const Point* points, size_t count, DRAW_TYPE type) {
  if (!m_pContext) return E_POINTER;
  if (!BeginPath()) return S_OK;
  // The first point is read unchecked, so count must be at least 1; both callers return on an
  // empty list before they get here.
  m_pContext->MoveTo(points[0].x, points[0].y);
  for (size_t i = 1; i < count; ++i) m_pContext->LineTo(points[i].x, points[i].y);
  m_pContext->ClosePath();
  EndPath();
  m_fnDrawProcess(type);
  return S_OK;
}

HRESULT CCGShapeHandler::m_fnDrawRegularPolygon(const Corner& p0, const Corner& p1, DRAW_TYPE type, int sides) {
  std::vector<Point> points;
  const HRESULT hr = shape_points::Polygon(points, p0, p1, sides);
  if (hr < 0) return hr;
  if (points.empty()) return S_FALSE;
  return m_fnDrawPolyline(points.data(), points.size(), type);
}

HRESULT CCGShapeHandler::m_fnDrawStar(const Corner& p0, const Corner& p1, DRAW_TYPE type, int points, float indent) {
  // Written as a negated test so that NaN is refused along with 0, 1 and everything outside them.
  // The star receives the complement: an indent of 0.25 is passed on as 0.75.
  if (!(indent > 0 && indent < 1)) return E_INVALIDARG;
  std::vector<Point> vertices;
  const HRESULT hr = shape_points::Star(vertices, p0, p1, points, 1 - indent);
  if (hr < 0) return hr;
  if (vertices.empty()) return S_FALSE;
  return m_fnDrawPolyline(vertices.data(), vertices.size(), type);
}

void CCGShapeHandler::m_fnDrawProcess(DRAW_TYPE type) {
  // Only fills can be antialiased; strokes and dashed lines are drawn with it switched off,
  // whatever the shape asks for.
  if (type == DRAW_TYPE_FILL && m_bAntiAliasing) {
    m_pContext->SetShouldAntialias(true);
    m_pContext->FillPath();
    return;
  }
  m_pContext->SetShouldAntialias(false);
  switch (type) {
    case DRAW_TYPE_FILL: m_pContext->FillPath(); break;
    case DRAW_TYPE_STROKE: m_pContext->StrokePath(); break;
    case DRAW_TYPE_DASHLINE:
      m_pContext->SetLineDash(0, m_dDashPattern, m_nDashCount);
      m_pContext->StrokePath();
      break;
    // An unknown draw type paints nothing, and the path just built is thrown away.
    default: m_pContext->ClearPath(); break;
  }
}

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
