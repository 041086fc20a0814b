// Face reshaping through the image object's face-beautify run: faces
// rendered one after the other into the face-beautify cache, a repeated run
// rendering only what changed, every run equal to a run on a fresh image
// whatever the tiling; eye bags measured by the analysis and then blended.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "FaceRunImage.h"
#include "retouch/tasks/MaskToolMakers.h"
#include "retouch/tasks/FaceBeautify.h"

using namespace pipelinekit;
using namespace facetest;

TEST(FaceRun, RepeatedRunsRenderOnlyWhatChangedAndEqualFreshRuns) {
  const auto faces = RowOfFaces(3);
  struct Step {
    const char* name;
    Amounts amounts;
    std::vector<int> rendered;  // by the kept image
  } steps[] = {
      {"first run: every face", {{60, 60, 60}, {80, 80, 80}}, {1, 2, 3}},
      {"unchanged: a hit, nothing rendered", {{60, 60, 60}, {80, 80, 80}}, {}},
      // Face 1 changes; its restored area reaches 2, whose reaches 3.
      {"one strength changed", {{90, 60, 60}, {80, 80, 80}}, {1, 2, 3}},
      // Face 3 loses its settings: restored only; 2 overlaps it, 1 overlaps 2.
      {"a face's amounts set to 0", {{90, 60, 0}, {80, 80, 0}}, {1, 2}},
  };
  ScopedSwitches restore;
  // The references: each step on a fresh image in one block. The stripe
  // switch picks the effects' other (SIMD) routines, so each side of it has
  // its own.
  std::vector<TaskInfoList> lists;
  for (const Step& s : steps) lists.push_back(FaceTasks(s.amounts));
  const std::vector<Image16> references[2] = {FreshRenders(faces, lists, false), FreshRenders(faces, lists, true)};
  EXPECT_GT(MaxDifference(references[0][0], references[0][2]), 0);  // the settings show
  EXPECT_GT(MaxDifference(references[0][2], references[0][3]), 0);
  // Every tiling with the data cache off; some with the face data kept in
  // the image's data cache between runs.
  std::vector<std::pair<Config, bool>> cases;
  for (const Config& cfg : HostConfigurations()) cases.push_back({cfg, false});
  for (const Config& cfg : {Config{1, false, 1, false}, Config{4, true, 0, false}, Config{8, false, 2, false}})
    cases.push_back({cfg, true});
  for (const auto& [cfg, bDataCache] : cases) {
    SCOPED_TRACE(::testing::Message() << cfg << (bDataCache ? ", data cache" : ""));
    const std::vector<Image16>& reference = references[cfg.sbmt];
    FaceImage kept(cfg, faces, bDataCache);
    ASSERT_EQ(S_OK, kept.hrInit);
    for (size_t i = 0; i < std::size(steps); ++i) {
      LogCapture log;
      HRESULT hr = E_FAIL;
      const Image16 out = kept.Render(FaceTasks(steps[i].amounts), hr);
      ASSERT_EQ(S_OK, hr) << steps[i].name;
      EXPECT_EQ(i == 0, log.Contains("Face Beautify Cache Miss!")) << steps[i].name;
      EXPECT_EQ(steps[i].rendered, RenderedFaces(log, 3)) << steps[i].name;
      EXPECT_EQ(0, MaxDifference(reference[i], out)) << steps[i].name;
    }
  }
}

TEST(FaceRun, AFailingFaceStopsTheFacesAfterIt) {
  auto faces = RowOfFaces(5);
  // Face 3's mouth lies far outside its outline: its warp cannot be built.
  faces[2].mouth.left.y += 60;
  faces[2].mouth.right.y += 60;
  ScopedSwitches restore;
  for (const Config& cfg : {Config{1, false, 1, false}, Config{4, true, 2, false}}) {
    FaceImage image(cfg, faces);
    ASSERT_EQ(S_OK, image.hrInit);
    LogCapture log;
    HRESULT hr = S_OK;
    image.Render(FaceTasks({{}, {50, 50, 50, 50, 50}}), hr);
    EXPECT_LT(hr, 0);
    EXPECT_EQ(std::vector<int>({1, 2, 3}), RenderedFaces(log, 5));
    EXPECT_FALSE(log.Contains("Face Beautify work mask ID 3 end << "));
  }
}

TEST(FaceRun, OutlinesMoveOncePerRenderWhateverTheTiling) {
  // Three overlapping faces thinned: each face's warp moves its own outline
  // and its neighbours' once per render that renders it. The second run
  // changes the eyes only, so every face renders again from the registered
  // points.
  const auto faces = RowOfFaces(3);
  const TaskInfoList runs[] = {FaceTasks({{30, 30, 30}, {100, 100, 100}}), FaceTasks({{40, 40, 40}, {100, 100, 100}})};
  ScopedSwitches restore;
  std::vector<FeaturePoints> reference;
  for (const Config& cfg : {Config{1, false, 1, false}, Config{8, true, 0, false}, Config{3, false, 2, false}}) {
    SCOPED_TRACE(::testing::Message() << cfg);
    FaceImage image(cfg, faces);
    ASSERT_EQ(S_OK, image.hrInit);
    for (int nRun = 0; nRun < 2; ++nRun) {
      LogCapture log;
      HRESULT hr = E_FAIL;
      image.Render(runs[nRun], hr);
      ASSERT_EQ(S_OK, hr);
      ASSERT_EQ(std::vector<int>({1, 2, 3}), RenderedFaces(log, 3));
      std::vector<FeaturePoints> moved;
      for (int i = 1; i <= 3; ++i) {
        FeaturePoints p;
        facerun::GetWorkFeaturePoints(image.image, p, i);
        moved.push_back(p);
      }
      if (reference.empty()) {
        reference = moved;
        for (int i = 0; i < 3; ++i) EXPECT_FALSE(moved[i].faceOutline == faces[i].faceOutline) << i;
      }
      for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(moved[i].faceOutline == reference[i].faceOutline) << "face " << i + 1 << " run " << nRun;
    }
  }
}

TEST(FaceRun, BrushStrokesFollowTheWarpsOfTheCachedFaceTasks) {
  const auto faces = RowOfFaces(1);
  ScopedSwitches restore;
  FaceImage image(Config{2, true, 0, false}, faces);
  ASSERT_EQ(S_OK, image.hrInit);
  HRESULT hr = E_FAIL;
  image.Render(FaceTasks({{90}, {60}}), hr);
  ASSERT_EQ(S_OK, hr);
  TaskInfoList cached;
  image.image.GetFaceBeautifyCache().GetCacheTaskInfos(cached);
  ASSERT_EQ(2u, cached.size());

  const Eye& eye = faces[0].lEye;
  const PointD centre((eye.left.x + eye.right.x) / 2, (eye.left.y + eye.right.y) / 2);
  CBrushInfoStore store;
  BrushInfo& brush = store.m_mapBrushInfo[7];
  for (PointD p : {PointD(centre.x + 1.5, centre.y + 0.5), PointD(3.0, 110.0)}) {
    BrushPointFSetting stamp;
    stamp.fPosX = static_cast<float>(p.x);
    stamp.fPosY = static_cast<float>(p.y);
    brush.vecSrcPoint.push_back(stamp);
  }
  brush.vecPoint = brush.vecSrcPoint;
  brush.nStartIndex = 2;
  EXPECT_EQ(S_FALSE, facerun::FBBrushPointDeform(image.image, &store, cached, {}));
  ASSERT_EQ(S_OK, facerun::FBBrushPointDeform(image.image, &store, cached, {1}));
  EXPECT_TRUE(brush.bDeform);
  EXPECT_EQ(0, brush.nStartIndex);
  // The stamp by the eye moved outward, as the enlarged eye did; the far one stayed.
  const BrushPointFSetting& near = brush.vecPoint[0];
  const double before = std::hypot(brush.vecSrcPoint[0].fPosX - centre.x, brush.vecSrcPoint[0].fPosY - centre.y);
  EXPECT_GT(std::hypot(near.fPosX - centre.x, near.fPosY - centre.y), before + 0.1);
  EXPECT_EQ(brush.vecSrcPoint[1].fPosX, brush.vecPoint[1].fPosX);
  EXPECT_EQ(brush.vecSrcPoint[1].fPosY, brush.vecPoint[1].fPosY);
  // Mapped back through the warps the moved stamp is where it was drawn.
  QueryOriFeaturePointSetting query;
  SingleFaceEyeEnlargeSetting eyeEntry{90, 1};
  EyeEnlargeSetting eyes;
  eyes.pSettingArray = &eyeEntry;
  eyes.nArraySize = 1;
  SingleFaceThinningSetting thinEntry{60, 1};
  FaceThinningSetting thinning;
  thinning.pSettingArray = &thinEntry;
  thinning.nArraySize = 1;
  FeaturePoints points = faces[0];
  FeaturePointsInfo info;
  info.pFeaturePointsArray = &points;
  info.nArraySize = 1;
  PointD pt(near.fPosX, near.fPosY);
  query.pEyeEnlargeSetting = &eyes;
  query.pFaceThinningSetting = &thinning;
  query.pFeaturePointsInfo = &info;
  query.pPt_InOut = &pt;
  ASSERT_EQ(S_OK, image.handler.QueryOriginalFeaturePoint(kW, kH, &query));
  EXPECT_NEAR(brush.vecSrcPoint[0].fPosX, pt.x, 0.5);
  EXPECT_NEAR(brush.vecSrcPoint[0].fPosY, pt.y, 0.5);
}

namespace {

// The analysis runs on its own (the information path of the run); the set
// task renders with the colours it left in the effect-data pool.
TaskInfoList EyeBagTask(int nAmount, bool bInfo) {
  std::shared_ptr<CBaseEffectSetting> task;
  auto fill = [&](auto setting) {
    setting->eEffectVersion = EFFECT_VERSION_7;
    for (int i = 1; i <= 2; ++i) {
      auto& e = setting->mapEffectSetting[i];
      e.nMaskID = i;
      e.nAmount = nAmount;
    }
    task = setting;
  };
  if (bInfo)
    fill(std::make_shared<CInternalEyeBagRemovalInfoSetting>());
  else
    fill(std::make_shared<CEyeBagRemovalSetting>());
  return {task};
}

Image16 MeasureAndRender(FaceImage& image, int nAmount, HRESULT& hrInfo, HRESULT& hr) {
  image.Render(EyeBagTask(nAmount, true), hrInfo);
  return image.Render(EyeBagTask(nAmount, false), hr);
}

}  // namespace

TEST(FaceRun, EyeBagsMeasuredThenBlendedWhateverTheTiling) {
  const std::vector<FeaturePoints> faces = {facetest::FaceAt(1, 55, 45, 1.5), facetest::FaceAt(2, 145, 45, 1.5)};
  ScopedSwitches restore;
  // The stripe switch picks the vector mask, whose band may differ by a
  // pixel at its edges: each side has its own reference.
  Image16 reference[2];
  for (bool bStripes : {false, true}) {
    FaceImage fresh(Config{1, bStripes, 1, false}, faces);
    ASSERT_EQ(S_OK, fresh.hrInit);
    HRESULT hrInfo = E_FAIL, hr = E_FAIL;
    reference[bStripes] = MeasureAndRender(fresh, 80, hrInfo, hr);
    ASSERT_EQ(S_OK, hrInfo);
    ASSERT_EQ(S_OK, hr);
    FaceImage untouched(Config{1, bStripes, 1, false}, faces);
    const Image16 plain = untouched.Render({}, hr);
    EXPECT_GT(MaxDifference(plain, reference[bStripes]), 100);
  }
  std::vector<std::pair<Config, bool>> cases;
  for (const Config& cfg : HostConfigurations()) cases.push_back({cfg, false});
  for (const Config& cfg : {Config{4, true, 0, false}, Config{8, false, 2, false}}) cases.push_back({cfg, true});
  for (const auto& [cfg, bDataCache] : cases) {
    SCOPED_TRACE(::testing::Message() << cfg << (bDataCache ? ", data cache" : ""));
    FaceImage kept(cfg, faces, bDataCache);
    ASSERT_EQ(S_OK, kept.hrInit);
    for (int nRun = 0; nRun < 2; ++nRun) {
      HRESULT hrInfo = E_FAIL, hr = E_FAIL;
      const Image16 out = MeasureAndRender(kept, 80, hrInfo, hr);
      ASSERT_EQ(S_OK, hrInfo) << nRun;
      ASSERT_EQ(S_OK, hr) << nRun;
      EXPECT_EQ(0, MaxDifference(reference[cfg.sbmt], out)) << nRun;
    }
  }
}
