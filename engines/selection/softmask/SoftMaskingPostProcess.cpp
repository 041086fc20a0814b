// The post-processing of one run's matting: the guided filter's refinement
// over the add-stroke area; then the alpha's bright islands inside that
// area lowered to what joins them to its outside.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "platform/ImagePrimitives.h"
#include "engutil/morphology/MorphologyTool.h"
#include "engutil/image/QvImage.h"
#include "selection/softmask/SoftMasking.h"

namespace VX_SELECTION_NS {

namespace {

struct ImageRelease {
  void operator()(QvImage* image) const { engutil::qvReleaseImage(&image); }
};
using OwnedImage = std::unique_ptr<QvImage, ImageRelease>;

uint8_t* Row(const QvImage* image, int y) { return image->imageData + size_t(y) * size_t(image->rowStride); }

// A zeroed 16-byte-aligned plane of `bytes`, null when it cannot be had.
engutil::AlignedBytes ZeroedPlane(size_t bytes) {
  engutil::AlignedBytes plane(engutil::AllocMorphologyBlock(bytes));
  if (plane) std::memset(plane.get(), 0, bytes);
  return plane;
}

void Invert(uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) bytes[i] = uint8_t(255 - bytes[i]);
}

// Inside the add-stroke area no alpha stays above the best it can reach the
// area's outside (or the workspace's edge) with: over the paths there, the
// highest of the lowest alpha along the path. A grey hole fill of the
// inverted alpha, marked to fill only inside the area, does exactly that.
// The new alpha is made before anything changes: whatever cannot be had
// leaves the old one in place, and the answer is false.
bool FillAlphaHoles(SoftMasking& m) {
  const QvSize W = m.m_sizeWorkspace;
  const QvRect& valid = m.m_rectResultValid;
  const int px = std::clamp(valid.x, 0, W.width), py = std::clamp(valid.y, 0, W.height);
  const int pw = std::clamp(valid.width, 0, W.width - px), ph = std::clamp(valid.height, 0, W.height - py);
  if (pw == 0 || ph == 0) return true;
  const int w16 = (pw + 15) & ~15, h16 = (ph + 15) & ~15;
  const size_t bytes = size_t(w16) * size_t(h16);

  OwnedImage alpha(engutil::qvCreateImage(W, 8, 1));
  engutil::AlignedBytes filled = ZeroedPlane(bytes);
  engutil::AlignedBytes area = ZeroedPlane(bytes);
  OwnedImage strokes(engutil::qvCreateImage(W, 8, 1));
  if (!alpha || !filled || !area || !strokes) return false;
  for (int y = 0; y < ph; ++y)
    std::memcpy(filled.get() + size_t(y) * size_t(w16), Row(m.m_pWorkAlpha, py + y) + px, size_t(pw));
  m.RasterizeStrokes(strokes.get(), SoftMasking::compute_scale_ratio(m.m_sizeSource, W), kAddAreaValues);
  for (int y = 0; y < ph; ++y)
    std::memcpy(area.get() + size_t(y) * size_t(w16), Row(strokes.get(), py + y) + px, size_t(pw));
  strokes.reset();

  {
    engutil::MorphologyTool tool;
    tool.InitializeFillHole(w16, h16, area.get(), w16);
    area.reset();
    // Without its start the fill would run from the border over the whole
    // alpha, off the stroke too.
    if (!tool.m_pFillStart) return false;
    Invert(filled.get(), bytes);
    if (!tool.FillHole(filled.get(), w16, INT_MAX)) return false;
    Invert(filled.get(), bytes);
  }

  SoftMasking::ippiMattingResize(m.m_pSourceAlpha, alpha.get());
  for (int y = 0; y < ph; ++y)
    std::memcpy(Row(alpha.get(), py + y) + px, filled.get() + size_t(y) * size_t(w16), size_t(pw));
  engutil::qvReleaseImage(&m.m_pWorkAlpha);
  m.m_pWorkAlpha = alpha.release();
  return true;
}

}  // namespace

// Memory that the guided filter or the hole filling cannot have leaves the
// alpha as the step before left it and marks the run's matting as failed
// for memory, which Run answers with E_OUTOFMEMORY: a run whose
// post-processing was skipped is not the result the caller asked for, and
// answering S_OK would report that failure as success.
void SoftMasking::PostProcessingOfMatting() {
  if (!m_pWorkAlpha || !m_pWorkImage || !m_pWorkForeground) return;
  if (m_bGuidedFiltering) {
    // Without its images the guided filter skips the hole filling too.
    OwnedImage area(engutil::qvCreateImage(m_sizeWorkspace, 8, 1));
    if (area)
      RasterizeStrokes(area.get(), compute_scale_ratio(m_sizeSource, m_sizeWorkspace), kAddAreaValues);
    if (!area || !RefineAlphaByGuidedFilter(area.get())) {
      m_bMattingMemoryFailed = true;
      return;
    }
  }
  // Without known foreground or background in the sample trimap the alpha
  // has nothing to be bounded by.
  if (!m_bPostProcessing || m_bNoForeground || m_bNoBackground) return;
  try {
    if (!FillAlphaHoles(*this)) m_bMattingMemoryFailed = true;
  } catch (const std::bad_alloc&) {
    // The morphology tool's workers could not be had: the alpha stays as
    // the filter left it (the buffers free themselves).
    m_bMattingMemoryFailed = true;
  }
}

}  // namespace VX_SELECTION_NS
