// The parts of Run that every form of the object shares: the state check
// and the view rectangle matted at the workspace size its scale asks for.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engutil/image/QvImage.h"
#include "selection/softmask/SoftMasking.h"

namespace VX_SELECTION_NS {

namespace {

// A view edge in workspace pixels: round((v + offset) f) - 2, the sum formed
// in 64 bits and the rounded float clamped to [lo, hi] before conversion.
int ViewEdge(int v, int64_t offset, float f, int lo, int hi) {
  const float scaled = float(int64_t{v} + offset) * f;
  const float rounded = scaled >= 0.0f ? std::floor(scaled + 0.5f) : std::ceil(scaled - 0.5f);
  const float edge = rounded - 2.0f;
  return int(std::clamp(edge, float(lo), float(hi)));
}

}  // namespace

HRESULT SoftMasking::AcceptRun(const float& fScale, const int& nX, const int& nY, const int& nWidth,
                               const int& nHeight) {
  // The view is mapped with workspace / source / scale: a zero or non-finite
  // scale makes that factor infinite or NaN, and the view edges would be
  // converted to int from it. A negative scale maps to an empty run.
  if (!std::isfinite(fScale) || fScale == 0.0f) return E_FAIL;
  if (m_nState == 1)
    m_nState = 2;
  else if (m_nState != 2 && m_nState != 6)
    return E_FAIL;
  m_fViewScale = fScale;
  m_rectView = {nX, nY, nWidth, nHeight};
  return S_OK;
}

HRESULT SoftMasking::MatteView(const float& fScale, const int& nX, const int& nY, const int& nWidth,
                               const int& nHeight) {
  const int L = int(m_qualityLevels.size());
  const int b = GetQualityLevel(fScale);
  const int c = GetQualityLevel(m_sizeWorkspace);
  if (b != c && b >= 0 && b < L) SetWorkspaceSizeByQualityLevel(b);
  if (InitWorkspaceBuffer(nullptr, nullptr) != S_OK) return E_OUTOFMEMORY;

  const int W = m_sizeWorkspace.width, H = m_sizeWorkspace.height;
  const float f = compute_scale_ratio(m_sizeSource, m_sizeWorkspace) / fScale;
  const int left = ViewEdge(nX, -1, f, 0, W);
  const int top = ViewEdge(nY, -1, f, 0, H);
  const int right = ViewEdge(nX, int64_t{nWidth} + 1, f, 0, W);
  const int bottom = ViewEdge(nY, int64_t{nHeight} + 1, f, 0, H);

  const int x0 = std::max(m_rectInvalid.x, left), x1 = std::min(m_rectInvalid.x + m_rectInvalid.width, right);
  const int y0 = std::max(m_rectInvalid.y, top), y1 = std::min(m_rectInvalid.y + m_rectInvalid.height, bottom);
  const QvRect run{x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};

  m_nState = 5;
  m_bMattingMemoryFailed = false;
  if (run.width != 0 && run.height != 0) {
    DoStrokes(run);
    for (int y = run.y; y < run.y + run.height; ++y) {
      uint8_t* row = m_pWorkTrimap->imageData + size_t(y) * size_t(m_pWorkTrimap->rowStride);
      for (int x = run.x; x < run.x + run.width; ++x) row[x] &= 254;
    }
    UpdateWorkspaceInvalidROI();
    RecordValidROI({left, top, std::max(0, right - left), std::max(0, bottom - top)});
  }
  return S_OK;
}

}  // namespace VX_SELECTION_NS
