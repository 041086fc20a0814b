// From verified pairs to registration work: the parallax and coverage
// decision, the candidate of every two images (one direction per image
// pair), the connected groups in adjust order with their image lists, and
// the bundle-adjusted, straightened registration of one group.
#include <algorithm>
#include <limits>
#include <memory>

#include "panorama/engine/PanoramaProcess.h"

namespace panorama {

void PanoramaProcess::GetCandidateMatchingInfo(std::vector<ImageMatchingInfo*>& candidates) const {
  const size_t minInliers = m_setting.nMinInliers > 0 ? static_cast<size_t>(m_setting.nMinInliers) : 0;
  // A direction that is missing or has too few inliers never wins: its
  // error is the largest there is, and it is taken only when it counts.
  auto errorOf = [minInliers](const ImageMatchingInfo* pair) {
    return pair && pair->vecInliers.size() >= minInliers ? pair->fError : std::numeric_limits<float>::max();
  };
  auto counts = [minInliers](const ImageMatchingInfo* pair) { return pair && pair->vecInliers.size() >= minInliers; };
  for (size_t i = 0; i < m_vImages.size(); ++i) {
    for (size_t j = i + 1; j < m_vImages.size(); ++j) {
      ImageMatchingInfo* forward = QueryImageMatchingInfo(m_vImages[i]->nIndex, m_vImages[j]->nIndex);
      ImageMatchingInfo* backward = QueryImageMatchingInfo(m_vImages[j]->nIndex, m_vImages[i]->nIndex);
      const float forwardError = errorOf(forward);
      const float backwardError = errorOf(backward);
      if (counts(forward) && forwardError <= backwardError)
        candidates.push_back(forward);
      else if (counts(backward) && backwardError < forwardError)
        candidates.push_back(backward);
    }
  }
}

namespace {

// From this many images on, neither parallax nor dense coverage is decided.
constexpr size_t kLargeRunImages = 200;
// More than this share of dense pairs is dense coverage.
constexpr float kComplexCoverageShare = 0.6f;
// Parallax: accepted rounds per pair and second-plane inliers per strong
// second plane at least these.
constexpr float kParallaxRoundsPerPair = 1.3f;
constexpr float kParallaxSecondPlaneInliers = 14.4f;

}  // namespace

void PanoramaProcess::DecideIsParallaxAndComplexCoverage(int acceptedRounds, int secondRoundInliers,
                                                         int strongSecondPlanes,
                                                         const std::vector<int>& firstRoundInliers,
                                                         bool& bParallax, bool& bComplexCoverage) {
  const float denseShare = ComputeMatchingOverlapCount(m_vVerifiedMatchings);
  bParallax = true;
  if (m_vImages.size() >= kLargeRunImages) {
    bParallax = false;
    bComplexCoverage = false;
    return;
  }
  if (denseShare > kComplexCoverageShare) bComplexCoverage = true;
  const float pairs = static_cast<float>(std::max<size_t>(m_vVerifiedMatchings.size(), 1));
  const float planes = strongSecondPlanes < 2 ? 1.0f : static_cast<float>(strongSecondPlanes);
  if (static_cast<float>(acceptedRounds) / pairs >= kParallaxRoundsPerPair &&
      static_cast<float>(secondRoundInliers) / planes >= kParallaxSecondPlaneInliers)
    return;
  bParallax = false;
  // One plane: the second round's inliers, which follow the first round's,
  // are dropped. A count that does not fit the list leaves it as it is.
  for (size_t i = 0; i < m_vVerifiedMatchings.size() && i < firstRoundInliers.size(); ++i) {
    std::vector<FeatureMatchInfo*>& inliers = m_vVerifiedMatchings[i]->vecInliers;
    if (firstRoundInliers[i] >= 0 && size_t(firstRoundInliers[i]) < inliers.size())
      inliers.resize(size_t(firstRoundInliers[i]));
  }
}

void PanoramaProcess::GetAdjustSequenceList(std::vector<std::vector<ImageMatchingInfo*>>& groups,
                                            bool bComplexCoverage, bool bParallax) {
  if (IsCancelled()) return;
  std::vector<ImageMatchingInfo*> candidates;
  GetCandidateMatchingInfo(candidates);
  FilterUpsideDownMatchingInfo(candidates);
  if (bComplexCoverage && bParallax)
    std::sort(candidates.begin(), candidates.end(), CompareImageMatchingInfoByOverlapCount);
  else
    std::sort(candidates.begin(), candidates.end(), CompareImageMatchingInfoByError);

  // Flags by image number: numbers equal positions in m_vImages only in a
  // batch run, so the flags cover the largest number there is.
  int largest = -1;
  for (const ImageMatchingInfo* pair : candidates) largest = std::max({largest, pair->pImage1->nIndex, pair->pImage2->nIndex});
  for (const ImageInfo* image : m_vImages) largest = std::max(largest, image->nIndex);
  std::vector<bool> marked(size_t(largest + 1), false);
  auto isMarked = [&](const ImageInfo* image) { return image->nIndex >= 0 && marked[size_t(image->nIndex)]; };
  auto mark = [&](const ImageInfo* image) {
    if (image->nIndex >= 0) marked[size_t(image->nIndex)] = true;
  };

  std::vector<bool> open(candidates.size(), true);
  size_t remaining = candidates.size();
  while (remaining > 0 && !IsCancelled()) {
    std::vector<ImageMatchingInfo*> group;
    auto take = [&](size_t k) {
      group.push_back(candidates[k]);
      mark(candidates[k]->pImage1);
      mark(candidates[k]->pImage2);
      open[k] = false;
      --remaining;
    };
    take(size_t(std::find(open.begin(), open.end(), true) - open.begin()));
    for (bool grown = true; grown;) {
      grown = false;
      for (size_t k = 0; k < candidates.size(); ++k) {
        if (open[k] && (isMarked(candidates[k]->pImage1) || isMarked(candidates[k]->pImage2))) {
          take(k);
          grown = true;
          break;
        }
      }
    }
    groups.push_back(std::move(group));
  }
}

void PanoramaProcess::LinkImageSequenceByImageMatching(const std::vector<std::vector<ImageMatchingInfo*>>& groups) {
  for (const std::vector<ImageMatchingInfo*>& group : groups) {
    if (IsCancelled()) return;
    std::vector<ImageInfo*> images;
    auto add = [&images](ImageInfo* image) {
      for (const ImageInfo* listed : images) {
        if (listed->nIndex == image->nIndex) return;
      }
      images.push_back(image);
    };
    for (ImageMatchingInfo* pair : group) {
      add(pair->pImage1);
      add(pair->pImage2);
    }
    m_vSequenceImageLists.push_back(std::move(images));
  }
}

void PanoramaProcess::DoImageRegistration(float focal) {
  if (!m_vVerifiedMatchings.empty() && !IsCancelled()) {
    m_nAdjustSequenceCount.store(static_cast<int32_t>(m_vAdjustSequence.size()), std::memory_order_relaxed);
    SetState(BUNDLE_ADJUSTMENT);
    m_nProgressCount.store(0, std::memory_order_relaxed);
    DoBundleAdjustment(focal);
  }
  if (m_setting.bKeepSequenceImages && !m_setting.bSkipVerification && !IsCancelled()) {
    for (const ImageInfo* image : m_vSequenceImages) {
      auto copy = std::make_unique<ImageInfo>(*image);
      // The copy lists the same feature points and pairs. It must not own
      // the matrices, trees and images of the record it copies: the run
      // deletes both records, and each would free them.
      copy->pDescriptors = copy->pCoarseDescriptors = nullptr;
      copy->pKDTree = copy->pCoarseKDTree = nullptr;
      copy->pIncrementalImage = copy->pSIFTImage = nullptr;
      m_vRegisteredImageCopies.push_back(copy.get());
      copy.release();
    }
  }
  if (!m_setting.bNoStraightening && m_vSequenceImages.size() >= 2 && !IsCancelled()) {
    SetState(STRAIGHTENING);
    m_nProgressCount.store(0, std::memory_order_relaxed);
    DoStraightening(m_vSequenceImages);
  }
}

void PanoramaProcess::ReleaseFeatureMatchingResource(const std::vector<ImageInfo*>& images) {
  for (ImageInfo* image : images) {
    if (image) image->ReleaseMatchingResources();
  }
}

}  // namespace panorama
