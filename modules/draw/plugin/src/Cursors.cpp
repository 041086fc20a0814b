// Tool cursors and simple shapes. Each operation clears the surface first,
// so the surface holds exactly the cursor.
#include <cmath>
#include <cstdint>

#include "CGDIDrawHelper.h"
#include "support/CallTrace.h"
#include "support/CocoaHelper.h"
#include "support/EntryGuard.h"
#include "support/MacImage.h"

namespace {

// The colour of the colour flags: 0x20, else 0x08, else 0x10, else black.
vxdraw::Rgba FlagColour(int flags, bool brush) {
  using vxgdi::CreateColor;
  // The bits are tested in this order and the first match wins, so 0x28 gives white and not grey.
  // The brush argument matters only for 0x20, where it chooses alpha 255 over 216.
  if (flags & 0x20) return brush ? CreateColor(255, 255, 255, 255) : CreateColor(255, 255, 255, 216);
  if (flags & 0x08) return CreateColor(128, 128, 128, 255);
  if (flags & 0x10) return CreateColor(192, 192, 192, 255);
  return CreateColor(0, 0, 0, 255);
}

}  // namespace

// Alpha comes first here but last in vxgdi::CreateColor, so the arguments are reordered. The casts
// keep the low 8 bits of each value: 256 becomes 0.
vxdraw::Rgba CGDIDrawHelper::__createColor(int nAlpha, int nRed, int nGreen, int nBlue) {
  return vxgdi::CreateColor(static_cast<unsigned char>(nRed), static_cast<unsigned char>(nGreen),
                            static_cast<unsigned char>(nBlue), static_cast<unsigned char>(nAlpha));
}

// This helper and the three below use m_context without testing it, so callers must have ruled out
// null first.
void CGDIDrawHelper::__fillRectangle(const vxdraw::Rgba& colour, double x, double y, double width, double height) {
  m_context->SetFillColor(colour);
  m_context->AddRect(x, y, width, height);
  m_context->FillPath();
}

// Unlike __drawLine and __drawEllipse, this sets no line width: the stroke takes whatever width
// the context holds. DrawRedEyeCursor and DrawSpotRemovalCursor set it to 1 beforehand for that
// reason.
void CGDIDrawHelper::__drawRectangle(const vxdraw::Rgba& colour, double x, double y, double width, double height) {
  m_context->SetStrokeColor(colour);
  m_context->AddRect(x, y, width, height);
  m_context->StrokePath();
}

// The width and colour set here stay in the context afterwards, so they also reach a later
// __drawRectangle, which relies on the current width.
void CGDIDrawHelper::__drawLine(const vxdraw::Rgba& colour, double x1, double y1, double x2, double y2, float fWidth) {
  m_context->SetLineWidth(fWidth);
  m_context->SetStrokeColor(colour);
  m_context->MoveTo(x1, y1);
  m_context->LineTo(x2, y2);
  m_context->StrokePath();
}

void CGDIDrawHelper::__drawEllipse(const vxdraw::Rgba& colour, double x, double y, double width, double height,
                                   float fWidth) {
  m_context->SetLineWidth(fWidth);
  m_context->SetStrokeColor(colour);
  m_context->AddEllipseInRect(x, y, width, height);
  m_context->StrokePath();
}

// Strokes three concentric ellipses, each one unit wide: edge, colour, edge. fLineWidth is the
// inset of the innermost one, not a stroke width. With x = 10, width = 40 and fLineWidth = 5 the
// boxes start at 10, 11 and 15 and are 40, 38 and 30 wide; taking twice the inset off the size
// keeps them centred.
void CGDIDrawHelper::m_fnDrawEllipseAndEdge(const vxdraw::Rgba& colour, float fLineWidth,
                                            const vxdraw::Rgba* pEdgeColour, float x, float y, float width,
                                            float height) {
  // A null edge colour means a faint black, alpha 48.
  const vxdraw::Rgba edge = pEdgeColour ? *pEdgeColour : __createColor(48, 0, 0, 0);
  auto ellipse = [&](const vxdraw::Rgba& c, float ex, float ey, float ew, float eh) {
    // Position and size are truncated separately, toward zero: x = 10.5 with width 20.5 becomes 10
    // and 20.
    __drawEllipse(c, std::trunc(ex), std::trunc(ey), std::trunc(ew), std::trunc(eh), 1);
  };
  ellipse(edge, x, y, width, height);
  ellipse(colour, x + 1, y + 1, width - 2, height - 2);
  // Drawn last, so with fLineWidth 1, where its box equals that of the coloured ellipse, the edge
  // lies over the colour.
  ellipse(edge, x + fLineWidth, y + fLineWidth, width - 2 * fLineWidth, height - 2 * fLineWidth);
}

// S_FALSE is a success code and is returned with or without a context, so the result does not tell
// a caller whether anything was drawn.
HRESULT CGDIDrawHelper::DrawEllipse(int nX, int nY, int nWidth, int nHeight, int nColorFlags, int nLineWidth) {
  VX_CALL_TRACE();
  ClearSurface();
  if (!m_context) return S_FALSE;
  m_context->SetShouldAntialias(true);
  m_fnDrawEllipseAndEdge(FlagColour(nColorFlags, false), static_cast<float>(nLineWidth), nullptr, nX, nY, nWidth,
                         nHeight);
  return S_FALSE;
}

HRESULT CGDIDrawHelper::DrawRedEyeCursor(int nX, int nY, int nWidth, int nHeight) {
  VX_CALL_TRACE();
  ClearSurface();
  if (!m_context) return S_FALSE;
  const vxdraw::Rgba ring = vxgdi::CreateColor(140, 100, 64, 128), outline = vxgdi::CreateColor(0, 0, 0, 255),
                     accent = vxgdi::CreateColor(110, 105, 90, 255), highlight = vxgdi::CreateColor(160, 160, 160, 255),
                     core = vxgdi::CreateColor(255, 255, 255, 255), centre = vxgdi::CreateColor(255, 0, 0, 255);
  // Wide enough for any sum of the arguments: far-off cursors are clipped.
  const int64_t x = nX, y = nY, cx = x + nWidth / 2, cy = y + nHeight / 2, R = x + nWidth, B = y + nHeight;
  m_context->SetShouldAntialias(true);
  // Needed for the __drawRectangle calls below, which set no width themselves.
  m_context->SetLineWidth(1);
  __fillRectangle(centre, cx - 1, cy - 1, 3, 3);
  // Four 2 × 5 boxes form a cross that leaves the middle open: the upper one spans cy − 7 to cy −
  // 2, the lower one cy + 2 to cy + 7, and the side pair repeats this along x.
  __drawRectangle(outline, cx - 1, cy - 7, 2, 5);
  __drawRectangle(outline, cx - 1, cy + 2, 2, 5);
  __drawRectangle(outline, cx - 7, cy - 1, 5, 2);
  __drawRectangle(outline, cx + 2, cy - 1, 5, 2);
  auto line = [&](const vxdraw::Rgba& c, double x1, double y1, double x2, double y2) {
    __drawLine(c, x1, y1, x2, y2, 1);
  };
  // Each white line runs along the middle of its box and stops one unit short of both ends, so the
  // outline stays visible around it.
  line(core, cx, cy - 6, cx, cy - 3);
  line(core, cx, cy + 3, cx, cy + 6);
  line(core, cx - 6, cy, cx - 3, cy);
  line(core, cx + 3, cy, cx + 6, cy);
  // Small cursors keep only the central cross. At a width of 30, cx is x + 15, so the cross begins
  // at x + 8 while the left tick reaches in to x + 7; any narrower and the two would meet.
  if (nWidth < 30 || nHeight < 30) return S_FALSE;
  __drawEllipse(ring, x, y, nWidth, nHeight, 1);
  m_context->SetLineWidth(1);
  struct Line { int64_t x1, y1, x2, y2; };
  struct Rect { int64_t x, y, w, h; };
  // One side's marks, grouped by colour so that a single loop can paint all four sides in the same
  // order.
  struct Tick { Line highlights[3]; Rect outlines[2]; Line cores[2]; Line accents[3]; };
  // The right and bottom entries mirror the left and top ones by measuring back from R and B: the
  // left accent at x + 7 becomes R − 7. A change to one side needs the same change in its mirror.
  const Tick ticks[4] = {
      // left
      {{{x + 1, cy - 6, x + 2, cy - 6}, {x + 1, cy + 6, x + 2, cy + 6}, {x + 5, cy, x + 6, cy}},
       {{x, cy - 7, 2, 14}, {x + 2, cy - 1, 4, 2}},
       {{x + 1, cy - 5, x + 1, cy + 5}, {x + 2, cy, x + 4, cy}},
       {{x, cy - 8, x + 2, cy - 8}, {x, cy + 8, x + 2, cy + 8}, {x + 7, cy - 1, x + 7, cy + 1}}},
      // right
      {{{R - 2, cy - 6, R - 1, cy - 6}, {R - 2, cy + 6, R - 1, cy + 6}, {R - 6, cy, R - 5, cy}},
       {{R - 2, cy - 7, 2, 14}, {R - 6, cy - 1, 4, 2}},
       {{R - 1, cy - 5, R - 1, cy + 5}, {R - 4, cy, R - 2, cy}},
       {{R - 2, cy - 8, R, cy - 8}, {R - 2, cy + 8, R, cy + 8}, {R - 7, cy - 1, R - 7, cy + 1}}},
      // top
      {{{cx - 7, y + 1, cx - 6, y + 1}, {cx + 6, y + 1, cx + 7, y + 1}, {cx, y + 5, cx, y + 6}},
       {{cx - 7, y, 14, 2}, {cx - 1, y + 2, 2, 4}},
       {{cx - 5, y + 1, cx + 5, y + 1}, {cx, y + 1, cx, y + 4}},
       {{cx - 8, y, cx - 8, y + 2}, {cx + 8, y, cx + 8, y + 2}, {cx - 1, y + 7, cx + 1, y + 7}}},
      // bottom
      {{{cx - 7, B - 1, cx - 6, B - 1}, {cx + 6, B - 1, cx + 7, B - 1}, {cx, B - 6, cx, B - 5}},
       {{cx - 7, B - 2, 14, 2}, {cx - 1, B - 6, 2, 4}},
       {{cx - 5, B - 1, cx + 5, B - 1}, {cx, B - 4, cx, B - 1}},
       {{cx - 8, B - 2, cx - 8, B}, {cx + 8, B - 2, cx + 8, B}, {cx - 1, B - 7, cx + 1, B - 7}}},
  };
  // Order matters where parts overlap: the white cores come after the outlines, so they cover the
  // outline where a tick's bar and stem meet.
  for (const Tick& t : ticks) {
    for (const Line& l : t.highlights) line(highlight, l.x1, l.y1, l.x2, l.y2);
    for (const Rect& r : t.outlines) __drawRectangle(outline, r.x, r.y, r.w, r.h);
    for (const Line& l : t.cores) line(core, l.x1, l.y1, l.x2, l.y2);
    for (const Line& l : t.accents) line(accent, l.x1, l.y1, l.x2, l.y2);
  }
  return S_FALSE;
}

HRESULT CGDIDrawHelper::DrawBrushCursor(int nX1, int nY1, int nSize1, int nColorFlags1, int nX2, int nY2, int nSize2,
                                        int nColorFlags2, const wchar_t* wszIconPath, int nShape) {
  VX_CALL_TRACE();
  return vxsupport::GuardEntry(__func__, vxgdi::kFailAnswers, [&]() -> HRESULT {
    ClearSurface();
    // Tested after the clear, so an unsupported shape still erases the previous cursor before
    // E_NOTIMPL is returned.
    if (nShape != 1 && nShape != 2) return E_NOTIMPL;
    if (!m_context) return S_FALSE;
    // Shape 2 is a single square built from the first set of arguments. The second position, size
    // and colour flags are used only by shape 1, which adds a second, edged circle.
    if (nShape == 2) {
      __drawRectangle(FlagColour(nColorFlags1, true), nX1, nY1, nSize1, nSize1);
    } else {
      __drawEllipse(FlagColour(nColorFlags1, true), nX1, nY1, nSize1, nSize1, 2);
      m_fnDrawEllipseAndEdge(FlagColour(nColorFlags2, true), 2, nullptr, nX2, nY2, nSize2, nSize2);
    }
    // The icon is optional: a null path, a failed conversion or an image that does not load leaves
    // the shape on its own, with the same result.
    if (!wszIconPath) return S_FALSE;
    MacUtil::Utf8 path(wszIconPath);
    if (!path.m_pszPath) return S_FALSE;
    // The icon as B G R A premultiplied, stretched into 16 × 16 centred on
    // the first shape.
    MacUtil::ContextRef icon;
    MacUtil::LoadImage(path.m_pszPath, icon, false);
    if (!icon) return S_FALSE;
    // With nX1 = 100 and nSize1 = 40 this is 100 + 20 − 7.5 = 112.5, cut to 112, so the icon spans
    // 112 to 128 around the centre 120.
    const double left = std::trunc(nX1 + nSize1 * 0.5 - 7.5);
    const double top = std::trunc(nY1 + nSize1 * 0.5 - 7.5);
    m_context->DrawImage(icon->pixels.data(), icon->layout.width, icon->layout.height, icon->layout.bytesPerRow,
                         vxdraw::PixelForm::kPremultipliedBGRA, left, top, 16, 16);
    return S_FALSE;
  });
}

// nX and nY are the corner of the whole figure, ticks included, not of the circle. With nX = 0,
// nRadius = 20 and nTickLength = 5 the circle spans 5 to 45, its centre is 25, and the side ticks
// span 0 to 10 and 40 to 50. Each tick is 2 × nTickLength long and straddles the circle.
HRESULT CGDIDrawHelper::DrawSpotRemovalCursor(int nX, int nY, int nRadius, int nTickLength) {
  VX_CALL_TRACE();
  ClearSurface();
  if (!m_context) return S_FALSE;
  const int64_t x = nX, y = nY, r = nRadius, m = nTickLength;
  const vxdraw::Rgba ring = vxgdi::CreateColor(204, 204, 204, 255), white = vxgdi::CreateColor(255, 255, 255, 255),
                     frame = vxgdi::CreateColor(192, 192, 192, 192);
  m_context->SetShouldAntialias(true);
  m_fnDrawEllipseAndEdge(ring, 2, nullptr, x + m, y + m, 2 * r, 2 * r);
  // Only the ring is smoothed; the cross and the ticks are horizontal and vertical strokes drawn
  // without it.
  m_context->SetShouldAntialias(false);
  m_context->SetLineWidth(1);
  const int64_t cx = x + m + r, cy = y + m + r;
  __drawLine(white, cx, cy - 3, cx, cy + 3, 1);
  __drawLine(white, cx - 3, cy, cx + 3, cy, 1);
  // Each tick is a frame two units thick with a white line along its middle, shortened by one unit
  // at both ends.
  __drawRectangle(frame, x, cy - 1, 2 * m, 2);
  __drawLine(white, x + 1, cy, x + 2 * m - 1, cy, 1);
  __drawRectangle(frame, x + 2 * r, cy - 1, 2 * m, 2);
  __drawLine(white, x + 2 * r + 1, cy, x + 2 * r + 2 * m - 1, cy, 1);
  __drawRectangle(frame, cx - 1, y, 2, 2 * m);
  __drawLine(white, cx, y + 1, cx, y + 2 * m - 1, 1);
  __drawRectangle(frame, cx - 1, y + 2 * r, 2, 2 * m);
  __drawLine(white, cx, y + 2 * r + 1, cx, y + 2 * r + 2 * m - 1, 1);
  return S_FALSE;
}

HRESULT CGDIDrawHelper::DrawSpotRemovalEllipse(float fX, float fY, float fWidth, float fHeight, unsigned int uColor,
                                               int nLineWidth, bool bDrawEllipse, bool bDrawCross) {
  VX_CALL_TRACE();
  ClearSurface();
  if (!m_context) return S_FALSE;
  const vxdraw::Rgba colour = vxgdi::ColorFromPacked(uColor);
  m_context->SetShouldAntialias(true);
  if (bDrawEllipse) {
    // Insets the ellipse by half the line width, rounded up. For nLineWidth 5, half is 2 and odd
    // is 1, so with fX = 0 and fWidth = 50 the box starts at 3 and is 50 − 5 − 1 − 1 = 43 wide.
    const int half = nLineWidth / 2, odd = nLineWidth - 2 * half;
    m_fnDrawEllipseAndEdge(colour, static_cast<float>(nLineWidth), nullptr, fX + half + odd, fY + half + odd,
                           fWidth - nLineWidth - odd - 1, fHeight - nLineWidth - odd - 1);
  }
  if (bDrawCross) {
    // The arms are 6 long and cross at cx + 1, cy + 1. With fX = 10 and fWidth = 25 the centre
    // 22.5 is cut to 22, and the horizontal arm runs from 20 to 26.
    const double cx = std::trunc(fX + fWidth * 0.5), cy = std::trunc(fY + fHeight * 0.5);
    __drawLine(colour, cx - 2, cy + 1, cx + 4, cy + 1, 1);
    __drawLine(colour, cx + 1, cy - 2, cx + 1, cy + 4, 1);
  }
  return S_FALSE;
}

HRESULT CGDIDrawHelper::DrawArrow(int nX, int nY, int nSize, unsigned int uColor) {
  VX_CALL_TRACE();
  ClearSurface();
  if (!m_context) return S_FALSE;
  // Multiplying before dividing keeps precision: size 7 gives 28 / 5 = 5, where 7 / 5 × 4 would
  // give 4. In 64 bits the product cannot overflow.
  const int64_t x = nX, y = nY, size = nSize, half = size / 2, notch = (4 * size) / 5;
  m_context->SetShouldAntialias(true);
  m_context->SetFillColor(vxgdi::ColorFromPacked(uColor));
  // The outline goes from the tip to one lower corner, the notch and the other corner. For size 20
  // at the origin these are (10, 0), (0, 20), (10, 16) and (20, 20).
  m_context->MoveTo(x + half, y);
  m_context->LineTo(x, y + size);
  m_context->LineTo(x + half, y + notch);
  m_context->LineTo(x + size, y + size);
  m_context->ClosePath();
  m_context->FillPath();
  return S_FALSE;
}
