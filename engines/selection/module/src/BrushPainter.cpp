/*
 * Turns queued brush points into evenly spaced stamps and blends them into a mask of one or two
 * bytes a pixel. CBrush holds the image record and the stores: AddPoint only queues, and GetMask
 * spreads the queue into stamps, samples each stamp's reference colour and paints the stamps not
 * painted before. The painter builds a square pattern per radius and flow, keeps it while these
 * stay the same, and draws each stamp with it. Painting is incremental, so the output must carry
 * its earlier content from one GetMask to the next.
 */
#include "BrushPainter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "ModuleLog.h"
#include "StrokeSteps.h"
#include "imaging/common/FastHSV.h"

namespace selkit {

namespace {

// The table is indexed by the numeric value of PIXEL_FORMAT, so its order must follow the enum. An
// unlisted value gives 0, which the colour sampling takes as no pixel to read.
int BytesPerPixel(PIXEL_FORMAT eFormat) {
  static const int kBytes[] = {3, 6, 4, 8, 1, 2};
  const int n = int(eFormat);
  return n >= 0 && n < 6 ? kBytes[n] : 0;
}

// round(v) of the painter: trunc(v + 0.5), held within int.
int Round(double v) { return int(std::clamp(std::trunc(v + 0.5), -2147483648.0, 2147483647.0)); }

}  // namespace

HRESULT CModuleBrushInfoContainer::AddPoint(const BrushPointFSetting& point, const BrushBufData& image) {
  // The first point of a mask id creates its brush here.
  BrushInfo& brush = m_mapBrushInfo[point.nMaskID];
  // The point is taken by value because sampling writes the colour and its type into the copy.
  // Both point lists receive the same stamp and so stay the same length here.
  auto append = [&](BrushPointFSetting q) {
    CBrushAdjustment::m_fnGetCenterPoint(image, Round(q.fPosX), Round(q.fPosY), q.CenterColor, q.nColorType);
    brush.vecSrcPoint.push_back(q);
    brush.vecPoint.push_back(q);
  };
  if (point.bNewStroke) {
    append(point);
    brush.fLastX = point.fPosX;
    brush.fLastY = point.fPosY;
    brush.bMaskUpdate = true;
    return S_OK;
  }
  // Stamps lie half an inner radius apart. With radius 10 and a move from x = 0 to 12 the step is
  // 5: stamps fall at 5 and 10, and the 2 left over count towards the next point.
  const double s = double(point.fInnerRadius) * 0.5;
  const double dx = double(point.fPosX) - brush.fLastX, dy = double(point.fPosY) - brush.fLastY;
  const double d = std::sqrt(dx * dx + dy * dy);
  // The negated tests also turn away NaN. The last position is not moved, so several short moves
  // add up until one step is reached.
  if (!(s > 0.0) || !(d >= s)) return S_OK;
  const double count = std::floor(d / s), ux = dx / d * s, uy = dy / d * s;
  const double fromX = brush.fLastX, fromY = brush.fLastY;
  // The stamps m in [m0, m1] lie within the image widened by a stamp's
  // reach (three radii, as the half size never passes 2·outer).
  const double reach = 3.0 * std::max(std::fabs(double(point.fInnerRadius)), std::fabs(double(point.fOuterRadius))) + 2;
  double m0 = 1.0, m1 = count;
  NarrowSteps(fromX, ux, -reach, image.nWidth + reach, m0, m1);
  NarrowSteps(fromY, uy, -reach, image.nHeight + reach, m0, m1);
  // Counted from m0: at step numbers past 2^53 a double's ++ stands still.
  const int64_t nKept = m1 >= m0 ? int64_t(std::min(m1 - m0, 2147483647.0)) + 1 : 0;
  for (int64_t k = 0; k < nKept; ++k) {
    // Each position is computed from the start of the way, not from the stamp before, so rounding
    // does not pile up along a long stroke.
    const double m = m0 + double(k);
    BrushPointFSetting q = point;
    q.fPosX = float(fromX + m * ux);
    q.fPosY = float(fromY + m * uy);
    append(q);
  }
  // Moves by all the steps, the dropped ones too, and stops at the last step rather than at the
  // point itself. This keeps the spacing even across calls.
  brush.fLastX = float(fromX + count * ux);
  brush.fLastY = float(fromY + count * uy);
  brush.bMaskUpdate = true;
  return S_OK;
}

HRESULT CModuleBrushInfoContainer::AddPoints(const BrushBufData& image) {
  // Queue order matters: a point that starts a stroke sets the last position from which the points
  // after it are spread.
  for (const BrushPointFSetting& point : m_vecTmpPoint) AddPoint(point, image);
  m_vecTmpPoint.clear();
  return S_OK;
}

HRESULT CBrushAdjustment::GetMask(BrushInfo* pBrushInfo, const BrushBufData& image, int nOffsetX, int nOffsetY,
                                  tagBufferData& output, bool bInverse, bool bWhole) {
  if (!pBrushInfo) {
    PrintNullPointer("pBrushInfo");
    return E_POINTER;
  }
  // The rectangle starts inside out, so the first stamp sets it through min and max, and with no
  // stamp it fails the test at the end and is written empty.
  int64_t left = output.nWidth, top = output.nHeight, right = 0, bottom = 0;
  const std::vector<BrushPointFSetting>& points = pBrushInfo->vecPoint;
  // The start index is read but not advanced here; CBrush::GetMask does that after painting.
  for (size_t k = size_t(std::max(pBrushInfo->nStartIndex, 0)); k < points.size(); ++k) {
    const BrushPointFSetting& point = points[k];
    const int i = Round(point.fInnerRadius), o = Round(point.fOuterRadius);
    // A stamp without an inner radius has no feather ratio (and no pattern).
    if (i <= 0 || o <= 0) continue;
    // Feather ratio and half size: inner 10 and outer 15 give f = 0.5 and h = 15 + 3 = 18; outer
    // 30 gives f = 2 and h = 60 - 10 = 50.
    const double f = (double(o) - i) / i;
    const int64_t h = f > 1 ? 2 * int64_t(o) - i : o + Round((double(o) - i) * f);
    const int64_t cx = int64_t(Round(point.fPosX)) - nOffsetX, cy = int64_t(Round(point.fPosY)) - nOffsetY;
    // Stamps off the output are dropped before a pattern is built for them. The bound on h also
    // keeps the later casts to int in range.
    if (h < 1 || h > (int64_t(1) << 28) || cx + h < 0 || cx - h >= output.nWidth || cy + h < 0 ||
        cy - h >= output.nHeight)
      continue;
    const PIXEL_FORMAT eFormat = output.ePixelFormat == PIXEL_GRAY8 ? PIXEL_GRAY8 : PIXEL_GRAY16;
    if (point.bNewStroke || i != m_nInner || o != m_nOuter || point.nFlow != m_nFlow || h != m_nPatternHalf)
      m_fnCreateStrokePattern(i, o, point.nFlow, int(h), eFormat, f);
    // A pattern that could not be built costs only its own stamp, which also stays out of the
    // rectangle.
    if (!m_bPatternValid) continue;
    m_fnDrawPoint(output, point, image, int(cx), int(cy), bInverse);
    // Up to f = 1 this matches the half size; above it the rectangle is wider than the stamp:
    // inner 10 and outer 30 give 70 against h = 50. Right and bottom are exclusive, hence the + 1.
    const int64_t reach = o + Round((double(o) - i) * (double(o) - i) / i);
    left = std::min(left, std::max<int64_t>(cx - reach, 0));
    top = std::min(top, std::max<int64_t>(cy - reach, 0));
    right = std::max(right, std::min<int64_t>(cx + reach + 1, output.nWidth));
    bottom = std::max(bottom, std::min<int64_t>(cy + reach + 1, output.nHeight));
  }
  if (bWhole) left = top = 0, right = output.nWidth, bottom = output.nHeight;
  if (right > left && bottom > top)
    output.rectROI = {left, top, right, bottom};
  else
    output.rectROI = {};
  pBrushInfo->bMaskUpdate = false;
  return S_OK;
}

HRESULT CBrush::Initialize(const BrushBufData& image, bool bInverse) {
  // Colours are sampled in GetMask, not in AddPoint, so the pixels behind this record must still
  // be readable then.
  m_Image = image;
  m_bInverse = bInverse;
  return S_OK;
}

HRESULT CBrush::Uninitialize() { return ClearBrushInfo(); }

// The settings go too, so GetMask refuses a mask id until AddPoint has queued a point for it
// again. The built pattern stays, as it depends on radii and flow, not on the stamps.
HRESULT CBrush::ClearBrushInfo() {
  m_BrushInfoContainer.m_vecTmpPoint.clear();
  m_BrushInfoContainer.m_mapBrushInfo.clear();
  m_BrushInfoContainer.m_mapBrushSetting.clear();
  return S_OK;
}

HRESULT CBrush::AddPoint(const BrushPointFSetting& point) {
  m_BrushInfoContainer.PushTmpPoint(point);
  tBrushSetting setting;
  setting.nMaskID = point.nMaskID;
  setting.bInverseMask = m_bInverse;
  setting.bUseInfoMask = false;
  return m_BrushInfoContainer.AddBrushSetting(setting);
}

HRESULT CBrush::GetMask(int nMaskID, tagBufferData& output) {
  // Runs before the setting is looked up, so the queue is emptied even when the mask id is
  // refused.
  m_BrushInfoContainer.AddPoints(m_Image);
  tBrushSetting brushSetting;
  // The tool's own text for a missing setting (spaces inside the brackets
  // as it prints them).
  const HRESULT hrSetting = m_BrushInfoContainer.GetBrushSetting(nMaskID, brushSetting);
  if (hrSetting < 0) {
    PrintFailedCall("m_BrushInfoContainer.GetBrushSetting( nMaskID, brushSetting )", hrSetting);
    return E_INVALIDARG;
  }
  auto found = m_BrushInfoContainer.m_mapBrushInfo.find(nMaskID);
  BrushInfo* pBrushInfo = found != m_BrushInfoContainer.m_mapBrushInfo.end() ? &found->second : nullptr;
  m_BrushAdjustment.GetMask(pBrushInfo, m_Image, 0, 0, output, brushSetting.bInverseMask != 0, false);
  // Marks the stamps as done; without this the next call would blend them a second time and darken
  // or lighten the mask again.
  for (auto& entry : m_BrushInfoContainer.m_mapBrushInfo)
    entry.second.nStartIndex = int(entry.second.vecPoint.size());
  return S_OK;
}

HRESULT CBrushAdjustment::m_fnGetCenterPoint(const BrushBufData& image, int x, int y, unsigned short* CenterColor,
                                             int& nColorType) {
  if (!CenterColor) {
    PrintNullPointer("CenterColor");
    return E_POINTER;
  }
  // Stays black for a position outside the image, a missing buffer or row, or an unlisted format.
  PIXEL bgr[3] = {0, 0, 0};
  const int nBytes = BytesPerPixel(image.ePixelFormat);
  const BYTE* pRow = nullptr;
  if (x >= 0 && x < image.nWidth && y >= 0 && y < image.nHeight && nBytes > 0) {
    if (image.bUseRows)
      pRow = image.ppRows ? image.ppRows[y] : nullptr;
    else if (image.pBuffer)
      pRow = image.pBuffer + int64_t(y) * image.nStride;
  }
  if (pRow) {
    const BYTE* p = pRow + int64_t(x) * nBytes;
    // A grey pixel has one channel: reading three would run into the next
    // pixel, or past the row's end at the last one.
    const bool bGrey = image.ePixelFormat == PIXEL_GRAY8 || image.ePixelFormat == PIXEL_GRAY16;
    for (int k = 0; k < 3; ++k) {
      const int c = bGrey ? 0 : k;
      // An 8-bit sample is widened to 16 bits (x 257) for the 16-bit colour
      // conversion: taken as it is, every 8-bit colour came out neutral.
      if (image.ePixelFormat == PIXEL_ARGB32 || image.ePixelFormat == PIXEL_RGB24 ||
          image.ePixelFormat == PIXEL_GRAY8)
        bgr[k] = PIXEL(p[c] * 257);
      else
        bgr[k] = PIXEL(p[2 * c] | (p[2 * c + 1] << 8));
    }
  }
  uint32_t h = 0, s = 0, v = 0;
  // The samples are held blue first, so they are passed in reverse.
  FastRGB48toHSV(bgr[2], bgr[1], bgr[0], h, s, v);
  CenterColor[0] = static_cast<unsigned short>(h);
  CenterColor[1] = static_cast<unsigned short>(s);
  CenterColor[2] = static_cast<unsigned short>(v);
  // The skin rule's floor on value is met by every colour that is not
  // neutral.
  nColorType = s <= 4896 || v <= 4896        ? BRUSH_COLOR_NEUTRAL
               : IsSkinToneHSV(int(h), int(s), int(v)) ? BRUSH_COLOR_SKIN
                                                        : BRUSH_COLOR_OTHER;
  return S_OK;
}

HRESULT CBrushAdjustment::m_fnCreateStrokePattern(int nInner, int nOuter, int nFlow, int nHalf, PIXEL_FORMAT eFormat,
                                                  double dFeather) {
  const int nBytes = eFormat == PIXEL_GRAY8 ? 1 : 2;
  // The feather ratio is not compared because GetMask derives it from the inner and outer radii,
  // which are.
  if (m_bPatternValid && nInner == m_nInner && nOuter == m_nOuter && nFlow == m_nFlow && nHalf == m_nPatternHalf &&
      nBytes == m_nPatternBytes)
    return S_OK;
  // Cleared before any check, so a failure below cannot leave the old pattern to be drawn for the
  // new radii.
  m_bPatternValid = false;
  if (nInner <= 0 || nOuter <= 0 || nFlow < 0 || nFlow > 100 || nHalf < 1) return E_INVALIDARG;
  const int64_t nSide = 2 * int64_t(nHalf) + 1;
  if (nSide * nSide * nBytes > int64_t(std::numeric_limits<int32_t>::max())) return E_OUTOFMEMORY;
  const double M = eFormat == PIXEL_GRAY8 ? 255.0 : 4095.0;
  // Peak value for the flow: 40 gives 102 in a one-byte pattern and 1638 in a two-byte one.
  const int P = int(nFlow * M * 0.01 + 0.5);
  if (dFeather != m_dFeather || P != m_nPeak) {
    const HRESULT hr = m_Feather.m_fnUpdateFeatherAdjuster(dFeather, P);
    if (hr < 0) return hr;
    m_dFeather = dFeather;
    m_nPeak = P;
  }
  try {
    m_pStrokePattern.assign(size_t(nSide * nSide * nBytes), 0);
  } catch (const std::bad_alloc&) {
    m_pStrokePattern.clear();
    return E_OUTOFMEMORY;
  }
  const double h = nHalf, f = dFeather, i = nInner;
  // Edge of the full-strength core as a share of the half size. Inner 20 and outer 22 give f =
  // 0.1, c = 12 / 20 = 0.6 and h = 22, so the core reaches 13.2 pixels.
  const double c = f >= 0.5 ? 0.0 : std::trunc(0.75 * i * (1 - 2 * f) + 0.5) / i;
  const double rho = i / h;
  for (int64_t row = 0; row < nSide; ++row)
    for (int64_t col = 0; col < nSide; ++col) {
      const double t = std::hypot(double(row - nHalf), double(col - nHalf)) / h;
      int v = 0;
      if (t < 1) {
        // Wide feathers fall in two slopes that meet at the inner radius. With peak 255, inner 10
        // and h = 50, the linear value is 255 at the centre, 166 at distance 10 and 0 from
        // distance 50.
        if (f > 1)
          v = t > rho ? int((1 - t) / (1 - rho) * P * 0.65 + 0.5) : int((rho - t) / rho * 0.35 * P + 0.65 * P + 0.5);
        else
          v = t > c ? int((1 - t) / (1 - c) * P + 0.5) : P;
      }
      // The clamp keeps the index within the table, which is looked up unchecked.
      const int stored = FeatherValue(std::clamp(v, 0, P));
      unsigned char* pCell = m_pStrokePattern.data() + (row * nSide + col) * nBytes;
      pCell[0] = static_cast<unsigned char>(stored);
      if (nBytes == 2) pCell[1] = static_cast<unsigned char>(stored >> 8);
    }
  m_nPatternSize = int(nSide);
  m_nPatternHalf = nHalf;
  m_nPatternBytes = nBytes;
  m_nInner = nInner, m_nOuter = nOuter, m_nFlow = nFlow;
  // Set last, once the cells and the sizes that PatternValue needs agree.
  m_bPatternValid = true;
  return S_OK;
}

int CBrushAdjustment::PatternValue(int64_t nRow, int64_t nColumn) const {
  // Indices are not checked; the clipping in m_fnDrawPoint keeps both within 0 to twice the half
  // size. Two-byte cells are stored low byte first.
  const unsigned char* pCell = m_pStrokePattern.data() + (nRow * m_nPatternSize + nColumn) * m_nPatternBytes;
  return m_nPatternBytes == 2 ? pCell[0] | (pCell[1] << 8) : pCell[0];
}

HRESULT CBrushAdjustment::m_fnDrawPoint(tagBufferData& mask, const BrushPointFSetting& point, const BrushBufData& image,
                                        int cx, int cy, bool bInverse) {
  if (!m_bPatternValid) {
    PrintNullPointer("m_pStrokePattern");
    return E_POINTER;
  }
  if (!mask.pBuffer) {
    PrintNullPointer("mask.pBuffer");
    return E_POINTER;
  }
  const int64_t h = m_nPatternHalf;
  if (int64_t(cx) + h < 0 || int64_t(cx) - h >= mask.nWidth || int64_t(cy) + h < 0 || int64_t(cy) - h >= mask.nHeight)
    return E_INVALIDARG;
  const int R = mask.nChannelBoundary;
  if (R <= 0) return E_INVALIDARG;
  const int nMaskBytes = mask.ePixelFormat == PIXEL_GRAY16 ? 2 : 1;
  // The auto mask reads three 16-bit channels: only 16-bit colour images
  // give them; on any other image the stamp is drawn unweighed.
  const int nImageBytes = BytesPerPixel(image.ePixelFormat);
  const bool bAuto = point.bAutoMask && (image.pBuffer || (image.bUseRows && image.ppRows)) &&
                     (image.ePixelFormat == PIXEL_RGB48 || image.ePixelFormat == PIXEL_ARGB64);
  // The inverse flag swaps the two actions: without it a normal point paints, with it an erasing
  // point does.
  const bool bPaint = point.bErase == bInverse;
  // The square is clipped to the mask, both ends inclusive.
  const int64_t x0 = std::max<int64_t>(int64_t(cx) - h, 0), x1 = std::min<int64_t>(int64_t(cx) + h, mask.nWidth - 1);
  const int64_t y0 = std::max<int64_t>(int64_t(cy) - h, 0), y1 = std::min<int64_t>(int64_t(cy) + h, mask.nHeight - 1);
  for (int64_t y = y0; y <= y1; ++y) {
    BYTE* pRow = mask.pBuffer + y * mask.nStride;
    for (int64_t x = x0; x <= x1; ++x) {
      const int C = PatternValue(y - cy + h, x - cx + h);
      if (C == 0) continue;
      double F = 1.0;
      // Pixels beyond the image have no colour to compare and keep the full factor of 1.
      if (bAuto && x < image.nWidth && y < image.nHeight) {
        const BYTE* pImageRow = image.bUseRows ? image.ppRows[y] : image.pBuffer + y * image.nStride;
        const PIXEL* pPixel = reinterpret_cast<const PIXEL*>(pImageRow + x * nImageBytes);
        // Any answer but 1 leaves the mask pixel as it was.
        if (::CBrushAdjustment::m_fnAutoMaskHSV(pPixel, point, F) != 1) continue;
      }
      const int Q = int(C * F + 0.5);
      BYTE* pCell = pRow + x * nMaskBytes;
      const int w = nMaskBytes == 2 ? pCell[0] | (pCell[1] << 8) : pCell[0];
      // The Part's 32-bit product w·(R − Q) passes 2^31 on 16-bit masks
      // (65535²); in 64 bits the blend is the one the formula means.
      const int64_t blend = ((R + 1) / 2 + int64_t(w) * (R - Q)) / R;
      // With R = 255, w = 100 and Q = 51 the blend is (128 + 100 · 204) / 255 = 80: erasing stores
      // 80, painting 131. The clamp matters where Q exceeds R.
      const int value = int(std::clamp<int64_t>(bPaint ? Q + blend : blend, 0, R));
      pCell[0] = static_cast<BYTE>(value);
      if (nMaskBytes == 2) pCell[1] = static_cast<BYTE>(value >> 8);
    }
  }
  return S_OK;
}

}  // namespace selkit
