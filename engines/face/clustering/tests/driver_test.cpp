// The clustering driver over a test database: the folder lookup, the
// in-folder batches and the faces they load, the time-group sets, the final
// stage with its progress, its failures and its clean-up, and a database
// of synthetic faces clustered from no groups to ordered final groups with
// representative faces.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ClusterDB.h"
#include "LogLines.h"
#include "TempFolder.h"
#include "face/clustering/FaceCluster.h"
#include "face/clustering/FaceClusterUnit.h"

using namespace face;
using namespace clusterdb;

namespace drivertest {

// Each test gets a new engine and database in its own folder, so ids and row counts start from
// nothing.
class DriverTest : public TempFolderTest {
 protected:
  // The base's SetUp runs first because the engine is built over folder_. A failed ASSERT_TRUE
  // here keeps the test body from running.
  void SetUp() override {
    TempFolderTest::SetUp();
    engine_ = std::make_unique<FakeFaceRecog>(folder_);
    ASSERT_TRUE(engine_->InitDB());
    engine_->cpuCount = 3;
  }
  void AddFolder(int id, const char* name) {
    // %Q puts the name in quotes and doubles any quote inside it, so the name needs none of its
    // own.
    CppSQLite3Buffer sql;
    Exec(*engine_, sql.format("INSERT INTO SV_folder (id, folder_name) VALUES (%d, %Q)", id, name));
  }
  int Count(const char* sql) { return Scalar(*engine_, sql); }
  std::unique_ptr<FakeFaceRecog> engine_;
};

}  // namespace drivertest

using drivertest::DriverTest;

TEST_F(DriverTest, FolderLookupAppendsTheSlash) {
  AddFolder(3, "/photos/a/");
  AddFolder(9, "/");
  AddPhoto(*engine_, 1, 3, 100);
  AddPhoto(*engine_, 2, 9, 100);
  AddFace(*engine_, 1, 3, 1, 1, nullptr);
  AddFace(*engine_, 2, 9, 2, 2, nullptr);
  CFaceCluster cluster(engine_.get());
  // No folder has the id -7, so the value shows whether the lookup wrote to id. An unknown path
  // also returns 0 and leaves id as it was; the caller has to set it beforehand to tell the two
  // apart.
  int32_t id = -7;
  EXPECT_EQ(cluster.GetFolderID(id, "/photos/a"), 0);
  EXPECT_EQ(id, 3);
  id = -7;
  EXPECT_EQ(cluster.GetFolderID(id, "/photos/b"), 0);
  EXPECT_EQ(id, -7);

  EXPECT_EQ(cluster.Cluster("/photos/b"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM SV_tgroup"), 0);
  // Only the photo in folder 3 is clustered. The count of 1 and the check on face 1 together show
  // that face 2, in the other folder, was left alone.
  EXPECT_EQ(cluster.Cluster("/photos/a"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM SV_face WHERE tgroup_id <> -1"), 1);
  EXPECT_EQ(Count("SELECT tgroup_id <> -1 FROM SV_face WHERE id = 1"), 1);
  EXPECT_EQ(cluster.Cluster(""), 0);
  EXPECT_EQ(Count("SELECT tgroup_id <> -1 FROM SV_face WHERE id = 2"), 1);
  int32_t photos = 0;
  EXPECT_EQ(cluster.GetPhotoCountFromFolderID(photos, 3), 0);
  EXPECT_EQ(photos, 1);
}

// The 7000 loadable faces make batches of 3000, 3000 and 1000, so faces 6001 to 7000 form the last
// one. Poses 1 to 3 alternate by id, yet all fall into one band, as the single group_pose at the
// end confirms.
TEST_F(DriverTest, InFolderBatchesOfAtMost3000Faces) {
  AddFolder(1, "/big/");
  AddPhoto(*engine_, 1, 1, 100);
  const std::string same = LBPText(Full(0));
  // One transaction around the inserts, since SQLite would otherwise commit each of the thousands
  // of rows by itself.
  Exec(*engine_, "BEGIN TRANSACTION");
  // One photo, so no two faces ever merge; the last 1000 faces are alike.
  for (int id = 1; id <= 7000; ++id) AddFace(*engine_, id, 1, 1, 1 + id % 3, id > 6000 ? &same : nullptr);
  // Never loaded: no pose band, or a final group already.
  AddFace(*engine_, 7001, 1, 1, 0, nullptr);
  AddFace(*engine_, 7002, 1, 1, 8, nullptr);
  AddFace(*engine_, 7003, 1, 1, 2, nullptr, 1, 44);
  Exec(*engine_, "END TRANSACTION");
  CFaceCluster cluster(engine_.get());
  ASSERT_EQ(cluster.Cluster(1), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM SV_tgroup"), 7000);
  // The first count covers the whole table and the second only the ids above 7000. Both being 3
  // means the faces left out are exactly the three that must not be loaded.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM SV_face WHERE tgroup_id = -1"), 3);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM SV_face WHERE id > 7000 AND tgroup_id = -1"), 3);
  // Each batch's close share is its own: the third batch holds only the
  // 1000 alike faces.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM SV_tgroup WHERE similarity_ratio = 1"), 1000);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM SV_tgroup WHERE similarity_ratio = 0"), 6000);
  // Each face has a group of its own, so 1000 groups with ratio 1 and a lowest face id of 6001 pin
  // them to faces 6001 to 7000.
  EXPECT_EQ(Count("SELECT MIN(f.id) FROM SV_face AS f, SV_tgroup AS t WHERE f.tgroup_id = t.id AND "
                  "t.similarity_ratio = 1"),
            6001);
  EXPECT_EQ(Count("SELECT COUNT(DISTINCT group_pose) FROM SV_tgroup"), 1);
}

// With exactly 3000 faces the first batch is full and nothing is left for a second. The run must
// still succeed and give each face one group; pose 4 is stored as group_pose 1.
TEST_F(DriverTest, ExactlyOneFullBatchEndsTheBand) {
  AddFolder(1, "/full/");
  AddPhoto(*engine_, 1, 1, 100);
  Exec(*engine_, "BEGIN TRANSACTION");
  for (int id = 1; id <= 3000; ++id) AddFace(*engine_, id, 1, 1, 4, nullptr);
  Exec(*engine_, "END TRANSACTION");
  CFaceCluster cluster(engine_.get());
  ASSERT_EQ(cluster.Cluster(1), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM SV_tgroup WHERE group_pose = 1"), 3000);
}

// Groups 1 and 2 lie 104 - 100 = 4 apart and share a set; group 3 starts 90 after group 2 ends and
// gets its own. Group 4 falls between the first two in time, but its pose differs, so it stays
// apart.
TEST_F(DriverTest, TimeGroupSetsByPoseAndBoundary) {
  Exec(*engine_,
       "INSERT INTO SV_tgroup (id, group_pose, min_time, max_time) VALUES (1, 0, 100, 100), (2, 0, 104, 110), "
       "(3, 0, 200, 200), (4, 1, 103, 103)");
  CFaceCluster cluster(engine_.get());
  std::vector<CTimeGroupSet> sets;
  ASSERT_EQ(cluster.LoadTempGroups(sets), 0);
  ASSERT_EQ(sets.size(), 3u);
  std::vector<std::vector<int32_t>> ids;
  for (const CTimeGroupSet& s : sets) {
    ids.emplace_back();
    for (const CFaceGroup& g : s.groups) ids.back().push_back(g.id);
  }
  // The sets follow their start times 100, 103 and 200. Ordering by pose first would put group 3
  // before group 4.
  EXPECT_EQ(ids, (std::vector<std::vector<int32_t>>{{1, 2}, {4}, {3}}));
  EXPECT_EQ(sets[0].max_time, 110);
  EXPECT_EQ(sets[1].group_pose, 1);
}

TEST_F(DriverTest, FinalStageWithoutTemporaryGroupsAndProgress) {
  CFaceCluster cluster(engine_.get());
  LogLines log;
  EXPECT_EQ(cluster.Cluster(), 0);
  // With no sets the total is 0, and progress must be 0 rather than a division by it.
  EXPECT_EQ(cluster.GetProgress(), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM SV_group"), 0);
  EXPECT_TRUE(std::any_of(log.lines.begin(), log.lines.end(), [](const std::string& line) {
    return line.find("*** Start Final Clustering: Divided into 0 Sets ***") != std::string::npos;
  }));
  // 3 of 4 sets done is 75 percent; an integer division before the multiplication by 100 would
  // give 0.
  cluster.m_nTotalSets = 4;
  cluster.m_nDoneSets = 3;
  EXPECT_EQ(cluster.GetProgress(), 75);
  EXPECT_EQ(CFaceCluster::InitGPU(), 0);
}

TEST_F(DriverTest, FailedFinalSetStillEmptiesTheTemporaryGroups) {
  AddFolder(1, "/a/");
  AddPhoto(*engine_, 1, 1, 100);
  AddPhoto(*engine_, 2, 1, 100);
  const std::string h = LBPText(Full(0));
  AddFace(*engine_, 1, 1, 1, 1, &h);
  AddFace(*engine_, 2, 1, 2, 1, &h);
  CFaceCluster cluster(engine_.get());
  ASSERT_EQ(cluster.Cluster(1), 0);
  // The final stage needs a temporary group to work on; without one it would insert nothing and
  // the trigger below would not fire.
  ASSERT_EQ(Count("SELECT COUNT(*) FROM SV_tgroup"), 1);
  // RAISE(ABORT) makes each insert into SV_group fail, while the other tables stay writable for
  // the clean-up.
  Exec(*engine_, "CREATE TRIGGER refuse BEFORE INSERT ON SV_group BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_EQ(cluster.Cluster(), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM SV_tgroup"), 0);
  // No face may keep the id of a group that was not written: a face with a final group is not
  // loaded again, so it would drop out of later runs.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM SV_face WHERE group_id <> -1"), 0);
}

TEST_F(DriverTest, SyntheticFacesFromNothingToOrderedGroups) {
  // Two folders, three persons: P (histogram at 0) in both folders, Q and R
  // in one each; every face on its own photo, all within a few days.
  AddFolder(1, "/one/");
  AddFolder(2, "/two/");
  const std::string p = LBPText(Full(0)), q = LBPText(Full(1000)), r = LBPText(Full(2000));
  // By id, P has faces 1, 2, 4, 6 and 7, Q has 3 and 5, and R has 8, 9 and 10. The queries below
  // use faces 1, 3 and 8 to stand for the three persons.
  struct Face {
    int folder, time;
    const std::string* lbp;
  } faces[] = {{1, 100, &p}, {1, 101, &p}, {1, 100, &q}, {1, 102, &p}, {1, 101, &q},
               {2, 103, &p}, {2, 104, &p}, {2, 103, &r}, {2, 104, &r}, {2, 103, &r}};
  for (int k = 0; k < 10; ++k) {
    AddPhoto(*engine_, k + 1, faces[k].folder, faces[k].time);
    AddFace(*engine_, k + 1, faces[k].folder, k + 1, 2, faces[k].lbp);
  }
  for (int type : {0, 1}) {
    // Both cluster types must start from the same ungrouped faces, because faces that kept a group
    // from the first pass would not be loaded in the second.
    Exec(*engine_, "UPDATE SV_face SET group_id = -1, tgroup_id = -1, order_in_group = -1");
    Exec(*engine_, "DELETE FROM SV_group");
    engine_->clusterType = type;
    CFaceCluster cluster(engine_.get());
    cluster.ReCluster();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM SV_tgroup"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM SV_group"), 3) << "type " << type;
    // Equal histogram text selects P's faces from both folders. One distinct group here and a
    // face_cnt of 5 below mean that P is whole and that nobody else is in its group.
    EXPECT_EQ(Count("SELECT COUNT(DISTINCT group_id) FROM SV_face WHERE face_lbp = (SELECT face_lbp FROM SV_face "
                    "WHERE id = 1)"),
              1);
    EXPECT_EQ(Count("SELECT face_cnt FROM SV_group WHERE id = (SELECT group_id FROM SV_face WHERE id = 1)"), 5);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM SV_face WHERE group_id = -1"), 0);
  }

  // Works on the groups left by the last pass of the loop. ArrangeAllGroups only builds the order
  // in memory; UpdateGroupOrder writes it, so it has to come second.
  CGroupOrderDeterminer order(engine_.get());
  order.ArrangeAllGroups(true);
  order.UpdateGroupOrder();
  // P (5 faces) first, then R (3), then Q (2).
  EXPECT_EQ(Count("SELECT group_order FROM SV_group WHERE id = (SELECT group_id FROM SV_face WHERE id = 1)"), 0);
  EXPECT_EQ(Count("SELECT group_order FROM SV_group WHERE id = (SELECT group_id FROM SV_face WHERE id = 8)"), 1);
  EXPECT_EQ(Count("SELECT group_order FROM SV_group WHERE id = (SELECT group_id FROM SV_face WHERE id = 3)"), 2);

  // The 7s show that old marks are overwritten, not merely added to.
  std::vector<int32_t> marks(2, 7);
  EXPECT_EQ(SetRepresentativeFaces(marks, {3, 5}, engine_.get()), 1);
  EXPECT_EQ(marks, (std::vector<int32_t>{1, 0}));  // alike: the first face only
  EXPECT_EQ(Count("SELECT SUM(representative) FROM SV_face"), 1);
}

// A temporary group that no face points to must neither stop the final stage nor join the real
// group, although its time, 102, is only 1 after that group's end. It becomes a final group with
// face_cnt 0.
TEST_F(DriverTest, TemporaryGroupWithoutFacesIsWrittenEmpty) {
  AddFolder(1, "/a/");
  AddPhoto(*engine_, 1, 1, 100);
  AddPhoto(*engine_, 2, 1, 101);
  const std::string h = LBPText(Full(0));
  AddFace(*engine_, 1, 1, 1, 1, &h);
  AddFace(*engine_, 2, 1, 2, 1, &h);
  CFaceCluster cluster(engine_.get());
  ASSERT_EQ(cluster.Cluster(1), 0);
  Exec(*engine_, "INSERT INTO SV_tgroup (group_pose, min_time, max_time) VALUES (0, 102, 102)");
  ASSERT_EQ(cluster.Cluster(), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM SV_group"), 2);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM SV_group WHERE face_cnt = 0"), 1);
  EXPECT_EQ(Count("SELECT face_cnt FROM SV_group WHERE id = (SELECT group_id FROM SV_face WHERE id = 1)"), 2);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM SV_tgroup"), 0);
}
