// The burst-shot output rectangle: a selected object that its own frame's
// border cuts off would show that cut edge once placed into the base
// frame, so the output is the working frame shrunk until every such cut
// lies outside it, and its size is what the host allocates.
#include <algorithm>

#include "panorama/burstshot/MaskToolkit.h"
#include "panorama/engine/PanoramaProcess.h"

namespace panorama {

using engutil::QvImage;
using engutil::QvRect;

namespace {

// Half away from zero; the value lies inside a mask's roi.
int RoundToPixel(float v) { return v >= 0.0f ? int(v + 0.5f) : int(v - 0.5f); }

}  // namespace

void PanoramaProcess::UpdateAutoCropRect(int firstRow, int endRow, int firstColumn, int endColumn, const QvImage& mask,
                                         const Homography& h, QvRect& crop, BSCropUpdate update) {
  const QvRect& roi = mask.roi;
  const float left = float(roi.x), right = float(roi.x + roi.width - 1);
  const float top = float(roi.y), bottom = float(roi.y + roi.height - 1);
  for (int r = firstRow; r < endRow; ++r) {
    for (int c = firstColumn; c < endColumn; ++c) {
      float u = 0.0f, v = 0.0f;
      ComputeProjectionPointByHomography(float(c), float(r), h.h, u, v);
      // Written so that a NaN point is refused too.
      if (!(u >= left && u <= right && v >= top && v <= bottom)) continue;
      const int x = RoundToPixel(u), y = RoundToPixel(v);
      if (mask.imageData[int64_t(y) * mask.rowStride + int64_t(x) * mask.channels] != 0) update(x, y, crop);
    }
  }
}

void PanoramaProcess::BSSetOutputData() {
  const int W = m_nWorkWidth, H = m_nWorkHeight;
  QvRect crop{0, 0, W, H};
  // The host's count is held to the frames there are: a larger one would
  // read past the frame list.
  const size_t count =
      m_pBSProcessData ? std::min(size_t(std::max(m_pBSProcessData->image_count, 0)), m_vImages.size()) : 0;
  for (size_t i = 0; i < count; ++i) {
    const BSObjectSegmentationData* record = GetSegmentationData(m_vImages[i]->nIndex);
    if (!record || !record->bSelected || !record->pObjectMask || !record->pObjectMask->imageData) continue;
    const QvImage& mask = *record->pObjectMask;
    const Homography toBase = BSInverseHomography(record->homography);
    const QvRect& f = record->rcFrameObject;
    const int x = f.x, y = f.y, w = f.width, h = f.height;
    if (x == 0) UpdateAutoCropRect(y, y + h, 0, 1, mask, toBase, crop, &update_auto_crop_rectangle_left);
    if (y == 0) UpdateAutoCropRect(0, 1, x, x + w, mask, toBase, crop, &update_auto_crop_rectangle_top);
    if (int64_t{x} + w == W)
      UpdateAutoCropRect(y, y + h, W - 1, W, mask, toBase, crop, &update_auto_crop_rectangle_right);
    if (int64_t{y} + h == H)
      UpdateAutoCropRect(H - 1, H, x, x + w, mask, toBase, crop, &update_auto_crop_rectangle_bottom);
  }
  // Cuts on opposite borders closer than 6 pixels leave no image: no size
  // is published rather than an empty or negative one.
  if (crop.width <= 0 || crop.height <= 0) {
    m_rcAutoCrop = QvRect{0, 0, 0, 0};
    m_outputData = Burst_Shot_Output_Data{};
    return;
  }
  m_rcAutoCrop = crop;
  const int64_t stride = (int64_t{crop.width} * 3 + 15) / 16 * 16;
  m_outputData = Burst_Shot_Output_Data{crop.width, crop.height, 0, 3, int32_t(stride)};
}

}  // namespace panorama
