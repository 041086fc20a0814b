// The parameter records of the matching workers' feature-matching, fitting
// and scoring tasks, and the pieces of those bodies that tests and the
// benchmark reach on their own: the scoring block of a worker and the two
// equal forms (plain and SSE2) of scoring one hypothesis.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "panorama/include/PanoramaRecords.h"

namespace panorama {

// Task kind 0: one record per worker, all pointing at one list of per-image
// matching lists; each worker keeps its own failed pairs.
struct FeatureMatchingThreadParameter {
  std::vector<std::vector<ImageMatchingInfo*>>* pMatchingLists = nullptr;
  std::vector<std::pair<int, int>> vecFailedPairs;  // image numbers, coarse pass failures
};

// Candidate lists of the matching workers, one per image: those that
// verification has not consumed are deleted with the holder (also when a
// step throws).
struct CandidateLists {
  std::vector<std::vector<ImageMatchingInfo*>> lists;
  CandidateLists() = default;
  CandidateLists(const CandidateLists&) = delete;
  CandidateLists& operator=(const CandidateLists&) = delete;
  ~CandidateLists() {
    for (std::vector<ImageMatchingInfo*>& list : lists) Free(list);
  }
  static void Free(std::vector<ImageMatchingInfo*>& list) {
    for (ImageMatchingInfo* pair : list) delete pair;
    list.clear();
  }
};

// The four matches of one hypothesis.
using MatchSample = std::array<FeatureMatchInfo*, 4>;

// Task kind 1: every worker gets a record of the same content and fits the
// hypotheses w, w + N, ... into their own entries.
struct HomographyThreadParameter {
  int nCount = 0;
  const std::vector<MatchSample>* pSamples = nullptr;
  std::vector<Homography>* pHomographies = nullptr;
};

// Task kind 3: one record per worker; the result fields carry a worker's
// best hypothesis from one batch to the next.
struct PickInliersThreadParameter {
  int nCount = 0;  // hypotheses in this batch
  const std::vector<FeatureMatchInfo*>* pMatchList = nullptr;
  const std::vector<Homography>* pHomographies = nullptr;
  int nFirst = 0;
  float fLooseThreshold = 0.0f;  // pixels
  float fInlierThreshold = 0.0f;  // pixels
  std::vector<FeatureMatchInfo*> vecBestInliers;
  std::vector<int> vecBestInlierIndices;
  float fBestHomography[9] = {};
  int nBestLooseCount = 0;
};

// The hypotheses [begin, end) of worker `worker` of `workers` in a batch
// of `count` starting at `first`: blocks of count / workers, the last one
// to the batch's end.
inline std::pair<int, int> ScoringBlock(int first, int count, int worker, int workers) {
  const int g = workers > 0 ? count / workers : count;
  const int begin = first + worker * g;
  const int end = worker == workers - 1 ? first + count : begin + g;
  return {begin, end};
}

// The homography (h8 = 1) that maps the sample's four first points exactly
// onto their second points: the null vector of the four-point linear
// system, solved in closed form in double precision on coordinates
// centred and scaled per side. False, with h all zeros, when three points
// of one side are (nearly) on one line or the map is not finite.
bool FitFourPointHomography(const MatchSample& sample, float* h);

// The match coordinates laid out for scoring: x, y of the first points and
// u, v of the second, padded with zeros to a multiple of four.
struct ScoringPoints {
  explicit ScoringPoints(const std::vector<FeatureMatchInfo*>& matches);
  int nCount = 0;
  std::vector<float> x, y, u, v;
};

// Scores one hypothesis over every match: loose count, inlier positions in
// match order. A match is loose when |dx| and |dy| are below `loose`, and an
// inlier when they are below `tight` as well. Both forms give the same
// counts and positions.
int ScoreHypothesisPlain(const ScoringPoints& points, const float* h, float loose, float tight,
                         std::vector<int>& inliers);
int ScoreHypothesisSse(const ScoringPoints& points, const float* h, float loose, float tight,
                       std::vector<int>& inliers);
// The SSE2 form's counts alone: the inliers, and the loose count in
// `looseCount`.
int CountInliersSse(const ScoringPoints& points, const float* h, float loose, float tight, int& looseCount);
// The inlier count when it is above `beat`, else -1; the loose count is
// meaningful only with a count. It stops as soon as the matches left cannot
// lift the count above `beat`.
int CountInliersAboveSse(const ScoringPoints& points, const float* h, float loose, float tight, int beat,
                         int& looseCount);

}  // namespace panorama

namespace panorama {

// Task kind 5: one record per worker, all pointing at the stage's pair slots
// (one per frame position, the base frame's empty); each worker writes only
// the slots of its own positions and its own failed pairs.
struct BSFeatureMatchingThreadParameter {
  BSFeatureMatchingThreadParameter() = default;
  BSFeatureMatchingThreadParameter(const BSFeatureMatchingThreadParameter&) = delete;
  BSFeatureMatchingThreadParameter& operator=(const BSFeatureMatchingThreadParameter&) = delete;
  ~BSFeatureMatchingThreadParameter() { pMatchingSlots = nullptr; }

  uint64_t nReserved = 0;
  std::vector<std::pair<int, int>> vecFailedPairs;  // (base id, frame id): too few matches outside the subject
  std::vector<ImageMatchingInfo*>* pMatchingSlots = nullptr;
};

}  // namespace panorama
