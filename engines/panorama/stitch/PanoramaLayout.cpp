// The layout of a registered group on the equirectangular canvas: the
// records' extents with the split of images that wrap over the +-pi seam,
// the image that covers all, the conflict check between images that overlap
// on the sphere but failed to match and the split of such a group, the move
// of redundant images to the end of the render order, and the canvas sizes.
//
// An extent whose minimum lies above its maximum is empty (an image whose
// projection has no inverse or whose camera is not finite): it widens no
// union and sizes no canvas.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "panorama/engine/PanoramaProcess.h"

namespace panorama {

namespace {

// A cover may fall short of the union by this share of its width and height.
constexpr float kCoverTolerance = 0.05f;
// Overlap ratios above this between images that failed to match conflict.
constexpr float kConflictOverlap = 0.25f;
// One conflict among three overlapping pairs (0.3333) still passes, while two among five (0.4)
// fails the sequence.
constexpr float kConflictShare = 0.3334f;
// A pair joining the two sides of a split with more inliers ties them.
constexpr size_t kWeakPairInliers = 75;
// The allowance is rounded to whole pairs: 12 pairs allow 2 drops (2.4), and 2 pairs allow none
// (0.4).
constexpr double kDroppedPairShare = 0.2;

// Written as a negation so that a NaN bound also counts as empty. A single point, with minimum
// equal to maximum, is not empty.
bool IsEmptyROI(const SphericalROI& r) { return !(r.fMinTheta <= r.fMaxTheta && r.fMinPhi <= r.fMaxPhi); }

// Needed beside IsEmptyROI, because an extent from minus to plus infinity is ordered correctly and
// would pass there.
bool IsFiniteROI(const SphericalROI& r) {
  return std::isfinite(r.fMinTheta) && std::isfinite(r.fMaxTheta) && std::isfinite(r.fMinPhi) &&
         std::isfinite(r.fMaxPhi);
}

// Skipping empty extents matters for one reversed on a single axis, whose other axis would still
// stretch the union. Callers start from kEmptySphericalROI.
void Widen(SphericalROI& u, const SphericalROI& r) {
  if (IsEmptyROI(r)) return;
  u.fMinTheta = std::min(u.fMinTheta, r.fMinTheta);
  u.fMaxTheta = std::max(u.fMaxTheta, r.fMaxTheta);
  u.fMinPhi = std::min(u.fMinPhi, r.fMinPhi);
  u.fMaxPhi = std::max(u.fMaxPhi, r.fMaxPhi);
}

// Edges may touch. An extent whose minima lie high and maxima low passes too, since each bound is
// compared only with its own counterpart.
bool Inside(const SphericalROI& r, const SphericalROI& u) {
  return r.fMinTheta >= u.fMinTheta && r.fMaxTheta <= u.fMaxTheta && r.fMinPhi >= u.fMinPhi &&
         r.fMaxPhi <= u.fMaxPhi;
}

// floor / ceil of the extent at `scale`, in 64 bits; false when a side or
// an offset does not fit an int or the extent is empty.
bool CheckedCanvasSize(const SphericalROI& roi, float scale, PanoramaSizeInfo& size) {
  if (IsEmptyROI(roi) || !IsFiniteROI(roi) || !std::isfinite(scale)) return false;
  // Low edges round down and high edges up, so the canvas holds every partly touched pixel. Theta
  // from -1 to 1 at scale 100.5 gives x0 = -101 and x1 = 101, hence a width of 203 and an offset
  // of 101.
  const double x0 = std::floor(static_cast<double>(roi.fMinTheta * scale));
  const double x1 = std::ceil(static_cast<double>(roi.fMaxTheta * scale));
  const double y0 = std::floor(static_cast<double>(roi.fMinPhi * scale));
  const double y1 = std::ceil(static_cast<double>(roi.fMaxPhi * scale));
  constexpr double kIntMax = static_cast<double>(std::numeric_limits<int32_t>::max());
  const double width = x1 - x0 + 1.0;
  const double height = y1 - y0 + 1.0;
  // The range is tested while the values are still doubles, because converting one that does not
  // fit an int32_t is undefined. `size` stays untouched on failure.
  if (!(width >= 1.0 && height >= 1.0 && width <= kIntMax && height <= kIntMax && std::fabs(x0) <= kIntMax &&
        std::fabs(y0) <= kIntMax))
    return false;
  // The offsets are the negated low edges: adding them to a scaled coordinate puts the leftmost
  // column and top row at 0.
  size = PanoramaSizeInfo{static_cast<int32_t>(width), static_cast<int32_t>(height), static_cast<int32_t>(-x0),
                          static_cast<int32_t>(-y0)};
  return true;
}

// Adds a pair's two images to a side's list, each once.
void AddPairImages(const ImageMatchingInfo& pair, std::vector<ImageInfo*>& list) {
  for (ImageInfo* image : {pair.pImage1, pair.pImage2})
    if (!PanoramaProcess::IsImageInList(image, list)) list.push_back(image);
}

}  // namespace

bool PanoramaProcess::IsIntInList(const std::vector<int32_t>& list, int32_t value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// Identity is nIndex, not the pointer, so two objects with the same index count as one image. Null
// entries are skipped and a null image is never found.
bool PanoramaProcess::IsImageInList(const ImageInfo* image, std::vector<ImageInfo*> list) {
  if (!image) return false;
  for (const ImageInfo* other : list)
    if (other && other->nIndex == image->nIndex) return true;
  return false;
}

bool PanoramaProcess::SortSphericalROI(const ImageRenderingInfo& a, const ImageRenderingInfo& b) {
  return a.sphericalROI.fMinTheta < b.sphericalROI.fMinTheta;
}

// Ascending by error, which puts the worst match at the back, where ReorderMinorRenderingInfo
// picks it.
bool PanoramaProcess::MatchErrorInfo(const std::pair<int, float>& a, const std::pair<int, float>& b) {
  return a.second < b.second;
}

void PanoramaProcess::DoComputeImageROIInPanorama() {
  const size_t count = m_vecRenderInfo.size();
  bool split = false;
  // `count` was taken before the loop, so pieces appended below are not projected and split again.
  for (size_t i = 0; i < count; ++i) {
    if (IsCancelled()) return;
    ImageRenderingInfo& record = m_vecRenderInfo[i];
    record.bSplitPart = false;
    SphericalROI negative = kEmptySphericalROI;
    const bool wraps = ComputeImageSphericalROI(record, &negative);
    // One bad piece discards the whole image: the record stays in the list with an empty extent
    // and is not split.
    if (!IsFiniteROI(record.sphericalROI) || (wraps && !IsFiniteROI(negative))) {
      record.sphericalROI = kEmptySphericalROI;
      continue;
    }
    if (!wraps) continue;
    // Set before the copy so that both pieces carry the flag; later checks use it to look for the
    // other piece.
    record.bSplitPart = true;
    ImageRenderingInfo rest = record;  // copies before the append may move the list
    rest.sphericalROI = negative;
    // The append may reallocate the list and leave `record` dangling, so nothing may use it after
    // this line.
    m_vecRenderInfo.push_back(std::move(rest));
    split = true;
  }
  if (split) ReorderRenderInfos();
  // Relaxed order publishes the number alone; reading it does not entitle another thread to read
  // the list. A cancelled run leaves the old count.
  m_nRenderingInfoCount.store(static_cast<int32_t>(m_vecRenderInfo.size()), std::memory_order_relaxed);
}

// Returns the covering image's nImageIndex, not its position in the list, or -1 when there is
// none. The pieces of a split image are measured separately.
int PanoramaProcess::IsAImageCoverAll() {
  if (IsCancelled() || m_vecRenderInfo.size() < 2) return -1;
  SphericalROI u = kEmptySphericalROI;
  for (const ImageRenderingInfo& r : m_vecRenderInfo) Widen(u, r.sphericalROI);
  if (IsEmptyROI(u)) return -1;
  const float uWidth = u.fMaxTheta - u.fMinTheta;
  const float uHeight = u.fMaxPhi - u.fMinPhi;
  int found = -1;
  float widest = 0.0f;
  for (const ImageRenderingInfo& r : m_vecRenderInfo) {
    if (IsEmptyROI(r.sphericalROI)) continue;
    const float width = r.sphericalROI.fMaxTheta - r.sphericalROI.fMinTheta;
    const float height = r.sphericalROI.fMaxPhi - r.sphericalROI.fMinPhi;
    // For a union of 2.0 by 1.0 radians, a cover must be wider than 1.9 and higher than 0.95. A
    // union without width or height has no cover, as the comparison is strict.
    if (!(uWidth - width < kCoverTolerance * uWidth && uHeight - height < kCoverTolerance * uHeight)) continue;
    // Among several covers the widest wins, and the first of equals.
    if (found < 0 || width > widest) {
      found = r.nImageIndex;
      widest = width;
    }
  }
  return found;
}

// The result holds whether the sequence is acceptable and how many overlaps were counted, not a
// ratio. Conflicts are appended to the caller's list as image indices; a cancelled run reports
// acceptance with a count of 0.
std::pair<bool, float> PanoramaProcess::CheckRenderingSequence(std::vector<std::pair<int, int>>& conflicts,
                                                               const std::vector<ImageRenderingInfo>& records) {
  if (IsCancelled()) return {true, 0.0f};
  std::vector<ImageRenderingInfo> sorted = records;
  std::sort(sorted.begin(), sorted.end(), &CompareImageRenderingInfoByOrder);
  const int n = static_cast<int>(sorted.size());
  auto failed = [this](int a, int b) {
    for (const std::pair<int, int>& p : m_vFailedPairs)
      if ((p.first == a && p.second == b) || (p.first == b && p.second == a)) return true;
    return false;
  };
  float overlapping = 0.0f;
  float conflicting = 0.0f;
  for (int i = 0; i < n; ++i) {
    const ImageRenderingInfo& ri = sorted[static_cast<size_t>(i)];
    bool secondPiece = false;
    // An image already met through an earlier piece is skipped, as that piece's turn also compared
    // its other part.
    for (int k = 0; k < i && !secondPiece; ++k) secondPiece = sorted[static_cast<size_t>(k)].nImageIndex == ri.nImageIndex;
    if (secondPiece) continue;
    const ImageRenderingInfo* pi = ri.bSplitPart ? GetRenderingInfoAnotherPartBackward(i, sorted) : nullptr;
    for (int j = i + 1; j < n; ++j) {
      const ImageRenderingInfo& rj = sorted[static_cast<size_t>(j)];
      if (rj.nImageIndex == ri.nImageIndex) continue;
      const ImageRenderingInfo* pj = rj.bSplitPart ? GetRenderingInfoAnotherPartBackward(j, sorted) : nullptr;
      // The pair's overlap is the largest over the piece combinations, because two wrapped images
      // may meet on only one side of the seam.
      float e = ComputeOverlapAreaSmallerRatio(ri.sphericalROI, rj.sphericalROI);
      if (pi) e = std::max(e, ComputeOverlapAreaSmallerRatio(pi->sphericalROI, rj.sphericalROI));
      if (pj) e = std::max(e, ComputeOverlapAreaSmallerRatio(ri.sphericalROI, pj->sphericalROI));
      if (pi && pj) e = std::max(e, ComputeOverlapAreaSmallerRatio(pi->sphericalROI, pj->sphericalROI));
      if (!(e > 0.0f)) continue;
      overlapping += 1.0f;
      // A large overlap alone is no conflict; the two images must also be listed as a failed
      // match, in either order.
      if (e > kConflictOverlap && failed(ri.nImageIndex, rj.nImageIndex)) {
        conflicts.emplace_back(ri.nImageIndex, rj.nImageIndex);
        conflicting += 1.0f;
      }
    }
  }
  // Without overlaps the sequence is acceptable, and testing that first avoids dividing by zero.
  const bool ok = !(overlapping > 0.0f && conflicting / overlapping > kConflictShare);
  return {ok, overlapping};
}

// Each conflict sends its first image to side A and its second to side B, and pairs lying within
// one side form that side's group. The output lists are appended to only on success, so a refusal
// leaves them unchanged.
bool PanoramaProcess::SplitRenderingSequence(const std::vector<std::pair<int, int>>& conflicts,
                                             std::vector<std::vector<ImageMatchingInfo*>>& groups,
                                             std::vector<std::vector<ImageInfo*>>& imageLists,
                                             const std::vector<ImageMatchingInfo*>& pairs,
                                             const std::vector<ImageInfo*>& /*images*/) {
  std::vector<int32_t> sideA;
  std::vector<int32_t> sideB;
  for (const std::pair<int, int>& c : conflicts) {
    sideA.push_back(c.first);
    sideB.push_back(c.second);
  }
  std::vector<ImageMatchingInfo*> groupA;
  std::vector<ImageMatchingInfo*> groupB;
  std::vector<ImageInfo*> imagesA;
  std::vector<ImageInfo*> imagesB;
  int64_t dropped = 0;
  for (ImageMatchingInfo* pair : pairs) {
    if (!pair || !pair->pImage1 || !pair->pImage2) continue;
    const int32_t a = pair->pImage1->nIndex;
    const int32_t b = pair->pImage2->nIndex;
    // Side A is tried first, so a pair whose images are on both sides lands there. With conflicts
    // (1,4) and (2,4), pair (1,2) joins A, while pair (2,4) is dropped at 60 inliers and stops the
    // split at 90.
    if (IsIntInList(sideA, a) && IsIntInList(sideA, b)) {
      groupA.push_back(pair);
      AddPairImages(*pair, imagesA);
    } else if (IsIntInList(sideB, a) && IsIntInList(sideB, b)) {
      groupB.push_back(pair);
      AddPairImages(*pair, imagesB);
    } else if (pair->vecInliers.size() <= kWeakPairInliers) {
      ++dropped;
    } else {
      return false;
    }
  }
  // The share is taken of all the pairs passed in, including any skipped for a null pointer.
  if (std::lround(kDroppedPairShare * static_cast<double>(pairs.size())) < dropped) return false;
  groups.push_back(std::move(groupA));
  groups.push_back(std::move(groupB));
  imageLists.push_back(std::move(imagesA));
  imageLists.push_back(std::move(imagesB));
  return true;
}

// Repeatedly sets aside a record whose extent lies within the union of the others, provided those
// stay chained by matches. The first two records are never candidates.
void PanoramaProcess::ReorderMinorRenderingInfo() {
  if (IsCancelled()) return;
  const std::vector<ImageMatchingInfo*>& matchings =
      m_nMode == kIncrementalMode ? m_vIncrementalMatchings : m_vVerifiedMatchings;
  auto pairOf = [](const ImageMatchingInfo* m, int first, int second) {
    return m && m->pImage1 && m->pImage2 && m->pImage1->nIndex == first && m->pImage2->nIndex == second;
  };
  // Kept to restore the order if the final connection check fails.
  const std::vector<ImageRenderingInfo> kept = m_vecRenderInfo;
  std::vector<ImageRenderingInfo> setAside;
  std::vector<ImageRenderingInfo>& list = m_vecRenderInfo;
  while (list.size() >= 3) {
    std::vector<std::pair<int, float>> candidates;
    for (int k = 2; k < static_cast<int>(list.size()); ++k) {
      // The others must chain in list order through matched pairs.
      std::vector<const ImageRenderingInfo*> chain;
      bool chained = true;
      SphericalROI others = kEmptySphericalROI;
      for (int o = 0; o < static_cast<int>(list.size()) && chained; ++o) {
        if (o == k) continue;
        const ImageRenderingInfo& record = list[static_cast<size_t>(o)];
        Widen(others, record.sphericalROI);
        // The first record starts the chain; each later one needs a pair with some record before
        // it, stored with the later image as pImage1.
        if (!chain.empty()) {
          chained = false;
          for (const ImageRenderingInfo* c : chain) {
            for (const ImageMatchingInfo* m : matchings) {
              if (!pairOf(m, record.nImageIndex, c->nImageIndex)) continue;
              // Both pieces of a split image share its index, so a match alone does not show which
              // piece touches; their extents must intersect as well.
              if ((record.bSplitPart || c->bSplitPart) && !SphericalROIIntersect(record.sphericalROI, c->sphericalROI))
                continue;
              chained = true;
              break;
            }
            if (chained) break;
          }
        }
        chain.push_back(&record);
      }
      const ImageRenderingInfo& candidate = list[static_cast<size_t>(k)];
      if (!chained || IsEmptyROI(others) || !Inside(candidate.sphericalROI, others)) continue;
      // A candidate takes its lowest error against the others. With no such pair it keeps the
      // maximum, sorts last and is set aside first.
      float error = std::numeric_limits<float>::max();
      for (int o = 0; o < static_cast<int>(list.size()); ++o) {
        if (o == k) continue;
        for (const ImageMatchingInfo* m : matchings)
          if (pairOf(m, candidate.nImageIndex, list[static_cast<size_t>(o)].nImageIndex))
            error = std::min(error, m->fError);
      }
      candidates.emplace_back(k, error);
    }
    if (candidates.empty()) break;
    std::sort(candidates.begin(), candidates.end(), &MatchErrorInfo);
    const int worst = candidates.back().first;
    setAside.push_back(std::move(list[static_cast<size_t>(worst)]));
    // Each round removes one record, so the loop ends; candidates are then recomputed because the
    // union and chain have changed.
    list.erase(list.begin() + worst);
  }
  // Appended in reverse, so the record set aside first is rendered last: removing X and then Y
  // ends the list with Y, X.
  for (auto it = setAside.rbegin(); it != setAside.rend(); ++it) list.push_back(std::move(*it));
  if (!CheckRenderInfosConnected(list)) m_vecRenderInfo = kept;
}

void PanoramaProcess::ComputePanoramaImageSize() {
  if (IsCancelled()) return;
  // A lone image keeps its own pixel size as output; the extent, scales and working size are left
  // as they were.
  if (m_vSequenceImages.size() == 1 && m_vSequenceImages[0]) {
    m_outputSizeInfo.nWidth = m_vSequenceImages[0]->nWidth;
    m_outputSizeInfo.nHeight = m_vSequenceImages[0]->nHeight;
    return;
  }
  SphericalROI u = kEmptySphericalROI;
  for (const ImageRenderingInfo& r : m_vecRenderInfo) Widen(u, r.sphericalROI);
  m_roiPanorama = u;
  const float s = m_fScale;
  m_fOutputScale = m_bOutputScaled ? s * m_fOutputRatio : s;
  PanoramaSizeInfo working{0, 0, 0, 0};
  PanoramaSizeInfo output{0, 0, 0, 0};
  // Both canvases are computed into locals first, so the members never mix a valid size with a
  // failed one: either failure zeroes both and clears m_bMemoryFits.
  if (!CheckedCanvasSize(u, s, working) || !CheckedCanvasSize(u, m_fOutputScale, output)) {
    m_sizeInfo = PanoramaSizeInfo{0, 0, 0, 0};
    m_outputSizeInfo = m_sizeInfo;
    m_bMemoryFits = false;
    return;
  }
  m_sizeInfo = working;
  m_outputSizeInfo = output;
}

}  // namespace panorama
