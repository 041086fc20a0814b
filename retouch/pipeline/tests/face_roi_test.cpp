// The geometry of a face-beautify run: each face's warp area and its
// neighbours, the work rectangles of a region, the cache rectangle and the
// extension of a region by where the warps read.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CacheTestTasks.h"
#include "LogCapture.h"
#include "TestFaces.h"
#include "retouch/tasks/FaceBeautify.h"

using facetest::FaceAt;

namespace {

constexpr int kW = 600, kH = 400;

bool Eq(const tagVxRECT& a, const tagVxRECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string Str(const tagVxRECT& r) {
  return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
         std::to_string(r.bottom) + ")";
}

bool Holds(const tagVxRECT& outer, const tagVxRECT& inner) {
  return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
         outer.bottom >= inner.bottom;
}

tagVxRECT Unclamped(const FeaturePoints& p) {
  const tagVxRECT a = CFaceThinning::CalWarpArea(p.lEye, p.rEye, p.mouth, p.faceOutline);
  const tagVxRECT b = CEyeEnlarge::CalWarpArea(p.lEye, p.rEye);
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

struct Faces {
  std::map<int, FeaturePoints> points;
  CFaceBeautifyROIInformation info;
  std::shared_ptr<CEyeEnlargeSetting> eyes = std::make_shared<CEyeEnlargeSetting>();
  std::shared_ptr<CFaceThinningSetting> thinning = std::make_shared<CFaceThinningSetting>();
  TaskInfoList tasks;

  explicit Faces(std::map<int, FeaturePoints> p) : points(std::move(p)) {
    EXPECT_EQ(S_OK, info.SetFaceROIInfo(points, kW, kH));
    for (auto& f : points) {
      cachetest::AddFace(*eyes, f.first, &f.second, 30);
      cachetest::AddFace(*thinning, f.first, &f.second, 30);
    }
    tasks = {eyes, thinning};
  }
};

}  // namespace

TEST(FaceROI, WarpAreasAreClampedAndOnlyOverlapsAreNeighbours) {
  const FeaturePoints a = FaceAt(1, 200, 160);
  const tagVxRECT area = Unclamped(a);
  const int64_t w = area.right - area.left;
  // Face 2 starts where face 1's area ends (integer shifts keep the area's
  // shape), face 3 one pixel earlier; faces 4 and 5 reach past the picture.
  Faces faces({{1, a},
               {2, FaceAt(2, 200 + w, 160)},
               {3, FaceAt(3, 200 + w - 1, 160)},
               {4, FaceAt(4, 2, 350)},
               {5, FaceAt(5, kW - 2, 350)}});
  ASSERT_TRUE(Eq(area, faces.info.GetWarpArea(1))) << Str(area) << Str(faces.info.GetWarpArea(1));
  EXPECT_EQ(area.right, faces.info.GetWarpArea(2).left);
  EXPECT_EQ(std::vector<int>{3}, faces.info.GetNeighborFaces(1));
  EXPECT_EQ(std::vector<int>({1, 2}), faces.info.GetNeighborFaces(3));
  EXPECT_EQ(std::vector<int>{3}, faces.info.GetNeighborFaces(2));

  const tagVxRECT raw4 = Unclamped(faces.points.at(4)), raw5 = Unclamped(faces.points.at(5));
  ASSERT_LT(raw4.left, 0);
  ASSERT_GT(raw5.right, kW);
  ASSERT_GT(raw4.bottom, kH);
  EXPECT_TRUE(Eq(faces.info.GetWarpArea(4), tagVxRECT{0, raw4.top, raw4.right, kH}));
  EXPECT_TRUE(Eq(faces.info.GetWarpArea(5), tagVxRECT{raw5.left, raw5.top, kW, kH}));

  // An unknown face has an all-zero area and no neighbours.
  EXPECT_TRUE(Eq(tagVxRECT{}, faces.info.GetWarpArea(77)));
  EXPECT_TRUE(faces.info.GetNeighborFaces(77).empty());
  // Registering again rebuilds from scratch.
  ASSERT_EQ(S_OK, faces.info.SetFaceROIInfo({{9, a}}, kW, kH));
  EXPECT_EQ(1u, faces.info.GetWarpAreas().count(9));
  EXPECT_EQ(0u, faces.info.GetWarpAreas().count(1));
}

TEST(FaceROI, WorkRectanglesOfARegion) {
  Faces faces({{1, FaceAt(1, 120, 160)}, {2, FaceAt(2, 420, 160)}});
  const tagVxRECT a1 = faces.info.GetWarpArea(1), a2 = faces.info.GetWarpArea(2);
  const tagVxRECT cut{a1.left + 10, a1.top + 5, a1.right + 20, a1.bottom - 5};  // meets 1 only
  struct Case {
    const char* name;
    tagVxRECT region;
    tagVxRECT work1, work2, cache;
  } cases[] = {
      {"all zero: whole areas, whole picture", {}, a1, a2, {0, 0, kW, kH}},
      {"a region meeting face 1 only", cut, {cut.left, cut.top, a1.right, cut.bottom}, cut, cut},
  };
  for (const Case& c : cases) {
    std::map<int, tagVxRECT> work{{7, {1, 2, 3, 4}}};
    ASSERT_EQ(S_OK, faces.info.GetWorkerFaceROIMap(c.region, work)) << c.name;
    EXPECT_TRUE(Eq(c.work1, work.at(1))) << c.name;
    EXPECT_TRUE(Eq(c.work2, work.at(2))) << c.name;
    EXPECT_TRUE(Eq(tagVxRECT{1, 2, 3, 4}, work.at(7))) << c.name;  // other entries stay
    EXPECT_TRUE(Eq(c.cache, faces.info.GetCacheROI(c.region, kW, kH))) << c.name;
  }
}

TEST(FaceROI, ExtensionFollowsTheWarpsAtFullStrength) {
  Faces one({{1, FaceAt(1, 300, 160)}});
  const tagVxRECT area = one.info.GetWarpArea(1);
  // A region across the face's cheek: the thinning warp pulls from outside it.
  const tagVxRECT region{area.left + 5, area.top + 30, (area.left + area.right) / 2, area.bottom - 5};
  std::map<int, tagVxRECT> work;
  one.info.GetWorkerFaceROIMap(region, work);
  const std::map<int, tagVxRECT> workBefore = work;
  tagVxRECT ext{};
  ASSERT_EQ(S_OK, one.info.WorkerAreaExtensionProcess(region, kW, kH, work, one.tasks, ext));
  EXPECT_TRUE(Holds(ext, {region.left - 5, region.top - 5, region.right + 5, region.bottom + 5}));
  // The thinning pulls the cheek from beyond the region's grown box.
  EXPECT_FALSE(Eq(ext, {region.left - 5, region.top - 5, region.right + 5, region.bottom + 5})) << Str(ext);
  EXPECT_TRUE(Eq(workBefore.at(1), work.at(1)));          // one face: no neighbour step
  // The reach does not depend on the faces' own strength.
  for (auto& f : one.eyes->mapEffectSetting) f.second.nAmount = 1;
  for (auto& f : one.thinning->mapEffectSetting) f.second.nAmount = 1;
  tagVxRECT weak{};
  ASSERT_EQ(S_OK, one.info.WorkerAreaExtensionProcess(region, kW, kH, work, one.tasks, weak));
  EXPECT_TRUE(Eq(ext, weak));
  // Without faces or tasks nothing is written and nothing fails.
  const tagVxRECT untouched{1, 2, 3, 4};
  tagVxRECT kept = untouched;
  EXPECT_EQ(1, one.info.m_fnExtendROIByWarpingAreaCalculation(region, kW, kH, kept, work, {}));
  EXPECT_EQ(S_OK, one.info.WorkerAreaExtensionProcess(region, kW, kH, work, {}, kept));
  std::map<int, tagVxRECT> none;
  EXPECT_EQ(1, one.info.m_fnExtendROIByWarpingAreaCalculation(region, kW, kH, kept, none, one.tasks));
  EXPECT_TRUE(Eq(untouched, kept));
  // A region at the picture's edge is clamped to it.
  const tagVxRECT corner{0, 0, 40, 30};
  tagVxRECT clamped{};
  ASSERT_EQ(S_OK, one.info.m_fnExtendROIByWarpingAreaCalculation(corner, kW, kH, clamped, work, one.tasks));
  EXPECT_TRUE(Eq(tagVxRECT{0, 0, 45, 35}, clamped));
}

TEST(FaceROI, OverlappingFacesGrowEachOtherAndExtendASecondTime) {
  // Two faces side by side whose warp areas overlap; the region covers the
  // left part of face 1 only.
  Faces two({{1, FaceAt(1, 220, 160)}, {2, FaceAt(2, 300, 160)}});
  const tagVxRECT a1 = two.info.GetWarpArea(1), a2 = two.info.GetWarpArea(2);
  ASSERT_EQ(std::vector<int>{2}, two.info.GetNeighborFaces(1));
  const tagVxRECT region{a1.left, a1.top, a1.left + 20, a1.bottom};
  std::map<int, tagVxRECT> work;
  two.info.GetWorkerFaceROIMap(region, work);
  tagVxRECT first{};
  ASSERT_EQ(S_OK, two.info.m_fnExtendROIByWarpingAreaCalculation(region, kW, kH, first, work, two.tasks));
  tagVxRECT ext{};
  ASSERT_EQ(S_OK, two.info.WorkerAreaExtensionProcess(region, kW, kH, work, two.tasks, ext));
  // Each work rectangle took in the overlap of the two areas (cut to the
  // first extension), so the union outgrew the region and the second pass
  // extended from it.
  const tagVxRECT overlap{std::max(a1.left, a2.left), a1.top, std::min(a1.right, a2.right), a1.bottom};
  tagVxRECT cutOverlap{std::max(overlap.left, first.left), std::max(overlap.top, first.top),
                       std::min(overlap.right, first.right), std::min(overlap.bottom, first.bottom)};
  if (cutOverlap.left >= cutOverlap.right) cutOverlap = overlap;
  EXPECT_TRUE(Holds(work.at(1), cutOverlap));
  EXPECT_TRUE(Holds(work.at(2), cutOverlap));
  tagVxRECT unionROI = region;
  two.info.m_fnUnionRectWithWorkerFaceROIMap(unionROI, work);
  EXPECT_FALSE(Eq(unionROI, region));
  tagVxRECT second{};
  ASSERT_EQ(S_OK, two.info.m_fnExtendROIByWarpingAreaCalculation(unionROI, kW, kH, second, work, two.tasks));
  EXPECT_TRUE(Eq(second, ext));
  EXPECT_TRUE(Holds(ext, first));
}

TEST(FaceROI, AFaceEntryWithoutPointsFailsTheExtension) {
  Faces one({{1, FaceAt(1, 300, 160)}});
  one.thinning->mapEffectSetting.at(1).pFaceFPts = nullptr;
  std::map<int, tagVxRECT> work;
  one.info.GetWorkerFaceROIMap({}, work);
  const tagVxRECT before{1, 2, 3, 4};
  tagVxRECT ext = before;
  LogCapture log;
  EXPECT_EQ(E_POINTER, one.info.WorkerAreaExtensionProcess({280, 150, 320, 190}, kW, kH, work, one.tasks, ext));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pFTSetting->mapEffectSetting[it_rbegin->first].pFaceFPts is nullptr!"));
  // One line from each level the failure passes through, and no other.
  std::vector<std::string> asserts;
  for (const std::string& line : log.Lines())
    if (line.find("[Assert]") != std::string::npos) asserts.push_back(line);
  ASSERT_EQ(3u, asserts.size());
  EXPECT_NE(std::string::npos,
            asserts[1].find("[Assert] m_fnFBCalculateRefWarpPoint(x,y,mapWorkROIList,pEESetting,pFTSetting,rx,ry,"
                            "nSrcWidth,nSrcHeight) , Error! hr=80004003"));
  EXPECT_NE(std::string::npos, asserts[2].find("[Assert] m_fnExtendROIByWarpingAreaCalculation(srcROI, nSrcWidth, "
                                               "nSrcHeight, expendROI, mapWorkROI, vecFBPtrTaskInfos) , Error! "
                                               "hr=80004003"));
  EXPECT_TRUE(Eq(before, ext));
  // A per-face setting of a face that has no work rectangle is ignored.
  std::map<int, tagVxRECT> other{{5, {280, 150, 320, 190}}};
  double rx = 0, ry = 0;
  EXPECT_EQ(S_OK, one.info.m_fnFBCalculateRefWarpPoint(300.5, 170.25, other, one.eyes.get(), one.thinning.get(), rx,
                                                       ry, kW, kH));
  EXPECT_EQ(300.5, rx);
  EXPECT_EQ(170.25, ry);
}
