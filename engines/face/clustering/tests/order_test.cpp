// The group order: by face count, the similarity order's clusters and its
// three passes, the merge limit, the chunks, the other groups' places and
// the written positions; and the representative faces of a face list.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ClusterDB.h"
#include "ConnectionCheck.h"
#include "TempFolder.h"
#include "face/clustering/FaceCluster.h"
#include "face/clustering/FaceRecogShare.h"

using namespace face;
using namespace clusterdb;

namespace ordertest {

class OrderTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    engine_ = std::make_unique<FakeFaceRecog>(folder_);
    ASSERT_TRUE(engine_->InitDB());
  }
  // A group of `faces` unnamed faces, each with histogram `h`.
  void AddGroup(int id, int type, int faces, const Histogram& h, int person = -1) {
    CppSQLite3Buffer sql;
    Exec(*engine_, sql.format("INSERT INTO SV_group (id, face_cnt, group_type, group_order) VALUES (%d, %d, %d, 77)",
                              id, faces, type));
    const std::string text = LBPText(h);
    for (int k = 0; k < faces; ++k)
      Exec(*engine_, sql.format("INSERT INTO SV_face (group_id, person_id, face_neighbor, face_lbp) VALUES (%d, %d, "
                                "%d, %Q)",
                                id, person, id, text.c_str()));
  }
  std::vector<int32_t> Order(bool byFaceCount) {
    CGroupOrderDeterminer order(engine_.get());
    order.ArrangeAllGroups(byFaceCount);
    return order.m_order;
  }
  std::unique_ptr<FakeFaceRecog> engine_;
};

}  // namespace ordertest

using ordertest::OrderTest;

TEST_F(OrderTest, ByFaceCountThenSingleFaceThenUnimportant) {
  CGroupOrderDeterminer empty(engine_.get());
  empty.ArrangeAllGroups(true);
  EXPECT_TRUE(empty.m_order.empty());
  empty.UpdateGroupOrder();

  AddGroup(12, 0, 7, Full(0));
  AddGroup(5, 0, 7, Full(0));
  AddGroup(30, 2, 4, Full(0));
  AddGroup(20, 1, 1, Full(0));
  AddGroup(21, 1, 1, Full(0));
  AddGroup(40, 0, 9, Full(0), 3);  // named faces only: no place
  CGroupOrderDeterminer order(engine_.get());
  order.ArrangeAllGroups(true);
  order.ArrangeAllGroups(true);  // afresh, not appended
  EXPECT_EQ(order.m_order, (std::vector<int32_t>{5, 12, 21, 20, 30}));
  order.UpdateGroupOrder();
  EXPECT_EQ(Scalar(*engine_, "SELECT group_order FROM SV_group WHERE id = 5"), 0);
  EXPECT_EQ(Scalar(*engine_, "SELECT group_order FROM SV_group WHERE id = 12"), 1);
  EXPECT_EQ(Scalar(*engine_, "SELECT group_order FROM SV_group WHERE id = 30"), 4);
  EXPECT_EQ(Scalar(*engine_, "SELECT group_order FROM SV_group WHERE id = 40"), 77);
}

TEST_F(OrderTest, SimilarityClustersAndTheirPasses) {
  // {A 12, B 6, C 3} alike, {D 10, E 9} alike, the two far apart.
  AddGroup(1, 0, 12, Full(0));   // A
  AddGroup(2, 0, 6, Full(0));    // B
  AddGroup(3, 0, 3, Full(0));    // C
  AddGroup(4, 0, 10, Full(500));  // D
  AddGroup(5, 0, 9, Full(500));   // E
  EXPECT_EQ(Order(false), (std::vector<int32_t>{1, 4, 5, 2, 3}));
}

TEST_F(OrderTest, ClustersMergeUpTo7900) {
  // U (30 bins) and V (2 bins) lie 7396 + V's total apart; W is far from U.
  for (const auto& [v, merges] : {std::pair<int, bool>{252, true}, {253, false}}) {
    engine_.reset();
    TearDown();
    SetUp();
    AddGroup(1, 0, 10, Full(0));                        // U
    AddGroup(2, 0, 4, Full(100));                       // W
    AddGroup(3, 0, 3, Bins({{1000, v}, {1001, v}}));    // V
    EXPECT_EQ(Order(false), merges ? (std::vector<int32_t>{1, 3, 2}) : (std::vector<int32_t>{1, 2, 3})) << v;
  }
}

TEST_F(OrderTest, ChunksAndClusterDistance) {
  using Chunks = std::vector<std::pair<size_t, size_t>>;
  EXPECT_EQ(CGroupOrderDeterminer::Chunks(3001), (Chunks{{0, 3000}, {3000, 3001}}));
  EXPECT_EQ(CGroupOrderDeterminer::Chunks(3000), (Chunks{{0, 3000}}));
  EXPECT_TRUE(CGroupOrderDeterminer::Chunks(0).empty());

  CBottomTriangleMatrix<float> m;
  ASSERT_TRUE(m.Allocate(3));
  m.m_diagonal = 0;
  m.Set(1, 0, 100), m.Set(2, 0, 300), m.Set(2, 1, 500);
  GOD_FaceGroup a, b, none;
  a.indices = {0, 1};
  b.indices = {2};
  EXPECT_EQ(CGroupOrderDeterminer::GroupDisance(m, a, b), 400.0f);
  EXPECT_EQ(CGroupOrderDeterminer::GroupDisance(m, a, a), 50.0f);
  EXPECT_FLOAT_EQ(CGroupOrderDeterminer::GroupDisance(m, a, none), 1.7014117e38f);

  // One representative: one cluster, nothing merged.
  AddGroup(8, 0, 2, Full(0));
  CGroupOrderDeterminer order(engine_.get());
  order.m_candidates = {8, 99};  // 99 has no row: left out
  order.Cluster(0, 2);
  ASSERT_EQ(order.m_clusters.size(), 1u);
  EXPECT_EQ(order.m_clusters[0].members.size(), 1u);
  EXPECT_EQ(order.m_clusters[0].total, 2);
  EXPECT_EQ(order.m_clusters[0].members[0].lbp, nullptr);  // released after the chunk
}

TEST_F(OrderTest, RepresentativeFaces) {
  const std::string alike = LBPText(Full(0)), left = LBPText(Bins({{0, 2}})), right = LBPText(Bins({{1, 2}}));
  const std::string* histograms[] = {&alike, &alike, &alike, &left, &right};
  CppSQLite3Buffer sql;
  for (int id = 1; id <= 5; ++id)
    Exec(*engine_, sql.format("INSERT INTO SV_face (id, representative, face_lbp) VALUES (%d, %d, %Q)", id,
                              id == 2 ? 1 : 0, histograms[id - 1]->c_str()));
  std::vector<int32_t> marks;
  EXPECT_EQ(SetRepresentativeFaces(marks, {}, engine_.get()), 0);
  EXPECT_EQ(Scalar(*engine_, "SELECT representative FROM SV_face WHERE id = 2"), 1);

  marks = {0};
  EXPECT_EQ(SetRepresentativeFaces(marks, {4}, engine_.get()), 1);
  EXPECT_EQ(marks, (std::vector<int32_t>{1}));
  EXPECT_EQ(Scalar(*engine_, "SELECT representative FROM SV_face WHERE id = 4"), 1);

  // Identical histograms: only the first face.
  marks = {0, 1, 0};
  EXPECT_EQ(SetRepresentativeFaces(marks, {1, 2, 3}, engine_.get()), 1);
  EXPECT_EQ(marks, (std::vector<int32_t>{1, 0, 0}));
  // Equal positive distances from the mean: the first face only.
  marks = {1, 0};
  EXPECT_EQ(SetRepresentativeFaces(marks, {4, 5}, engine_.get()), 1);
  EXPECT_EQ(marks, (std::vector<int32_t>{1, 0}));
  // Nearest and farthest both marked.
  marks = {0, 0, 0};
  EXPECT_EQ(SetRepresentativeFaces(marks, {1, 4, 2}, engine_.get()), 1);
  EXPECT_EQ(marks, (std::vector<int32_t>{1, 1, 0}));
  EXPECT_EQ(Scalar(*engine_, "SELECT SUM(representative) FROM SV_face"), 2);

  // A refused UPDATE: 0, everything rolled back.
  Exec(*engine_, "CREATE TRIGGER refuse BEFORE UPDATE ON SV_face WHEN NEW.id = 3 AND NEW.representative = 1 "
                 "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  marks = {0, 0};
  EXPECT_EQ(SetRepresentativeFaces(marks, {4, 3}, engine_.get()), 0);
  EXPECT_EQ(Scalar(*engine_, "SELECT representative FROM SV_face WHERE id = 4"), 1);
  EXPECT_EQ(Scalar(*engine_, "SELECT representative FROM SV_face WHERE id = 1"), 1);
  EXPECT_EQ(SetRepresentativeFaces(marks, {4}, nullptr), 0);
}

// An allocation failing anywhere in the similarity order gives the
// connection back, and the next order is the whole one.
TEST_F(OrderTest, AFailedAllocationGivesTheConnectionBack) {
  AddGroup(1, 0, 12, Full(0));
  AddGroup(2, 0, 6, Full(0));
  AddGroup(4, 0, 10, Full(500));
  const std::vector<int32_t> whole = Order(false);
  ASSERT_TRUE(connectioncheck::FreeAfterEachFailedAllocation(*engine_, [&] { Order(false); }));
  EXPECT_EQ(Order(false), whole);
}
