// Quarter-turned images of a group. A pair whose inliers fit a similarity
// that turns by about 90 degrees means one of its two images was handed
// over turned; the rotated pairs vote on which image that is, the straight
// pairs check that no turn separates two images they join, and the chosen
// images get their feature points turned and their sizes swapped. The
// pairs' homographies are left as they are: registration works from the
// feature points.
#include <algorithm>
#include <cstddef>
#include <utility>

#include "panorama/engine/PanoramaProcess.h"

namespace panorama {

namespace {

bool SameProposal(const InvalidMatchingSolution& a, const InvalidMatchingSolution& b) {
  return a.pImage->nIndex == b.pImage->nIndex && a.nDegree == b.nDegree;
}

// Turns the image by 90 or 270 degrees (clockwise on screen, y down); any
// other degree changes nothing. Its working size is the frame of its
// feature points.
void TurnImage(ImageInfo& image, int degree) {
  if (degree != 90 && degree != 270) return;
  const float lastRow = static_cast<float>(image.nScaledHeight - 1);
  const float lastColumn = static_cast<float>(image.nScaledWidth - 1);
  // vecCoarseFeatures holds a subset of these points: each is turned once.
  for (FeaturePoint* point : image.vecFeatures) {
    const float x = point->fX;
    const float y = point->fY;
    if (degree == 90) {
      point->fX = lastRow - y;
      point->fY = x;
    } else {
      point->fX = y;
      point->fY = lastColumn - x;
    }
  }
  std::swap(image.nWidth, image.nHeight);
  std::swap(image.nScaledWidth, image.nScaledHeight);
  image.nRotateDegree = degree;
}

}  // namespace

bool PanoramaProcess::ResolveInvalidHomographyMatching(const std::vector<ImageMatchingInfo*>& group) {
  std::vector<ImageMatchingInfo*> rotated;
  std::vector<ImageMatchingInfo*> straight;
  bool reference = true;  // side by side until a straight pair tells
  bool referenceSet = false;
  bool ok = true;

  for (ImageMatchingInfo* pair : group) {
    float similarity[9];
    HomographyEstimationSimilarity(pair->vecInliers, similarity);
    if (IsNeedRotate90(similarity)) {
      rotated.push_back(pair);
      continue;
    }
    if (IsUpsideDown(similarity)) {
      ok = false;
      continue;
    }
    straight.push_back(pair);
    int degree = 0;
    bool sideBySide = true;
    GetDegreeAndRotatedDirection(pair, degree, sideBySide);
    if (referenceSet && sideBySide != reference) {
      // Straight pairs in both directions: the group is taken as a row, and
      // the pairs after this one are not looked at.
      reference = true;
      break;
    }
    reference = sideBySide;
    referenceSet = true;
  }
  if (!ok) return false;

  std::vector<InvalidMatchingSolution> accepted;
  while (!rotated.empty()) {
    std::vector<InvalidMatchingSolution> proposals;
    GetSolutionForInvalidHomography(rotated, reference, proposals);
    SolutionStatistic statistic;
    ComputeRotateSolutionStatistic(proposals, statistic);
    const InvalidMatchingSolution best = GetBestRotationSolution(statistic, ok);
    if (!ok) break;
    accepted.push_back(best);
    bool removed = false;
    for (size_t k = rotated.size(); k-- > 0;) {
      if (SameProposal(proposals[k], best)) {
        rotated.erase(rotated.begin() + static_cast<std::ptrdiff_t>(k));
        removed = true;
      }
    }
    if (!removed) {
      ok = false;
      break;
    }
  }

  // A straight pair with exactly one of its images turned would no longer
  // match.
  for (const ImageMatchingInfo* pair : straight) {
    const auto turned = std::count_if(accepted.begin(), accepted.end(), [pair](const InvalidMatchingSolution& s) {
      return s.pImage->nIndex == pair->pImage1->nIndex || s.pImage->nIndex == pair->pImage2->nIndex;
    });
    if (turned == 1) ok = false;
  }

  if (ok) {
    for (const InvalidMatchingSolution& solution : accepted) {
      const int degree = ((solution.nDegree % 360) + 360) % 360;
      TurnImage(*solution.pImage, degree);
    }
  }
  return ok;
}

void PanoramaProcess::GetSolutionForInvalidHomography(const std::vector<ImageMatchingInfo*>& rotated,
                                                      bool reference,
                                                      std::vector<InvalidMatchingSolution>& solutions) {
  for (const ImageMatchingInfo* pair : rotated) {
    int degree = 0;
    bool sideBySide = true;
    GetDegreeAndRotatedDirection(pair, degree, sideBySide);
    // Turning the first image is only right when the pair then lies as the
    // group does; otherwise the second one is turned the other way.
    if (sideBySide == reference)
      solutions.push_back({pair->pImage1, degree, sideBySide});
    else
      solutions.push_back({pair->pImage2, -degree, reference});
  }
}

void PanoramaProcess::AddToSolutionStatistic(const InvalidMatchingSolution& solution, SolutionStatistic& statistic) {
  for (std::pair<InvalidMatchingSolution, int>& entry : statistic) {
    if (SameProposal(entry.first, solution)) {
      ++entry.second;
      return;
    }
  }
  statistic.emplace_back(solution, 1);
}

void PanoramaProcess::ComputeRotateSolutionStatistic(const std::vector<InvalidMatchingSolution>& solutions,
                                                     SolutionStatistic& statistic) {
  for (const InvalidMatchingSolution& solution : solutions) AddToSolutionStatistic(solution, statistic);
}

InvalidMatchingSolution PanoramaProcess::GetBestRotationSolution(SolutionStatistic statistic, bool& ok) {
  // No proposal at all: nothing to read a first entry from.
  if (statistic.empty()) {
    ok = false;
    return InvalidMatchingSolution{};
  }
  // An image proposed with two degrees is ambiguous in both entries.
  std::vector<bool> ambiguous(statistic.size(), false);
  for (size_t i = 0; i < statistic.size(); ++i) {
    for (size_t j = 0; j < statistic.size(); ++j) {
      if (i != j && statistic[i].first.pImage->nIndex == statistic[j].first.pImage->nIndex) ambiguous[i] = true;
    }
  }
  size_t best = statistic.size();
  for (size_t i = 0; i < statistic.size(); ++i) {
    if (!ambiguous[i] && (best == statistic.size() || statistic[i].second > statistic[best].second)) best = i;
  }
  if (best == statistic.size()) {
    ok = false;
    return statistic.front().first;
  }
  return statistic[best].first;
}

}  // namespace panorama
