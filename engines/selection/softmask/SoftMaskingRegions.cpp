// Soft masking's region bookkeeping: the unknown pixels of one region and
// their index map, the rectangle still to compute, and the parts of a
// rectangle that earlier runs have not solved.
#include <algorithm>
#include <cstdint>

#include "engutil/image/QvImage.h"
#include "selection/postprocess/PostProcessing.h"
#include "selection/softmask/SoftMasking.h"

namespace VX_SELECTION_NS {

// Compares with 0 alone, so a negative size counts as not empty.
bool g_IsRectNotEmpty(const QvRect& rect) { return rect.width != 0 && rect.height != 0; }

namespace {

// Margins around a region, in workspace pixels: pixels this near take part
// in refinement (bit 3), pixels up to the collection margin only feed the
// neighbourhoods of the region's own pixels.
constexpr int kCollectMargin = 9;
// Smaller than the collection margin by 4, so a pixel at the outer edge of refinement still has
// collected pixels up to 4 further out.
constexpr int kRefineMargin = 5;

// The far edge is exclusive: x = 100, width 50 and margin 5 accept 95 to 154. The 64-bit sums keep
// rectangles near the 32-bit limits from wrapping.
bool Inside(int x, int y, const QvRect& r, int margin) {
  return int64_t{x} >= int64_t{r.x} - margin && int64_t{x} < int64_t{r.x} + r.width + margin &&
         int64_t{y} >= int64_t{r.y} - margin && int64_t{y} < int64_t{r.y} + r.height + margin;
}

}  // namespace

void SoftMasking::MattingInitialize(const QvImage* trimap, const QvImage* replacement, QvImage*, QvImage*,
                                    const QvRect& region) {
  const QvImage* t = replacement ? replacement : trimap;
  m_unknownPixels.clear();
  if (!t || !m_pWorkImage) return;
  // Cuts to the area shared by the working image and the trimap, so the loops below stay inside
  // both.
  const int W = std::min(m_pWorkImage->width, t->width), H = std::min(m_pWorkImage->height, t->height);
  const int x0 = int(std::max<int64_t>(0, int64_t{region.x} - kCollectMargin));
  const int y0 = int(std::max<int64_t>(0, int64_t{region.y} - kCollectMargin));
  const int x1 = int(std::min<int64_t>(W, int64_t{region.x} + region.width + kCollectMargin));
  const int y1 = int(std::min<int64_t>(H, int64_t{region.y} + region.height + kCollectMargin));
  for (int y = y0; y < y1; ++y) {
    const uint8_t* row = t->imageData + size_t(y) * size_t(t->rowStride);
    for (int x = x0; x < x1; ++x) {
      if ((row[size_t(x) * size_t(t->channels)] & MaskingValue::kClassMask) != MaskingValue::kUnknownPainted)
        continue;
      UnknownPixel p{};
      // Positions are kept in 16 bits, which holds coordinates up to 32767.
      p.x = int16_t(x);
      p.y = int16_t(y);
      // The region's own pixels get both flags, those up to 5 pixels outside get refinement alone,
      // and those from 6 to 9 outside get neither.
      if (Inside(x, y, region, 0)) p.flags |= UnknownPixel::kLocalSmoothing;
      if (Inside(x, y, region, kRefineMargin)) p.flags |= UnknownPixel::kRefinement;
      p.foregroundSpread = -1.0f;
      p.backgroundSpread = -1.0f;
      p.refined.alpha = -1.0f;
      p.refined.side = 0;
      m_unknownPixels.push_back(p);
    }
  }
  m_unknownIndexMap.Release();
  if (x1 > x0 && y1 > y0) {
    if (m_unknownIndexMap.Allocate(x0, y0, x1 - x0, y1 - y0)) {
      // The map starts at the clipped corner, so workspace positions are shifted by x0 and y0. It
      // stores the position in the list, which must not be reordered while the map is in use.
      for (size_t k = 0; k < m_unknownPixels.size(); ++k)
        m_unknownIndexMap.rows[m_unknownPixels[k].y - y0][m_unknownPixels[k].x - x0] = int32_t(k);
    } else {
      // Without the map no pixel finds its neighbours: the region is matted
      // pixel by pixel and the run reports the shortage.
      m_bMattingMemoryFailed = true;
    }
  }
  const int sampleSides = m_pSampleImage ? (m_pSampleImage->width + m_pSampleImage->height) / 2 : 0;
  // A 1000 × 750 sample gives a length of 875 and 18 steps, the division by 50 being rounded up.
  // Without a sample image it is 300 and 6.
  m_nSampleSearchLength = std::max(300, sampleSides);
  m_nSampleSearchSteps = (m_nSampleSearchLength + 49) / 50;
  // Adds up over the regions of a run, after DoStrokes has set it to 0. Margin pixels are
  // included, so a pixel close to two regions can count twice.
  m_nLastUnknownCount += int32_t(m_unknownPixels.size());
}

void SoftMasking::ReleaseInternal() {
  m_unknownIndexMap.Release();
  m_unknownPixels.clear();
}

QvRect SoftMasking::GetInvalidROI(const QvImage& image, bool (*test)(uint8_t)) {
  const QvRect roi = image.roi;
  const int x0 = std::max(0, roi.x), y0 = std::max(0, roi.y);
  const int x1 = int(std::min<int64_t>(image.width, int64_t{roi.x} + roi.width));
  const int y1 = int(std::min<int64_t>(image.height, int64_t{roi.y} + roi.height));
  // These starting values give way to the first hit, and maxX still at -1 means there was none.
  // Hits at columns 3 and 7 give x = 3 and width 5.
  int minX = INT32_MAX, minY = INT32_MAX, maxX = -1, maxY = -1;
  for (int y = y0; y < y1; ++y) {
    const uint8_t* row = image.imageData + size_t(y) * size_t(image.rowStride);
    for (int x = x0; x < x1; ++x) {
      if (!test(row[size_t(x) * size_t(image.channels)])) continue;
      minX = std::min(minX, x), maxX = std::max(maxX, x);
      minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
  }
  if (maxX < 0) return {0, 0, 0, 0};
  return {minX, minY, maxX - minX + 1, maxY - minY + 1};
}

QvRect SoftMasking::InvalidBoundingBox(const QvRect& rect) const {
  if (!m_pWorkTrimapView || rect.width <= 0 || rect.height <= 0) return {0, 0, 0, 0};
  // The view's ROI is a shared setting, changed for this one search and reset afterwards, so two
  // searches must not overlap in time.
  engutil::qvSetImageROI(m_pWorkTrimapView, rect);
  const QvRect box = GetInvalidROI(*m_pWorkTrimapView, &InvalidValue::IsInvalid);
  engutil::qvResetImageROI(m_pWorkTrimapView);
  return box;
}

// The search stays within the current rectangle, so this can shrink it but not extend it; an empty
// one stays empty.
void SoftMasking::UpdateWorkspaceInvalidROI() { m_rectInvalid = InvalidBoundingBox(m_rectInvalid); }

QvRect SoftMasking::LargestOverlap(const QvRect& rect) const {
  QvRect best{0, 0, 0, 0};
  int64_t bestArea = 0;
  for (const QvRect& v : m_validRois) {
    const int64_t x0 = std::max(v.x, rect.x), y0 = std::max(v.y, rect.y);
    const int64_t x1 = std::min(int64_t{v.x} + v.width, int64_t{rect.x} + rect.width);
    const int64_t y1 = std::min(int64_t{v.y} + v.height, int64_t{rect.y} + rect.height);
    if (x1 <= x0 || y1 <= y0) continue;
    const int64_t area = (x1 - x0) * (y1 - y0);
    // The strict comparison lets the older entry win when two overlaps have the same area.
    if (area > bestArea) {
      bestArea = area;
      best = {int32_t(x0), int32_t(y0), int32_t(x1 - x0), int32_t(y1 - y0)};
    }
  }
  return best;
}

void SoftMasking::GetFinerROIs(const QvRect& R, std::vector<QvRect>& out) const {
  out.clear();
  if (R.width == 0 || R.height == 0) return;
  const QvRect I = LargestOverlap(R);
  const float ratio = float(int64_t{I.width} * I.height) / float(int64_t{R.width} * R.height);
  // An overlap below a tenth is ignored and R is computed whole: 100 × 9 out of 100 × 100 gives
  // 0.09. This also catches the empty overlap of a history without a match.
  if (ratio < 0.1f) {
    out.push_back(R);
    return;
  }
  // The remainder is cut into up to four strips that do not overlap. For R = 0, 0, 100 × 100 and I
  // = 20, 30, 50 × 40 they are 100 × 30 above, 20 × 40 left, 100 × 30 below and 30 × 40 right.
  if (I.y != R.y) out.push_back({R.x, R.y, R.width, I.y - R.y});
  if (I.x != R.x) out.push_back({R.x, I.y, I.x - R.x, I.height});
  if (I.y + I.height != R.y + R.height) out.push_back({R.x, I.y + I.height, R.width, R.y + R.height - I.y - I.height});
  if (I.x + I.width != R.x + R.width) out.push_back({I.x + I.width, I.y, R.x + R.width - I.x - I.width, I.height});
}

void SoftMasking::FillMattingTrimap(QvImage* strokeMap, const StrokeValueSet& values, QvImage* trimap) {
  if (!trimap || !m_pWorkAlpha) return;
  QvImage* alpha = nullptr;
  // At equal size the header borrows the working alpha's pixels instead of copying them; at
  // another size a resized copy is made.
  bool header = trimap->width == m_pWorkAlpha->width && trimap->height == m_pWorkAlpha->height;
  if (header) {
    alpha = engutil::qvCreateImageHeader({trimap->width, trimap->height}, 8, 1);
    if (alpha) engutil::qvSetImageData(alpha, m_pWorkAlpha->imageData, m_pWorkAlpha->rowStride);
  } else {
    alpha = engutil::qvCreateImage({trimap->width, trimap->height}, 8, 1);
    if (alpha) ippiMattingResize(m_pWorkAlpha, alpha);
  }
  if (!alpha) {
    m_bWorkspaceMemoryFailed = true;
    return;
  }
  // The task has to be finished when this returns, since the alpha image is released straight
  // after.
  DoInitializeTask(TASK_FILL_TRIMAP_BY_STROKE_AND_ALPHA, strokeMap, trimap, alpha, &values,
                   {trimap->width, trimap->height});
  // The borrowed pixels still belong to m_pWorkAlpha, so that case releases the header alone.
  if (header)
    engutil::qvReleaseImageHeader(&alpha);
  else
    engutil::qvReleaseImage(&alpha);
}

}  // namespace VX_SELECTION_NS
