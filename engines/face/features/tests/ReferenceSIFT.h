// The keypoint distance as it was first written, one candidate at a time:
// each descriptor of the first face tests every descriptor of the second
// in turn and takes its dot product (four lanes, joined (0 + 1) + (2 + 3))
// as soon as it is a candidate. The tests hold the distance to it bit for
// bit; it is slow and not for use outside them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "face/features/FaceSIFT.h"

namespace facetest {

inline float ReferenceDot(const float* u, const float* v) {
#if defined(__SSE__)
  __m128 sum = _mm_setzero_ps();
  for (int k = 0; k < face::kSIFTDescriptorLength; k += 4)
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_load_ps(u + k), _mm_load_ps(v + k)));
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, sum);
#else
  float lanes[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  for (int k = 0; k < face::kSIFTDescriptorLength; k += 4)
    for (int l = 0; l < 4; ++l) lanes[l] += u[k + l] * v[k + l];
#endif
  return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
}

inline float ReferenceGlobalSIFTDistance(const face::FaceSIFT& first, const face::FaceSIFT& second) {
  const int m = first.matchCount, n = second.matchCount;
  if (m <= 0 || n <= 0) return 100.0f;
  std::vector<face::MatchInfo> matches;
  for (int i = 0; i < m; ++i) {
    const float xi = first.matchX[i], yi = first.matchY[i];
    const float* u = first.matchDescriptors + static_cast<size_t>(i) * face::kSIFTDescriptorLength;
    float best = -1.0f, runnerUp = -1.0f;
    int bestJ = -1, candidates = 0;
    for (int j = 0; j < n; ++j) {
      const float dx = xi - second.matchX[j], dy = yi - second.matchY[j];
      if (dx * dx + dy * dy >= 324.0f) continue;
      const float s = ReferenceDot(u, second.matchDescriptors + static_cast<size_t>(j) * face::kSIFTDescriptorLength);
      ++candidates;
      if (s > best) {
        runnerUp = best;
        best = s;
        bestJ = j;
      } else if (s > runnerUp) {
        runnerUp = s;
      }
    }
    if (candidates < 2 || !(best > 0.0f) || !(runnerUp / best < 1.0f)) continue;
    const float dx = 47.5f - (xi + second.matchX[bestJ]) / 2.0f;
    const float dy = 47.5f - (yi + second.matchY[bestJ]) / 2.0f;
    matches.push_back(face::MatchInfo{i, bestJ, best, std::exp(-(dx * dx + dy * dy) * 0.00086805556f)});
  }
  std::sort(matches.begin(), matches.end(), [](const face::MatchInfo& p, const face::MatchInfo& q) { return q < p; });
  return face::FaceSIFT::MatchInformationToGlobalDistance(first, second, matches.data(),
                                                          static_cast<int>(matches.size()));
}

// The symmetric distance of two transformed features through the reference.
inline float ReferenceSIFTDistance(const face::FaceSIFT& a, const face::FaceSIFT& b) {
  return face::FaceSIFT::DetermineOrder(a, b) ? ReferenceGlobalSIFTDistance(b, a) : ReferenceGlobalSIFTDistance(a, b);
}

}  // namespace facetest
