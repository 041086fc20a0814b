// Run: the matting result brought up to date for what the view shows.
#include <algorithm>
#include <cmath>
#include <exception>

#include "ImagePrimitives.h"
#include "engutil/BasicClass/QvImage.h"
#include "selection/PostProcessing.h"
#include "selection/SoftMasking/SoftMasking.h"

namespace kelto {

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

HRESULT SoftMasking::Run(const float& fScale, const int& nX, const int& nY, const int& nWidth, const int& nHeight) {
  try {
    // A scale that is not a positive number maps no view into the workspace.
    if (!std::isfinite(fScale) || !(fScale > 0.0f)) return E_FAIL;
    if (m_nState == 1)
      m_nState = 2;
    else if (m_nState != 2 && m_nState != 6)
      return E_FAIL;
    m_fViewScale = fScale;
    m_rectView = {nX, nY, nWidth, nHeight};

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

    // The matting is done: a feather that cannot be had is reported, and
    // the next run starts from state 6 like any other.
    m_nState = 6;
    QvImage* copy = engutil::qvCreateImage(m_sizeWorkspace, 8, 1);
    if (!copy) return E_OUTOFMEMORY;
    ippiCopy_8u_C1R(m_pWorkAlpha->imageData, m_pWorkAlpha->rowStride, copy->imageData, copy->rowStride, {W, H});
    const KT_AlphaImage input{W, H, copy->rowStride, 0, copy->imageData};
    KT_AlphaImage output{W, H, m_pWorkAlpha->rowStride, 0, m_pWorkAlpha->imageData};
    PostProcessing feather;
    const HRESULT feathered = feather.ApplyFeather(input, output, 2);
    engutil::qvReleaseImage(&copy);
    if (feathered == E_OUTOFMEMORY || m_bMattingMemoryFailed || m_bWorkspaceMemoryFailed) return E_OUTOFMEMORY;
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const std::exception&) {
    return E_FAIL;
  }
}

}  // namespace kelto
