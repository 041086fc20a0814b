// Which rendering records overlap on the sphere and how bright their two
// images are there: the approximate measurement on a coarse grid of the
// common box, the full re-measurement of entries that look implausible, the
// test that a full circle is closed by matched neighbours on both sides, the
// overlap ratio, the render order and look-ups over the records.
//
// Entries name their partner by position in the same list, so they stay
// valid only while the list is neither rebuilt nor re-sorted. An entry whose
// position lies outside the list is passed over, never followed. Everything
// here runs on the stage thread: the projections use the scratch vectors.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "panorama/engine/PanoramaProcess.h"

namespace panorama {

namespace {

constexpr float kPi = 3.1415927f;
// The coarse grid's step, in canvas pixels, of a large overlap.
constexpr int kMaxGridStep = 10;
constexpr int kMinApproximateSamples = 11;

// The grid over the overlap box of two extents at s pixels per radian.
struct SamplingGrid {
  int left, right, top, bottom;
  int k;     // a quarter of the box's smaller side
  int step;  // k within 1 ... 10
  bool Empty() const { return bottom < top || right < left; }
};

SamplingGrid GridOf(const SphericalROI& e1, const SphericalROI& e2, float s) {
  SamplingGrid g{};
  g.left = static_cast<int>(std::lround(std::floor(std::max(e1.fMinTheta, e2.fMinTheta) * s)));
  g.right = static_cast<int>(std::lround(std::ceil(std::min(e1.fMaxTheta, e2.fMaxTheta) * s)));
  g.top = static_cast<int>(std::lround(std::floor(std::max(e1.fMinPhi, e2.fMinPhi) * s)));
  g.bottom = static_cast<int>(std::lround(std::ceil(std::min(e1.fMaxPhi, e2.fMaxPhi) * s)));
  g.k = std::min((g.bottom - g.top + 1) >> 2, (g.right - g.left + 1) >> 2);
  g.step = std::clamp(g.k, 1, kMaxGridStep);
  return g;
}

// Runs `visit(column, row)` over the grid's samples, row by row.
template <typename Visit>
void ForEachSample(const SamplingGrid& g, Visit visit) {
  if (g.Empty()) return;
  for (int r = g.top; r <= g.bottom; r += g.step)
    for (int c = g.left; c <= g.right; c += g.step) visit(c, r);
}

bool InsideImage(const engutil::QvPoint2D32f& p, int width, int height) {
  return p.x >= 0.0f && p.y >= 0.0f && p.x <= static_cast<float>(width - 1) && p.y <= static_cast<float>(height - 1);
}

// The HLS lightness (max + min) / 2 of the pixel at p truncated; the point
// lies inside the image.
int LightnessAt(const engutil::QvImage& image, const engutil::QvPoint2D32f& p) {
  const int x = static_cast<int>(p.x);
  const int y = static_cast<int>(p.y);
  const unsigned char* s = image.imageData + static_cast<size_t>(y) * static_cast<size_t>(image.rowStride) +
                           static_cast<size_t>(x) * static_cast<size_t>(image.channels);
  return (std::max({s[0], s[1], s[2]}) + std::min({s[0], s[1], s[2]})) / 2;
}

bool UsableImage(const engutil::QvImage* image) {
  return image && image->imageData && image->depth == 8 && image->channels >= 3;
}

bool InRange(int position, const std::vector<ImageRenderingInfo>& records) {
  return position >= 0 && position < static_cast<int>(records.size());
}

using ImageHolder = std::unique_ptr<engutil::QvImage*, void (*)(engutil::QvImage**)>;

}  // namespace

bool PanoramaProcess::SphericalROIIntersect(const SphericalROI& e1, const SphericalROI& e2) {
  return e1.fMaxTheta >= e2.fMinTheta && e2.fMaxTheta >= e1.fMinTheta && e1.fMaxPhi >= e2.fMinPhi &&
         e1.fMinPhi <= e2.fMaxPhi;
}

OverlapInfo* PanoramaProcess::QueryOverlapInfo(ImageRenderingInfo& record, int position) {
  for (OverlapInfo& entry : record.vecOverlaps)
    if (entry.nIndex == position) return &entry;
  return nullptr;
}

ImageInfo* PanoramaProcess::QueryImageInfo(int index) const {
  const std::vector<ImageInfo*>* images = nullptr;
  if (m_nMode == kProductionMode) images = &m_vImages;
  if (m_nMode == kIncrementalMode) images = &m_vIncrementalImages;
  if (!images) return nullptr;
  for (ImageInfo* image : *images)
    if (image && image->nIndex == index) return image;
  return nullptr;
}

void PanoramaProcess::DoComputeOverlapInfoApproximate(engutil::QvImage* image, int a, int b,
                                                      std::vector<ImageRenderingInfo>& records, float scale) {
  // Positions outside the records would be read past them; a record has no
  // overlap with itself.
  if (!InRange(a, records) || !InRange(b, records) || a == b) return;
  ImageRenderingInfo& ra = records[static_cast<size_t>(a)];
  ImageRenderingInfo& rb = records[static_cast<size_t>(b)];
  if (!SphericalROIIntersect(ra.sphericalROI, rb.sphericalROI)) return;
  int64_t n = 0;
  float mean = 0.0f;
  if (image) {
    const SamplingGrid grid = GridOf(ra.sphericalROI, rb.sphericalROI, scale);
    // A thin overlap is trusted only between images that were matched.
    if (grid.k < kMaxGridStep && !QueryImageMatchingInfo(ra.nImageIndex, rb.nImageIndex) &&
        !QueryImageMatchingInfo(rb.nImageIndex, ra.nImageIndex))
      return;
    // A picture of another form would be sampled past (or through) its rows.
    if (!UsableImage(image)) return;
    // The samples read must lie inside the picture as well as the record.
    const int width = std::min(ra.nWidth, image->width);
    const int height = std::min(ra.nHeight, image->height);
    double sum = 0.0;
    ForEachSample(grid, [&](int c, int r) {
      const SphericalPoint direction{static_cast<float>(c) / scale, static_cast<float>(r) / scale};
      engutil::QvPoint2D32f pa{};
      engutil::QvPoint2D32f pb{};
      SphericalPointToImagePoint(pa, direction, ra.matProjection);
      if (!InsideImage(pa, ra.nWidth, ra.nHeight) || !InsideImage(pa, width, height)) return;
      SphericalPointToImagePoint(pb, direction, rb.matProjection);
      if (!InsideImage(pb, rb.nWidth, rb.nHeight)) return;
      const int l = LightnessAt(*image, pa);
      if (l < 1 || l > 254) return;
      ++n;
      sum += m_fGammaTable[l];
    });
    mean = static_cast<float>(n < 2 ? sum : sum / static_cast<double>(n));
  } else {
    // The host did not deliver the picture: its record's statistics stand in.
    const ImageInfo* info = QueryImageInfo(ra.nImageIndex);
    // (Without the image's record there are no statistics either.)
    if (!info) return;
    n = int64_t{info->nWidth} * info->nHeight;
    mean = info->fMeanLightness;
  }
  if (n < kMinApproximateSamples) return;
  const int32_t count = static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX));
  if (OverlapInfo* entry = QueryOverlapInfo(ra, b))
    entry->fLightness = mean;
  else
    ra.vecOverlaps.push_back(OverlapInfo{b, mean, 0.0f, count});
  if (OverlapInfo* entry = QueryOverlapInfo(rb, a))
    entry->fOtherLightness = mean;
  else
    rb.vecOverlaps.push_back(OverlapInfo{a, 0.0f, mean, count});
}

void PanoramaProcess::ReComputeOverlapInfo(int a, int b) {
  if (!InRange(a, m_vecRenderInfo) || !InRange(b, m_vecRenderInfo) || a == b) return;
  ImageRenderingInfo& ra = m_vecRenderInfo[static_cast<size_t>(a)];
  ImageRenderingInfo& rb = m_vecRenderInfo[static_cast<size_t>(b)];
  engutil::QvImage* imageA = GetPreprocesedImage(ra, nullptr);
  const ImageHolder holdA(&imageA, &engutil::qvReleaseImage);
  if (!imageA) return;
  engutil::QvImage* imageB = GetPreprocesedImage(rb, nullptr);
  const ImageHolder holdB(&imageB, &engutil::qvReleaseImage);
  if (!imageB || !UsableImage(imageA) || !UsableImage(imageB)) return;
  const SamplingGrid grid = GridOf(ra.sphericalROI, rb.sphericalROI, m_fScale);
  const int widthA = std::min(ra.nWidth, imageA->width), heightA = std::min(ra.nHeight, imageA->height);
  const int widthB = std::min(rb.nWidth, imageB->width), heightB = std::min(rb.nHeight, imageB->height);
  int64_t n = 0;
  double sumA = 0.0;
  double sumB = 0.0;
  ForEachSample(grid, [&](int c, int r) {
    const SphericalPoint direction{static_cast<float>(c) / m_fScale, static_cast<float>(r) / m_fScale};
    engutil::QvPoint2D32f pa{};
    engutil::QvPoint2D32f pb{};
    SphericalPointToImagePoint(pa, direction, ra.matProjection);
    if (!InsideImage(pa, widthA, heightA)) return;
    SphericalPointToImagePoint(pb, direction, rb.matProjection);
    if (!InsideImage(pb, widthB, heightB)) return;
    const int la = LightnessAt(*imageA, pa);
    const int lb = LightnessAt(*imageB, pb);
    if (la < 2 || la > 249 || lb < 2 || lb > 249) return;
    ++n;
    sumA += m_fGammaTable[la];
    sumB += m_fGammaTable[lb];
  });
  if (n <= 0) return;
  const float meanA = static_cast<float>(sumA / static_cast<double>(n));
  const float meanB = static_cast<float>(sumB / static_cast<double>(n));
  const int32_t count = static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX));
  if (OverlapInfo* entry = QueryOverlapInfo(ra, b)) *entry = OverlapInfo{b, meanA, meanB, count};
  if (OverlapInfo* entry = QueryOverlapInfo(rb, a)) *entry = OverlapInfo{a, meanB, meanA, count};
}

void PanoramaProcess::CheckOverlapInfo() {
  if (IsCancelled()) return;
  for (size_t i = 0; i < m_vecRenderInfo.size(); ++i) {
    const size_t count = m_vecRenderInfo[i].vecOverlaps.size();
    if (count < 3) continue;
    for (size_t e = count; e-- > 0;) {
      const OverlapInfo entry = m_vecRenderInfo[i].vecOverlaps[e];
      if (std::fabs(entry.fLightness - entry.fOtherLightness) > 100.0f && entry.nSampleCount < 100 &&
          InRange(entry.nIndex, m_vecRenderInfo))
        ReComputeOverlapInfo(static_cast<int>(i), entry.nIndex);
    }
  }
}

bool PanoramaProcess::CheckOverlapValidOneSide(ImageRenderingInfo* record, int start, bool backward) {
  const int n = static_cast<int>(m_vecRenderInfo.size());
  if (n < 1 || !record) return false;
  int position = ((start % n) + n) % n;
  for (int visited = 0; visited < n; ++visited) {
    const ImageRenderingInfo& other = m_vecRenderInfo[static_cast<size_t>(position)];
    if (other.nImageIndex != record->nImageIndex) {
      if (SphericalROIIntersect(other.sphericalROI, record->sphericalROI)) {
        if (QueryImageMatchingInfo(other.nImageIndex, record->nImageIndex) ||
            QueryImageMatchingInfo(record->nImageIndex, other.nImageIndex))
          return true;
      } else if (other.sphericalROI.fMinTheta > record->sphericalROI.fMaxTheta ||
                 record->sphericalROI.fMinTheta > other.sphericalROI.fMaxTheta) {
        return false;
      }
    }
    position = backward ? (position + n - 1) % n : (position + 1) % n;
  }
  return false;
}

bool PanoramaProcess::CheckInvalidOverlap() {
  if (m_vecRenderInfo.empty()) return false;
  float minTheta = m_vecRenderInfo.front().sphericalROI.fMinTheta;
  float maxTheta = m_vecRenderInfo.front().sphericalROI.fMaxTheta;
  for (const ImageRenderingInfo& record : m_vecRenderInfo) {
    minTheta = std::min(minTheta, record.sphericalROI.fMinTheta);
    maxTheta = std::max(maxTheta, record.sphericalROI.fMaxTheta);
  }
  // Not a full circle: there is no seam to close.
  if (minTheta > -kPi || maxTheta < kPi) return false;
  if (m_vSequenceImages.empty() || !m_vSequenceImages.back()) return false;
  const int closing = m_vSequenceImages.back()->nIndex;
  std::vector<int> positions;
  for (size_t i = 0; i < m_vecRenderInfo.size(); ++i)
    if (m_vecRenderInfo[i].nImageIndex == closing) positions.push_back(static_cast<int>(i));
  if (positions.empty()) return false;
  const int c = positions[0];
  int d = c;
  int e = c;
  if (positions.size() >= 2) {
    e = positions[1];
    while (d > 0 && m_vecRenderInfo[static_cast<size_t>(d - 1)].sphericalROI.fMaxTheta >=
                        m_vecRenderInfo[static_cast<size_t>(d)].sphericalROI.fMaxTheta)
      --d;
  }
  if (!CheckOverlapValidOneSide(&m_vecRenderInfo[static_cast<size_t>(c)], d, false)) return true;
  return !CheckOverlapValidOneSide(&m_vecRenderInfo[static_cast<size_t>(e)], e, true);
}

float PanoramaProcess::ComputeOverlapAreaSmallerRatio(const SphericalROI& e1, const SphericalROI& e2) {
  if (!SphericalROIIntersect(e1, e2)) return 0.0f;
  const float w = std::min(e1.fMaxTheta, e2.fMaxTheta) - std::max(e1.fMinTheta, e2.fMinTheta);
  const float h = std::min(e1.fMaxPhi, e2.fMaxPhi) - std::max(e1.fMinPhi, e2.fMinPhi);
  const float area1 = (e1.fMaxPhi - e1.fMinPhi) * (e1.fMaxTheta - e1.fMinTheta);
  const float area2 = (e2.fMaxPhi - e2.fMinPhi) * (e2.fMaxTheta - e2.fMinTheta);
  return w * h / (area1 > area2 ? area1 : area2);
}

void PanoramaProcess::ReorderRenderInfos() {
  std::sort(m_vecRenderInfo.begin(), m_vecRenderInfo.end(), &SortSphericalROI);
}

bool PanoramaProcess::CheckRenderInfosConnected(const std::vector<ImageRenderingInfo>& records) {
  if (records.size() < 2) return false;
  for (size_t i = 1; i < records.size(); ++i)
    if (!SphericalROIIntersect(records[i].sphericalROI, records[i - 1].sphericalROI)) return false;
  return true;
}

bool PanoramaProcess::IsCoveredBySource(const engutil::QvImage* first, const engutil::QvImage* second) {
  if (!first || !second || !first->imageData || !second->imageData || first->width <= 0 || first->height <= 0)
    return false;
  // The second mask is read over the first's size: it must be that large.
  if (second->width < first->width || second->height < first->height) return false;
  bool secondFull = false;
  for (int y = 0; y < first->height; ++y) {
    const unsigned char* f = first->imageData + static_cast<size_t>(y) * static_cast<size_t>(first->rowStride);
    const unsigned char* s = second->imageData + static_cast<size_t>(y) * static_cast<size_t>(second->rowStride);
    for (int x = 0; x < first->width; ++x) {
      if (f[static_cast<size_t>(x) * static_cast<size_t>(first->channels)] == 255) return false;
      secondFull = secondFull || s[static_cast<size_t>(x) * static_cast<size_t>(second->channels)] == 255;
    }
  }
  return secondFull;
}

bool PanoramaProcess::CompareImageRenderingInfoByOrder(const ImageRenderingInfo& a, const ImageRenderingInfo& b) {
  return a.nOrder < b.nOrder;
}

ImageRenderingInfo* PanoramaProcess::GetRenderingInfoAnotherPartBackward(int position,
                                                                         std::vector<ImageRenderingInfo>& records) {
  if (position < 0) return nullptr;
  for (size_t i = static_cast<size_t>(position) + 1; i < records.size(); ++i)
    if (records[i].nImageIndex == records[static_cast<size_t>(position)].nImageIndex) return &records[i];
  return nullptr;
}

}  // namespace panorama
