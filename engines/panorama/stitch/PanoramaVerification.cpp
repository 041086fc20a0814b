// Whether a matched pair really overlaps: the quadrant bins of its matches,
// up to two rounds of homography hypotheses (the second looking for another
// plane among the matches the first left over), the accept test, and the
// spatial thinning and consistency error of an accepted pair.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "panorama/engine/PanoramaProcess.h"

namespace panorama {

namespace {

// The loose (support) box: 1 % of the first image's shorter working side,
// at most this many pixels.
constexpr float kLooseShare = 0.01f;
constexpr float kMaxLooseThreshold = 5.0f;
// Inlier boxes of the two rounds, in working pixels.
constexpr float kFirstRoundThreshold = 2.0f;
constexpr float kFirstRoundThresholdLargeSet = 1.5f;
constexpr float kSecondRoundThreshold = 0.5f;
// Above this many images only the first round is run.
constexpr size_t kTwoRoundImageLimit = 200;
// A round with fewer inliers ends the verification.
constexpr size_t kRoundInliers = 8;

// Thinning of an accepted pair by its inlier count: target, start radius and
// minimum radius (working pixels).
struct ThinningStep {
  int target;
  float radius;
  float minRadius;
};

ThinningStep ThinningFor(size_t inliers, bool largeSet) {
  if (inliers > 60) return {20, 200.0f, 25.0f};
  if (inliers > 40) return {15, 160.0f, 20.0f};
  if (inliers > 12) return {15, 160.0f, 5.0f};
  return {15, 160.0f, largeSet ? 10.0f : 2.5f};
}

float SquaredDistance(const FeaturePoint* a, const FeaturePoint* b) {
  const float dx = a->fX - b->fX, dy = a->fY - b->fY;
  return dx * dx + dy * dy;
}

}  // namespace

void PanoramaProcess::ClassifyFeatureMatching(ImageMatchingInfo* pair) {
  if (!pair) return;
  pair->vecQuadrantMatches.assign(kQuadrantBins, {});
  for (int i = 0; pair->pMatches && i < pair->nMatchCount; ++i) {
    FeatureMatchInfo& match = pair->pMatches[i];
    if (!match.pPoint1 || !match.pPoint2) continue;
    // A point outside its image would name a bin that is not there.
    const int bin = pair->QuadrantBin(match);
    if (bin < 0 || bin >= kQuadrantBins) continue;
    pair->vecQuadrantMatches[size_t(bin)].push_back(&match);
  }
  int best = 0;
  for (int bin = 1; bin < kQuadrantBins; ++bin) {
    if (pair->vecQuadrantMatches[size_t(bin)].size() > pair->vecQuadrantMatches[size_t(best)].size()) best = bin;
  }
  pair->nDominantQuadrant = best;
}

bool PanoramaProcess::ImageVerification(ImageMatchingInfo* pair, int nVerifiedSoFar, int& nFirstRoundInliers,
                                        int& nSecondRoundInliers, int& nAcceptedRounds, int& nMeanDx,
                                        int& nMeanDy) {
  if (IsCancelled() || !pair || !pair->pImage1) return false;
  std::vector<FeatureMatchInfo*> candidates;
  candidates.reserve(size_t(std::max(pair->nMatchCount, 0)));
  for (int i = 0; pair->pMatches && i < pair->nMatchCount; ++i) candidates.push_back(&pair->pMatches[i]);
  const float shorter = static_cast<float>(std::min(pair->pImage1->nScaledWidth, pair->pImage1->nScaledHeight));
  const float loose = std::min(shorter * kLooseShare, kMaxLooseThreshold);
  const int rounds = m_vImages.size() <= kTwoRoundImageLimit ? 2 : 1;

  pair->vecInliers.clear();
  pair->nLooseInlierCount = 0;
  nAcceptedRounds = 0;
  nSecondRoundInliers = 0;
  std::vector<int> positions;  // the last round's inliers in the candidate list
  std::vector<FeatureMatchInfo*> inliers;
  for (int r = 0; r < rounds; ++r) {
    // The scorer lists positions in candidate order; erasing from the back
    // keeps the earlier ones valid.
    std::sort(positions.begin(), positions.end());
    for (auto it = positions.rbegin(); it != positions.rend(); ++it) {
      if (*it >= 0 && size_t(*it) < candidates.size()) candidates.erase(candidates.begin() + *it);
    }
    positions.clear();
    const float tight =
        r == 0 ? (m_bLargeImageSet ? kFirstRoundThresholdLargeSet : kFirstRoundThreshold) : kSecondRoundThreshold;
    int support = 1;
    float homography[9];
    std::copy(pair->fHomography, pair->fHomography + 9, homography);
    GetMotion(pair, candidates, loose, tight, inliers, support, positions, homography, nVerifiedSoFar,
              m_setting.nMinInliers);
    if (r == 0) nFirstRoundInliers = static_cast<int>(inliers.size());
    if (inliers.size() < kRoundInliers) break;
    pair->vecInliers.insert(pair->vecInliers.end(), inliers.begin(), inliers.end());
    pair->nLooseInlierCount += support;
    std::copy(homography, homography + 9, pair->fHomography);
    nAcceptedRounds += 1;
    nSecondRoundInliers += r * static_cast<int>(inliers.size());
    if (r == 0) {
      float dx = 0.0f, dy = 0.0f;
      for (const FeatureMatchInfo* m : pair->vecInliers) {
        dx += m->pPoint2->fX - m->pPoint1->fX;
        dy += m->pPoint2->fY - m->pPoint1->fY;
      }
      const float count = static_cast<float>(std::max<size_t>(pair->vecInliers.size(), 1));
      nMeanDx = static_cast<int>(std::lround(dx / count));
      nMeanDy = static_cast<int>(std::lround(dy / count));
    }
  }
  // A round cut short by a cancel leaves no result to trust.
  if (IsCancelled()) return false;
  const size_t minInliers = m_setting.nMinInliers > 0 ? size_t(m_setting.nMinInliers) : 0;
  return static_cast<float>(pair->nLooseInlierCount) >=
             static_cast<float>(pair->nMatchCount) * m_setting.fMinLooseInlierRatio &&
         pair->vecInliers.size() >= minInliers;
}

void PanoramaProcess::DoMatchRefinement(ImageMatchingInfo* pair) {
  if (!pair) return;
  if (m_setting.bMatchRefinement) {
    const ThinningStep step = ThinningFor(pair->vecInliers.size(), m_bLargeImageSet);
    NonmaxSuppression(&pair->vecInliers, step.target, m_setting.nMinInliers, step.radius, step.minRadius);
  }
  VerifyInliersAndComputerError(pair);
}

void PanoramaProcess::NonmaxSuppression(std::vector<FeatureMatchInfo*>* inliers, int target, int /*unused*/,
                                        float radius, float minRadius) {
  if (!inliers || target < 0 || minRadius > radius) return;
  std::vector<FeatureMatchInfo*>& list = *inliers;
  std::sort(list.begin(), list.end(), Compare_Inlier);
  const size_t wanted = static_cast<size_t>(target);
  std::vector<bool> chosen(list.size(), false);
  std::vector<FeatureMatchInfo*> selected;
  selected.reserve(std::min(wanted, list.size()));
  const float minSquared = minRadius * minRadius;
  float d = radius * radius;
  while (selected.size() < wanted && selected.size() < list.size()) {
    for (size_t i = 0; i < list.size() && selected.size() < wanted; ++i) {
      if (chosen[i]) continue;
      bool crowded = false;
      for (const FeatureMatchInfo* s : selected) {
        if (SquaredDistance(s->pPoint1, list[i]->pPoint1) < d && SquaredDistance(s->pPoint2, list[i]->pPoint2) < d) {
          crowded = true;
          break;
        }
      }
      if (crowded) continue;
      chosen[i] = true;
      selected.push_back(list[i]);
    }
    d *= 0.25f;
    if (d < minSquared) break;
  }
  // Selection walks the sorted list, so the kept ones are in sorted order.
  std::vector<FeatureMatchInfo*> kept;
  kept.reserve(selected.size());
  for (size_t i = 0; i < list.size(); ++i) {
    if (chosen[i]) kept.push_back(list[i]);
  }
  list.swap(kept);
}

}  // namespace panorama
