// The feature matcher's randomised k-d tree over float descriptor rows
// (squared Euclidean distance), FLANN's KDTreeIndex in the engine's own
// form: the same mean split over the first rows of a node among the five
// dimensions of highest variance, one leaf per row, the same best-bin-first
// search over a branch heap with FLANN's result sets. Three things differ:
//  - the build draws from the index's own generator, reseeded per build, so
//    two builds over the same rows give the same trees;
//  - with a position for every query and every indexed row, a query is
//    first searched among the rows within a 150-pixel square around it, and
//    again without the square when that gave fewer than knn neighbours;
//  - a k-nearest search spreads its rows over a worker pool the index owns.
// One index must not run two searches at once (one queue, one pool).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

// OpenCV's core first: FLANN's heap and result sets name its types.
#include <opencv2/core.hpp>
// clang-format off
#include <opencv2/flann/defines.h>
#include <opencv2/flann/heap.h>
#include <opencv2/flann/matrix.h>
#include <opencv2/flann/result_set.h>
// clang-format on

#include "engutil/features/DescriptorL2.h"
#include "engutil/threads/PThreadTool.h"
#include "engutil/random/RandomGenerator.h"
#include "faceswap/models/imagealignment/AlignmentRecords.h"
#include "faceswap/models/imagealignment/WorkerPool.h"

namespace yoska {

struct KDTreeIndexParams {
  int trees = 4;
};

// FLANN's three-state switch.
enum class FlannTriState { False = 0, True = 1, Undefined = 2 };

struct SearchParams {
  static constexpr int kChecksUnlimited = -1;  // exact search
  int checks = 32;                             // leaves examined at most
  float eps = 0.0f;
  bool sorted = true;
  FlannTriState use_heap = FlannTriState::Undefined;
  int cores = 0;  // not read: the index's pool decides
};

// The window of a query: indexed rows whose positions lie in the 150 x 150
// square around `center` (whole pixels) may become its neighbours.
struct ROIConstraint {
  QvPoint2D32f center;
  const QvPoint2D32f* points;  // one per indexed row
};

using NeighborLists = std::vector<std::vector<int>>;
using DistanceLists = std::vector<std::vector<float>>;

// One search worker's task.
struct KD_TParam_FindNeighbors {
  const cvflann::Matrix<float>* queries = nullptr;
  size_t knn = 0;
  const SearchParams* params = nullptr;
  std::deque<int>* pendingRows = nullptr;  // shared, under the index's queue lock
  NeighborLists* indices = nullptr;
  DistanceLists* dists = nullptr;
  int found = 0;  // neighbours this worker stored
};

class KDTreeIndex {
 public:
  // `data` stays the caller's and must outlive the index. The search pool
  // (one worker per hardware thread) starts here.
  explicit KDTreeIndex(const cvflann::Matrix<float>& data, const KDTreeIndexParams& params = KDTreeIndexParams());
  ~KDTreeIndex();
  KDTreeIndex(const KDTreeIndex&) = delete;
  KDTreeIndex& operator=(const KDTreeIndex&) = delete;

  void buildIndex();

  // Positions of the next search's query rows and of the indexed rows (not
  // owned; both kept alive through the search). The window applies only
  // when both are set.
  void SetPositions(const QvPoint2D32f* queryPoints, const QvPoint2D32f* dataPoints) {
    m_pQueryPoints = queryPoints;
    m_pDataPoints = dataPoints;
  }

  // Up to knn neighbours (row, squared distance) of every query row into
  // indices[r] and dists[r], nearest first; the outer lists grow to the
  // number of queries when shorter. Returns the total stored. On the pool a
  // row with no neighbour keeps its lists; on the calling thread (use_heap
  // true, or undefined and knn above 250) every row's lists are set. 0 and
  // nothing stored for an empty index, knn 0 or queries of another width.
  int knnSearch(const cvflann::Matrix<float>& queries, NeighborLists& indices, DistanceLists& dists, size_t knn,
                const SearchParams& params);
  // One query into `result`, emptied first. Without a query row, a window
  // pass (taken when both positions are set) has no window.
  void findNeighbors(cvflann::UniqueResultSet<float>& result, const float* query, const SearchParams& params);
  // One approximate search into `result` (not emptied). Window mode examines
  // at most maxChecks leaves and applies `constraint`; the other mode goes
  // on past maxChecks until the result is full and ignores it.
  void getROINeighbors(cvflann::ResultSet<float>& result, const float* query, int maxChecks, float epsError,
                       bool windowMode, const ROIConstraint* constraint);
  // All query rows on the pool; adds the neighbours stored to count.
  void MultiThreadFindNeighbors(const cvflann::Matrix<float>& queries, NeighborLists& indices, DistanceLists& dists,
                                size_t knn, const SearchParams& params, int& count);
  // One worker's share: rows from the queue until it is empty.
  int Proc_FindNeighbors(KD_TParam_FindNeighbors* task);

  // Whether knnSearch takes the single-threaded heap path.
  static bool UsesHeap(size_t knn, const SearchParams& params);
  // Workers a pool search of `rows` rows starts: one per 10 rows, at most
  // the pool's size, at least one.
  int WorkersFor(size_t rows) const;
  int ThreadCount() const { return m_nThreadCount; }
  size_t size() const { return m_nSize; }
  size_t veclen() const { return m_nVeclen; }

  // The trees' nodes in pre-order, tree after tree: a leaf's row, or an
  // inner node's dimension and cut value.
  struct NodeRecord {
    bool leaf;
    int divfeat;
    float divval;
    bool operator==(const NodeRecord& o) const {
      return leaf == o.leaf && divfeat == o.divfeat && (leaf || divval == o.divval);
    }
  };
  std::vector<NodeRecord> NodeList() const;

 private:
  struct Node {
    int divfeat;  // a leaf's row, else the cut dimension
    float divval;
    Node* child1;
    Node* child2;
  };
  using Branch = cvflann::BranchStruct<Node*, float>;
  // A search's branch heap and examined rows (a row is examined in this
  // search when its stamp equals the search's).
  struct Scratch {
    explicit Scratch(size_t rows) : heap(int(rows)), checked(rows, 0u) {}
    void Begin();
    cvflann::Heap<Branch> heap;
    std::vector<uint32_t> checked;
    uint32_t stamp = 0;
  };

  // An inner node's children for a query: the one on its side, the other
  // and the other's distance bound (FLANN's: the parent's plus the cut's).
  struct Step {
    const Node* best;
    const Node* other;
    float otherDist;
  };
  Step Descend(const Node* node, const float* query, float mindist) const;

  Node* DivideTree(int* ind, int count);
  void MeanSplit(int* ind, int count, int& index, int& cutfeat, float& cutval);
  int SelectDivision(const float* v);
  void PlaneSplit(int* ind, int count, int cutfeat, float cutval, int& lim1, int& lim2);

  // The per-query rule: exact search for unlimited checks; else the window
  // pass when asked, then, unless it filled the set, a pass without it.
  template <class Result, class Clear>
  void SearchQuery(Result& result, Clear clear, const float* query, const QvPoint2D32f* queryPoint, bool windowPass,
                   const SearchParams& params, Scratch& scratch);
  template <class Result>
  void Search(Result& result, const float* query, int maxChecks, float epsError, bool windowMode,
              const ROIConstraint* constraint, Scratch& scratch);
  template <class Result>
  void SearchLevel(Result& result, const float* query, const Node* node, float mindist, int& checkCount, int maxChecks,
                   float epsError, const ROIConstraint* constraint, Scratch& scratch);
  template <class Result>
  void SearchLevelExact(Result& result, const float* query, const Node* node, float mindist, float epsError);
  static void RunTask(void* owner, void* task);

 public:
  const QvPoint2D32f* m_pQueryPoints = nullptr;
  const QvPoint2D32f* m_pDataPoints = nullptr;

 private:
  static constexpr int32_t kTaskFindNeighbors = 1;
  static constexpr int kSampleMean = 100;
  static constexpr int kRandDim = 5;

  cvflann::Matrix<float> m_data;
  size_t m_nSize = 0;
  size_t m_nVeclen = 0;
  int m_nTrees = 4;
  std::vector<int> m_vind;
  std::vector<float> m_mean, m_var;
  std::vector<Node> m_nodes;  // every tree's nodes; reserved once per build
  std::vector<Node*> m_roots;
  engutil::DescriptorL2 m_distance;
  engutil::RandomGenerator m_random;
  int32_t m_nThreadCount = 1;
  engutil::PCritSec m_queueLock;
  TWorkerPool<kTaskFindNeighbors, &KDTreeIndex::RunTask> m_pool;
};

}  // namespace yoska
