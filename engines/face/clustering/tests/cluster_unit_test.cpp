// The cluster unit on hand-filled distance matrices: the thresholds and
// their interpolation, the time and same-photo rules, the merge order, the
// passes each cluster type runs, the partial merge, the split of large
// groups, the duplicate status, the bundles of unimportant faces, the
// variance, the tolerances and the two writers.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "EveryPairMerge.h"
#include "FakeFaceRecog.h"
#include "SyntheticBatch.h"
#include "SyntheticFace.h"
#include "TempFolder.h"
#include "face/clustering/FaceClusterUnit.h"

using namespace face;

namespace unittest {

// Above the largest LBP threshold the first test expects (8520), so a pair left at this distance
// does not merge and a test lowers just the pairs it is about.
constexpr float kFar = 9000.0f;

// A unit over n faces of n photos, all at day `time`, every LBP distance
// kFar (a SIFT matrix too when asked, every distance `siftFar`).
std::unique_ptr<CFaceClusterUnit> MakeUnit(FakeFaceRecog& engine, int n, int strength = 5, int time = 100,
                                           bool sift = false, float siftFar = 50.0f) {
  auto unit = std::make_unique<CFaceClusterUnit>(&engine, strength, 0);
  for (int i = 0; i < n; ++i) {
    CFaceData face;
    // One photo per face keeps the same-photo rule out of the way. The ids start at 100, so an
    // index taken for an id shows up: face 2 has id 102.
    face.photo_id = i + 1;
    face.face_id = 100 + i;
    face.photo_time = time;
    face.importance = 1;
    unit->m_faces.push_back(face);
  }
  // The faces are in place first, because AllocMemory gets no count. EXPECT rather than ASSERT: a
  // fatal assertion returns without a value, which a function returning a unit cannot do.
  EXPECT_EQ(unit->AllocMemory(true, sift), 0);
  // Allocate leaves the elements undefined, so each one is written here straight into the flat
  // storage: 4 faces have 4 * 3 / 2 = 6 elements. The diagonal is not among them.
  for (uint64_t k = 0; k < CBottomTriangleMatrix<float>::ElementCount(n); ++k) {
    unit->m_pLBPMatrix->m_pData[k] = kFar;
    if (sift) unit->m_pSIFTMatrix->m_pData[k] = siftFar;
  }
  return unit;
}

// The order of i and j is free, but they must differ. The diagonal has no element of its own: (1,
// 1) would land on position 1, which is pair (2, 0).
void Set(CFaceClusterUnit& unit, int i, int j, float d) { unit.m_pLBPMatrix->Set(i, j, d); }

// Keeps the order of the group list, so a comparison checks the place of each group as well as its
// size.
std::vector<int32_t> Sizes(const CFaceClusterUnit& unit) {
  std::vector<int32_t> sizes;
  for (const CFaceGroup& g : unit.m_groups) sizes.push_back(g.FaceCount());
  return sizes;
}

// One group holding faces first ... last of the unit, in order.
CFaceGroup GroupOf(const CFaceClusterUnit& unit, int first, int last) {
  // The group stands apart from the unit's list, and both ends of the range are included. It comes
  // out with is_duplicate set, since no distance is looked at here; tests that want every face
  // measured clear the flag themselves.
  CFaceGroup g;
  for (int i = first; i <= last; ++i) g.AddFace(i, unit.m_faces[i], true);
  return g;
}

// GoogleTest builds a new fixture for each test, so changes to the engine double (clusterType,
// cpuCount, groupMaxFaceCount) end with the test. Inside one test they last until they are set
// again.
class ClusterUnitTest : public TempFolderTest {
 protected:
  void SetUp() override {
    // The base goes first: the engine double is built on folder_.
    TempFolderTest::SetUp();
    engine_ = std::make_unique<FakeFaceRecog>(folder_);
  }
  std::unique_ptr<FakeFaceRecog> engine_;
};

}  // namespace unittest

using namespace unittest;

// Strength and threshold set are plain fields read at each call, so one unit serves both halves. A
// call for either feature refreshes the thresholds of both: the SIFT call below is what brings in
// the weak LBP row.
TEST_F(ClusterUnitTest, ThresholdsFollowTheStrengthAndTheRow) {
  CFaceClusterUnit unit(engine_.get(), 10, 0);
  unit.DetermineUsedThresholdSet(FC_FEATURE_LBP);
  EXPECT_EQ(unit.m_nFeatureInUse, FC_FEATURE_LBP);
  // Whole numbers of this size are exact in a float, so plain equality holds; 12.95 and 9.95 are
  // not exact and need the tolerant comparison. Element 3 is the limit at which the plain merge
  // loop ends a pass.
  const float strong[4] = {7755, 7485, 8520, 8300};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(unit.m_LBPThresholds[k], strong[k]) << k;
  EXPECT_FLOAT_EQ(unit.m_SIFTThresholds[0], 12.95f);
  unit.m_nMergeStrength = 0;
  unit.m_nThresholdSet = 2;
  unit.DetermineUsedThresholdSet(FC_FEATURE_SIFT);
  EXPECT_EQ(unit.m_nFeatureInUse, FC_FEATURE_SIFT);
  const float weak[4] = {7725, 7450, 8140, 8000};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(unit.m_LBPThresholds[k], weak[k]) << k;
  EXPECT_FLOAT_EQ(unit.m_SIFTThresholds[1], 9.95f);
  EXPECT_FLOAT_EQ(unit.m_SIFTThresholds[3], 25.0f);
}

TEST_F(ClusterUnitTest, TwoSingleFacesMergeBelowTheInterpolatedThreshold) {
  // Brackets the limit from both sides. At strength 5 it lies between 7419 and 7420 for tolerance
  // 0 and between 7512 and 7513 for 0.5; on a straight line that gives about 7605 for tolerance 1,
  // just above the 7600 that merges. One step less strength already refuses 7600.
  struct Case {
    int strength;
    float tolerance, distance;
    bool merges;
  } cases[] = {{5, 1.0f, 7600, true},  {4, 1.0f, 7600, false}, {5, 0.0f, 7600, false}, {5, 0.0f, 7419, true},
               {5, 0.0f, 7420, false}, {5, 0.5f, 7512, true},  {5, 0.5f, 7513, false}, {10, 1.0f, 7754, true}};
  for (const Case& c : cases) {
    auto unit = MakeUnit(*engine_, 2, c.strength);
    Set(*unit, 1, 0, c.distance);
    // Face 0 keeps its own tolerance: one strict face is enough to lower the limit for the pair.
    unit->m_faces[1].tolerance = c.tolerance;
    // InitCluster makes the one-face groups out of the faces, so a test changes face fields before
    // it.
    unit->InitCluster();
    unit->Cluster(FC_LBP_ONLY);
    EXPECT_EQ(unit->m_groups.size(), c.merges ? 1u : 2u)
        << "strength " << c.strength << ", tolerance " << c.tolerance << ", distance " << c.distance;
  }
}

TEST_F(ClusterUnitTest, TimeGapLimitOfEachStage) {
  for (int set : {0, 1}) {
    auto unit = MakeUnit(*engine_, 2);
    // Six days after face 0. The distance of 7000 would allow the merge in either stage, so the
    // gap alone decides: threshold set 0 accepts it, set 1 refuses it.
    unit->m_faces[1].photo_time = 106;
    Set(*unit, 1, 0, 7000);
    engine_->clusterType = 0;
    unit->InitCluster();
    unit->m_nThresholdSet = set;
    unit->Cluster(FC_LBP_ONLY);
    EXPECT_EQ(unit->m_groups.size(), set == 0 ? 1u : 2u) << "threshold set " << set;
  }
}

TEST_F(ClusterUnitTest, FacesOfOnePhotoAreNeverCompared) {
  auto unit = MakeUnit(*engine_, 3);
  unit->m_faces[2].photo_id = unit->m_faces[1].photo_id;
  // All three distances are small, so whatever keeps groups apart here is the shared photo of
  // faces 1 and 2.
  Set(*unit, 1, 0, 100), Set(*unit, 2, 0, 100), Set(*unit, 2, 1, 100);
  // A pass chooses the matrix itself; a direct call of GroupDistance needs it set by hand.
  unit->m_pCurrentMatrix = unit->m_pLBPMatrix.get();
  CFaceGroup pair = GroupOf(*unit, 0, 1), third = GroupOf(*unit, 2, 2);
  // A duplicate group is measured by its first face only.
  GroupDistSet d = unit->GroupDistance(pair, third);
  EXPECT_EQ(d.min_dist, 100.0f);
  // Now face 1 is measured too, and its photo is that of face 2. One such pair rules out the whole
  // comparison: the 100 between faces 0 and 2 no longer counts, and all three measures become
  // FLT_MAX.
  pair.is_duplicate = false;
  d = unit->GroupDistance(pair, third);
  EXPECT_EQ(d.min_dist, FLT_MAX);
  EXPECT_EQ(d.max_dist, FLT_MAX);
  EXPECT_EQ(d.avg_dist, FLT_MAX);
  EXPECT_EQ(unit->GroupDistance(CFaceGroup(), third).avg_dist, FLT_MAX);

  auto two = MakeUnit(*engine_, 2);
  two->m_faces[1].photo_id = two->m_faces[0].photo_id;
  // Even a distance of 0 does not join two faces of one photo.
  Set(*two, 1, 0, 0);
  two->InitCluster();
  two->Cluster(FC_LBP_ONLY);
  EXPECT_EQ(two->m_groups.size(), 2u);
}

TEST_F(ClusterUnitTest, MergeOrderAndWhichGroupStays) {
  // Equal means: the pair found first merges; then the farthest pair stops it.
  auto unit = MakeUnit(*engine_, 3);
  // Pair (2, 0) stays at 9000. Once 0 and 1 are together, face 2 is at 7000 from one member and
  // 9000 from the other, and stays out.
  Set(*unit, 1, 0, 7000), Set(*unit, 2, 1, 7000);
  unit->InitCluster();
  unit->Cluster(FC_LBP_ONLY);
  ASSERT_EQ(unit->m_groups.size(), 2u);
  EXPECT_EQ(unit->m_groups[0].face_indices, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(unit->m_groups[0].group_type, 0);
  EXPECT_EQ(unit->m_groups[1].group_type, 1);

  // Equal sizes: the earlier group stays; a larger later group takes the
  // earlier one's faces behind its own.
  auto four = MakeUnit(*engine_, 4);
  // The 6000 goes first and makes {2, 3}. Face 0 then meets that group at a mean of 7000 and,
  // being the smaller side, is moved into it although it stands earlier in the list. Face 1 is at
  // 9000 from everyone.
  Set(*four, 3, 2, 6000), Set(*four, 2, 0, 7000), Set(*four, 3, 0, 7000);
  four->InitCluster();
  four->Cluster(FC_LBP_ONLY);
  ASSERT_EQ(four->m_groups.size(), 2u);
  EXPECT_EQ(four->m_groups[0].face_indices, (std::vector<int32_t>{1}));
  EXPECT_EQ(four->m_groups[1].face_indices, (std::vector<int32_t>{2, 3, 0}));
  // face_ids runs parallel to face_indices through a merge, id = 100 + index.
  EXPECT_EQ(four->m_groups[1].face_ids, (std::vector<int32_t>{102, 103, 100}));
  EXPECT_FALSE(four->m_groups[1].is_duplicate);
}

TEST_F(ClusterUnitTest, UnimportantFacesStayAloneAndOneFaceGroupsGetType1) {
  auto unit = MakeUnit(*engine_, 3);
  unit->m_faces[1].importance = 0;
  // Face 1 is at distance 0 from both others, so its importance of 0 is what holds it back. Faces
  // 0 and 2 are at 9000 from each other.
  Set(*unit, 1, 0, 0), Set(*unit, 2, 1, 0);
  unit->InitCluster();
  // Type 2 and the merge stop are there before any pass runs. The closing step that turns one-face
  // groups into type 1 has to leave type 2 alone.
  EXPECT_EQ(unit->m_groups[1].group_type, 2);
  EXPECT_TRUE(unit->m_groups[1].stop_merge);
  unit->Cluster(FC_LBP_ONLY);
  ASSERT_EQ(unit->m_groups.size(), 3u);
  EXPECT_EQ(unit->m_groups[0].group_type, 1);
  EXPECT_EQ(unit->m_groups[1].group_type, 2);
  EXPECT_EQ(unit->m_groups[2].group_type, 1);
}

TEST_F(ClusterUnitTest, FinalStagePassesByClusterType) {
  CFaceClusterUnit probe(engine_.get(), 5, 0);
  CFaceGroup g;
  // The second pass leaves a group alone from 8 faces on: 7 may still merge, 8 may not.
  for (int k = 0; k < 7; ++k) g.face_indices.push_back(k);
  EXPECT_FALSE(probe.IsStopMergeForSecondPass(g));
  g.face_indices.push_back(7);
  EXPECT_TRUE(probe.IsStopMergeForSecondPass(g));

  // 20 faces in one loaded group plus a single face close to all by SIFT.
  for (int type : {0, 1}) {
    engine_->clusterType = type;
    auto unit = MakeUnit(*engine_, 21, 5, 100, true, 50.0f);
    unit->m_groups.push_back(GroupOf(*unit, 0, 19));
    // GroupOf set the flag, but these faces are 9000 apart.
    unit->m_groups[0].is_duplicate = false;
    unit->m_groups.push_back(GroupOf(*unit, 20, 20));
    // Near by SIFT only; by LBP the single face stays at 9000. Type 0 runs no SIFT pass, so there
    // it remains alone.
    for (int i = 0; i < 20; ++i) unit->m_pSIFTMatrix->Set(20, i, 5.0f);
    unit->m_nThresholdSet = 1;
    unit->Cluster(static_cast<FC_ClusterType>(type));
    if (type == 0) {
      EXPECT_EQ(Sizes(*unit), (std::vector<int32_t>{20, 1}));
    } else {
      // The SIFT pass takes the single face in; the split leaves 5 + 16.
      EXPECT_EQ(Sizes(*unit), (std::vector<int32_t>{5, 16}));
      EXPECT_EQ(unit->m_nThresholdSet, 2);
    }
  }
}

TEST_F(ClusterUnitTest, PartialMergeFillsTheTargetFromTheAnchor) {
  engine_->groupMaxFaceCount = 16;
  auto unit = MakeUnit(*engine_, 19);
  // The one short distance between the two groups, which makes face 14 the anchor: the source face
  // nearest to the target. The other source faces are then ranked by their distance from 14, not
  // from the target.
  Set(*unit, 14, 3, 100);
  const float fromAnchor[] = {500, 200, 900, 300, 0, 400, 600, 700, 800};  // faces 10 ... 18
  // Face 14 is skipped because the diagonal is not stored: position 14 * 13 / 2 + 14 = 105 belongs
  // to pair (15, 0), and the 0 written there would make face 15 the nearest one.
  for (int f = 10; f <= 18; ++f)
    if (f != 14) Set(*unit, 14, f, fromAnchor[f - 10]);
  unit->m_pCurrentMatrix = unit->m_pLBPMatrix.get();
  CFaceGroup target = GroupOf(*unit, 0, 9), source = GroupOf(*unit, 10, 18);
  source.group_pose = 2;
  source.id = 44;
  bool emptied = true;
  unit->AppendSelectedFacesToGroup(target, source, emptied);
  // Ten faces leave room for six of the nine: 14 (0), 11 (200), 13 (300), 15 (400), 10 (500), 16
  // (600). The target lists them in that order, while the faces left behind keep their old order.
  EXPECT_EQ(target.face_indices, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 14, 11, 13, 15, 10, 16}));
  EXPECT_TRUE(target.stop_merge);
  EXPECT_FALSE(emptied);
  EXPECT_EQ(source.face_indices, (std::vector<int32_t>{12, 17, 18}));
  EXPECT_EQ(source.face_ids, (std::vector<int32_t>{112, 117, 118}));
  // The remainder gives up its id of 44 but keeps its pose.
  EXPECT_EQ(source.id, -1);
  EXPECT_EQ(source.group_pose, 2);
  EXPECT_FALSE(source.is_duplicate);  // consecutive faces kFar apart

  // In a pass with the group limit (cluster type 0): a merge that reaches
  // m faces fills the target and stops it.
  engine_->groupMaxFaceCount = 3;
  engine_->clusterType = 0;
  auto limited = MakeUnit(*engine_, 5);
  for (uint64_t k = 0; k < CBottomTriangleMatrix<float>::ElementCount(5); ++k) limited->m_pLBPMatrix->m_pData[k] = 7000;
  limited->InitCluster();
  limited->Cluster(FC_LBP_ONLY);
  // All means are equal, so the first pair wins each time. 0 and 1 merge whole (2 < 3); adding 2
  // reaches the limit, fills the group and stops it. 3 and 4 are left to merge with each other.
  EXPECT_EQ(Sizes(*limited), (std::vector<int32_t>{3, 2}));
  EXPECT_TRUE(limited->m_groups[0].stop_merge);
  EXPECT_EQ(limited->m_groups[0].face_indices, (std::vector<int32_t>{0, 1, 2}));

  // m 0: the pass merges whole groups.
  engine_->groupMaxFaceCount = 0;
  engine_->clusterType = 0;
  auto whole = MakeUnit(*engine_, 19);
  for (uint64_t k = 0; k < CBottomTriangleMatrix<float>::ElementCount(19); ++k) whole->m_pLBPMatrix->m_pData[k] = 7000;
  whole->InitCluster();
  whole->Cluster(FC_LBP_ONLY);
  EXPECT_EQ(Sizes(*whole), (std::vector<int32_t>{19}));
}

TEST_F(ClusterUnitTest, SplitLargeGroups) {
  // With 17 faces a full group of 16 would leave one face over, so the new group takes 14 and 3
  // stay; at 33 only the last new group gives up two. A rest of 4 beside 16, or of 2 beside 4,
  // stands. A group of exactly m faces is not split, and m = 0 turns splitting off.
  struct Case {
    int m, s;
    std::vector<int32_t> sizes;  // the kept rest, then the new groups
  } cases[] = {{16, 17, {3, 14}},    {16, 20, {4, 16}}, {16, 32, {16, 16}}, {16, 33, {3, 16, 14}},
               {4, 6, {2, 4}},       {0, 20, {20}},     {16, 16, {16}}};
  for (const Case& c : cases) {
    engine_->groupMaxFaceCount = c.m;
    auto unit = MakeUnit(*engine_, c.s);
    // The one early face shows where the first face went and that the times are worked out anew
    // for both parts: the old group's minimum moves from 90 up to 100.
    unit->m_faces[0].photo_time = 90;
    unit->m_groups.push_back(GroupOf(*unit, 0, c.s - 1));
    unit->m_groups[0].group_pose = 1;
    unit->SplitLargeGroups();
    EXPECT_EQ(Sizes(*unit), c.sizes) << "m " << c.m << ", " << c.s << " faces";
    if (unit->m_groups.size() < 2) continue;
    EXPECT_EQ(unit->m_groups[1].face_indices[0], 0);  // new groups take the first faces
    EXPECT_EQ(unit->m_groups[1].min_time, 90);
    EXPECT_EQ(unit->m_groups[0].min_time, 100);
    for (const CFaceGroup& g : unit->m_groups) {
      EXPECT_EQ(g.group_pose, 1);
      // Only a full group is closed to further merges; a new group of 14 out of 16 stays open.
      EXPECT_EQ(g.stop_merge, g.FaceCount() == c.m);
    }
  }
}

TEST_F(ClusterUnitTest, DuplicateStatusVarianceAndUnimportantBundles) {
  // The limit for duplicates lies between 300 and 302. Faces 0 and 2 are at 9000 in both cases,
  // yet the first group keeps its flag: each face is compared with the one before it, not with all
  // others.
  for (const auto& [second, keeps] : {std::pair<float, bool>{300, true}, {302, false}}) {
    auto unit = MakeUnit(*engine_, 3);
    Set(*unit, 1, 0, 300), Set(*unit, 2, 1, second);
    CFaceGroup g = GroupOf(*unit, 0, 2);
    unit->UpdateDuplicateStatus(g);
    EXPECT_EQ(g.is_duplicate, keeps) << second;
  }

  auto unit = MakeUnit(*engine_, 4);
  Set(*unit, 1, 0, 6000), Set(*unit, 2, 0, 7000);
  unit->m_groups = {GroupOf(*unit, 0, 2), GroupOf(*unit, 3, 3)};
  unit->ComputeGroupVariance();
  // The mean of the distances to the group's first face: (6000 + 7000) / 2. The 9000 between faces
  // 1 and 2 does not enter; with it the mean would be about 7333. A group of one face has 0.
  EXPECT_EQ(unit->m_groups[0].group_variance, 6500.0f);
  EXPECT_EQ(unit->m_groups[1].group_variance, 0.0f);

  auto many = MakeUnit(*engine_, 24);
  many->m_faces[5].importance = 1;
  // Face 5 is the only important one. The other 23 are bundled in index order, ten at a time: 0 to
  // 4 with 6 to 10, then 11 to 20, then 21 to 23. The important face's group ends up in front of
  // the bundles.
  for (CFaceData& f : many->m_faces) f.importance = &f == &many->m_faces[5] ? 1 : 0;
  many->m_faces[23].photo_time = 130;
  many->InitCluster();
  many->ArrangeUnimportantFace();
  EXPECT_EQ(Sizes(*many), (std::vector<int32_t>{1, 10, 10, 3}));
  EXPECT_EQ(many->m_groups[0].face_indices[0], 5);
  EXPECT_EQ(many->m_groups[2].face_indices, (std::vector<int32_t>{11, 12, 13, 14, 15, 16, 17, 18, 19, 20}));
  EXPECT_EQ(many->m_groups[3].group_type, 2);
  EXPECT_EQ(many->m_groups[3].max_time, 130);
}

TEST_F(ClusterUnitTest, Tolerances) {
  // n faces over p photos with `close` pairs below 7150: tolerance, ratio.
  struct Case {
    int n, photos, close;
    float tolerance, tolerancePrecision;
  } cases[] = {{50, 50, 2, 1.0f, 0.0f},   {90, 90, 2, 0.5f, 0.01f}, {200, 200, 0, 0.0f, 0.0f},
               {40, 5, 8, 0.564f, 0.005f}, {40, 0, 0, 1.0f, 0.0f},  {130, 130, 8, 0.385f, 0.002f}};
  for (const Case& c : cases) {
    auto unit = MakeUnit(*engine_, c.n);
    // All close pairs share face 0, so `close` must stay below n. 7149 is just under the limit of
    // 7150.
    for (int k = 0; k < c.close; ++k) Set(*unit, k + 1, 0, 7149);
    unit->SetToleranceInFolder(c.photos);
    // Close pairs over all pairs: 90 faces make 4005 pairs, so 2 close ones give about 0.0005.
    const float share = static_cast<float>(c.close) / (c.n * (c.n - 1) / 2);
    for (const CFaceData& f : unit->m_faces) {
      EXPECT_NEAR(f.tolerance, c.tolerance, c.tolerancePrecision) << c.n << " faces, " << c.photos << " photos";
      EXPECT_FLOAT_EQ(f.similarity_ratio, share);
    }
  }

  // The same ratio on both sides of a size limit: up to 100 faces the tolerance is 1, from 101 on
  // a ratio of 0.004 gives 0. Face 7 is in no group and is set all the same; group 0 has its own
  // tolerance brought up to date.
  for (int n : {100, 101}) {
    auto unit = MakeUnit(*engine_, n);
    for (CFaceData& f : unit->m_faces) f.similarity_ratio = 0.004f;
    unit->m_groups.push_back(GroupOf(*unit, 0, 0));
    unit->SetToleranceCrossFolder();
    EXPECT_EQ(unit->m_faces[7].tolerance, n == 100 ? 1.0f : 0.0f) << n;
    EXPECT_EQ(unit->m_groups[0].group_tolerance, n == 100 ? 1.0f : 0.0f) << n;
  }
}

TEST_F(ClusterUnitTest, WritersStoreEveryGroupInOneTransaction) {
  ASSERT_TRUE(engine_->InitDB());
  CppSQLite3DB* db = engine_->AcquireDB();
  ASSERT_NE(db, nullptr);
  for (int i = 0; i < 3; ++i) {
    CppSQLite3Buffer sql;
    // The ids are those MakeUnit gives its faces. The 9 is an old temporary group that WriteGroups
    // must reset to -1.
    db->execDML(sql.format("INSERT INTO SV_face (id, folder_id, tgroup_id) VALUES (%d, 1, 9)", 100 + i));
  }
  engine_->ReleaseDB(&db);

  auto unit = MakeUnit(*engine_, 3);
  // The group order is the reverse of the face order, so a writer that numbered faces by id
  // instead of by group would be noticed.
  unit->m_groups = {GroupOf(*unit, 2, 2), GroupOf(*unit, 0, 1)};
  unit->m_groups[1].group_variance = 6500.5f;
  unit->m_groups[1].group_type = 0;
  unit->m_groups[0].group_type = 1;
  ASSERT_EQ(unit->WriteGroups(), 0);
  db = engine_->AcquireDB();
  CppSQLite3Query rows;
  ASSERT_EQ(db->execQuery(rows, "SELECT id, group_id, order_in_group, tgroup_id FROM SV_face ORDER BY id"), 0);
  // Filled after WriteGroups, when the groups hold the ids of their rows. The second number is the
  // position inside the group, counted from 0.
  const int expected[3][2] = {{unit->m_groups[1].id, 0}, {unit->m_groups[1].id, 1}, {unit->m_groups[0].id, 0}};
  for (int i = 0; i < 3; ++i, rows.nextRow()) {
    ASSERT_FALSE(rows.eof());
    EXPECT_EQ(rows.getIntField(1), expected[i][0]) << i;
    EXPECT_EQ(rows.getIntField(2), expected[i][1]) << i;
    EXPECT_EQ(rows.getIntField(3), -1) << i;
  }
  rows.finalize();
  ASSERT_EQ(db->execQuery(rows, "SELECT face_cnt, group_type, group_start_date, group_variance, is_current_analysis "
                                "FROM SV_group ORDER BY id"),
            0);
  EXPECT_EQ(rows.getIntField(0), 1);
  EXPECT_EQ(rows.getIntField(1), 1);
  rows.nextRow();
  EXPECT_EQ(rows.getIntField(0), 2);
  EXPECT_EQ(rows.getIntField(2), 100);
  EXPECT_NEAR(rows.getFloatField(3), 6500.5, 1e-3);
  EXPECT_EQ(rows.getIntField(4), 1);
  rows.finalize();
  engine_->ReleaseDB(&db);

  // The temporary groups' writer.
  unit->m_groups[1].group_pose = 2;
  unit->m_groups[1].is_duplicate = false;
  unit->m_groups[1].group_tolerance = 0.25f;
  ASSERT_EQ(unit->WriteTempGroups(), 0);
  db = engine_->AcquireDB();
  int value = 0;
  CppSQLite3Buffer sql;
  db->execScalar(value, sql.format("SELECT tgroup_id FROM SV_face WHERE id = 101"));
  EXPECT_EQ(value, unit->m_groups[1].id);
  // Two columns in one number: pose 2 and a cleared flag give 2 * 10 + 0 = 20.
  db->execScalar(value, sql.format("SELECT group_pose * 10 + is_duplicate FROM SV_tgroup WHERE id = %d",
                                   unit->m_groups[1].id));
  EXPECT_EQ(value, 20);
  // 0.25 is exact in binary, so the equality in SQL is reliable.
  db->execScalar(value, "SELECT COUNT(*) FROM SV_tgroup WHERE group_tolerance = 0.25");
  EXPECT_EQ(value, 1);

  // A failing UPDATE rolls the whole transaction back.
  ASSERT_EQ(db->execDML("CREATE TRIGGER refuse BEFORE UPDATE ON SV_face WHEN NEW.id = 101 "
                        "BEGIN SELECT RAISE(ABORT, 'refused'); END"),
            0);
  engine_->ReleaseDB(&db);
  // Taken from the saved array: WriteTempGroups has since put the temporary ids into the groups.
  // Face 102 belongs to the group written first, so its UPDATE has succeeded by the time face 101
  // is refused.
  const int firstGroup = expected[2][0];
  ASSERT_EQ(unit->WriteGroups(), 1);
  ASSERT_EQ(unit->WriteTempGroups(), 1);
  db = engine_->AcquireDB();
  db->execScalar(value, "SELECT COUNT(*) FROM SV_group");
  EXPECT_EQ(value, 2);
  db->execScalar(value, "SELECT COUNT(*) FROM SV_tgroup");
  EXPECT_EQ(value, 2);
  db->execScalar(value, "SELECT group_id FROM SV_face WHERE id = 102");
  EXPECT_EQ(value, firstGroup);  // the UPDATE before the refused one was rolled back
  engine_->ReleaseDB(&db);
}

TEST_F(ClusterUnitTest, DistancesThroughTheCalculatorAndMissingMatrices) {
  engine_->cpuCount = 3;
  auto unit = MakeUnit(*engine_, 4);
  // One block of kFaceLBPBytes per face, owned by the test. The features only point into it, so it
  // has to outlive them.
  std::vector<uint8_t> shared(4 * kFaceLBPBytes, 0);
  for (int i = 0; i < 4; ++i) {
    unit->m_faces[i].AttachLBPBuffer(shared.data() + i * kFaceLBPBytes);
    shared[i * kFaceLBPBytes + i] = 5;  // one bin each
  }
  unit->CalculateFaceDistances();
  const uint16_t bin1 = 1;  // equal counts: the later face's list
  EXPECT_EQ(unit->m_pLBPMatrix->Get(1, 0), CLBP::LBP_Distance_Fast(*unit->m_faces[1].lbp, *unit->m_faces[0].lbp, 1, &bin1));
  EXPECT_EQ(unit->m_pLBPMatrix->Get(3, 2), 7401.0f);
  // Comes from the matrix's diagonal value, as no element is stored for it.
  EXPECT_EQ(unit->m_pLBPMatrix->Get(2, 2), 0.0f);
  unit->FreeMemory(true, true);
  EXPECT_EQ(unit->m_faces[0].lbp, nullptr);
  // FreeMemory drops the feature objects but leaves the attached bytes as they were.
  EXPECT_EQ(shared[1 * kFaceLBPBytes + 1], 5);
  // No matrix: the passes merge nothing, the measures stay out.
  unit->InitCluster();
  unit->Cluster(FC_LBP_THEN_SIFT);
  EXPECT_EQ(unit->m_groups.size(), 4u);
  unit->ComputeGroupVariance();
  unit->SetToleranceInFolder(4);
  EXPECT_EQ(unit->m_faces[0].tolerance, 1.0f);

  // Without an engine the first two calls must simply return, and the writer reports failure with
  // 1.
  CFaceClusterUnit orphan(nullptr, 5, 0);
  orphan.m_faces.resize(2);
  orphan.InitCluster();
  orphan.Cluster(FC_LBP_ONLY);
  EXPECT_EQ(orphan.WriteGroups(), 1);
}

TEST_F(ClusterUnitTest, SameGroupsOnAnyWorkerCount) {
  // 80 synthetic faces, four looks of 20 faces each (one picture per look,
  // a little noise per face), clustered with 1 and with 4 workers.
  std::mt19937 random(377);
  std::vector<std::vector<uint8_t>> looks;
  for (int k = 0; k < 4; ++k) looks.push_back(facetest::SyntheticFace(random));
  std::vector<uint8_t> shared(80 * static_cast<size_t>(kFaceLBPBytes));
  std::vector<std::vector<int32_t>> results[2];
  for (int pass = 0; pass < 2; ++pass) {
    engine_->cpuCount = pass == 0 ? 1 : 4;
    engine_->clusterType = 1;
    auto unit = MakeUnit(*engine_, 80);
    // Seeded anew in each pass, so both worker counts get the same 80 pictures.
    std::mt19937 noise(7);
    for (int i = 0; i < 80; ++i) {
      std::vector<uint8_t> face = looks[i % 4];
      // Adds 0 to 2 and holds the sum at 255; without the limit 254 + 2 would wrap round to 0 and
      // turn a bright pixel black.
      for (uint8_t& v : face) v = static_cast<uint8_t>(std::min(255, v + static_cast<int>(noise() % 3)));
      unit->m_faces[i].AttachLBPBuffer(shared.data() + static_cast<size_t>(i) * kFaceLBPBytes);
      unit->m_faces[i].lbp->Calc_LBP_Histogram(face.data());
    }
    unit->CalculateFaceDistances();
    unit->SetToleranceInFolder(80);
    unit->InitCluster();
    unit->Cluster(FC_LBP_ONLY);
    for (const CFaceGroup& g : unit->m_groups) results[pass].push_back(g.face_indices);
    unit->FreeMemory(true, false);
  }
  EXPECT_EQ(results[0], results[1]);
  // If nothing merged, the two results would agree without showing anything.
  EXPECT_LT(results[0].size(), 80u) << "some faces merge";
}

namespace unittest {

// Every field of every group, in order.
void ExpectSameGroups(const std::vector<CFaceGroup>& ours, const std::vector<CFaceGroup>& plain,
                      const std::string& label) {
  // The loop indexes both lists by one counter, so unequal sizes must end the helper here. A fatal
  // failure leaves this function only, not the test that called it.
  ASSERT_EQ(ours.size(), plain.size()) << label;
  for (size_t k = 0; k < ours.size(); ++k) {
    const CFaceGroup &a = ours[k], &b = plain[k];
    EXPECT_EQ(a.face_indices, b.face_indices) << label << ", group " << k;
    EXPECT_EQ(a.face_ids, b.face_ids) << label << ", group " << k;
    EXPECT_EQ(a.id, b.id) << label << ", group " << k;
    EXPECT_EQ(a.group_type, b.group_type) << label << ", group " << k;
    EXPECT_EQ(a.group_pose, b.group_pose) << label << ", group " << k;
    EXPECT_EQ(a.min_time, b.min_time) << label << ", group " << k;
    EXPECT_EQ(a.max_time, b.max_time) << label << ", group " << k;
    // Compared bit by bit: the means must be summed in the same order, not merely come out close.
    EXPECT_EQ(std::memcmp(&a.group_variance, &b.group_variance, sizeof(float)), 0) << label << ", group " << k;
    EXPECT_EQ(a.group_tolerance, b.group_tolerance) << label << ", group " << k;
    EXPECT_EQ(a.similarity_ratio, b.similarity_ratio) << label << ", group " << k;
    EXPECT_EQ(a.stop_merge, b.stop_merge) << label << ", group " << k;
    EXPECT_EQ(a.is_duplicate, b.is_duplicate) << label << ", group " << k;
  }
}

}  // namespace unittest

// The passes keep their pair measures between merges; they must give what
// measuring every pair again after each merge gives: the same merges in the
// same order (ties included), so the same groups, order and variances.
TEST_F(ClusterUnitTest, KeptMeasuresMergeAsEveryPairMeasuredAgain) {
  // A merge makes a pair as good as a row's best one, earlier in the list:
  // faces 1 and 2 merge first; 0 could not merge with 1 for time, and now
  // meets the merged group at a mean of 7000, as it meets 3; the earlier
  // pair is taken.
  {
    auto unit = MakeUnit(*engine_, 4);
    const int times[] = {100, 700, 400, 100};
    for (int i = 0; i < 4; ++i) unit->m_faces[i].photo_time = times[i];
    // 1 and 2 merge at 5000. Face 0 then meets them at (6800 + 7200) / 2 = 7000, now 300 days away
    // instead of 600 from face 1 alone. A row that kept 3 as its best partner because 7000 is no
    // improvement would merge 0 with 3 instead.
    Set(*unit, 2, 1, 5000), Set(*unit, 3, 0, 7000), Set(*unit, 2, 0, 7200), Set(*unit, 1, 0, 6800);
    unit->InitCluster();
    unit->Cluster(FC_LBP_ONLY);
    ASSERT_EQ(unit->m_groups.size(), 2u);
    EXPECT_EQ(unit->m_groups[0].face_indices, (std::vector<int32_t>{1, 2, 0}));
    EXPECT_EQ(unit->m_groups[1].face_indices, (std::vector<int32_t>{3}));
  }
  // engineType is what the engine reports, and 0 turns on the group limit in the LBP pass;
  // clusterType is what Cluster is asked to run. The small groupMax values make groups fill up
  // often, so that partial merges and splits occur.
  struct Stage {
    const char* name;
    int thresholdSet, engineType, clusterType, groupMax;
    bool sift;
  } stages[] = {
      {"in folder, partial merges", 0, 0, FC_LBP_ONLY, 6, false},
      {"in folder", 0, 1, FC_LBP_ONLY, 16, false},
      {"final, LBP then SIFT", 1, 1, FC_LBP_THEN_SIFT, 5, true},
      {"final, LBP only", 1, 0, FC_LBP_ONLY, 6, false},
  };
  size_t merges = 0, partial = 0;
  for (const Stage& stage : stages) {
    for (int faces : {2, 3, 37, 150}) {
      for (uint32_t seed = 1; seed <= 4; ++seed) {
        const std::string label = std::string(stage.name) + ", " + std::to_string(faces) + " faces, seed " +
                                  std::to_string(seed);
        engine_->clusterType = stage.engineType;
        engine_->groupMaxFaceCount = stage.groupMax;
        std::vector<CFaceGroup> results[2];
        for (int side = 0; side < 2; ++side) {
          // Each side gets its own unit from the same seed, hence the same faces and distances.
          // Seed 4 uses a step of 250, which leaves one person's faces just 6800, 7050 and 7300 as
          // distances and so produces many ties.
          auto unit = syntheticbatch::MakeUnit(*engine_, faces, seed, stage.sift, 3 + static_cast<int>(seed),
                                               seed == 4 ? 250.0f : 50.0f);
          ASSERT_TRUE(unit) << label;
          // Replaces the batch's random tolerances in the folder stage; the final stage keeps
          // them.
          if (stage.thresholdSet == 0) unit->SetToleranceInFolder(faces);
          unit->m_nThresholdSet = stage.thresholdSet;
          unit->InitCluster();
          const auto type = static_cast<FC_ClusterType>(stage.clusterType);
          if (side == 0)
            unit->Cluster(type);
          else
            everypair::Cluster(*unit, type);
          if (stage.thresholdSet == 1) {
            unit->ArrangeUnimportantFace();
            // The variance depends on which face comes first in a group, so it also gives away a
            // different merge order.
            unit->ComputeGroupVariance();
          }
          results[side] = unit->m_groups;
        }
        ExpectSameGroups(results[0], results[1], label);
        size_t placed = 0;
        for (const CFaceGroup& g : results[0]) {
          // A group of k faces counts as k - 1 merges; in the final stage this includes the
          // bundles of unimportant faces.
          merges += g.face_indices.size() - 1;
          placed += g.face_indices.size();
          // Type 2 is left out because those groups are stopped from the start, not by being
          // filled.
          if (g.stop_merge && g.group_type != 2) ++partial;
        }
        EXPECT_EQ(placed, static_cast<size_t>(faces)) << label;
      }
    }
  }
  // The batches do merge, partial merges included.
  EXPECT_GT(merges, 500u);
  // Lower bounds that keep the comparison meaningful: two passes that merged nothing would agree
  // as well.
  EXPECT_GT(partial, 10u);
}
