#include "BrushPainter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "ModuleLog.h"
#include "retouch/common/FastHSV.h"

namespace selkit {

namespace {

int BytesPerPixel(PIXEL_FORMAT eFormat) {
  static const int kBytes[] = {3, 6, 4, 8, 1, 2};
  const int n = int(eFormat);
  return n >= 0 && n < 6 ? kBytes[n] : 0;
}

}  // namespace

HRESULT CBrushAdjustment::m_fnGetCenterPoint(const BrushBufData& image, int x, int y, unsigned short* CenterColor,
                                             int& nColorType) {
  if (!CenterColor) {
    PrintNullPointer("CenterColor");
    return E_POINTER;
  }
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
      if (image.ePixelFormat == PIXEL_ARGB32 || image.ePixelFormat == PIXEL_RGB24 ||
          image.ePixelFormat == PIXEL_GRAY8)
        bgr[k] = p[c];
      else
        bgr[k] = PIXEL(p[2 * c] | (p[2 * c + 1] << 8));
    }
  }
  uint32_t h = 0, s = 0, v = 0;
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
  if (m_bPatternValid && nInner == m_nInner && nOuter == m_nOuter && nFlow == m_nFlow && nHalf == m_nPatternHalf &&
      nBytes == m_nPatternBytes)
    return S_OK;
  m_bPatternValid = false;
  if (nInner <= 0 || nOuter <= 0 || nFlow < 0 || nFlow > 100 || nHalf < 1) return E_INVALIDARG;
  const int64_t nSide = 2 * int64_t(nHalf) + 1;
  if (nSide * nSide * nBytes > int64_t(std::numeric_limits<int32_t>::max())) return E_OUTOFMEMORY;
  const double M = eFormat == PIXEL_GRAY8 ? 255.0 : 4095.0;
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
  const double c = f >= 0.5 ? 0.0 : std::trunc(0.75 * i * (1 - 2 * f) + 0.5) / i;
  const double rho = i / h;
  for (int64_t row = 0; row < nSide; ++row)
    for (int64_t col = 0; col < nSide; ++col) {
      const double t = std::hypot(double(row - nHalf), double(col - nHalf)) / h;
      int v = 0;
      if (t < 1) {
        if (f > 1)
          v = t > rho ? int((1 - t) / (1 - rho) * P * 0.65 + 0.5) : int((rho - t) / rho * 0.35 * P + 0.65 * P + 0.5);
        else
          v = t > c ? int((1 - t) / (1 - c) * P + 0.5) : P;
      }
      const int stored = FeatherValue(std::clamp(v, 0, P));
      unsigned char* pCell = m_pStrokePattern.data() + (row * nSide + col) * nBytes;
      pCell[0] = static_cast<unsigned char>(stored);
      if (nBytes == 2) pCell[1] = static_cast<unsigned char>(stored >> 8);
    }
  m_nPatternSize = int(nSide);
  m_nPatternHalf = nHalf;
  m_nPatternBytes = nBytes;
  m_nInner = nInner, m_nOuter = nOuter, m_nFlow = nFlow;
  m_bPatternValid = true;
  return S_OK;
}

int CBrushAdjustment::PatternValue(int64_t nRow, int64_t nColumn) const {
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
  const bool bPaint = point.bErase == bInverse;
  const int64_t x0 = std::max<int64_t>(int64_t(cx) - h, 0), x1 = std::min<int64_t>(int64_t(cx) + h, mask.nWidth - 1);
  const int64_t y0 = std::max<int64_t>(int64_t(cy) - h, 0), y1 = std::min<int64_t>(int64_t(cy) + h, mask.nHeight - 1);
  for (int64_t y = y0; y <= y1; ++y) {
    BYTE* pRow = mask.pBuffer + y * mask.nStride;
    for (int64_t x = x0; x <= x1; ++x) {
      const int C = PatternValue(y - cy + h, x - cx + h);
      if (C == 0) continue;
      double F = 1.0;
      if (bAuto && x < image.nWidth && y < image.nHeight) {
        const BYTE* pImageRow = image.bUseRows ? image.ppRows[y] : image.pBuffer + y * image.nStride;
        const PIXEL* pPixel = reinterpret_cast<const PIXEL*>(pImageRow + x * nImageBytes);
        if (::CBrushAdjustment::m_fnAutoMaskHSV(pPixel, point, F) != 1) continue;
      }
      const int Q = int(C * F + 0.5);
      BYTE* pCell = pRow + x * nMaskBytes;
      const int w = nMaskBytes == 2 ? pCell[0] | (pCell[1] << 8) : pCell[0];
      // The Part's 32-bit product w·(R − Q) passes 2^31 on 16-bit masks
      // (65535²); in 64 bits the blend is the one the formula means.
      const int64_t blend = ((R + 1) / 2 + int64_t(w) * (R - Q)) / R;
      const int value = int(std::clamp<int64_t>(bPaint ? Q + blend : blend, 0, R));
      pCell[0] = static_cast<BYTE>(value);
      if (nMaskBytes == 2) pCell[1] = static_cast<BYTE>(value >> 8);
    }
  }
  return S_OK;
}

}  // namespace selkit
