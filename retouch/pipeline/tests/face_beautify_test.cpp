// The face-beautify run path: face tasks split off the list and run face by
// face before the ordinary render, the face-beautify cache prepared once per
// rectangle, the information path, and the feature points kept per face.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "CacheTestTasks.h"
#include "LogCapture.h"
#include "TestFaces.h"
#include "kit/PipelineKit.h"
#include "retouch/tasks/FaceBeautify.h"

using namespace pipelinekit;

namespace {

std::atomic<int> g_nFaceCalls{0};
std::mutex g_regionLock;
std::vector<tagROI> g_regions;     // the region of each run, as its blocks see it
tagVxRECT g_covered;               // the union of the blocks the face passes covered

constexpr PIXEL kBeautified = 1234;

// A face processor: paints its blocks' colours kBeautified, counts its blocks
// and notes the region each run covers.
class TestFaceProcessor : public CBaseTaskProcessor {
 public:
  int IsSupportInPlace() override { return 1; }
  HRESULT DoTask(const ImageSourceInfo& source, const tagVxRECT&, const CBaseTaskInfo*, BaseTaskData*,
                 tagPixelBuffer& buffer, tagPixelBuffer&, double*) override {
    for (int y = 0; buffer.pBuffer && y < buffer.nHeight; ++y)
      for (int x = 0; x < buffer.nWidth; ++x)
        for (int c = 0; c < 3; ++c) buffer.pBuffer[static_cast<size_t>(y) * buffer.nStride + 4 * x + c] = kBeautified;
    std::lock_guard<std::mutex> lock(g_regionLock);
    if (g_nFaceCalls++ == 0 || source.nBlockIndex == 0) g_regions.push_back(source.roiRegion);
    const tagVxRECT& b = source.rectBlock;
    if (g_covered.right <= g_covered.left) {
      g_covered = b;
    } else {
      g_covered.left = std::min(g_covered.left, b.left);
      g_covered.top = std::min(g_covered.top, b.top);
      g_covered.right = std::max(g_covered.right, b.right);
      g_covered.bottom = std::max(g_covered.bottom, b.bottom);
    }
    return S_OK;
  }
};

// The eye-bag analysis task: an eye-bag setting under the analysis id.
class CEyeBagInfoTask : public CEyeBagRemovalSetting {
 public:
  CEyeBagInfoTask() { eFunctionID = FUNCTION_GET_EYEBAGREMOVAL_INFO; }
  CBaseTaskInfo* DeepCopy() const override { return new CEyeBagInfoTask(*this); }
};

FeaturePoints Face(int nMaskID, double x0, double y0) {
  FeaturePoints p;
  p.nMaskID = nMaskID;
  p.lEye.center = PointD(x0, y0);
  p.rEye.center = PointD(x0 + 20, y0);
  p.mouth.left = PointD(x0 + 5, y0 + 16);
  p.faceOutline.chin = PointD(x0 + 10, y0 + 24);
  return p;
}

struct FaceBeautify : ::testing::Test {
  static void SetUpTestSuite() {
    RegisterTestProcessors();
    for (_FUNCTION_ID id : {FUNCTION_SET_FACETHINNING, FUNCTION_GET_EYEBAGREMOVAL_INFO})
      CTaskProcessorTable::Register(id, TableCode(PROCESSOR_TABLE_CPU, 3),
                                    {&CreateProcessor<TestFaceProcessor>, &Attach<Nothing>});
  }
  static void TearDownTestSuite() {
    for (_FUNCTION_ID id : {FUNCTION_SET_FACETHINNING, FUNCTION_GET_EYEBAGREMOVAL_INFO})
      CTaskProcessorTable::Unregister(id, TableCode(PROCESSOR_TABLE_CPU, 3));
  }
  Services services;
  Image16 source = MakeImage16(160, 128, 0, 21);
  CTestImage image;
  void SetUp() override {
    ImageProperty p = services.Property(source.AsBuffer());
    p.fScale = 2.0f;
    ASSERT_EQ(S_OK, image.Initialize(&p));
    // One face with its eye line at photo (160, 60): (80, 30) here.
    FeaturePoints face = facetest::FaceAt(1, 160, 60, 2.0);
    FeaturePointsInfo info;
    info.pFeaturePointsArray = &face;
    info.nArraySize = 1;
    ASSERT_EQ(S_OK, image.AddMaskInfo(&info));
    g_nFaceCalls = 0;
    g_regions.clear();
    g_covered = {};
  }
  std::shared_ptr<CFaceThinningSetting> Thinning() {
    auto task = std::make_shared<CFaceThinningSetting>();
    cachetest::AddFace(*task, 1, nullptr);
    return task;
  }
};

TEST_F(FaceBeautify, FaceTasksRunFaceByFaceBeforeTheRender) {
  Image16 out = MakeImage16(source.width, source.height, 0, 7);
  auto thinning = Thinning();
  image.PushTask(std::make_shared<CTestLutSetting>(1, 0));
  image.PushTask(thinning);
  image.PushTask(MakeOutputTask(out));
  LogCapture log;
  image.StartRunAllTask();
  ASSERT_EQ(S_OK, image.RunAllTask(tagROI{}));
  EXPECT_TRUE(log.Contains("[Face Beautify task discovered.]"));
  EXPECT_TRUE(log.Contains("Face Beautify Cache Miss!"));
  EXPECT_GT(g_nFaceCalls.load(), 0);
  // The face's work area: its warp area.
  const tagVxRECT area = image.GetFaceBeautifyROIInformation().GetWarpArea(1);
  ASSERT_LT(area.left, area.right);
  EXPECT_EQ(area.left, g_covered.left);
  EXPECT_EQ(area.top, g_covered.top);
  EXPECT_EQ(area.right, g_covered.right);
  EXPECT_EQ(area.bottom, g_covered.bottom);
  // The face task left the list, so the ordinary render did not apply it;
  // its face points at the image's work points; the run flag is down.
  for (const auto& t : image.GetTaskInfos()) EXPECT_NE(FUNCTION_SET_FACETHINNING, t->eFunctionID);
  ASSERT_NE(nullptr, thinning->mapEffectSetting.at(1).pFaceFPts);
  EXPECT_EQ(30.0, thinning->mapEffectSetting.at(1).pFaceFPts->lEye.center.y);
  EXPECT_FALSE(image.IsFaceBeautifyRun());
  EXPECT_TRUE(image.GetFaceBeautifyCache().HasCache());
  EXPECT_TRUE(image.GetFaceBeautifyCache().m_bUseCache);
  // The ordinary render read its source from the cache: the face shows
  // beautified, the rest of the picture as it was.
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      const bool bFace = x >= area.left && x < area.right && y >= area.top && y < area.bottom;
      ASSERT_EQ(bFace ? kBeautified : source.at(x, y)[1], out.at(x, y)[1]) << x << ", " << y;
    }

  // The same region and faces again: the cache is reused.
  image.PushTask(Thinning());
  log.Clear();
  ASSERT_EQ(S_OK, facerun::RunAllFaceBeautifyTask(image, tagROI{}));
  EXPECT_TRUE(log.Contains("Face Beautify Cache Hit!"));
  EXPECT_FALSE(log.Contains("Face Beautify Cache Miss!"));
  EXPECT_TRUE(log.Contains("INTERFACE: HRESULT CImage::m_fnFaceBeautifyRunAllTask(tagROI, TaskInfoList&)() entry"));
  EXPECT_TRUE(log.Contains("INTERFACE: HRESULT CImage::m_fnFaceBeautifyRunAllTask(tagROI, TaskInfoList&)() end"));

  // A render without face tasks releases the cache.
  image.StartRunAllTask();
  ASSERT_EQ(S_OK, image.RunAllTask(tagROI{}));
  EXPECT_FALSE(image.GetFaceBeautifyCache().HasCache());
  EXPECT_FALSE(image.GetFaceBeautifyCache().m_bUseCache);
}

// A face task naming a face without feature points ends the render before
// any face is beautified; faces before it are bound, later ones keep their
// pointers.
TEST_F(FaceBeautify, AFaceWithoutFeaturePointsEndsTheRender) {
  Image16 out = MakeImage16(source.width, source.height, 0, 7);
  auto thinning = Thinning();
  FeaturePoints old;
  cachetest::AddFace(*thinning, 2, nullptr);
  cachetest::AddFace(*thinning, 5, &old);
  image.PushTask(thinning);
  image.PushTask(MakeOutputTask(out));
  LogCapture log;
  image.StartRunAllTask();
  EXPECT_EQ(E_FAIL, image.RunAllTask(tagROI{}));
  EXPECT_TRUE(log.Contains("[UpdateFaceInfoMap] Error: Find no face info 2 !!!"));
  EXPECT_NE(nullptr, thinning->mapEffectSetting.at(1).pFaceFPts);
  EXPECT_EQ(&old, thinning->mapEffectSetting.at(5).pFaceFPts);
  EXPECT_EQ(0, g_nFaceCalls.load());
}

TEST_F(FaceBeautify, AnImageWithoutFacesHasNothingToBeautify) {
  CTestImage faceless;
  ImageProperty p = services.Property(source.AsBuffer());
  ASSERT_EQ(S_OK, faceless.Initialize(&p));
  faceless.PushTask(Thinning());
  LogCapture log;
  EXPECT_EQ(S_FALSE, facerun::RunAllFaceBeautifyTask(faceless, tagROI{60, 40, 20, 20, 0.0f}));
  EXPECT_TRUE(log.Contains("Face task list is empty!"));
  EXPECT_FALSE(faceless.GetFaceBeautifyCache().HasCache());
  EXPECT_EQ(0, g_nFaceCalls.load());
  EXPECT_FALSE(faceless.IsFaceBeautifyRun());
}

TEST_F(FaceBeautify, TheEyeBagInformationTakesTheInformationPath) {
  auto info = std::make_shared<CEyeBagInfoTask>();
  cachetest::AddFace(*info, 1, nullptr);
  image.PushTask(info);
  LogCapture log;
  ASSERT_EQ(S_OK, facerun::RunAllFaceBeautifyTask(image, tagROI{}));
  EXPECT_TRUE(log.Contains("INTERFACE: HRESULT CImage::m_fnFaceBeautifyRunInfoTask(tagROI, TaskInfoList&)() entry"));
  EXPECT_FALSE(log.Contains("m_fnFaceBeautifyRunAllTask"));
  EXPECT_GT(g_nFaceCalls.load(), 0);
  ASSERT_FALSE(g_regions.empty());
  EXPECT_EQ(0, g_regions[0].nLeft);  // all zero: the whole image
  EXPECT_EQ(0, g_regions[0].nWidth);
  EXPECT_FALSE(image.GetFaceBeautifyCache().HasCache());  // no cache preparation
}

TEST_F(FaceBeautify, FeaturePointsAreKeptPerFaceAtTheImageScale) {
  FeaturePoints p = Face(4, 10, 20);
  FeaturePoints kept = p;
  EXPECT_EQ(E_INVALIDARG, facerun::ScaleFeaturePoints(&p, 0.0));
  EXPECT_TRUE(p == kept);
  EXPECT_EQ(E_POINTER, facerun::ScaleFeaturePoints(nullptr, 2.0));
  ASSERT_EQ(S_OK, facerun::ScaleFeaturePoints(&p, 2.0));
  EXPECT_EQ(4, p.nMaskID);
  EXPECT_EQ(5.0, p.lEye.center.x);
  EXPECT_EQ(22.0, p.faceOutline.chin.y);
  EXPECT_EQ(0.0, p.lBrow.left.x);

  const auto& stored = image.GetFeaturePointsAdjuster().GetSrcFPtsMapRef().at(1);
  EXPECT_EQ(66.0, stored.lEye.center.x);  // photo 132 at scale 2
  FeaturePoints unknown = Face(9, 1, 1);
  EXPECT_EQ(S_OK, facerun::GetWorkFeaturePoints(image, unknown, 77));
  EXPECT_TRUE(unknown == FeaturePoints());
  FeaturePointsInfo wrong;
  wrong.InfoType = FUNCTION_EFFECTINFO_FEATUREPOINTS;
  GradientMaskInfo notFaces;
  notFaces.InfoType = FUNCTION_EFFECTINFO_FEATUREPOINTS;
  LogCapture log;
  EXPECT_EQ(E_POINTER, image.AddMaskInfo(&notFaces));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pFeaturePointsInfo is nullptr!"));
}

TEST_F(FaceBeautify, StrokesFollowFacesOnlyWhenThereAreFacesAndTasks) {
  CBrushInfoStore brushes;
  std::set<int> faces{1};
  EXPECT_EQ(S_FALSE, facerun::FBBrushPointDeform(image, &brushes, {}, faces));
  EXPECT_EQ(S_FALSE, facerun::FBBrushPointDeform(image, &brushes, {Thinning()}, {}));
  EXPECT_EQ(E_POINTER, facerun::FBBrushPointDeform(image, nullptr, {Thinning()}, faces));
  LogCapture log;  // the face-thinning effect is not carried: its absence is the answer
  EXPECT_EQ(E_POINTER, facerun::FBBrushPointDeform(image, &brushes, {Thinning()}, faces));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pFaceThinning is nullptr!"));
}

}  // namespace
