// Feature matching between images: the nearest-neighbour search with the
// ratio and uniqueness rules, the batch pass (coarse ranking, then full
// matching against at most eight candidates) and the incremental pass, the
// workers' share of task kind 0, feature rescaling and the descriptor
// matrices.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include <opencv2/flann.hpp>

#include "engutil/BasicClass/Common.h"
#include "panorama/PanoramaProcess/PanoramaProcess.h"

namespace panorama {

namespace {

// Squared descriptor distances (descriptors are cut at 0.3 and normalised).
constexpr float kRatioLimit = 0.6f;
// Both limits act on squared distances: 0.6 corresponds to a ratio of about 0.77 between plain
// distances, and 0.333 to a plain distance of about 0.58.
constexpr float kDistanceLimit = 0.333f;
// A target feature claimed by more queries than this is ambiguous.
constexpr int kMaxQueriesPerTarget = 2;
// Pairs with fewer coarse matches than this are failed pairs.
constexpr int kMinCoarseMatches = 9;
constexpr int kSequenceNeighbours = 2;
// Ranks looked at, not places filled: a sequence neighbour found among these six is skipped
// without a replacement.
constexpr int kRankedCandidates = 6;

bool HasFeatures(const ImageInfo* image) { return image && !image->vecFeatures.empty(); }

// A matrix over a fresh 16-byte aligned block of `rows` descriptor rows.
DescriptorMatrix* NewDescriptorMatrix(const std::vector<float*>& rows, size_t count) {
  void* block = nullptr;
  // A count of 0 still allocates one row, so the data pointer is valid even for an empty matrix.
  const size_t bytes = std::max<size_t>(count, 1) * kDescriptorLength * sizeof(float);
  if (posix_memalign(&block, 16, bytes) != 0) throw std::bad_alloc();
  float* data = static_cast<float*>(block);
  for (size_t r = 0; r < count; ++r) {
    std::memcpy(data + r * kDescriptorLength, rows[r], kDescriptorLength * sizeof(float));
  }
  // The block has no owner until the matrix exists, so a throwing construction must free it here.
  try {
    return new DescriptorMatrix(data, count, kDescriptorLength);
  } catch (...) {
    std::free(block);
    throw;
  }
}

// The matrix header and its block are released separately, and the block with free() because
// posix_memalign supplied it. Nulling the caller's pointer makes a repeated call harmless.
void FreeDescriptorMatrix(DescriptorMatrix*& matrix) {
  if (!matrix) return;
  std::free(matrix->data);
  delete matrix;
  matrix = nullptr;
}

}  // namespace

// Task entry for the workers; param must point to a FeatureMatchingThreadParameter, since the cast
// is unchecked.
void PanoramaProcess::FeatureMatchingTask(PanoramaProcess& engine, void* param, int32_t worker) {
  engine.DoFeatureaMatching_Thread(static_cast<FeatureMatchingThreadParameter*>(param), worker);
}

// Finds the two nearest targets of each query, keeps those passing the ratio and distance limits,
// drops ambiguous targets, then replaces the pair's matches. With a missing matrix or tree, or
// fewer than two targets, the pair ends with no matches. Row j of queries must describe
// points1[j], and tree index i must describe points2[i], because matches are named by position.
void PanoramaProcess::FeatureMatchingBetweenImage(ImageInfo& first, ImageInfo& second, DescriptorMatrix* queries,
                                                  DescriptorTree* tree, ImageMatchingInfo* pair, bool coarse) {
  if (!pair) return;
  const std::vector<FeaturePoint*>& points1 = coarse ? first.vecCoarseFeatures : first.vecFeatures;
  const std::vector<FeaturePoint*>& points2 = coarse ? second.vecCoarseFeatures : second.vecFeatures;
  // The matrices may hold fewer rows than the lists (SetDescriptorMatrix
  // copies at most its count): only rows that exist are searched or named.
  size_t q = points1.size();
  size_t t = points2.size();
  if (queries) q = std::min(q, queries->rows);
  if (tree) t = std::min(t, tree->size());
  std::vector<FeatureMatchInfo> accepted;
  std::vector<int> targets;
  if (queries && tree && q > 0 && t >= 2) {
    // The -1 and infinity mark neighbours the search did not fill in, which the loop below tests
    // for.
    std::vector<int> indices(q * 2, -1);
    std::vector<float> dists(q * 2, std::numeric_limits<float>::infinity());
    // A header over the first q rows of the same data; nothing is copied.
    const DescriptorMatrix rows(queries->data, q, kDescriptorLength, queries->stride);
    cvflann::Matrix<int> indexMatrix(indices.data(), q, 2);
    cvflann::Matrix<float> distMatrix(dists.data(), q, 2);
    // The last search parameter asks for sorted results: the ratio test needs the nearest
    // neighbour in the even entry and the second in the odd one.
    tree->knnSearch(rows, indexMatrix, distMatrix, 2,
                    cvflann::SearchParams(coarse ? m_nSearchChecksFast : m_nSearchChecks, 0.0f, true));
    std::vector<int> hits(t, 0);
    accepted.reserve(q);
    targets.reserve(q);
    for (size_t j = 0; j < q; ++j) {
      const int idx = indices[2 * j];
      const int second2 = indices[2 * j + 1];
      // Fewer than two neighbours found: no match for this query.
      if (idx < 0 || static_cast<size_t>(idx) >= t || second2 < 0) continue;
      const float d0 = dists[2 * j];
      const float d1 = dists[2 * j + 1];
      // Two targets at distance 0 are indistinguishable, so the ratio becomes 1 and the query is
      // rejected instead of dividing 0 by 0.
      const float ratio = d1 == 0.0f ? 1.0f : d0 / d1;
      // For example, d0 = 0.12 with d1 = 0.30 gives 0.4 and passes; with d1 = 0.15 it gives 0.8
      // and fails. The negated form also rejects NaN.
      if (!(ratio < kRatioLimit && d0 < kDistanceLimit)) continue;
      FeatureMatchInfo match;
      match.pPoint1 = points1[j];
      match.pPoint2 = points2[static_cast<size_t>(idx)];
      match.fInvDistance = 1.0f / d0;
      match.fWeight = 1.0f;
      accepted.push_back(match);
      targets.push_back(idx);
      ++hits[static_cast<size_t>(idx)];
    }
    // A target claimed by three or more queries is ambiguous: all of them go.
    size_t kept = 0;
    // This needs the finished hit counts, hence a second loop. Survivors are moved forward in
    // place and keep their query order.
    for (size_t k = 0; k < accepted.size(); ++k) {
      if (hits[static_cast<size_t>(targets[k])] > kMaxQueriesPerTarget) continue;
      accepted[kept++] = accepted[k];
    }
    accepted.resize(kept);
  }
  const int n = static_cast<int>(accepted.size());
  if (n != pair->nMatchCount) {
    // Allocated before the old array is deleted, so a failed allocation leaves the pair's pointer
    // and count consistent.
    FeatureMatchInfo* replacement = n > 0 ? new FeatureMatchInfo[static_cast<size_t>(n)] : nullptr;
    delete[] pair->pMatches;
    pair->pMatches = replacement;
    pair->nMatchCount = n;
  }
  std::copy(accepted.begin(), accepted.end(), pair->pMatches);
}

// Ranks the other images by a cheap coarse match, then matches fully against the chosen candidates
// and appends one pair per candidate to matchings, even if it has no matches.
void PanoramaProcess::DoFeatureaMatching(ImageInfo* image, std::vector<ImageMatchingInfo*>& matchings,
                                         std::vector<std::pair<int, int>>& failedPairs, int start) {
  if (!image) return;
  const size_t s = static_cast<size_t>(std::max(start, 0));
  const size_t end = std::min(m_vImages.size(), static_cast<size_t>(std::max(m_nImageCount.load(), 0)));
  const int coarseCount = static_cast<int>(image->vecCoarseFeatures.size());

  // Coarse pass: only the counts matter; the records are scratch.
  std::vector<std::unique_ptr<ImageMatchingInfo>> scratch;
  for (size_t k = s; k < end; ++k) {
    ImageInfo* other = m_vImages[k];
    if (!HasFeatures(other) || other->nIndex == image->nIndex) continue;
    scratch.emplace_back(new ImageMatchingInfo());
    ImageMatchingInfo* pair = scratch.back().get();
    pair->InitMatchingInfo(image, other, coarseCount);
    FeatureMatchingBetweenImage(*image, *other, image->pCoarseDescriptors, other->pCoarseKDTree, pair, true);
  }
  // Best pairs first; the stable sort keeps image order among equals.
  std::stable_sort(scratch.begin(), scratch.end(),
                   [](const std::unique_ptr<ImageMatchingInfo>& a, const std::unique_ptr<ImageMatchingInfo>& b) {
                     return *a > *b;
                   });
  // Goes from the worst rank to the best. 8 coarse matches count as failed, 9 do not; a failed
  // pair stays in the ranking and can still become a candidate.
  for (size_t k = scratch.size(); k-- > 0;) {
    if (scratch[k]->nMatchCount < kMinCoarseMatches) {
      failedPairs.emplace_back(image->nIndex, scratch[k]->pImage2->nIndex);
    }
  }

  // Candidates: the sequence neighbours first, then the best ranked others.
  std::vector<ImageInfo*> candidates;
  // Neighbours are taken whatever their coarse rank: for nIndex 5 these are 4 and 6.
  for (size_t k = s; k < m_vImages.size() && static_cast<int>(candidates.size()) < kSequenceNeighbours; ++k) {
    ImageInfo* other = m_vImages[k];
    if (other && (other->nIndex == image->nIndex - 1 || other->nIndex == image->nIndex + 1)) {
      candidates.push_back(other);
    }
  }
  // With both neighbours among the top six, 2 + 4 = 6 candidates result; with neither, 2 + 6 = 8.
  const size_t ranked = std::min<size_t>(scratch.size(), kRankedCandidates);
  for (size_t k = 0; k < ranked; ++k) {
    ImageInfo* other = scratch[k]->pImage2;
    if (other->nIndex == image->nIndex - 1 || other->nIndex == image->nIndex + 1) continue;
    candidates.push_back(other);
  }

  const int fullCount = static_cast<int>(image->vecFeatures.size());
  for (ImageInfo* other : candidates) {
    if (!HasFeatures(other)) continue;
    std::unique_ptr<ImageMatchingInfo> pair(new ImageMatchingInfo());
    pair->InitMatchingInfo(image, other, fullCount);
    // The pointer is listed before it is released, so a throwing push_back cannot leak the pair.
    // From then on the list holds it.
    matchings.push_back(pair.get());
    ImageMatchingInfo* listed = pair.release();
    FeatureMatchingBetweenImage(*image, *other, image->pDescriptors, other->pKDTree, listed, false);
  }
}

// Matches fully against each other featured image below the incremental stage, with no coarse
// ranking and no failed-pair record.
void PanoramaProcess::DoFeatureaMatchingIncremental(ImageInfo* image, std::vector<ImageMatchingInfo*>& matchings,
                                                    int start) {
  if (!HasFeatures(image)) return;
  const size_t end = std::min(m_vIncrementalImages.size(), static_cast<size_t>(std::max(m_nIncrementalStage, 0)));
  const int fullCount = static_cast<int>(image->vecFeatures.size());
  for (size_t k = static_cast<size_t>(std::max(start, 0)); k < end; ++k) {
    ImageInfo* other = m_vIncrementalImages[k];
    if (!HasFeatures(other) || other->nIndex == image->nIndex) continue;
    std::unique_ptr<ImageMatchingInfo> pair(new ImageMatchingInfo());
    pair->InitMatchingInfo(image, other, fullCount);
    matchings.push_back(pair.get());
    ImageMatchingInfo* listed = pair.release();
    FeatureMatchingBetweenImage(*image, *other, image->pDescriptors, other->pKDTree, listed, false);
  }
}

void PanoramaProcess::DoFeatureaMatching_Thread(FeatureMatchingThreadParameter* param, int worker) {
  if (!param || !param->pMatchingLists) return;
  std::vector<std::vector<ImageMatchingInfo*>>& lists = *param->pMatchingLists;
  const bool incremental = m_nMode == kIncrementalMode;
  const std::vector<ImageInfo*>& images = incremental ? m_vIncrementalImages : m_vImages;
  const size_t step = static_cast<size_t>(ShareCount());
  // Shares are interleaved: with 4 shares, worker 1 takes images 1, 5, 9 and so on. Workers with
  // different numbers below the share count therefore never write the same list.
  for (size_t i = static_cast<size_t>(worker); i < images.size() && i < lists.size(); i += step) {
    // Cancellation is checked between images, so an image already started is finished.
    if (IsCancelled()) return;
    ImageInfo* image = images[i];
    // An image without features ends this worker's share: the later images
    // of the share keep empty lists.
    if (!HasFeatures(image)) return;
    if (incremental) {
      DoFeatureaMatchingIncremental(image, lists[i], 0);
    } else {
      DoFeatureaMatching(image, lists[i], param->vecFailedPairs, 0);
    }
    std::stable_sort(lists[i].begin(), lists[i].end(),
                     [](const ImageMatchingInfo* a, const ImageMatchingInfo* b) { return *a > *b; });
  }
}

void PanoramaProcess::RescaleFeature() {
  for (ImageInfo* image : m_vImages) {
    if (!image) continue;
    int w = image->nWidth;
    int h = image->nHeight;
    engutil::tq_NeedScale2(w, h, m_nMatchingImageSize, m_nMatchingImageSize);
    const int working = std::min(image->nScaledWidth, image->nScaledHeight);
    if (working <= 0) continue;  // no frame the points could be in
    // One factor, from the shorter sides, serves both axes. If the shorter side goes from 300 to
    // 600, s = 2 and a point at (50, 80) moves to (100, 160).
    const float s = static_cast<float>(std::min(w, h)) / static_cast<float>(working);
    // GetImageFeature puts these same point objects in the coarse list, so coarse points move too
    // and must not be scaled again.
    for (FeaturePoint* point : image->vecFeatures) {
      point->fX *= s;
      point->fY *= s;
    }
    // The new frame must be recorded with the moved points, or a later call would apply the factor
    // again.
    image->nScaledWidth = w;
    image->nScaledHeight = h;
  }
}

// Replaces both matrices with copies, so the caller keeps its descriptor arrays and may free them
// afterwards. GetImageFeature rebuilds the trees after this call.
void PanoramaProcess::SetDescriptorMatrix(ImageInfo* image, const std::vector<float*>& descriptors,
                                          const std::vector<float*>& coarseDescriptors, int count) {
  if (!image) return;
  FreeDescriptorMatrix(image->pDescriptors);
  FreeDescriptorMatrix(image->pCoarseDescriptors);
  // A negative count gives 0 rows. The same cap applies to both lists: count 500 with 500 full and
  // 120 coarse descriptors gives 500 and 120 rows.
  const size_t rows = std::min(static_cast<size_t>(std::max(count, 0)), descriptors.size());
  const size_t coarseRows = std::min(static_cast<size_t>(std::max(count, 0)), coarseDescriptors.size());
  image->pDescriptors = NewDescriptorMatrix(descriptors, rows);
  image->pCoarseDescriptors = NewDescriptorMatrix(coarseDescriptors, coarseRows);
}

}  // namespace panorama
