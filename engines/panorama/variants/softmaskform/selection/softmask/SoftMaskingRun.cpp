// Run of the panorama's soft masking, in place of the shared
// softmask/SoftMaskingRun.cpp: the view rectangle matted with the caller's
// stroke mask as the marks, the alpha left unfeathered.
#include <exception>
#include <new>

#include "engutil/image/QvImage.h"
#include "selection/softmask/SoftMasking.h"

namespace VX_SELECTION_NS {

namespace {

// A workspace build that failed may have left images of the old workspace
// size beside those of the new one; the view getters would read the old
// ones at the new size. Without them the object is as before its first run.
void DropWorkspaceImages(SoftMasking& m) {
  for (QvImage** image : {&m.m_pWorkTrimapView, &m.m_pWorkTrimap, &m.m_pWorkStrokeMap, &m.m_pWorkForeground,
                          &m.m_pWorkAlpha, &m.m_pWorkImage})
    engutil::qvReleaseImage(image);
}

}  // namespace

HRESULT SoftMasking::Run(const float& fScale, const int& nX, const int& nY, const int& nWidth, const int& nHeight,
                         QvImage* pStrokeMask) {
  const int32_t entryState = m_nState;
  try {
    // Every rasterization of the workspace build reads the mask.
    if (!IsStrokeMaskUsable(pStrokeMask) || AcceptRun(fScale, nX, nY, nWidth, nHeight) != S_OK) return E_FAIL;
    m_pStrokeMask = pStrokeMask;

    // A workspace that could not be built is not matted: the object stays
    // in the state it was called in.
    if (MatteView(fScale, nX, nY, nWidth, nHeight) != S_OK) {
      DropWorkspaceImages(*this);
      m_nState = entryState;
      return E_OUTOFMEMORY;
    }
    m_nState = 6;
    // A matting or refinement pass that ran out of memory left part of the
    // alpha unmatted: answered, not reported as a finished run.
    if (m_bMattingMemoryFailed || m_bWorkspaceMemoryFailed) return E_OUTOFMEMORY;
    return S_OK;
  } catch (const std::bad_alloc&) {
    DropWorkspaceImages(*this);
    m_nState = entryState;
    return E_OUTOFMEMORY;
  } catch (const std::exception&) {
    DropWorkspaceImages(*this);
    m_nState = entryState;
    return E_FAIL;
  }
}

}  // namespace VX_SELECTION_NS
