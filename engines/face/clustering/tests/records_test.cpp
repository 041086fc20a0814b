// The clustering records: the time gap, the join of a face, the time-group
// sets' closeness rules, and the feature objects over a shared buffer.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "face/clustering/FaceClusterRecords.h"

using namespace face;

namespace recordstest {

// Sets only the time range and pose; the group has no faces and its other fields keep their
// construction values.
CFaceGroup Group(int32_t minTime, int32_t maxTime, int32_t pose = 0) {
  CFaceGroup g;
  g.min_time = minTime;
  g.max_time = maxTime;
  g.group_pose = pose;
  return g;
}

}  // namespace recordstest

using namespace recordstest;

// Ranges that overlap or touch are 0 apart, and swapping the two ranges changes nothing. In the
// last case INT_MAX, 0 is the range of a group without faces: INT_MAX - (-5) does not fit in 32
// bits, so the gap stops at INT_MAX.
TEST(ClusterRecords, TimeDistance) {
  struct Case {
    int32_t a, b, c, d, gap;
  } cases[] = {{10, 20, 15, 30, 0}, {10, 20, 20, 30, 0}, {10, 20, 26, 30, 6},
               {26, 30, 10, 20, 6}, {5, 5, 5, 5, 0},     {INT_MAX, 0, -5, -5, INT_MAX}};
  for (const Case& c : cases) EXPECT_EQ(TimeDistance(c.a, c.b, c.c, c.d), c.gap) << c.a << " " << c.b << " " << c.c;
}

TEST(ClusterRecords, ConstructionValuesAndAddFace) {
  CFaceData face;
  EXPECT_EQ(face.tolerance, 1.0f);
  EXPECT_EQ(face.similarity_ratio, 0.0f);
  EXPECT_EQ(face.lbp, nullptr);
  EXPECT_EQ(face.sift, nullptr);
  EXPECT_EQ(face.num_SIFT_features, 0);

  CFaceGroup g;
  EXPECT_EQ(g.id, -1);
  // The inverted range lets the first face set both ends: min(INT_MAX, 500) and max(0, 500) are
  // both 500.
  EXPECT_EQ(g.min_time, INT_MAX);
  EXPECT_EQ(g.max_time, 0);
  EXPECT_EQ(g.group_tolerance, 1.0f);
  EXPECT_EQ(g.similarity_ratio, 1.0f);
  EXPECT_TRUE(g.is_duplicate);
  EXPECT_FALSE(g.stop_merge);

  face.face_id = 71, face.photo_time = 500, face.tolerance = 0.5f, face.similarity_ratio = 0.25f;
  g.AddFace(3, face, true);
  EXPECT_EQ(g.min_time, 500);
  EXPECT_EQ(g.max_time, 500);
  EXPECT_EQ(g.group_tolerance, 0.5f);
  EXPECT_EQ(g.similarity_ratio, 0.25f);
  // The earlier time lowers min_time to 490, but the tolerance stays 0.5, since a group keeps the
  // smallest of its faces' values.
  face.face_id = 72, face.photo_time = 490, face.tolerance = 0.75f;
  g.AddFace(9, face, true);
  // With false the face is still listed, but its time of 900 does not stretch the range. Indices
  // and ids stay parallel, in the order of the calls.
  face.face_id = 73, face.photo_time = 900;
  g.AddFace(4, face, false);
  EXPECT_EQ(g.min_time, 490);
  EXPECT_EQ(g.max_time, 500);
  EXPECT_EQ(g.group_tolerance, 0.5f);
  EXPECT_EQ(g.face_indices, (std::vector<int32_t>{3, 9, 4}));
  EXPECT_EQ(g.face_ids, (std::vector<int32_t>{71, 72, 73}));
}

TEST(ClusterRecords, TimeGroupSetCloseness) {
  // The limit is a gap of 5, inclusive: 110 to 115 is close, 110 to 116 is not. The set has pose 2
  // and the groups pose 0, so IsClose looks at times alone.
  CTimeGroupSet set(Group(100, 110, 2));
  EXPECT_EQ(set.group_pose, 2);
  EXPECT_TRUE(set.IsClose(Group(115, 120)));
  EXPECT_FALSE(set.IsClose(Group(116, 120)));
  EXPECT_TRUE(set.IsClose(CTimeGroupSet(Group(90, 95))));
  EXPECT_FALSE(set.IsClose(CTimeGroupSet(Group(80, 94))));

  // Time 200 lies inside the range, so its distance is 0 and IsClose holds, but it is 50 from
  // either end and so not close in boundary.
  CTimeGroupSet wide(Group(150, 250));
  EXPECT_FALSE(wide.IsCloseInBoundary(Group(200, 200)));
  EXPECT_TRUE(wide.IsClose(Group(200, 200)));
  EXPECT_TRUE(wide.IsCloseInBoundary(Group(255, 300)));
  EXPECT_TRUE(wide.IsCloseInBoundary(Group(100, 145)));
  // A set without groups is close to nothing, even though its initial max_time of 0 is just 1 away
  // from this group.
  EXPECT_FALSE(CTimeGroupSet().IsCloseInBoundary(Group(1, 1)));

  // max_time starts at 0 and only rises, so an end before 0 leaves it there, while min_time does
  // follow to -10.
  EXPECT_EQ(CTimeGroupSet(Group(-10, -4)).max_time, 0);
  EXPECT_EQ(CTimeGroupSet(Group(-10, -4)).min_time, -10);

  CTimeGroupSet empty;
  EXPECT_EQ(empty.min_time, INT_MAX);
  EXPECT_EQ(empty.max_time, 0);
  empty.AddGroupSet(set);
  // Adding does not test closeness: this group starts 20 after the set's end and is still taken,
  // and the range widens to 100 to 140.
  empty.AddGroup(Group(130, 140));
  EXPECT_EQ(empty.min_time, 100);
  EXPECT_EQ(empty.max_time, 140);
  ASSERT_EQ(empty.groups.size(), 2u);
  EXPECT_EQ(empty.groups[1].min_time, 130);
  // The later group is close in boundary; the earlier one no longer is.
  EXPECT_TRUE(empty.IsCloseInBoundary(Group(143, 143)));
  EXPECT_TRUE(empty.IsCloseInBoundary(Group(105, 106)));
}

TEST(ClusterRecords, FeatureObjectsOverASharedBuffer) {
  // Two faces share one block, each with a slice of kFaceLBPBytes. The vector owns the memory, so
  // attached slices must be detached, not freed.
  std::vector<uint8_t> shared(2 * kFaceLBPBytes, 7);
  CFaceData a, b;
  a.AttachLBPBuffer(shared.data());
  b.AttachLBPBuffer(shared.data() + kFaceLBPBytes);
  ASSERT_NE(a.lbp, nullptr);
  EXPECT_EQ(a.lbp->histogram, shared.data());
  EXPECT_EQ(a.lbp->histogramSize, kFaceLBPBytes);
  EXPECT_EQ(b.lbp->width, 96);
  a.DetachLBPBuffer();
  b.DetachLBPBuffer();
  EXPECT_EQ(a.lbp, nullptr);
  EXPECT_EQ(shared[0], 7);  // the slice is not freed

  // Here the face owns its histogram, so AllocLBPBuffer is paired with FreeLBPBuffer.
  a.AllocLBPBuffer();
  ASSERT_NE(a.lbp, nullptr);
  EXPECT_NE(a.lbp->histogram, nullptr);
  a.FreeLBPBuffer();
  EXPECT_EQ(a.lbp, nullptr);
  FaceSIFT* sift = a.AllocSIFTVector();
  EXPECT_EQ(sift, a.sift);
  a.FreeSIFTVector();
  EXPECT_EQ(a.sift, nullptr);
}
