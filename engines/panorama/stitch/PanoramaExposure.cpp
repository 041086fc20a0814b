// The exposure work on a laid-out group: every image's lightness and its
// lights inside the overlaps with the others, the HDR decision for groups
// whose overlaps disagree too much (the darker side type 1, the brighter
// type 2, flooded through overlaps of similar light), and the gains.
//
// Lights are HLS lightness, 0 ... 255. Overlap entries name their partner by
// position in m_vecRenderInfo, so the list must not be re-sorted between the
// measurement and the gains.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "engutil/image/ImagePrimitiveCalls.h"
#include "panorama/engine/PanoramaProcess.h"

namespace panorama {

namespace {

// Mismatched overlap lights: a wide gap at a high ratio, or any very high
// ratio.
constexpr float kMismatchGap = 50.0f;
constexpr float kMismatchGapRatio = 7.0f;
constexpr float kMismatchRatio = 10.0f;
// A type floods through overlaps whose lights differ by less than this ratio.
constexpr float kSimilarRatio = 1.5f;

using ImageHolder = std::unique_ptr<engutil::QvImage*, void (*)(engutil::QvImage**)>;

}  // namespace

bool PanoramaProcess::ComputeOverlapInfoApproximate() {
  if (IsCancelled()) return false;
  bool fetched = true;
  const int n = static_cast<int>(m_vecRenderInfo.size());
  for (int i = 0; i < n; ++i) {
    if (IsCancelled()) return false;
    engutil::QvImage* image = GetPreprocesedImage(m_vecRenderInfo[static_cast<size_t>(i)], nullptr);
    const ImageHolder release(&image, &engutil::qvReleaseImage);
    if (!image) fetched = false;
    ComputeImageAverageLightness(&m_vecRenderInfo[static_cast<size_t>(i)], image);
    for (int j = 0; j < n; ++j) {
      if (IsCancelled()) return false;
      if (j != i) DoComputeOverlapInfoApproximate(image, i, j, m_vecRenderInfo, m_fScale);
    }
  }
  if (fetched && !IsCancelled()) CheckOverlapInfo();
  return fetched;
}

void PanoramaProcess::ComputeImageAverageLightness(ImageRenderingInfo* record, const engutil::QvImage* image) {
  if (IsCancelled() || !record) return;
  if (!image || !image->imageData || image->depth != 8 || image->channels != 3) {
    if (const ImageInfo* info = QueryImageInfo(record->nImageIndex)) record->fAverageLightness = info->fMeanLightness;
    return;
  }
  // An image narrower or lower than four pixels keeps one pixel on that
  // side rather than an empty picture.
  const engutil::QvSize quarter{std::max(image->width / 4, 1), std::max(image->height / 4, 1)};
  engutil::QvImage* small = engutil::qvCreateImage(quarter, 8, 3);
  const ImageHolder release(&small, &engutil::qvReleaseImage);
  if (!small || engutil::ippiResize(image, small, IPPI_INTER_LINEAR) != 0) return;
  ImageInfo statistics;
  ComputeImageStatistic(small, statistics);
  record->fAverageLightness = statistics.fMeanLightness;
}

bool PanoramaProcess::HDRConfiguration() {
  if (IsCancelled()) return false;
  bool mismatched = false;
  const int n = static_cast<int>(m_vecRenderInfo.size());
  for (int i = 0; i < n; ++i) {
    // Flooding writes types only, never the overlap lists walked here.
    const std::vector<OverlapInfo> entries = m_vecRenderInfo[static_cast<size_t>(i)].vecOverlaps;
    for (const OverlapInfo& entry : entries) {
      if (entry.nIndex <= i || entry.nIndex >= n) continue;
      const float c = entry.fLightness;
      const float d = entry.fOtherLightness;
      const float hi = std::max(c, d);
      const float lo = std::min(c, d);
      if (!((hi - lo > kMismatchGap && hi / lo > kMismatchGapRatio) || hi / lo > kMismatchRatio)) continue;
      mismatched = true;
      ModifyHDRType(i, c > d ? 2 : 1);
      ModifyHDRType(entry.nIndex, c > d ? 1 : 2);
    }
  }
  if (!mismatched) return false;
  const int first = m_vecRenderInfo.front().nHDRType;
  const bool allSame = std::all_of(m_vecRenderInfo.begin(), m_vecRenderInfo.end(),
                                   [first](const ImageRenderingInfo& r) { return r.nHDRType == first; });
  if (!allSame) return true;
  for (ImageRenderingInfo& r : m_vecRenderInfo) r.nHDRType = 0;
  return false;
}

void PanoramaProcess::ModifyHDRType(int start, int type) {
  const int n = static_cast<int>(m_vecRenderInfo.size());
  if (start < 0 || start >= n || type == 0) return;
  auto untyped = [this, n](int position) {
    return position >= 0 && position < n && m_vecRenderInfo[static_cast<size_t>(position)].nHDRType == 0;
  };
  // Every record is typed when it is first popped and only untyped records
  // are pushed, so the walk ends.
  std::vector<int> stack{start};
  while (!stack.empty()) {
    const int a = stack.back();
    stack.pop_back();
    if (!untyped(a)) continue;
    DoModifyHDRType(a, type);
    const ImageRenderingInfo& record = m_vecRenderInfo[static_cast<size_t>(a)];
    for (int k = start + 1; k < n; ++k)
      if (m_vecRenderInfo[static_cast<size_t>(k)].nImageIndex == record.nImageIndex && untyped(k)) stack.push_back(k);
    for (const OverlapInfo& entry : record.vecOverlaps) {
      const float hi = std::max(entry.fLightness, entry.fOtherLightness);
      const float lo = std::min(entry.fLightness, entry.fOtherLightness);
      if (hi / lo < kSimilarRatio && untyped(entry.nIndex)) stack.push_back(entry.nIndex);
    }
  }
}

void PanoramaProcess::ComputeExposureCompensation(std::vector<ImageRenderingInfo>& records) {
  if (IsCancelled()) return;
  ComputeGainCompensationLeastSquare(records);
}

}  // namespace panorama
