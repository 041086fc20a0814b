// From verified pairs to registration work: the candidate of every two
// images, one direction per image pair.
#include <limits>

#include "panorama/PanoramaProcess/PanoramaProcess.h"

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

}  // namespace panorama
