// The feature matcher's k-d tree: repeatable builds, exact and approximate
// neighbours against a brute-force scan, the heap and pool paths, the
// workers a search starts (FakeHost), the position window and its second
// pass, and the small and empty indexes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "FakeHost.h"
#include "faceswap/models/imagealignment/KDTreeIndex.h"

namespace {

using namespace yoska;

struct Rows {
  std::vector<float> values;
  size_t cols;
  Rows(size_t rows, size_t cols_) : values(rows * cols_), cols(cols_) {}
  float* operator[](size_t r) { return values.data() + r * cols; }
  cvflann::Matrix<float> Matrix() { return cvflann::Matrix<float>(values.data(), values.size() / cols, cols); }
};

// SIFT-like rows: non-negative, unit length.
Rows RandomRows(size_t rows, size_t cols, unsigned seed) {
  Rows out(rows, cols);
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> value(0.0f, 0.3f);
  for (size_t r = 0; r < rows; ++r) {
    float norm = 0.0f;
    for (size_t c = 0; c < cols; ++c) norm += (out[r][c] = value(random)) * out[r][c];
    for (size_t c = 0; c < cols; ++c) out[r][c] /= std::sqrt(norm);
  }
  return out;
}

// Queries near indexed rows: row 7k + 3 with a little noise, for each k.
Rows NearQueries(Rows& data, size_t count, unsigned seed) {
  Rows out(count, data.cols);
  std::mt19937 random(seed);
  std::normal_distribution<float> noise(0.0f, 0.002f);
  for (size_t q = 0; q < count; ++q)
    for (size_t c = 0; c < data.cols; ++c)
      out[q][c] = data[(7 * q + 3) % (data.values.size() / data.cols)][c] + noise(random);
  return out;
}

// The k nearest rows by a scan in double precision.
std::vector<int> BruteForce(Rows& data, const float* query, size_t k) {
  const size_t rows = data.values.size() / data.cols;
  std::vector<std::pair<double, int>> all;
  for (size_t r = 0; r < rows; ++r) {
    double d = 0;
    for (size_t c = 0; c < data.cols; ++c) d += double(data[r][c] - query[c]) * double(data[r][c] - query[c]);
    all.emplace_back(d, int(r));
  }
  std::sort(all.begin(), all.end());
  std::vector<int> out;
  for (size_t i = 0; i < k && i < all.size(); ++i) out.push_back(all[i].second);
  return out;
}

SearchParams Params(int checks, FlannTriState heap = FlannTriState::Undefined) {
  SearchParams p;
  p.checks = checks;
  p.use_heap = heap;
  return p;
}

TEST(KDTreeIndex, BuildsRepeatAndHoldEveryRowOnce) {
  Rows data = RandomRows(500, 128, 1);
  KDTreeIndex first(data.Matrix(), KDTreeIndexParams{2});
  KDTreeIndex second(data.Matrix(), KDTreeIndexParams{2});
  first.buildIndex();
  second.buildIndex();
  const std::vector<KDTreeIndex::NodeRecord> nodes = first.NodeList();
  ASSERT_EQ(nodes.size(), 2u * (2 * 500 - 1));
  EXPECT_TRUE(nodes == second.NodeList());
  second.buildIndex();  // a rebuild of the same index gives the same trees too
  EXPECT_TRUE(nodes == second.NodeList());

  // Each tree has every row as exactly one leaf, and the two trees differ.
  const size_t perTree = 2 * 500 - 1;
  for (size_t t = 0; t < 2; ++t) {
    std::multiset<int> leaves;
    for (size_t i = t * perTree; i < (t + 1) * perTree; ++i)
      if (nodes[i].leaf) leaves.insert(nodes[i].divfeat);
    ASSERT_EQ(leaves.size(), 500u);
    EXPECT_EQ(std::set<int>(leaves.begin(), leaves.end()).size(), 500u);
  }
  EXPECT_FALSE(std::equal(nodes.begin(), nodes.begin() + long(perTree), nodes.begin() + long(perTree)));

  Rows queries = NearQueries(data, 60, 2);
  NeighborLists i1, i2;
  DistanceLists d1, d2;
  EXPECT_EQ(first.knnSearch(queries.Matrix(), i1, d1, 2, Params(32)), 120);
  EXPECT_EQ(second.knnSearch(queries.Matrix(), i2, d2, 2, Params(32)), 120);
  EXPECT_EQ(i1, i2);
  EXPECT_EQ(d1, d2);
}

// Exact search (one tree and, with its warning, two) is the brute-force
// answer; approximate search finds the planted row first, its lists nearest
// first with the distance to that row; the heap path gives the same lists
// as the pool, and findNeighbors the same as knnSearch.
TEST(KDTreeIndex, NeighboursAgainstBruteForce) {
  Rows data = RandomRows(500, 128, 3);
  Rows queries = NearQueries(data, 40, 4);
  Rows far = RandomRows(40, 128, 5);
  for (int trees : {1, 2}) {
    KDTreeIndex index(data.Matrix(), KDTreeIndexParams{trees});
    index.buildIndex();
    NeighborLists indices;
    DistanceLists dists;
    testing::internal::CaptureStderr();
    EXPECT_EQ(index.knnSearch(far.Matrix(), indices, dists, 3, Params(SearchParams::kChecksUnlimited)), 120);
    const bool warned = testing::internal::GetCapturedStderr().find("more than one tree") != std::string::npos;
    EXPECT_EQ(warned, trees > 1);
    for (size_t q = 0; q < 40; ++q) EXPECT_EQ(indices[q], BruteForce(data, far[q], 3)) << trees << " trees, " << q;
  }

  KDTreeIndex index(data.Matrix(), KDTreeIndexParams{1});
  index.buildIndex();
  const engutil::DescriptorL2 distance;
  NeighborLists pooled, heaped;
  DistanceLists pooledDists, heapedDists;
  EXPECT_EQ(index.knnSearch(queries.Matrix(), pooled, pooledDists, 2, Params(128, FlannTriState::False)), 80);
  EXPECT_EQ(index.knnSearch(queries.Matrix(), heaped, heapedDists, 2, Params(128, FlannTriState::True)), 80);
  EXPECT_EQ(pooled, heaped);
  EXPECT_EQ(pooledDists, heapedDists);
  for (size_t q = 0; q < 40; ++q) {
    ASSERT_EQ(pooled[q].size(), 2u);
    EXPECT_EQ(pooled[q][0], int((7 * q + 3) % 500)) << q;
    EXPECT_LE(pooledDists[q][0], pooledDists[q][1]);
    EXPECT_EQ(pooledDists[q][0], distance(data[size_t(pooled[q][0])], static_cast<const float*>(queries[q]), 128));
    cvflann::KNNUniqueResultSet<float> one(2);
    index.findNeighbors(one, queries[q], Params(128));
    std::vector<int> rows(2);
    std::vector<float> d(2);
    one.copy(rows.data(), d.data(), 2);
    EXPECT_EQ(rows, pooled[q]) << q;
  }
}

TEST(KDTreeIndex, PathAndWorkerChoice) {
  struct Heap {
    size_t knn;
    FlannTriState use;
    bool heap;
  };
  for (const Heap& c : {Heap{2, FlannTriState::Undefined, false}, Heap{250, FlannTriState::Undefined, false},
                        Heap{251, FlannTriState::Undefined, true}, Heap{2, FlannTriState::True, true},
                        Heap{400, FlannTriState::False, false}})
    EXPECT_EQ(KDTreeIndex::UsesHeap(c.knn, Params(32, c.use)), c.heap) << c.knn << " " << int(c.use);

  Rows data = RandomRows(50, 16, 6);
  struct Workers {
    int threads;
    size_t rows;
    int workers;
  };
  for (const Workers& c : {Workers{8, 9, 1}, Workers{8, 10, 1}, Workers{8, 19, 1}, Workers{8, 40, 4},
                           Workers{8, 1000, 8}, Workers{1, 1000, 1}, Workers{0, 1000, 1}}) {
    fakehost::FakeHost host({{"machdep.cpu.thread_count", c.threads}});
    KDTreeIndex index(data.Matrix());
    EXPECT_EQ(index.WorkersFor(c.rows), c.workers) << c.threads << " threads, " << c.rows << " rows";
  }
}

// The same lists from one worker and from eight (thread sanitizer too), on
// enough rows that all eight run, with and without the window.
TEST(KDTreeIndex, AnyWorkerCountGivesTheSameLists) {
  Rows data = RandomRows(400, 128, 7);
  Rows queries = RandomRows(200, 128, 8);
  std::vector<QvPoint2D32f> dataAt(400), queryAt(200);
  for (size_t i = 0; i < 400; ++i) dataAt[i] = QvPoint2D32f{float(i % 20) * 30.0f, float(i / 20) * 30.0f};
  for (size_t i = 0; i < 200; ++i) queryAt[i] = QvPoint2D32f{float(i % 10) * 55.0f, float(i / 10) * 25.0f};
  for (bool window : {false, true}) {
    NeighborLists lists[2];
    DistanceLists dists[2];
    for (int run = 0; run < 2; ++run) {
      fakehost::FakeHost host({{"machdep.cpu.thread_count", run == 0 ? 1 : 8}});
      KDTreeIndex index(data.Matrix(), KDTreeIndexParams{1});
      ASSERT_EQ(index.WorkersFor(200), run == 0 ? 1 : 8);
      index.buildIndex();
      if (window) index.SetPositions(queryAt.data(), dataAt.data());
      EXPECT_EQ(index.knnSearch(queries.Matrix(), lists[run], dists[run], 2, Params(64)), 400);
    }
    EXPECT_EQ(lists[0], lists[1]) << window;
    EXPECT_EQ(dists[0], dists[1]) << window;
  }
}

// Six rows along one axis, row k at value k: a query at 0 has rows 0, 1, 2
// ... nearest in that order. The window (150 x 150 from truncated
// center - 75) decides which rows the first pass may take; fewer than two
// inside sends the query to the plain pass.
TEST(KDTreeIndex, PositionWindowAndItsSecondPass) {
  Rows data(6, 4);
  for (size_t r = 0; r < 6; ++r) {
    data[r][0] = float(r);
    data[r][1] = data[r][2] = data[r][3] = 0.0f;
  }
  Rows query(1, 4);
  std::fill(query.values.begin(), query.values.end(), 0.0f);
  const QvPoint2D32f far{5000.0f, 5000.0f};
  struct Case {
    const char* name;
    QvPoint2D32f center;
    std::vector<QvPoint2D32f> at;  // positions of rows 0 .. 5
    std::vector<int> expected;
    int checks = 64;
  };
  // center 100.5: cx = (int)25.5 = 25, inside for 25 <= (int)x < 175.
  const std::vector<Case> cases = {
      {"rows 3 and 5 inside", {100.5f, 100.5f}, {far, far, far, {30, 30}, far, {170, 170}}, {3, 5}},
      {"the edges", {100.5f, 100.5f}, {{24.9f, 100}, {175, 100}, {174.9f, 25}, {100, 25.0f}, far, far}, {2, 3}},
      {"one inside", {100.5f, 100.5f}, {far, far, far, far, {100, 100}, far}, {0, 1}},
      {"none inside", {100.5f, 100.5f}, {far, far, far, far, far, far}, {0, 1}},
      // The window pass stops at the budget, before it reaches rows 4 and 5.
      {"inside past the budget", {100.5f, 100.5f}, {far, far, far, far, {100, 100}, {90, 90}}, {0, 1}, 2},
  };
  for (const Case& c : cases) {
    for (FlannTriState heap : {FlannTriState::False, FlannTriState::True}) {
      KDTreeIndex index(data.Matrix(), KDTreeIndexParams{1});
      index.buildIndex();
      index.SetPositions(&c.center, c.at.data());
      NeighborLists indices;
      DistanceLists dists;
      EXPECT_EQ(index.knnSearch(query.Matrix(), indices, dists, 2, Params(c.checks, heap)), 2) << c.name;
      EXPECT_EQ(indices[0], c.expected) << c.name << (heap == FlannTriState::True ? " (heap)" : " (pool)");
    }
  }
}

// One row: lists of one; no rows: 0, the lists grown to the queries and
// left as they were; knn 0 or queries of another width: nothing.
TEST(KDTreeIndex, SmallAndEmptyIndexes) {
  Rows one = RandomRows(1, 128, 9);
  Rows queries = RandomRows(12, 128, 10);
  for (FlannTriState heap : {FlannTriState::False, FlannTriState::True}) {
    KDTreeIndex index(one.Matrix(), KDTreeIndexParams{1});
    index.buildIndex();
    NeighborLists indices;
    DistanceLists dists;
    EXPECT_EQ(index.knnSearch(queries.Matrix(), indices, dists, 2, Params(32, heap)), 12);
    for (size_t q = 0; q < 12; ++q) EXPECT_EQ(indices[q], std::vector<int>{0});
  }

  Rows none(0, 128);
  KDTreeIndex empty(none.Matrix());
  empty.buildIndex();
  EXPECT_TRUE(empty.NodeList().empty());
  NeighborLists indices(2, std::vector<int>{7, 8});
  DistanceLists dists(2, std::vector<float>{1.0f});
  EXPECT_EQ(empty.knnSearch(queries.Matrix(), indices, dists, 2, Params(32)), 0);
  ASSERT_EQ(indices.size(), 12u);
  ASSERT_EQ(dists.size(), 12u);
  EXPECT_EQ(indices[1], (std::vector<int>{7, 8}));
  EXPECT_TRUE(indices[2].empty());

  KDTreeIndex index(one.Matrix());
  index.buildIndex();
  NeighborLists untouched;
  DistanceLists untouchedDists;
  EXPECT_EQ(index.knnSearch(queries.Matrix(), untouched, untouchedDists, 0, Params(32)), 0);
  Rows narrow = RandomRows(3, 64, 11);
  EXPECT_EQ(index.knnSearch(narrow.Matrix(), untouched, untouchedDists, 2, Params(32)), 0);
  for (const std::vector<int>& list : untouched) EXPECT_TRUE(list.empty());
}

}  // namespace
