// Red-eye recovery through the pipeline: the eye measured once on the whole
// source, the centre brought to each block, and records rendered under every
// tiling equal to the effect run on the whole picture.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "WholeImage.h"
#include "kit/PipelineKit.h"
#include "kit/TileMatrix.h"
#include "retouch/interface/EffectHandler.h"
#include "retouch/pipeline/TaskProcessorFactory.h"
#include "retouch/tasks/EffectFamily.h"
#include "retouch/tasks/LocalProcessors.h"
#include "retouch/vocabulary/TaskInfo.h"

using namespace pipelinekit;

namespace {

tagRedEyeRecoverySetting Eye(int cx, int cy, int inner, int outer, int level = 100, float angle = 0.0f) {
  tagRedEyeRecoverySetting t;
  t.nCx = cx, t.nCy = cy;
  t.nSemiMajor = t.nSemiMinor = inner;
  t.nOuterSemiMajor = t.nOuterSemiMinor = outer;
  t.nDarkenLevel = level;
  t.fAngle = angle;
  return t;
}

// The perceptual recovery, recording what the processor hands it.
struct RecordingRecover : CRedEyeRecover {
  RecordingRecover() { SetRecoveryMethod(RECOVERY_METHOD_PERCEPTUAL); }
  HRESULT RedEyeRecoveryInfo(const tagPixelBuffer& src, tagPixelBuffer&, CRedEyeRecoverySetting& s) override {
    ++nInfoCalls;
    infoRegion = src;
    infoFirst.assign(src.pBuffer, src.pBuffer + 4);
    infoCentre = {s.m_Setting.nCx, s.m_Setting.nCy};
    s.m_Setting.dAveLumi = 1234.5;
    return hrInfo;
  }
  HRESULT RedEyeRecovery(const tagPixelBuffer&, tagPixelBuffer&, CRedEyeRecoverySetting& s) override {
    recovered = s.m_Setting;
    return S_OK;
  }
  HRESULT hrInfo = S_OK;
  int nInfoCalls = 0;
  tagPixelBuffer infoRegion;
  std::vector<PIXEL> infoFirst;
  std::pair<int, int> infoCentre{-1, -1};
  tagRedEyeRecoverySetting recovered;
};

// The eye is read from the picture's source, clamped to it, and measured
// with its centre at the radius; each block gets the measure and its own
// centre.
TEST(SetRedeyeRecovery, MeasuresTheEyeOnceAndRecoversEachBlock) {
  Image16 picture = MakeImage16(60, 40, 2, 7);
  struct Case {
    const char* name;
    tagRedEyeRecoverySetting eye;
    int nInfoCalls;
    tagVxRECT region;  // in the picture
    double dAveLumi;
  };
  const Case cases[] = {
      {"no inner radius", Eye(30, 20, 0, 6), 0, {}, 0.0},
      {"inside", Eye(30, 20, 4, 8), 1, {26, 16, 34, 24}, 1234.5},
      {"5 from the top, radius 20", Eye(30, 5, 20, 24), 1, {10, 0, 50, 25}, 1234.5},
      {"across the right and bottom", Eye(57, 38, 6, 9), 1, {51, 32, 60, 40}, 1234.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingRecover effect;
    CSetRedeyeRecovery processor;
    processor.Init(&effect);
    const CRedEyeRecoverySetting task(c.eye);
    ImageSourceInfo source;
    source.bufferData = picture.AsBuffer();
    source.rectGroupInput = tagVxRECT{10, 7, 50, 30};
    Image16 work = picture;
    tagPixelBuffer in = View(work);
    BaseTaskData* pData = nullptr;
    ASSERT_EQ(S_OK, processor.SetupTaskData(source, in, tagVxRECT{0, 0, 0, 0}, &task, &pData));
    ASSERT_NE(nullptr, pData);
    EXPECT_EQ(c.nInfoCalls, effect.nInfoCalls);
    if (c.nInfoCalls) {
      const tagPixelBuffer& r = effect.infoRegion;
      EXPECT_EQ(c.region.right - c.region.left, r.nWidth);
      EXPECT_EQ(c.region.bottom - c.region.top, r.nHeight);
      const uint16_t* first = picture.at(static_cast<int>(c.region.left), static_cast<int>(c.region.top));
      EXPECT_EQ(std::vector<PIXEL>(first, first + 4), effect.infoFirst);
      EXPECT_EQ(std::make_pair(c.eye.nSemiMajor, c.eye.nSemiMajor), effect.infoCentre);
    }
    // The whole group's buffer: the centre moves by the group's corner; a
    // region of it: by the region's corner.
    ASSERT_EQ(S_OK, processor.DoTask(source, tagVxRECT{0, 0, 0, 0}, &task, pData, in, in, nullptr));
    EXPECT_EQ(c.eye.nCx - 10, effect.recovered.nCx);
    EXPECT_EQ(c.eye.nCy - 7, effect.recovered.nCy);
    EXPECT_EQ(c.eye.nOuterSemiMajor, effect.recovered.nOuterSemiMajor);
    EXPECT_EQ(c.dAveLumi, effect.recovered.dAveLumi);
    ASSERT_EQ(S_OK, processor.DoTask(source, tagVxRECT{3, 4, 20, 15}, &task, pData, in, in, nullptr));
    EXPECT_EQ(c.eye.nCx - 3, effect.recovered.nCx);
    EXPECT_EQ(c.eye.nCy - 4, effect.recovered.nCy);
    // The task itself keeps the picture's centre.
    EXPECT_EQ(c.eye.nCx, task.m_Setting.nCx);
    processor.TearDownTaskData(pData);
  }
}

// A failed read or measure fails the preparation; the region's pixels are
// freed on both paths (the sanitized run reports a leak otherwise).
TEST(SetRedeyeRecovery, FailedReadOrMeasureFailsThePreparation) {
  Image16 picture = MakeImage16(20, 20, 0, 3);
  const CRedEyeRecoverySetting task(Eye(10, 10, 3, 5));
  for (bool bRead : {false, true}) {
    SCOPED_TRACE(bRead ? "measure fails" : "read fails");
    RecordingRecover effect;
    effect.hrInfo = E_FAIL;
    CSetRedeyeRecovery processor;
    processor.Init(&effect);
    ImageSourceInfo source;
    source.bufferData = picture.AsBuffer();
    if (!bRead) source.bufferData.pBuffer = nullptr;
    Image16 work = picture;
    tagPixelBuffer in = View(work);
    BaseTaskData* pData = nullptr;
    EXPECT_EQ(bRead ? E_FAIL : E_POINTER, processor.SetupTaskData(source, in, tagVxRECT{0, 0, 0, 0}, &task, &pData));
    EXPECT_EQ(bRead ? 1 : 0, effect.nInfoCalls);
    processor.TearDownTaskData(pData);
  }
  CSetRedeyeRecovery unlinked;
  BaseTaskData* pData = nullptr;
  Image16 work = picture;
  tagPixelBuffer in = View(work);
  EXPECT_EQ(E_POINTER, unlinked.SetupTaskData(ImageSourceInfo{}, in, tagVxRECT{0, 0, 0, 0}, &task, &pData));
  EXPECT_EQ(0, unlinked.IsSupportInPlace());
}

// ---------------------------------------------------------------------------
// Records through the pipeline

class RedEyePipeline : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { CTaskProcessorTable::RegisterBuiltIn(); }
  CEffectHandler m_handler;
  ScopedSwitches m_restore;
};

// A red pupil on a noisy picture, recovered by the effect on the whole
// picture: every tiling gives the same pixels.
TEST_F(RedEyePipeline, ARecordRendersAsTheEffectOnTheWholePicture) {
  const FamilyRow* row = FindFamilyRow(FUNCTION_SET_REDEYERECOVERY, 3);
  ASSERT_NE(nullptr, row);
  ASSERT_NE(nullptr, row->pfnBuild);
  for (const tagRedEyeRecoverySetting& eye : {Eye(20, 17, 5, 9, 100), Eye(3, 30, 4, 8, 0, 30.0f)}) {
    SCOPED_TRACE(eye.nCx);
    tagTaskInfo record;
    record.functionId = FUNCTION_SET_REDEYERECOVERY;
    record.effectVersion = 3;
    record.tagRedEyeRecoverySetting = eye;
    CSettingInfo info;
    TaskInfoList tasks, infoTasks;
    const std::shared_ptr<CBaseTaskInfo> main = row->pfnBuild(record, info, tasks, infoTasks);
    ASSERT_NE(nullptr, main);
    EXPECT_TRUE(tasks.empty());
    const auto* pTask = dynamic_cast<const CRedEyeRecoverySetting*>(main.get());
    ASSERT_NE(nullptr, pTask);
    EXPECT_EQ(eye.nOuterSemiMajor, pTask->m_Setting.nOuterSemiMajor);

    Image16 source = MakeImage16(37, 35, 1, 21);
    for (int y = 10; y < 25; ++y)
      for (int x = 12; x < 29; ++x) {
        uint16_t* p = source.at(x, y);
        p[2] = 60000, p[1] = 3000, p[0] = 2000;
      }
    Image16 ref = source;
    {
      CRedEyeRecover effect;
      CRedEyeRecoverySetting own(eye);
      tagPixelBuffer b = View(ref);
      ASSERT_EQ(S_OK, effect.RedEyeRecovery(b, b, own));
    }
    EXPECT_NE(source.px, ref.px);
    RenderOptions options;
    options.pHandler = &m_handler;
    ExpectTilesEqual(source, {main}, ref, 0, options);
  }
}

// In 360-degree mode the first recovery moves right by the wrapped margin,
// on a copy: the caller's list keeps the registered centre.
TEST(RedEyePanorama, TheFirstRecoveryShiftsByTheMarginOnACopy) {
  struct Wide : CTestImage {
    void Set360(int r) {
      m_Property.b360Mode = true;
      m_nExpandRadius = r;
    }
  } image;
  TaskInfoList tasks = {std::make_shared<CRedEyeRecoverySetting>(Eye(5, 6, 2, 4)),
                        std::make_shared<CRedEyeRecoverySetting>(Eye(30, 8, 2, 4))};
  const TaskInfoList original = tasks;
  EXPECT_EQ(S_FALSE, image.m_fnUpdate360TaskInfos(tasks));
  EXPECT_EQ(original, tasks);
  image.Set360(12);
  ASSERT_EQ(S_OK, image.m_fnUpdate360TaskInfos(tasks));
  const auto* pFirst = dynamic_cast<const CRedEyeRecoverySetting*>(tasks[0].get());
  ASSERT_NE(nullptr, pFirst);
  EXPECT_EQ(17, pFirst->m_Setting.nCx);
  EXPECT_EQ(6, pFirst->m_Setting.nCy);
  EXPECT_EQ(4, pFirst->m_Setting.nOuterSemiMajor);
  EXPECT_EQ(5, dynamic_cast<const CRedEyeRecoverySetting&>(*original[0]).m_Setting.nCx);
  EXPECT_EQ(original[1], tasks[1]);
}

}  // namespace
