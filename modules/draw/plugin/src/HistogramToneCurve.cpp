// The histogram graph and the tone curve.
#include <algorithm>
#include <cstdint>
#include <new>

#include "CGDIDrawHelper.h"
#include "support/CallTrace.h"
#include "support/DebugLog.h"
#include "support/EntryGuard.h"

namespace {

// Paints two graphs on a freshly cleared surface: histogram bars for up to three channels, and a
// tone curve with an optional fill between two bounding curves. Both entry points reject null
// arrays before clearing, and draw only when there is a context. The histogram takes its channels
// from m_uComponentFlags, scales each bar through Top and strokes it with StrokeLine, always down
// to row kGraphHeight whatever the surface height. The tone curve turns integer pairs into points
// and passes them to DrawBeziers three times.
constexpr int kGraphHeight = 100;

// top = 100 − value × 100 / maximum, the quotient truncated toward zero.
// The product is formed in 64 bits (a 32-bit one overflows above
// 21,474,836); a top far off the surface is held just beyond it, where the
// line is clipped all the same.
double Top(int value, int maximum, int surfaceHeight) {
  // maximum must not be zero; DrawHistogramGraphRGB rules that out first. Value 50 of 200 gives
  // 100 − 25 = 75, and 300 of 200 gives −50, which is then held at −1.
  int64_t top = kGraphHeight - (int64_t(value) * kGraphHeight) / maximum;
  const int64_t low = -1, high = std::max(kGraphHeight, surfaceHeight) + 1;
  top = std::min(std::max(top, low), high);
  return static_cast<double>(top);
}

// Whether the foreground colour replaces the channel colours: the bytes
// alpha, red, green, blue folded as ((A ≠ R) ≠ G) ≠ B, each comparison's 0
// or 1 compared with the next byte.
bool ForegroundInUse(const unsigned char* argb) {
  // This is not a test for differing bytes: 255, 255, 255, 255 goes 0, then 1, then 1 and counts
  // as in use, while 5, 0, 1, 0 goes 1, 0, 0 and does not.
  int v = argb[0] != argb[1];
  v = v != argb[2];
  v = v != argb[3];
  return v != 0;
}

}  // namespace

void CGDIDrawHelper::StrokeLine(double x0, double y0, double x1, double y1, const vxdraw::Rgba& colour) {
  m_context->SetLineWidth(1);
  m_context->SetStrokeColor(colour);
  m_context->MoveTo(x0, y0);
  m_context->LineTo(x1, y1);
  m_context->StrokePath();
}

HRESULT CGDIDrawHelper::DrawHistogramGraphRGB(int* pRed, int* pGreen, int* pBlue, int nMaxRed, int nMaxGreen,
                                              int nMaxBlue, int nBinCount, int nMaxAll, bool bSeparateMaxima) {
  VX_CALL_TRACE();
  if (!pRed || !pGreen || !pBlue) return E_INVALIDARG;
  return vxsupport::GuardEntry(__func__, vxgdi::kFailAnswers, [&]() -> HRESULT {
    ClearSurface();
    using vxgdi::CreateColor;
    vxdraw::Rgba red = CreateColor(255, 0, 0, 204);
    vxdraw::Rgba green = CreateColor(0, 255, 0, 204);
    vxdraw::Rgba blue = CreateColor(0, 0, 255, 204);
    const vxdraw::Rgba redGreen = CreateColor(255, 255, 0, 178);
    const vxdraw::Rgba redBlue = CreateColor(255, 0, 255, 178);
    const vxdraw::Rgba greenBlue = CreateColor(0, 255, 255, 178);
    const vxdraw::Rgba all = CreateColor(170, 170, 170, 255);
    const vxdraw::Rgba envelope = CreateColor(82, 82, 83, 255);
    const uint32_t flags = m_uComponentFlags;
    // The envelope has its own bit and takes the largest of all three channels, including those
    // switched off.
    const bool r = flags & 0x1, g = flags & 0x2, b = flags & 0x4, env = flags & 0x100;
    if (r) dprintf("[CGDIDrawHelper][DrawHistogramGraphRGB][R]");
    if (g) dprintf("[CGDIDrawHelper][DrawHistogramGraphRGB][G]");
    if (b) dprintf("[CGDIDrawHelper][DrawHistogramGraphRGB][B]");
    // Replaces only the single-channel colours; the overlap and envelope bars keep their own.
    if (ForegroundInUse(m_histogramForeground)) {
      const vxdraw::Rgba fg = vxgdi::ColorFromBytes(m_histogramForeground);
      if (r) red = fg;
      if (g) green = fg;
      if (b) blue = fg;
    }
    if (!bSeparateMaxima) nMaxRed = nMaxGreen = nMaxBlue = nMaxAll;
    // All the maxima must be nonzero, even for a channel that is off. Since the surface is already
    // cleared, a zero maximum or an empty bin list leaves it blank.
    if (nBinCount <= 0 || nMaxRed == 0 || nMaxGreen == 0 || nMaxBlue == 0 || nMaxAll == 0) return S_FALSE;
    if (!m_context) return S_FALSE;
    const int h = m_nHeight;
    for (int i = 0; i < nBinCount; ++i) {
      const double x = i;
      const int vr = pRed[i], vg = pGreen[i], vb = pBlue[i];
      // Within a column later bars go over earlier ones: single channels, pairs, all three,
      // envelope. A pair's bar ends at the smaller count, the height both channels reach. Overlaps
      // and the envelope always scale by nMaxAll, so with separate maxima a count of 50 tops out
      // at row 50 for a red maximum of 100 but at row 75 for an nMaxAll of 200.
      if (r) StrokeLine(x, Top(vr, nMaxRed, h), x, kGraphHeight, red);
      if (g) StrokeLine(x, Top(vg, nMaxGreen, h), x, kGraphHeight, green);
      if (b) StrokeLine(x, Top(vb, nMaxBlue, h), x, kGraphHeight, blue);
      if (r && g) StrokeLine(x, Top(std::min(vr, vg), nMaxAll, h), x, kGraphHeight, redGreen);
      if (r && b) StrokeLine(x, Top(std::min(vr, vb), nMaxAll, h), x, kGraphHeight, redBlue);
      if (g && b) StrokeLine(x, Top(std::min(vg, vb), nMaxAll, h), x, kGraphHeight, greenBlue);
      if (r && g && b) StrokeLine(x, Top(std::min({vr, vg, vb}), nMaxAll, h), x, kGraphHeight, all);
      if (env) StrokeLine(x, Top(std::max({vr, vg, vb}), nMaxAll, h), x, kGraphHeight, envelope);
    }
    return S_FALSE;
  });
}

// Point 0, then one cubic segment per three points: control points j and
// j + 1, ending at j + 2.
void CGDIDrawHelper::DrawBeziers(const Point* points, int nCount, const vxdraw::Rgba& colour, double dLineWidth) {
  // nCount must be at least 1, since point 0 is read unconditionally. The 256 points of the tone
  // curve are used up exactly, 1 + 85 × 3; with other counts, one or two points left at the end
  // are ignored.
  m_context->SetLineWidth(dLineWidth);
  m_context->SetStrokeColor(colour);
  m_context->MoveTo(points[0].x, points[0].y);
  for (int j = 1; j + 2 < nCount; j += 3)
    m_context->CurveTo(points[j].x, points[j].y, points[j + 1].x, points[j + 1].y, points[j + 2].x, points[j + 2].y);
  m_context->StrokePath();
}

// Each array holds 256 x, y pairs, 512 integers. pUpper and pLower must be non-null even when
// bFillBetween is false and they are not read.
HRESULT CGDIDrawHelper::DrawToneCurve(int* pCurve, int* pUpper, int* pLower, bool bFillBetween) {
  VX_CALL_TRACE();
  if (!pCurve || !pUpper || !pLower) return E_INVALIDARG;
  return vxsupport::GuardEntry(__func__, vxgdi::kFailAnswers, [&]() -> HRESULT {
    constexpr int kPoints = 256;
    ClearSurface();
    std::unique_ptr<Point[]> main(new (std::nothrow) Point[kPoints]);
    std::unique_ptr<Point[]> highlight(new (std::nothrow) Point[kPoints]);
    std::unique_ptr<Point[]> shadow(new (std::nothrow) Point[kPoints]);
    if (!main || !highlight || !shadow) return E_POINTER;
    if (!m_context) return S_FALSE;
    m_context->SetShouldAntialias(true);
    const vxdraw::Rgba fill = vxgdi::ColorFromBytes(m_toneCurveColor);
    m_context->SetFillColor(fill);
    for (int k = 0; k < kPoints; ++k) {
      const double x = pCurve[2 * k], y = pCurve[2 * k + 1];
      // An input y of 40 puts the main curve at 41, between the highlight at 40 and the shadow at
      // 42.
      main[k] = {x, y + 1};
      highlight[k] = {x, y};
      shadow[k] = {x, y + 2};
      if (!bFillBetween) continue;
      const int ux = pUpper[2 * k], uy = pUpper[2 * k + 1];
      const int lx = pLower[2 * k], ly = pLower[2 * k + 1];
      // The first strip has no preceding point: width 0.
      const int upperPrev = k > 0 ? pUpper[2 * (k - 1)] : ux;
      const int lowerPrev = k > 0 ? pLower[2 * (k - 1)] : lx;
      // The two tests cover curves that cross: whichever has the smaller y starts the strip, and
      // equal values fill nothing.
      if (uy < ly) {
        // The strip is as wide as the step from the previous point: x 9 then 10, with y 20 and 50,
        // gives a box at (10, 20), 1 wide and 30 high.
        m_context->AddRect(ux, uy, double(ux) - upperPrev, double(ly) - uy);
        m_context->FillPath();
      }
      if (ly < uy) {
        m_context->AddRect(lx, ly, double(lx) - lowerPrev, double(uy) - ly);
        m_context->FillPath();
      }
    }
    using vxgdi::CreateColor;
    // Stroked after the loop so that the curves lie over the fill.
    DrawBeziers(main.get(), kPoints, CreateColor(255, 255, 255, 204), 1);
    DrawBeziers(highlight.get(), kPoints, CreateColor(255, 255, 255, 51), 1);
    DrawBeziers(shadow.get(), kPoints, CreateColor(0, 0, 0, 25), 1);
    return S_FALSE;
  });
}
