// Decisions on verified pairs: quarter and half turns of a homography, the
// pair's direction, overlap counts, the three orders of pair records, the
// adjustment sequence grown from the best pair, and the look-ups of failed
// and verified pairs. Images are told apart by nIndex.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <set>

#include "panorama/engine/PanoramaProcess.h"

namespace panorama {

namespace {

// A diagonal term below this on both diagonals is a half turn.
constexpr float kUpsideDownLimit = -0.01f;
// Two images that begin this many verified pairs together are well connected.
constexpr size_t kWellConnectedMatchings = 10;

size_t VerifiedCount(const ImageInfo* image) { return image->vecMatchings.size(); }

bool SameImage(const ImageInfo* a, const ImageInfo* b) { return a->nIndex == b->nIndex; }

// What pair `other` adds to the overlap count of a pair through `image`:
// the verified count of other's far image when `image` is one of its two.
size_t NeighbourCount(const ImageInfo* image, const ImageMatchingInfo* other) {
  if (SameImage(image, other->pImage1)) return VerifiedCount(other->pImage2);
  if (SameImage(image, other->pImage2)) return VerifiedCount(other->pImage1);
  return 0;
}

}  // namespace

bool PanoramaProcess::IsNeedRotate90(const float* h) {
  // The ratio (|h0| + |h4|) / (|h1| + |h3|) below 1, without the division:
  // a zero denominator (or a NaN) is then no quarter turn.
  return std::fabs(h[0]) + std::fabs(h[4]) < std::fabs(h[3]) + std::fabs(h[1]);
}

bool PanoramaProcess::IsUpsideDown(const float* h) { return h[0] < kUpsideDownLimit && h[4] < kUpsideDownLimit; }

void PanoramaProcess::GetDegreeAndRotatedDirection(const ImageMatchingInfo* pair, int& degree, bool& sideBySide) {
  const float* h = pair->fHomography;
  degree = IsNeedRotate90(h) ? (h[1] < 0.0f ? 90 : -90) : 0;
  // A quarter turn moves the first image's origin by its height (90) or its
  // width (-90) along the axis it turns onto; that part of the offset is no
  // displacement between the images.
  float tx = std::fabs(h[2]);
  float ty = std::fabs(h[5]);
  if (degree == 90) tx = std::fabs(1.0f + h[2] - static_cast<float>(pair->pImage1->nScaledHeight));
  if (degree == -90) ty = std::fabs(1.0f + h[5] - static_cast<float>(pair->pImage1->nScaledWidth));
  sideBySide = ty < tx;
}

float PanoramaProcess::ComputeMatchingOverlapCount(const std::vector<ImageMatchingInfo*>& pairs) {
  if (pairs.empty()) return 0.0f;
  size_t wellConnected = 0;
  for (size_t i = 0; i < pairs.size(); ++i) {
    ImageMatchingInfo* p = pairs[i];
    const size_t own = VerifiedCount(p->pImage1) + VerifiedCount(p->pImage2);
    if (own >= kWellConnectedMatchings) ++wellConnected;
    size_t count = own + p->vecInliers.size();
    for (size_t j = 0; j < pairs.size(); ++j) {
      if (j == i) continue;
      count += NeighbourCount(p->pImage1, pairs[j]) + NeighbourCount(p->pImage2, pairs[j]);
    }
    p->nOverlapCount = static_cast<int>(count);
  }
  return static_cast<float>(wellConnected) / static_cast<float>(pairs.size());
}

bool PanoramaProcess::CompareImageMatchingInfoByOverlapCount(const ImageMatchingInfo* a, const ImageMatchingInfo* b) {
  return a->nOverlapCount < b->nOverlapCount;
}

bool PanoramaProcess::CompareImageMatchingInfoFeatureMatching(const ImageMatchingInfo* a,
                                                              const ImageMatchingInfo* b) {
  return a->nMatchCount > b->nMatchCount;
}

bool PanoramaProcess::CompareImageMatchingInfoByError(const ImageMatchingInfo* a, const ImageMatchingInfo* b) {
  if (a->vecInliers.size() != b->vecInliers.size()) return a->vecInliers.size() > b->vecInliers.size();
  return a->nLooseInlierCount > b->nLooseInlierCount;
}

void PanoramaProcess::GetAdjustSequenceBestInliers(std::vector<ImageMatchingInfo*>& sequence) {
  std::vector<ImageMatchingInfo*> candidates;
  GetCandidateMatchingInfo(candidates);
  if (candidates.empty()) return;
  std::sort(candidates.begin(), candidates.end(), CompareImageMatchingInfoByError);

  std::vector<bool> taken(candidates.size(), false);
  std::set<int> added;  // image numbers
  auto addImage = [&](ImageInfo* image) {
    added.insert(image->nIndex);
    m_vSequenceImages.push_back(image);
  };
  ImageMatchingInfo* best = candidates.front();
  sequence.push_back(best);
  taken[0] = true;
  addImage(best->pImage1);
  if (!added.count(best->pImage2->nIndex)) addImage(best->pImage2);

  while (sequence.size() < candidates.size()) {
    size_t next = candidates.size();
    for (size_t k = 0; k < candidates.size() && next == candidates.size(); ++k) {
      if (!taken[k] && (added.count(candidates[k]->pImage1->nIndex) || added.count(candidates[k]->pImage2->nIndex)))
        next = k;
    }
    if (next == candidates.size()) return;  // the rest shares no image with the sequence
    ImageMatchingInfo* pair = candidates[next];
    sequence.push_back(pair);
    taken[next] = true;
    if (!added.count(pair->pImage1->nIndex))
      addImage(pair->pImage1);
    else if (!added.count(pair->pImage2->nIndex))
      addImage(pair->pImage2);
  }
}

void PanoramaProcess::FilterUpsideDownMatchingInfo(std::vector<ImageMatchingInfo*>& pairs) {
  std::vector<ImageMatchingInfo*> kept;
  kept.reserve(pairs.size());
  for (ImageMatchingInfo* pair : pairs) {
    float similarity[9];
    HomographyEstimationSimilarity(pair->vecInliers, similarity);
    if (!IsUpsideDown(similarity)) kept.push_back(pair);
  }
  pairs.swap(kept);
}

bool PanoramaProcess::IsFailMatchingPair(int first, int second) const {
  for (const std::pair<int, int>& failed : m_vFailedPairs) {
    if ((failed.first == first && failed.second == second) || (failed.first == second && failed.second == first))
      return true;
  }
  return false;
}

ImageMatchingInfo* PanoramaProcess::QueryImageMatchingInfo(int first, int second) const {
  const std::vector<ImageMatchingInfo*>* verified = nullptr;
  if (m_nMode == kProductionMode) verified = &m_vVerifiedMatchings;
  if (m_nMode == kIncrementalMode) verified = &m_vIncrementalMatchings;
  if (!verified) return nullptr;
  for (ImageMatchingInfo* pair : *verified) {
    if (pair->pImage1 && pair->pImage2 && pair->pImage1->nIndex == first && pair->pImage2->nIndex == second)
      return pair;
  }
  return nullptr;
}

void PanoramaProcess::ClearFeatureMatchingGlobalPoint() {
  for (ImageMatchingInfo* pair : m_vIncrementalAdjustMatchings) {
    for (FeatureMatchInfo* inlier : pair->vecInliers) {
      inlier->pPoint1->pGlobalKeypoint = nullptr;
      inlier->pPoint2->pGlobalKeypoint = nullptr;
    }
  }
}

}  // namespace panorama
