// Feature matching between images: the nearest-neighbour search with the
// ratio and uniqueness rules, the batch pass (coarse ranking, then full
// matching against at most eight candidates) and the incremental pass, the
// workers' share of task kind 0, feature rescaling and the descriptor
// matrices.
#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include <opencv2/flann.hpp>

#include "engutil/core/Common.h"
#include "panorama/engine/PanoramaProcess.h"

namespace panorama {

namespace {

// Squared descriptor distances (descriptors are cut at 0.3 and normalised).
constexpr float kRatioLimit = 0.6f;
constexpr float kDistanceLimit = 0.333f;
// A target feature claimed by more queries than this is ambiguous.
constexpr int kMaxQueriesPerTarget = 2;
// Pairs with fewer coarse matches than this are failed pairs.
constexpr int kMinCoarseMatches = 9;
constexpr int kSequenceNeighbours = 2;
constexpr int kRankedCandidates = 6;

bool HasFeatures(const ImageInfo* image) { return image && !image->vecFeatures.empty(); }

// A matrix over a fresh 16-byte aligned block of `rows` descriptor rows.
DescriptorMatrix* NewDescriptorMatrix(const std::vector<float*>& rows, size_t count) {
  void* block = nullptr;
  const size_t bytes = std::max<size_t>(count, 1) * kDescriptorLength * sizeof(float);
  if (posix_memalign(&block, 16, bytes) != 0) throw std::bad_alloc();
  float* data = static_cast<float*>(block);
  for (size_t r = 0; r < count; ++r) {
    std::memcpy(data + r * kDescriptorLength, rows[r], kDescriptorLength * sizeof(float));
  }
  try {
    return new DescriptorMatrix(data, count, kDescriptorLength);
  } catch (...) {
    std::free(block);
    throw;
  }
}

void FreeDescriptorMatrix(DescriptorMatrix*& matrix) {
  if (!matrix) return;
  std::free(matrix->data);
  delete matrix;
  matrix = nullptr;
}

// The two-nearest search of a one-tree index, as the index's own search
// walks it (same descent, same branch queue under the same heap moves, same
// check count and result order) over the tree's nodes in preorder, without
// the index's per-query bitset, pooled queue look-up and virtual result set.
class TwoNearestSearch {
 public:
  // The tree's nodes (as the index saves them: the node record whole, then
  // its subtrees) and the rows of `indexed`, the matrix it was built over.
  // False where the saved form does not read as one tree of such nodes, or
  // names a row or column outside `indexed`: the caller searches through
  // the index.
  bool Load(DescriptorTree& tree, const DescriptorMatrix& indexed) {
    const size_t rows = indexed.rows, cols = indexed.cols;
    nodes_.clear();
    char* bytes = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&bytes, &size);
    if (!stream) return false;
    tree.saveIndex(stream);
    const bool written = std::fclose(stream) == 0;
    std::unique_ptr<char, decltype(&std::free)> owned(bytes, &std::free);
    int trees = 0;
    if (!written || size < sizeof(trees)) return false;
    std::memcpy(&trees, bytes, sizeof(trees));
    if (trees != 1) return false;
    size_t at = sizeof(trees);
    // The index writes each node whole, then its first subtree, then its
    // second: a first child is the node after its parent. The slots still
    // to be read, last first: a parent whose second child is due, -2 for a
    // first child, -1 for the root.
    std::vector<int32_t> slots{-1};
    while (!slots.empty()) {
      SavedNode saved;
      if (at + sizeof(saved) > size) return false;
      std::memcpy(&saved, bytes + at, sizeof(saved));
      at += sizeof(saved);
      const int32_t self = static_cast<int32_t>(nodes_.size());
      const int32_t parent = slots.back();
      slots.pop_back();
      if (parent >= 0) nodes_[size_t(parent)].second = self;
      Node node;
      node.divfeat = saved.divfeat;
      node.divval = saved.divval;
      node.leaf = !saved.child1 && !saved.child2;
      // The build gives every inner node two children; the index's search
      // would follow a missing one.
      if (!node.leaf && (!saved.child1 || !saved.child2)) return false;
      if (saved.divfeat < 0 || size_t(saved.divfeat) >= (node.leaf ? rows : cols)) return false;
      nodes_.push_back(node);
      if (!node.leaf) {
        slots.push_back(self);  // its second child, after the first subtree
        slots.push_back(-2);    // its first child, next
      }
    }
    if (at != size) return false;
    // The rows in the order of their leaves: a query's checks walk nearby
    // leaves, so they read nearby memory. The same values, so the same sums.
    leafRows_.clear();
    cols_ = cols;
    for (Node& node : nodes_) {
      if (!node.leaf) continue;
      node.second = static_cast<int32_t>(leafRows_.size() / cols);
      const float* row = indexed[size_t(node.divfeat)];
      leafRows_.insert(leafRows_.end(), row, row + cols);
    }
    return true;
  }

  // Up to two neighbours of `query` among the loaded rows, nearest first
  // (ties by the lower row), after `maxChecks` rows are checked; -1 and
  // infinity where fewer are found.
  void Search(const float* query, int maxChecks, float epsError, size_t capacity, int* indices, float* dists) {
    count_ = 0;
    worst_ = std::numeric_limits<float>::max();
    checks_ = 0;
    queue_.Reset(capacity);
    SearchFrom(query, 0, 0.0f, maxChecks, epsError);
    while (queue_.Size() > 0) {
      const Branch branch = queue_.PopNearest();
      if (!(checks_ < maxChecks || count_ < 2)) break;
      SearchFrom(query, branch.node, branch.mindist, maxChecks, epsError);
    }
    for (int k = 0; k < 2; ++k) {
      indices[k] = k < count_ ? int(best_[k].index) : -1;
      dists[k] = k < count_ ? best_[k].dist : std::numeric_limits<float>::infinity();
    }
  }

 private:
  struct SavedNode {
    int divfeat;
    float divval;
    void* child1;
    void* child2;
  };
  struct Node {
    int32_t divfeat = 0;
    float divval = 0.0f;
    int32_t second = -1;  // the first child is the next node; a leaf's row in leafRows_
    bool leaf = true;
  };
  using Branch = TreeBranch;
  struct Found {
    float dist;
    unsigned int index;
    bool operator<(const Found& o) const { return dist < o.dist || (dist == o.dist && index < o.index); }
  };

  void SearchFrom(const float* query, int32_t at, float mindist, int maxChecks, float epsError) {
    if (worst_ < mindist) return;
    const DescriptorL2 distance;
    while (!nodes_[size_t(at)].leaf) {
      const Node& node = nodes_[size_t(at)];
      const float val = query[node.divfeat];
      const float diff = val - node.divval;
      // The nearer child, and the other one for the queue, chosen by a mask
      // rather than a jump (which way a query goes is as good as random).
      const int32_t left = -int32_t(diff < 0);
      const int32_t best = ((at + 1) & left) | (node.second & ~left);
      const int32_t other = (node.second & left) | ((at + 1) & ~left);
      const float newDist = mindist + distance.accum_dist(val, node.divval, node.divfeat);
      if ((newDist * epsError < worst_ || count_ < 2) && !queue_.Full()) queue_.Push(Branch{other, newDist});
      at = best;
      if (worst_ < mindist) return;
    }
    if (checks_ >= maxChecks && count_ == 2) return;
    ++checks_;
    const unsigned int index = static_cast<unsigned int>(nodes_[size_t(at)].divfeat);
    // With two found, the sum may stop once past the worst of them: its
    // partial sums only grow, so the whole sum would be refused as well.
    const float* row = leafRows_.data() + size_t(nodes_[size_t(at)].second) * cols_;
    if (count_ == 2 && ClearlyBeyond(row, query, worst_)) return;
    Add(count_ == 2 ? distance(row, query, cols_, worst_) : distance(row, query, cols_), index);
  }

  // True when the squared distance of the two rows, summed in any order, is
  // so far above `worst` that the distance's own order of sums cannot come
  // to `worst` or below: n non-negative terms summed in two orders differ
  // by at most 2 (n - 1) 2^-24 of their sum (1.5e-5 for 128 terms), well
  // inside the margin of 1e-4. Such a row is refused by the search either
  // way; an answer of false decides nothing.
  bool ClearlyBeyond(const float* row, const float* query, float worst) const {
    if (cols_ % 16 != 0 || cols_ > 1024) return false;
    __m128 s0 = _mm_setzero_ps(), s1 = _mm_setzero_ps(), s2 = _mm_setzero_ps(), s3 = _mm_setzero_ps();
    for (size_t i = 0; i < cols_; i += 16) {
      const __m128 d0 = _mm_sub_ps(_mm_loadu_ps(row + i), _mm_loadu_ps(query + i));
      const __m128 d1 = _mm_sub_ps(_mm_loadu_ps(row + i + 4), _mm_loadu_ps(query + i + 4));
      const __m128 d2 = _mm_sub_ps(_mm_loadu_ps(row + i + 8), _mm_loadu_ps(query + i + 8));
      const __m128 d3 = _mm_sub_ps(_mm_loadu_ps(row + i + 12), _mm_loadu_ps(query + i + 12));
      s0 = _mm_add_ps(s0, _mm_mul_ps(d0, d0));
      s1 = _mm_add_ps(s1, _mm_mul_ps(d1, d1));
      s2 = _mm_add_ps(s2, _mm_mul_ps(d2, d2));
      s3 = _mm_add_ps(s3, _mm_mul_ps(d3, d3));
    }
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, _mm_add_ps(_mm_add_ps(s0, s1), _mm_add_ps(s2, s3)));
    const float sum = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
    // Not finite or not a number: left to the distance itself.
    return std::isfinite(sum) && sum > worst * (1.0f + 1e-4f);
  }

  // The nearest two so far, as a set ordered by distance then row.
  void Add(float dist, unsigned int index) {
    if (dist >= worst_) return;
    // A set holds no second element that compares equal to one it holds.
    if (count_ > 0 && std::isnan(dist)) return;
    const Found f{dist, index};
    if (count_ == 0) {
      best_[0] = f;
      count_ = 1;
      return;
    }
    if (f < best_[0]) {
      best_[1] = best_[0];
      best_[0] = f;
    } else {
      best_[1] = f;
    }
    count_ = 2;
    worst_ = best_[1].dist;
  }

  std::vector<Node> nodes_;
  std::vector<float> leafRows_;
  size_t cols_ = 0;
  BranchQueue queue_;
  Found best_[2]{};
  int count_ = 0;
  int checks_ = 0;
  float worst_ = 0.0f;
};

}  // namespace

void SearchTwoNearest(DescriptorTree& tree, const DescriptorMatrix& indexed, const DescriptorMatrix& queries,
                      int checks, int* indices, float* dists) {
  TwoNearestSearch search;
  if (checks > 0 && indexed.rows == tree.size() && indexed.cols == tree.veclen() && queries.cols == indexed.cols &&
      search.Load(tree, indexed)) {
    for (size_t j = 0; j < queries.rows; ++j)
      search.Search(queries[j], checks, 1.0f, tree.size(), indices + 2 * j, dists + 2 * j);
    return;
  }
  cvflann::Matrix<int> indexMatrix(indices, queries.rows, 2);
  cvflann::Matrix<float> distMatrix(dists, queries.rows, 2);
  tree.knnSearch(queries, indexMatrix, distMatrix, 2, cvflann::SearchParams(checks, 0.0f, true));
}

void PanoramaProcess::FeatureMatchingTask(PanoramaProcess& engine, void* param, int32_t worker) {
  engine.DoFeatureaMatching_Thread(static_cast<FeatureMatchingThreadParameter*>(param), worker);
}

void PanoramaProcess::FeatureMatchingBetweenImage(ImageInfo& first, ImageInfo& second, DescriptorMatrix* queries,
                                                  DescriptorTree* tree, ImageMatchingInfo* pair, bool coarse) {
  // No pair record to write the matches into.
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
    std::vector<int> indices(q * 2, -1);
    std::vector<float> dists(q * 2, std::numeric_limits<float>::infinity());
    const DescriptorMatrix rows(queries->data, q, kDescriptorLength, queries->stride);
    const int checks = coarse ? m_nSearchChecksFast : m_nSearchChecks;
    // The tree is built over the second image's matrix of the same level.
    const DescriptorMatrix* indexed = coarse ? second.pCoarseDescriptors : second.pDescriptors;
    if (indexed) {
      SearchTwoNearest(*tree, *indexed, rows, checks, indices.data(), dists.data());
    } else {
      cvflann::Matrix<int> indexMatrix(indices.data(), q, 2);
      cvflann::Matrix<float> distMatrix(dists.data(), q, 2);
      tree->knnSearch(rows, indexMatrix, distMatrix, 2, cvflann::SearchParams(checks, 0.0f, true));
    }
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
      const float ratio = d1 == 0.0f ? 1.0f : d0 / d1;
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
    for (size_t k = 0; k < accepted.size(); ++k) {
      if (hits[static_cast<size_t>(targets[k])] > kMaxQueriesPerTarget) continue;
      accepted[kept++] = accepted[k];
    }
    accepted.resize(kept);
  }
  const int n = static_cast<int>(accepted.size());
  if (n != pair->nMatchCount) {
    FeatureMatchInfo* replacement = n > 0 ? new FeatureMatchInfo[static_cast<size_t>(n)] : nullptr;
    delete[] pair->pMatches;
    pair->pMatches = replacement;
    pair->nMatchCount = n;
  }
  std::copy(accepted.begin(), accepted.end(), pair->pMatches);
}

void PanoramaProcess::DoFeatureaMatching(ImageInfo* image, std::vector<ImageMatchingInfo*>& matchings,
                                         std::vector<std::pair<int, int>>& failedPairs, int start) {
  // No image record to match from (read through null).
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
  std::stable_sort(scratch.begin(), scratch.end(),
                   [](const std::unique_ptr<ImageMatchingInfo>& a, const std::unique_ptr<ImageMatchingInfo>& b) {
                     return *a > *b;
                   });
  for (size_t k = scratch.size(); k-- > 0;) {
    if (scratch[k]->nMatchCount < kMinCoarseMatches) {
      failedPairs.emplace_back(image->nIndex, scratch[k]->pImage2->nIndex);
    }
  }

  // Candidates: the sequence neighbours first, then the best ranked others.
  std::vector<ImageInfo*> candidates;
  for (size_t k = s; k < m_vImages.size() && static_cast<int>(candidates.size()) < kSequenceNeighbours; ++k) {
    ImageInfo* other = m_vImages[k];
    if (other && (other->nIndex == image->nIndex - 1 || other->nIndex == image->nIndex + 1)) {
      candidates.push_back(other);
    }
  }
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
    matchings.push_back(pair.get());
    ImageMatchingInfo* listed = pair.release();
    FeatureMatchingBetweenImage(*image, *other, image->pDescriptors, other->pKDTree, listed, false);
  }
}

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
  // A task without its record (or the record's arrays) would be read through null.
  if (!param || !param->pMatchingLists) return;
  std::vector<std::vector<ImageMatchingInfo*>>& lists = *param->pMatchingLists;
  const bool incremental = m_nMode == kIncrementalMode;
  const std::vector<ImageInfo*>& images = incremental ? m_vIncrementalImages : m_vImages;
  const size_t step = static_cast<size_t>(ShareCount());
  for (size_t i = static_cast<size_t>(worker); i < images.size() && i < lists.size(); i += step) {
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
    const float s = static_cast<float>(std::min(w, h)) / static_cast<float>(working);
    for (FeaturePoint* point : image->vecFeatures) {
      point->fX *= s;
      point->fY *= s;
    }
    image->nScaledWidth = w;
    image->nScaledHeight = h;
  }
}

void PanoramaProcess::SetDescriptorMatrix(ImageInfo* image, const std::vector<float*>& descriptors,
                                          const std::vector<float*>& coarseDescriptors, int count) {
  // No image record to hold the matrices.
  if (!image) return;
  FreeDescriptorMatrix(image->pDescriptors);
  FreeDescriptorMatrix(image->pCoarseDescriptors);
  const size_t rows = std::min(static_cast<size_t>(std::max(count, 0)), descriptors.size());
  const size_t coarseRows = std::min(static_cast<size_t>(std::max(count, 0)), coarseDescriptors.size());
  image->pDescriptors = NewDescriptorMatrix(descriptors, rows);
  image->pCoarseDescriptors = NewDescriptorMatrix(coarseDescriptors, coarseRows);
}

}  // namespace panorama
