// The engine's randomised k-d tree: build, window search and the search pool.
#include "faceswap/models/imagealignment/KDTreeIndex.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <utility>

#include "engutil/core/Common.h"

namespace yoska {

namespace {

constexpr uint32_t kBuildSeed = 2012;
constexpr int kWindowHalf = 75;
constexpr int kWindowSide = 150;

// FLANN's simple k-nearest set over arrays of its own, emptied by init().
class SimpleResult {
 public:
  // The set holds raw pointers into the two vectors, so a copied object would still write into the
  // original's arrays. Capacity is an int here; knnSearch turns away any knn that doesn't fit.
  explicit SimpleResult(size_t knn) : m_indices(knn), m_dists(knn), m_set(int(knn)) { Clear(); }
  void Clear() { m_set.init(m_indices.data(), m_dists.data()); }
  cvflann::KNNSimpleResultSet<float>& Set() { return m_set; }
  size_t Size() const { return m_set.size(); }
  const int* Indices() const { return m_indices.data(); }
  const float* Dists() const { return m_dists.data(); }

 private:
  std::vector<int> m_indices;
  std::vector<float> m_dists;
  cvflann::KNNSimpleResultSet<float> m_set;
};

// A result set as the search reads it: through the class's own members
// for a set of known kind, else through its virtual ones.
template <class S>
struct DirectSet {
  S& s;
  bool full() const { return s.S::full(); }
  float worstDist() const { return s.S::worstDist(); }
  void addPoint(float dist, int index) { s.S::addPoint(dist, index); }
};
struct AnySet {
  cvflann::ResultSet<float>& s;
  bool full() const { return s.full(); }
  float worstDist() const { return s.worstDist(); }
  void addPoint(float dist, int index) { s.addPoint(dist, index); }
};

// The square is half-open and in whole pixels: a centre at x = 100.7 gives cx = 25 and takes x
// from 25 to 174. The casts cut toward zero, so a point at -0.5 counts as pixel 0.
bool InWindow(const ROIConstraint& window, const QvPoint2D32f& p) {
  const int cx = int(window.center.x - float(kWindowHalf));
  const int cy = int(window.center.y - float(kWindowHalf));
  const int x = int(p.x), y = int(p.y);
  return cx <= x && x < cx + kWindowSide && cy <= y && y < cy + kWindowSide;
}

}  // namespace

// Raising the stamp makes all earlier marks stale at once, without rewriting one entry per row for
// each search. Stamp 0 is reserved for rows never examined; a search running with it would skip
// all unmarked rows.
void KDTreeIndex::Scratch::Begin() {
  heap.clear();
  if (++stamp == 0) {  // wrapped: forget every earlier search
    std::fill(checked.begin(), checked.end(), 0u);
    stamp = 1;
  }
}

// Only sizes the work arrays and starts the workers; until buildIndex runs there are no roots and
// a search finds nothing. The pool gets this as the owner that RunTask casts back. A negative tree
// count becomes 0.
KDTreeIndex::KDTreeIndex(const cvflann::Matrix<float>& data, const KDTreeIndexParams& params)
    : m_data(data), m_nSize(data.rows), m_nVeclen(data.cols), m_nTrees(std::max(0, params.trees)) {
  m_vind.resize(m_nSize);
  m_mean.resize(m_nVeclen);
  m_var.resize(m_nVeclen);
  m_nThreadCount = std::max(1, engutil::GetHardwareThreadCount());
  m_pool.InitWorkThreads(m_nThreadCount, this);
}

// The pool is shut down in the body, before the members its workers read are destroyed.
KDTreeIndex::~KDTreeIndex() { m_pool.UnInitWorkThreads(); }

void KDTreeIndex::buildIndex() {
  // The C library's generator is left alone: nothing here draws from it,
  // and reseeding it would move the other engines' sequences.
  m_random.SetRandomSeed(kBuildSeed);
  // Old roots point into m_nodes, so both are reset together. Null roots are skipped by the
  // searches and by NodeList, which covers the early return below.
  m_roots.assign(size_t(m_nTrees), nullptr);
  m_nodes.clear();
  // No points or no dimensions: no tree to build, every search finds none.
  if (m_nSize == 0 || m_nVeclen == 0) return;
  // A tree with n leaves has n - 1 inner nodes, so 4 trees over 1000 rows need 4 * 1999 = 7996
  // nodes. The reserve must cover them all: nodes link by raw pointer, and a reallocation during
  // the build would leave roots, children and DivideTree's own node dangling.
  m_nodes.reserve(size_t(m_nTrees) * (2 * m_nSize - 1));
  for (size_t i = 0; i < m_nSize; ++i) m_vind[i] = int(i);
  for (int t = 0; t < m_nTrees; ++t) {
    // A Fisher-Yates shuffle, continuing from the order the previous tree left. As MeanSplit
    // samples only a node's first rows, a new order gives each tree other means and cuts, which is
    // what makes several trees worth searching.
    for (size_t j = m_nSize - 1; j > 0; --j) std::swap(m_vind[j], m_vind[m_random.GetRandomNumber() % (j + 1)]);
    m_roots[size_t(t)] = DivideTree(m_vind.data(), int(m_nSize));
  }
}

// Needs count of at least 1. The rows are partitioned in place, and MeanSplit leaves at least one
// on each side, so the recursion ends with one leaf per row. The node is stored before its
// children are built.
KDTreeIndex::Node* KDTreeIndex::DivideTree(int* ind, int count) {
  m_nodes.push_back(Node{0, 0.0f, nullptr, nullptr});
  Node* node = &m_nodes.back();
  if (count == 1) {
    node->divfeat = *ind;
    return node;
  }
  int idx = 0, cutfeat = 0;
  float cutval = 0.0f;
  MeanSplit(ind, count, idx, cutfeat, cutval);
  node->divfeat = cutfeat;
  node->divval = cutval;
  node->child1 = DivideTree(ind, idx);
  node->child2 = DivideTree(ind + idx, count - idx);
  return node;
}

// Picks the cut dimension and value from the sample, then reorders all rows of the node around it.
// On return ind[0, index) belongs to child1 and the rest to child2.
void KDTreeIndex::MeanSplit(int* ind, int count, int& index, int& cutfeat, float& cutval) {
  std::fill(m_mean.begin(), m_mean.end(), 0.0f);
  std::fill(m_var.begin(), m_var.end(), 0.0f);
  // The mean and variance over the node's first rows (FLANN's sample of
  // kSampleMean + 1).
  const int cnt = std::min(kSampleMean + 1, count);
  for (int j = 0; j < cnt; ++j) {
    const float* v = m_data[size_t(ind[j])];
    for (size_t k = 0; k < m_nVeclen; ++k) m_mean[k] += v[k];
  }
  for (size_t k = 0; k < m_nVeclen; ++k) m_mean[k] /= float(cnt);
  for (int j = 0; j < cnt; ++j) {
    const float* v = m_data[size_t(ind[j])];
    for (size_t k = 0; k < m_nVeclen; ++k) {
      const float d = v[k] - m_mean[k];
      // The sums are not divided by cnt: SelectDivision only compares them with each other, and a
      // common divisor wouldn't change the order.
      m_var[k] += d * d;
    }
  }
  cutfeat = SelectDivision(m_var.data());
  cutval = m_mean[size_t(cutfeat)];

  int lim1 = 0, lim2 = 0;
  PlaneSplit(ind, count, cutfeat, cutval, lim1, lim2);
  // lim1 rows are below the cut and lim2 are at or below it; rows equal to it may go to either
  // side, so the index is put as near the middle as that allows. For 10 rows, limits 7 and 9 give
  // 7, limits 2 and 4 give 4, and limits 3 and 8 give 5.
  if (lim1 > count / 2)
    index = lim1;
  else if (lim2 < count / 2)
    index = lim2;
  else
    index = count / 2;
  // All rows on one side: split in the middle so that both children hold some.
  if (lim1 == count || lim2 == 0) index = count / 2;
}

// Keeps the up to five largest entries in descending order and returns one of them at random, so
// that trees cut along different dimensions. For 1, 4, 2, 9, 3, 5 the first five rank as 9, 4, 3,
// 2, 1; then 5 replaces 1 and moves up to second, leaving dimensions 3, 5, 1, 4, 2 to draw from.
int KDTreeIndex::SelectDivision(const float* v) {
  int num = 0;
  size_t topind[kRandDim] = {};
  for (size_t i = 0; i < m_nVeclen; ++i) {
    // The test on num comes first, as topind[num - 1] doesn't exist while the list is empty.
    if (num < kRandDim || v[i] > v[topind[num - 1]]) {
      if (num < kRandDim)
        topind[num++] = i;
      else
        topind[num - 1] = i;
      for (int j = num - 1; j > 0 && v[topind[j]] > v[topind[j - 1]]; --j) std::swap(topind[j], topind[j - 1]);
    }
  }
  // Reached only without dimensions; the modulo below would then divide by zero.
  if (num == 0) return 0;
  return int(topind[m_random.GetRandomNumber() % uint32_t(num)]);
}

// Two partition passes leave the rows below the cut in [0, lim1), those equal to it in [lim1,
// lim2) and those above it from lim2 on. Values 5, 2, 3, 7, 3 with cut 3 give lim1 = 1 and lim2 =
// 3.
void KDTreeIndex::PlaneSplit(int* ind, int count, int cutfeat, float cutval, int& lim1, int& lim2) {
  const size_t f = size_t(cutfeat);
  int left = 0, right = count - 1;
  for (;;) {
    while (left <= right && m_data[size_t(ind[left])][f] < cutval) ++left;
    while (left <= right && m_data[size_t(ind[right])][f] >= cutval) --right;
    if (left > right) break;
    std::swap(ind[left], ind[right]);
    ++left;
    --right;
  }
  lim1 = left;
  // The second pass starts at lim1, so the rows already placed below the cut are not moved again.
  right = count - 1;
  for (;;) {
    while (left <= right && m_data[size_t(ind[left])][f] <= cutval) ++left;
    while (left <= right && m_data[size_t(ind[right])][f] > cutval) --right;
    if (left > right) break;
    std::swap(ind[left], ind[right]);
    ++left;
    --right;
  }
  lim2 = left;
}

std::vector<KDTreeIndex::NodeRecord> KDTreeIndex::NodeList() const {
  std::vector<NodeRecord> out;
  for (const Node* root : m_roots) {
    std::vector<const Node*> stack;
    if (root) stack.push_back(root);
    while (!stack.empty()) {
      const Node* n = stack.back();
      stack.pop_back();
      const bool leaf = !n->child1 && !n->child2;
      out.push_back(NodeRecord{leaf, n->divfeat, leaf ? 0.0f : n->divval});
      if (!leaf) {
        // child2 is pushed first so that child1 is popped first, which gives the pre-order.
        stack.push_back(n->child2);
        stack.push_back(n->child1);
      }
    }
  }
  return out;
}

// For inner nodes only, as a leaf has no children to return. With query value 5, cut 3 and mindist
// 1 the near side is child2, and the bound for child1 is 1 + 2 * 2 = 5.
KDTreeIndex::Step KDTreeIndex::Descend(const Node* node, const float* query, float mindist) const {
  const float val = query[node->divfeat];
  const bool low = val - node->divval < 0;
  return Step{low ? node->child1 : node->child2, low ? node->child2 : node->child1,
              mindist + m_distance.accum_dist(val, node->divval, node->divfeat)};
}

// Walks from a node down to a single leaf, leaving the sibling at each cut on the heap for Search
// to take up later.
template <class Result>
void KDTreeIndex::SearchLevel(Result& result, const float* query, const Node* node, float mindist, int& checkCount,
                              int maxChecks, float epsError, const ROIConstraint* constraint, Scratch& scratch) {
  for (;;) {
    // A branch may have waited on the heap while closer rows came in, so its bound is tested
    // against the present worst distance.
    if (result.worstDist() < mindist) return;
    if (!node->child1 && !node->child2) {
      const int index = node->divfeat;
      uint32_t& checked = scratch.checked[size_t(index)];
      // Each row is a leaf in every tree, so without the stamp it could enter the result several
      // times. A repeated row doesn't count as a check.
      if (checked == scratch.stamp || (checkCount >= maxChecks && result.full())) return;
      checked = scratch.stamp;
      ++checkCount;
      // Tested after counting: rows outside the square use up checks too, which keeps a window
      // pass bounded when few rows lie inside. The distance isn't computed for them.
      if (constraint && constraint->points && !InWindow(*constraint, constraint->points[index])) return;
      result.addPoint(m_distance(m_data[size_t(index)], query, m_nVeclen), index);
      return;
    }
    const Step step = Descend(node, query, mindist);
    // While the set isn't full every sibling is kept. After that epsError above 1 drops branches
    // that could improve the result only slightly, trading accuracy for speed.
    if (step.otherDist * epsError < result.worstDist() || !result.full())
      scratch.heap.insert(Branch(const_cast<Node*>(step.other), step.otherDist));
    node = step.best;  // FLANN's tail call, mindist unchanged
  }
}

// The near child is searched in full first, so the worst distance has shrunk before the far child
// is tested. No stamps are needed, since one tree holds each row once.
template <class Result>
void KDTreeIndex::SearchLevelExact(Result& result, const float* query, const Node* node, float mindist,
                                   float epsError) {
  if (!node->child1 && !node->child2) {
    const int index = node->divfeat;
    result.addPoint(m_distance(m_data[size_t(index)], query, m_nVeclen), index);
    return;
  }
  const Step step = Descend(node, query, mindist);
  SearchLevelExact(result, query, step.best, mindist, epsError);
  if (step.otherDist * epsError <= result.worstDist())
    SearchLevelExact(result, query, step.other, step.otherDist, epsError);
}

// One descent per tree fills the heap, then the branches with the smallest bound are followed,
// whichever tree they come from. All trees share one heap and one check count.
template <class Result>
void KDTreeIndex::Search(Result& result, const float* query, int maxChecks, float epsError, bool windowMode,
                         const ROIConstraint* constraint, Scratch& scratch) {
  // A new stamp for each pass lets the pass without the window examine again the rows that the
  // window pass turned down.
  scratch.Begin();
  const ROIConstraint* leafConstraint = windowMode ? constraint : nullptr;
  int checkCount = 0;
  for (const Node* root : m_roots) {
    if (!root) continue;
    SearchLevel(result, query, root, 0.0f, checkCount, maxChecks, epsError, leafConstraint, scratch);
    // The further trees' leaves would all be skipped (FLANN's early stop).
    if (checkCount >= maxChecks && result.full()) break;
  }
  Branch branch(nullptr, 0.0f);
  // Window mode stops at maxChecks even with too few neighbours. The other mode goes on until the
  // set is full or the heap is empty: with 32 checks and knn 50 it examines more than 32 leaves.
  // popMin comes last, so no branch is taken off once the limits are met.
  while ((checkCount < maxChecks || (!windowMode && !result.full())) && scratch.heap.popMin(branch)) {
    SearchLevel(result, query, branch.node, branch.mindist, checkCount, maxChecks, epsError, leafConstraint, scratch);
  }
}

template <class Result, class Clear>
void KDTreeIndex::SearchQuery(Result& result, Clear clear, const float* query, const QvPoint2D32f* queryPoint,
                              bool windowPass, const SearchParams& params, Scratch& scratch) {
  clear();
  const float epsError = 1.0f + params.eps;
  // Exact search uses the first tree alone, since every tree holds all rows, and it ignores the
  // window.
  if (params.checks == SearchParams::kChecksUnlimited) {
    if (m_nTrees > 1) std::fprintf(stderr, "It doesn't make any sense to use more than one tree for exact search\n");
    if (!m_roots.empty() && m_roots[0]) SearchLevelExact(result, query, m_roots[0], 0.0f, epsError);
    return;
  }
  if (windowPass) {
    if (queryPoint) {
      const ROIConstraint window{*queryPoint, m_pDataPoints};
      Search(result, query, params.checks, epsError, true, &window, scratch);
    } else {
      Search(result, query, params.checks, epsError, true, nullptr, scratch);
    }
    // The window is a preference, not a filter. If knn is 2 and the square yields one row, that
    // row is dropped and the next pass looks for the two nearest anywhere. Without the clear it
    // would be added a second time, as the new stamp has forgotten it.
    if (result.full()) return;
    clear();
  }
  Search(result, query, params.checks, epsError, false, nullptr, scratch);
}

// Each call allocates marks for all indexed rows. The caller's set may be of any kind, hence the
// virtual calls through AnySet.
void KDTreeIndex::getROINeighbors(cvflann::ResultSet<float>& result, const float* query, int maxChecks, float epsError,
                                  bool windowMode, const ROIConstraint* constraint) {
  if (m_nSize == 0 || !query) return;  // nothing indexed, or no query to read
  Scratch scratch(m_nSize);
  AnySet set{result};
  Search(set, query, maxChecks, epsError, windowMode, constraint, scratch);
}

void KDTreeIndex::findNeighbors(cvflann::UniqueResultSet<float>& result, const float* query,
                                const SearchParams& params) {
  result.clear();
  if (m_nSize == 0 || !query) return;  // nothing indexed, or no query to read
  Scratch scratch(m_nSize);
  AnySet set{result};
  SearchQuery(
      set, [&result] { result.clear(); }, query, nullptr, m_pQueryPoints && m_pDataPoints, params, scratch);
}

bool KDTreeIndex::UsesHeap(size_t knn, const SearchParams& params) {
  return params.use_heap == FlannTriState::True || (params.use_heap == FlannTriState::Undefined && knn > 250);
}

// 9 rows give 1 worker, 35 give 3, and 1000 rows on a pool of 8 give 8.
int KDTreeIndex::WorkersFor(size_t rows) const {
  if (rows < 10 || m_pool.Count() < 1) return 1;
  return int(std::min<size_t>(size_t(m_pool.Count()), rows / 10));
}

int KDTreeIndex::knnSearch(const cvflann::Matrix<float>& queries, NeighborLists& indices, DistanceLists& dists,
                           size_t knn, const SearchParams& params) {
  // The outer lists grow before the checks below, so they cover the queries even when 0 is
  // returned. Lists beyond the last query are left alone.
  if (indices.size() < queries.rows) indices.resize(queries.rows);
  if (dists.size() < queries.rows) dists.resize(queries.rows);
  // The width must match because the distance reads m_nVeclen floats from each query row. The
  // limit on knn is there because the result sets count in int.
  if (m_nSize == 0 || knn == 0 || queries.rows == 0 || queries.cols != m_nVeclen ||
      knn > size_t(std::numeric_limits<int>::max()))
    return 0;
  int total = 0;
  if (!UsesHeap(knn, params)) {
    MultiThreadFindNeighbors(queries, indices, dists, knn, params, total);
    return total;
  }
  // FLANN's heap set keeps its neighbours ordered by distance, then row:
  // its copy is sorted whether or not `sorted` asks for it.
  const bool window = m_pQueryPoints && m_pDataPoints;
  cvflann::KNNUniqueResultSet<float> result(static_cast<unsigned int>(knn));
  DirectSet<cvflann::KNNUniqueResultSet<float>> set{result};
  // One scratch serves all rows, as each pass begins with a new stamp and an empty heap.
  Scratch scratch(m_nSize);
  for (size_t r = 0; r < queries.rows; ++r) {
    SearchQuery(
        set, [&result] { result.clear(); }, queries[r], window ? &m_pQueryPoints[r] : nullptr, window, params, scratch);
    const size_t n = std::min(result.size(), knn);
    indices[r].resize(n);
    dists[r].resize(n);
    result.copy(indices[r].data(), dists[r].data(), int(n));
    total += int(n);
  }
  return total;
}

// The workers write to indices[r] and dists[r] without a lock, which works because each row is
// popped by one worker only. The outer lists must already hold an entry per query; knnSearch sees
// to that, a direct caller has to do it.
void KDTreeIndex::MultiThreadFindNeighbors(const cvflann::Matrix<float>& queries, NeighborLists& indices,
                                           DistanceLists& dists, size_t knn, const SearchParams& params, int& count) {
  const int workers = WorkersFor(queries.rows);
  std::deque<int> pending;
  for (size_t r = 0; r < queries.rows; ++r) pending.push_back(int(r));
  std::vector<KD_TParam_FindNeighbors> tasks(static_cast<size_t>(workers));
  for (int i = 0; i < workers; ++i) {
    // Tasks point to this call's locals, and the pool to the tasks, so DoMultiThreadProcess must
    // not return before the workers are done. The vector has its final size already, which keeps
    // the addresses valid.
    tasks[size_t(i)] = KD_TParam_FindNeighbors{&queries, knn, &params, &pending, &indices, &dists, 0};
    m_pool.Slot(i).command = kTaskFindNeighbors;
    m_pool.Slot(i).task = &tasks[size_t(i)];
  }
  m_pool.DoMultiThreadProcess(workers);
  for (const KD_TParam_FindNeighbors& task : tasks) count += task.found;
}

// Plain function the pool can call; owner is the index handed to InitWorkThreads.
void KDTreeIndex::RunTask(void* owner, void* task) {
  static_cast<KDTreeIndex*>(owner)->Proc_FindNeighbors(static_cast<KD_TParam_FindNeighbors*>(task));
}

int KDTreeIndex::Proc_FindNeighbors(KD_TParam_FindNeighbors* task) {
  const bool window = m_pQueryPoints && m_pDataPoints;
  // Result set and scratch belong to this worker, and the trees are only read, so the row queue is
  // the only thing that needs the lock.
  SimpleResult result(task->knn);
  DirectSet<cvflann::KNNSimpleResultSet<float>> set{result.Set()};
  Scratch scratch(m_nSize);
  int total = 0;
  for (;;) {
    int row = 0;
    {
      // Held just for taking one row; the block ends before the search, or the workers would run
      // one after another. Taking single rows also evens out slow and fast queries.
      engutil::PAutoLock lock(m_queueLock);
      if (task->pendingRows->empty()) break;
      row = task->pendingRows->front();
      task->pendingRows->pop_front();
    }
    SearchQuery(
        set, [&result] { result.Clear(); }, (*task->queries)[size_t(row)], window ? &m_pQueryPoints[row] : nullptr,
        window, *task->params, scratch);
    const size_t n = std::min(result.Size(), task->knn);
    if (n == 0) continue;
    (*task->indices)[size_t(row)].assign(result.Indices(), result.Indices() + n);
    (*task->dists)[size_t(row)].assign(result.Dists(), result.Dists() + n);
    total += int(n);
  }
  // Written once at the end; MultiThreadFindNeighbors adds the counts up after the pool has
  // finished.
  task->found = total;
  return total;
}

}  // namespace yoska
