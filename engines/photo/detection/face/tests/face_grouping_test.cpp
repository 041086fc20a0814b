// Raw face hits into faces: same-pose groups, weak groups beside strong
// ones, pose conflicts, the minimum-neighbours test, turned-picture faces
// and the filtering of the final list.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "photo/detection/face/BoostFaceGrouping.h"

namespace {

using namespace photo;

BoostFace Hit(int x, int y, int w, int h, int pose, int support = 1) {
  BoostFace f;
  f.rect = cvRect(x, y, w, h);
  f.nNeighbors = support;
  f.nPose = pose;
  return f;
}

struct Box {
  int x, y, w, h;
};

void ExpectRect(const CvRect& r, Box b) {
  EXPECT_EQ(r.x, b.x);
  EXPECT_EQ(r.y, b.y);
  EXPECT_EQ(r.width, b.w);
  EXPECT_EQ(r.height, b.h);
}

// A grouping whose minimum neighbours are all `minNb`.
struct Grouping : BoostFaceGrouping {
  explicit Grouping(int minNb = 0) {
    for (auto& row : m_params)
      for (BoostDetectParam& p : row) p.nMinNeighbors = minNb;
  }
  std::vector<BoostFace> Refine(std::vector<BoostFace> raw, BoostOrientation o = 1) {
    std::sort(raw.begin(), raw.end());
    m_rawFaces = raw;
    std::vector<BoostFace> faces;
    RefineDetectResult(faces, o);
    return faces;
  }
};

TEST(FaceRecords, PosePriorityAndHitOrder) {
  const int priority[5] = {0, 1, 2, 1, 0};
  for (int p = 0; p < 5; ++p) EXPECT_EQ(g_pose_priority[p], priority[p]);
  // Width first, then y, then x; support and pose take no part.
  std::vector<BoostFace> hits = {Hit(0, 0, 30, 30, 2), Hit(5, 9, 20, 20, 1),
                                 Hit(9, 5, 20, 20, 3), Hit(1, 5, 20, 20, 2, 7)};
  std::sort(hits.begin(), hits.end());
  ExpectRect(hits[0].rect, {1, 5, 20, 20});
  ExpectRect(hits[1].rect, {9, 5, 20, 20});
  ExpectRect(hits[2].rect, {5, 9, 20, 20});
  ExpectRect(hits[3].rect, {0, 0, 30, 30});
}

TEST(FaceComponent, AverageAndMembership) {
  BoostFaceComponent c(Hit(10, 10, 20, 20, 1));
  EXPECT_EQ(c.nPose, 1);
  EXPECT_EQ(c.nNeighbors, 1);
  c.AddFace(Hit(13, 11, 21, 22, 1, 2));
  EXPECT_EQ(c.nNeighbors, 3);
  const BoostFace avg = c.AvgFace();
  ExpectRect(avg.rect, {11, 10, 20, 21});  // sums 23, 21, 41, 42 halved, truncated
  ExpectRect(avg.rotatedRect, {0, 0, 0, 0});
  EXPECT_EQ(avg.nNeighbors, 3);
  EXPECT_EQ(avg.nPose, 1);
  EXPECT_EQ(avg.nOrientation, 1);
  // Equal rectangles of another pose never belong.
  EXPECT_TRUE(c.Contains(Hit(10, 10, 20, 20, 1)));
  EXPECT_FALSE(c.Contains(Hit(10, 10, 20, 20, 2)));
  EXPECT_FALSE(c.Contains(Hit(40, 10, 20, 20, 1)));
}

TEST(RefineDetectResult, EqualRectanglesOfTwoPosesFoldIntoTheCentralOne) {
  // Two groups; the pose-1 group overlaps the pose-2 one wholly and gives it
  // its support.
  const std::vector<BoostFace> faces =
      Grouping().Refine({Hit(10, 10, 20, 20, 1), Hit(10, 10, 20, 20, 2)}, 2);
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_EQ(faces[0].nPose, 2);
  EXPECT_EQ(faces[0].nNeighbors, 2);
  EXPECT_EQ(faces[0].nOrientation, 2);
}

TEST(RefineDetectResult, HitMatchingTwoGroupsJoinsBoth) {
  // A and B share 50 % (not the same face); H shares 71 % with each.
  const std::vector<BoostFace> faces = Grouping().Refine(
      {Hit(0, 0, 20, 20, 2), Hit(10, 0, 20, 20, 2), Hit(5, 1, 20, 20, 2)});
  ASSERT_EQ(faces.size(), 2u);
  ExpectRect(faces[0].rect, {2, 0, 20, 20});
  ExpectRect(faces[1].rect, {7, 0, 20, 20});
  EXPECT_EQ(faces[0].nNeighbors, 2);
  EXPECT_EQ(faces[1].nNeighbors, 2);
}

TEST(RefineDetectResult, PoseConflicts) {
  struct Case {
    const char* what;
    std::vector<BoostFace> raw;
    int minNb;
    std::vector<int> poses;  // of the faces out, in order
    std::vector<int> support;
  };
  const Case cases[] = {
      // A 20 x 20 pose-1 group under a pose-2 group by 8 x 13 = 26 % of its area.
      {"26 % moves the support", {Hit(0, 0, 20, 20, 1), Hit(12, 7, 20, 20, 2)}, 0, {2}, {2}},
      {"25 % stays", {Hit(0, 0, 20, 20, 1), Hit(10, 10, 20, 20, 2)}, 0, {1, 2}, {1, 1}},
      // Pose 0 under a pose-1 group that has its minimum (1): gone, support
      // not moved.
      {"supported side partner",
       {Hit(0, 0, 20, 20, 0), Hit(0, 0, 20, 20, 1)},
       1,
       {1},
       {1}},
      // The pose-1 partner lacks support (2 asked): the pose-0 group goes to
      // the overlapping frontal group instead; the pose-1 group itself moves
      // into the frontal group too.
      {"unsupported side partner",
       {Hit(0, 0, 20, 20, 0), Hit(1, 0, 20, 20, 1), Hit(2, 0, 20, 20, 2), Hit(2, 1, 20, 20, 2)},
       2,
       {2},
       {4}},
      // The minimum-neighbours test is always on.
      {"below the minimum", {Hit(0, 0, 20, 20, 2)}, 2, {}, {}},
  };
  for (const Case& c : cases) {
    const std::vector<BoostFace> faces = Grouping(c.minNb).Refine(c.raw);
    ASSERT_EQ(faces.size(), c.poses.size()) << c.what;
    for (size_t i = 0; i < faces.size(); ++i) {
      EXPECT_EQ(faces[i].nPose, c.poses[i]) << c.what;
      EXPECT_EQ(faces[i].nNeighbors, c.support[i]) << c.what;
    }
  }
}

TEST(FilterOutSmallNeighborRectsFromGroup, WeakGroupBesideAStrongOne) {
  struct Case {
    int weak, strong, minNb;
    size_t kept;
  };
  const Case cases[] = {
      {2, 10, 4, 1},   // 20 < 30 and 10 > 4: the weak one goes
      {3, 10, 4, 2},   // 30 is not below 30
      {2, 10, 10, 2},  // the strong one needs more than its minimum
  };
  for (const Case& c : cases) {
    Grouping g(c.minNb);
    const std::vector<BoostFaceComponent> groups = {
        BoostFaceComponent(Hit(0, 0, 20, 20, 1, c.weak)),
        BoostFaceComponent(Hit(2, 0, 20, 20, 2, c.strong))};
    std::vector<BoostFaceComponent> kept;
    g.FilterOutSmallNeighborRectsFromGroup(kept, groups, 1);
    ASSERT_EQ(kept.size(), c.kept) << c.weak << " beside " << c.strong;
    EXPECT_EQ(kept.back().nNeighbors, c.strong);
  }
}

TEST(CombineRotatedFacesIntoFaces, CoveredTurnedFacesAreDropped) {
  struct Case {
    int x;  // of a 100 x 1 turned face beside the upright 100 x 100 one
    bool kept;
  };
  const Case cases[] = {{70, true}, {69, false}, {100, true}, {-69, false}};
  for (const Case& c : cases) {
    std::vector<BoostFace> faces = {Hit(0, 0, 100, 100, 2, 5)};
    const std::vector<BoostFace> turned = {Hit(c.x, 0, 100, 1, 2, 3)};
    Grouping().CombineRotatedFacesIntoFaces(faces, turned);
    ASSERT_EQ(faces.size(), c.kept ? 2u : 1u) << c.x;
    EXPECT_EQ(faces[0].nNeighbors, 5);
    if (c.kept) ExpectRect(faces[1].rect, {c.x, 0, 100, 1});
  }
  // Decisions are taken against the upright list as it came in.
  std::vector<BoostFace> faces;
  Grouping().CombineRotatedFacesIntoFaces(
      faces, {Hit(0, 0, 10, 10, 2), Hit(0, 0, 10, 10, 2)});
  EXPECT_EQ(faces.size(), 2u);
}

TEST(FilterOutNonFaces, MergeContainmentAndDomination) {
  // A 100 x 1 face beside a longer one: dropped when more than half of it
  // lies under the other and it has less than 65 % of the other's area.
  struct Case {
    int x, w;  // of the longer face
    size_t survivors;
  };
  const Case cases[] = {{49, 200, 1}, {50, 200, 2}, {49, 153, 2}, {49, 154, 1}};
  for (const Case& c : cases) {
    std::vector<BoostFace> faces = {Hit(0, 0, 100, 1, 2), Hit(c.x, 0, c.w, 1, 2)};
    Grouping().FilterOutNonFaces(faces);
    ASSERT_EQ(faces.size(), c.survivors) << c.x << " " << c.w;
    EXPECT_EQ(faces.back().rect.width, c.w);
  }
  // Same faces merge: one pose averages by support, two poses take the
  // better supported face; a face inside another goes.
  std::vector<BoostFace> faces = {Hit(0, 0, 20, 20, 2, 1), Hit(3, 0, 20, 20, 2, 2),
                                  Hit(100, 0, 20, 20, 1, 1), Hit(101, 0, 20, 20, 3, 4),
                                  Hit(200, 0, 40, 40, 2), Hit(205, 5, 10, 10, 2)};
  Grouping().FilterOutNonFaces(faces);
  ASSERT_EQ(faces.size(), 3u);
  ExpectRect(faces[0].rect, {2, 0, 20, 20});
  EXPECT_EQ(faces[0].nNeighbors, 3);
  ExpectRect(faces[1].rect, {101, 0, 20, 20});
  EXPECT_EQ(faces[1].nPose, 3);
  EXPECT_EQ(faces[1].nNeighbors, 5);
  ExpectRect(faces[2].rect, {200, 0, 40, 40});
}

}  // namespace
