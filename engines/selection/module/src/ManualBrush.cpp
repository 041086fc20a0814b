#include "ManualBrush.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ModuleLog.h"
#include "StrokeSteps.h"

namespace selkit {

namespace {

// A disc centre: trunc(v + 0.5) in single precision, held within int (only
// radii beyond 2^30 reach the mask from centres that far out).
int RoundCentre(float v) {
  return int(std::clamp(double(v + 0.5f), -1073741824.0, 1073741824.0));
}

}  // namespace

HRESULT CManualBrush::Initialize(const tagSelectData& mask) {
  if (!mask.pBuffer) {
    PrintNullPointer("mask.pBuffer");
    return E_POINTER;
  }
  m_bufferData = MaskGeometry(mask);
  m_nLastX = m_nLastY = -1;
  return S_OK;
}

HRESULT CManualBrush::Uninitialize() {
  m_bufferData = tagSelectData();
  m_nLastX = m_nLastY = -1;
  return S_OK;
}

void CManualBrush::m_fnFillStroke(int cx, int cy, int nRadius, unsigned char value, const tagSelectData& mask) {
  if (!mask.pBuffer || mask.nWidth <= 0 || mask.nHeight <= 0 || nRadius <= 0) return;
  const int64_t r = nRadius, r2 = r * r;
  const int64_t x0 = std::max<int64_t>(int64_t(cx) - r, 0), x1 = std::min<int64_t>(int64_t(cx) + r, mask.nWidth - 1);
  const int64_t y0 = std::max<int64_t>(int64_t(cy) - r, 0), y1 = std::min<int64_t>(int64_t(cy) + r, mask.nHeight - 1);
  for (int64_t y = y0; y <= y1; ++y) {
    unsigned char* pRow = mask.pBuffer + y * mask.nStride;
    const int64_t dy = y - cy;
    for (int64_t x = x0; x <= x1; ++x) {
      const int64_t dx = x - cx;
      if (dx * dx + dy * dy < r2) pRow[x] = value;
    }
  }
}

HRESULT CManualBrush::UpdateStroke(int nX, int nY, int nRadius, bool bNewStroke, bool bForeground,
                                   const tagSelectData& output) {
  if (!m_bufferData.pBuffer) {
    PrintNullPointer("m_bufferData.pBuffer");
    return E_POINTER;
  }
  if (!output.pBuffer) {
    PrintNullPointer("output.pBuffer");
    return E_POINTER;
  }
  if (output.pBuffer != m_bufferData.pBuffer)
    std::memcpy(output.pBuffer, m_bufferData.pBuffer, size_t(int64_t(m_bufferData.nStride) * m_bufferData.nHeight));
  // No disc of radius 0 or below covers a pixel: nothing is painted and
  // the stroke moves on. The spacing, which divides by the radius, is not
  // formed for such a radius.
  if (nRadius <= 0) {
    m_nLastX = nX;
    m_nLastY = nY;
    return S_OK;
  }
  const unsigned char value = bForeground ? 255 : 0;
  if (!bNewStroke) {
    const int64_t ex = int64_t(nX) - m_nLastX, ey = int64_t(nY) - m_nLastY;
    const double d = std::sqrt(double(ex * ex + ey * ey));
    if (d < 0.25 * nRadius) return S_OK;
    if (d >= 0.35 * nRadius) {
      const int64_t n = int64_t(d / (0.35 * nRadius));
      const float fStepX = float(ex) / float(n + 1), fStepY = float(ey) / float(n + 1);
      const float fLastX = float(m_nLastX), fLastY = float(m_nLastY);
      // Discs wholly off the output are not visited; a step of margin
      // either side covers the rounding of the centres.
      double first = 1, last = double(n);
      NarrowSteps(fLastX, fStepX, -1.0 - nRadius, double(output.nWidth) + nRadius, first, last);
      NarrowSteps(fLastY, fStepY, -1.0 - nRadius, double(output.nHeight) + nRadius, first, last);
      const double nSteps = double(n);
      const int64_t lo = int64_t(std::clamp(first - 1, 1.0, nSteps + 1));
      const int64_t hi = int64_t(std::clamp(last + 1, 0.0, nSteps));
      for (int64_t i = lo; first <= last && i <= hi; ++i)
        m_fnFillStroke(RoundCentre(fLastX + float(i) * fStepX), RoundCentre(fLastY + float(i) * fStepY), nRadius, value,
                       output);
    }
  }
  m_fnFillStroke(nX, nY, nRadius, value, output);
  m_nLastX = nX;
  m_nLastY = nY;
  return S_OK;
}

}  // namespace selkit
