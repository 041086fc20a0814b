// Detections and pixel queries: answers copied from the linked result
// records, regions added back, the registered image's task list left alone
// by the red-eye detection, and the absence of an effect reported as such.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "LogCapture.h"
#include "retouch/effect/colour/HSVColorControl.h"
#include "retouch/effect/face/RedEyeDetect.h"
#include "retouch/effect/masks/MaskExposureAdjusterConfig.h"
#include "retouch/pipeline/ImageAnalyzer.h"
#include "retouch/pipeline/MasterImage.h"
#include "retouch/vocabulary/TaskInfo.h"
#include "kit/PipelineKit.h"

using namespace pipelinekit;

namespace {

// A detection processor: asks for a fixed region and writes a known answer
// into the record the factory linked it to.
class TestDetector : public CBaseTaskProcessor {
 public:
  // The record stays untyped here. DoTask chooses the type to write from the task's function
  // identifier, so each identifier must be linked to its own kind of record.
  HRESULT LinkOutputData(void* pData) override {
    m_pResult = pData;
    return S_OK;
  }
  // Red-eye detection alone gets a region, 20 by 10 with its corner at (40, 30). For other
  // identifiers the region keeps what the caller put in it.
  HRESULT GetDetectRegion(const ImageSourceInfo&, const CBaseTaskInfo* pTask, tagROI& region) override {
    if (pTask->eFunctionID == FUNCTION_DETECT_RED_EYE) region = tagROI{40, 30, 20, 10, 0.0f};
    return S_OK;
  }
  HRESULT DoTask(const ImageSourceInfo&, const tagVxRECT&, const CBaseTaskInfo* pTask, BaseTaskData*, tagPixelBuffer&,
                 tagPixelBuffer&, double*) override {
    // A run that was never linked to a record fails here instead of writing through a null
    // pointer.
    if (!m_pResult) return E_POINTER;
    if (pTask->eFunctionID == FUNCTION_DETECT_AUTO_TONE) static_cast<tagToneSetting*>(m_pResult)->dExposure = 1.25;
    if (pTask->eFunctionID == FUNCTION_DETECT_RED_EYE) {
      // These are positions inside the detect region, not the image. The red-eye test expects the
      // region's corner added back: 40 + 5 = 45 and 30 + 6 = 36.
      static_cast<tagRedEyeRecoverySetting*>(m_pResult)->nCx = 5;
      static_cast<tagRedEyeRecoverySetting*>(m_pResult)->nCy = 6;
    }
    return S_OK;
  }
  HRESULT ProcessTask(const ImageSourceInfo&, tagPixelBuffer&, tagPixelBuffer&, const tagVxRECT&, const CBaseTaskInfo*,
                      BaseTaskData**, CBaseEffectData*, double*) override {
    return E_FAIL;  // the defringe measurement fails
  }
  void* m_pResult = nullptr;
};

// Stands in for the exposure processor: remembers the exposure task the
// render hands it.
class ExposureWitness : public CBaseTaskProcessor {
 public:
  // The setting is copied by value, so the test can still read it after the render has dropped the
  // task it was handed.
  HRESULT DoTask(const ImageSourceInfo&, const tagVxRECT&, const CBaseTaskInfo* pTask, BaseTaskData*, tagPixelBuffer&,
                 tagPixelBuffer&, double*) override {
    const auto* p = dynamic_cast<const CExposureSetting*>(pTask);
    // A task of another type under this identifier fails the run, so a wrong substitution in the
    // render shows up as a failed detection.
    if (!p) return E_FAIL;
    s_seen = *p;
    ++s_nRuns;
    return S_OK;
  }
  // Static because the table is given a factory and not an object: the test has no handle on the
  // processor instance that runs. The values therefore outlive a run, and a test must reset the
  // counter first.
  static CExposureSetting s_seen;
  static int s_nRuns;
};
CExposureSetting ExposureWitness::s_seen;
int ExposureWitness::s_nRuns = 0;

// Opens up the image's cache manager so that a test can write the map caches directly, without a
// render to fill them.
class QueryImage : public CTestImage {
 public:
  CImageCacheManager* Caches() { return m_pImageCacheManager; }
};

// Each test gets its own 96 by 64 image, while the detector rows are shared by the suite. The
// members' order matters: image is declared last and so destroyed first, while the services and
// pixels it was initialised with still exist.
struct Detection : ::testing::Test {
  // The three detections share one processor class, registered in the CPU table's rows for version
  // 3. A detection without a row here, such as auto saturation, is what the absence test relies
  // on.
  static void SetUpTestSuite() {
    RegisterTestProcessors();
    for (_FUNCTION_ID id : {FUNCTION_DETECT_AUTO_TONE, FUNCTION_DETECT_RED_EYE, FUNCTION_DETECT_AUTO_DEFRINGE})
      CTaskProcessorTable::Register(id, TableCode(PROCESSOR_TABLE_CPU, 3),
                                    {&CreateProcessor<TestDetector>, &Attach<Nothing, OutputDetectResult>});
  }
  // Takes out the same rows that the set-up added, so the list of identifiers and the table code
  // must match in both places.
  static void TearDownTestSuite() {
    for (_FUNCTION_ID id : {FUNCTION_DETECT_AUTO_TONE, FUNCTION_DETECT_RED_EYE, FUNCTION_DETECT_AUTO_DEFRINGE})
      CTaskProcessorTable::Unregister(id, TableCode(PROCESSOR_TABLE_CPU, 3));
  }
  Services services;
  Image16 source = MakeImage16(96, 64, 0, 11);
  QueryImage image;
  void SetUp() override {
    ImageProperty p = services.Property(source.AsBuffer());
    // The crop query's expected numbers depend on this scale of 4.
    p.fScale = 4.0f;
    ASSERT_EQ(S_OK, image.Initialize(&p));
  }
  // The default version matches the rows registered above; a test names another version only to
  // leave them.
  static tagTaskInfo Record(_FUNCTION_ID id, int version = EFFECT_VERSION_3) {
    tagTaskInfo info;
    info.functionId = id;
    info.effectVersion = version;
    return info;
  }
};

// The 1.25 can only come from the detector, which writes it to the linked record, so finding it in
// the caller's info proves the copy back.
TEST_F(Detection, PipelineDetectionCopiesTheLinkedResult) {
  image.PushTask(std::make_shared<CTestLutSetting>(2, 0));
  tagTaskInfo info = Record(FUNCTION_DETECT_AUTO_TONE);
  ASSERT_EQ(S_OK, image.DetectAutoTone(info));
  EXPECT_EQ(1.25, info.tagToneSetting.dExposure);
  // The render removes its detections from the list afterwards.
  const TaskInfoList tasks = image.GetTaskInfos();
  EXPECT_FALSE(std::any_of(tasks.begin(), tasks.end(),
                          [](auto& t) { return t->eFunctionID == FUNCTION_DETECT_AUTO_TONE; }));
}

// The tone analysis runs after the list's exposure value alone: the masked
// exposure task gives way to one without its camera correction, at the
// detection's version.
TEST_F(Detection, AutoToneRunsAfterTheExposureValueAlone) {
  const ScopedProcessorRow witness(FUNCTION_SET_EXPOSURE_MASK, TableCode(PROCESSOR_TABLE_CPU, 3),
                                   {&CreateProcessor<ExposureWitness>, &Attach<Nothing>});
  auto exposure = std::make_shared<CExposureSetting>();
  exposure->eEffectVersion = EFFECT_VERSION_4;
  exposure->dExposure = 0.5;
  exposure->dCameraCorrectExposure = 0.25;
  image.PushTask(exposure);
  // The counter is static, so it is cleared here; the check after the detection then proves that
  // this run reached the witness.
  ExposureWitness::s_nRuns = 0;
  tagTaskInfo info = Record(FUNCTION_DETECT_AUTO_TONE);
  ASSERT_EQ(S_OK, image.DetectAutoTone(info));
  ASSERT_GT(ExposureWitness::s_nRuns, 0);
  // The exposure value of 0.5 survives, while the camera correction of 0.25 becomes 0 and version
  // 4 becomes version 3.
  EXPECT_EQ(0.5, ExposureWitness::s_seen.dExposure);
  EXPECT_EQ(0.0, ExposureWitness::s_seen.dCameraCorrectExposure);
  EXPECT_TRUE(ExposureWitness::s_seen.vecExposure.empty());
  EXPECT_EQ(EFFECT_VERSION_3, ExposureWitness::s_seen.eEffectVersion);
  // The caller's task is not changed, and it is the list's exposure again
  // for the renders after.
  EXPECT_EQ(0.25, exposure->dCameraCorrectExposure);
  EXPECT_EQ(EFFECT_VERSION_4, exposure->eEffectVersion);
  const TaskInfoList after = image.GetTaskInfos();
  // The list holds shared pointers, so this finds the very task that was pushed; an equal copy
  // left in its place would not pass.
  EXPECT_NE(std::find(after.begin(), after.end(), exposure), after.end());
}

// The detector answers (5, 6) within a region at (40, 30), so the image position is (45, 36). The
// list comparison is by pointer: the same task objects must remain in the same order.
TEST_F(Detection, RedEyeReportsInImageCoordinatesAndLeavesTheTaskListAlone) {
  image.PushTask(std::make_shared<CTestLutSetting>(2, 0));
  const TaskInfoList before = image.GetTaskInfos();
  tagRedEyeDetectionSetting detect;
  detect.cropRotateSetting = {0.0f, 40, 30, 20, 10};
  tagRedEyeRecoverySetting found;
  ASSERT_EQ(S_OK, image.DetectRedeye(detect, found));
  EXPECT_EQ(45, found.nCx);
  EXPECT_EQ(36, found.nCy);
  EXPECT_EQ(before, image.GetTaskInfos());
}

TEST_F(Detection, AbsentProcessorsAndEffectsAnswerTheirAbsence) {
  tagTaskInfo info = Record(FUNCTION_DETECT_AUTO_SATURATION);
  info.tagSaturationSetting.nSaturation = 17;
  // Failure codes are negative, so this check is stricter than "not S_OK": it also rules out
  // S_FALSE.
  EXPECT_LT(image.DetectAutoSaturation(info), 0);
  // The value set beforehand must survive, which shows that a failed detection writes nothing over
  // the caller's setting.
  EXPECT_EQ(17, info.tagSaturationSetting.nSaturation);
  tagTaskInfo denoise = Record(FUNCTION_DETECT_AUTO_DENOISE, EFFECT_VERSION_4);
  EXPECT_EQ(E_INVALIDARG, image.DetectAutoDenoise(denoise));
  tagTaskInfo defringe = Record(FUNCTION_DETECT_AUTO_DEFRINGE);
  defringe.tagDefringeSetting.nAmount = 3;
  // E_FAIL is what TestDetector::ProcessTask returns, so the processor's own error reaches the
  // caller, and the amount of 3 stays as it was.
  EXPECT_EQ(E_FAIL, image.DetectAutoDefringe(defringe));
  EXPECT_EQ(3, defringe.tagDefringeSetting.nAmount);
  tagTaskInfo drop = Record(FUNCTION_GET_DROP_TEMPERATURE);
  EXPECT_LT(image.QueryColorTemperature(3, 3, drop), 0);
  EXPECT_NE(S_OK, image.QueryColorTemperature(3, 3, drop));
}

// With a scale of 4, the left edge is 2 / 4 = 0.5, and adding 0.5 before cutting off the fraction
// gives 1. A width of 1 gives 0.25, which rounds to 0 and is raised to 1 so that the crop is never
// empty. The angle is not scaled.
TEST_F(Detection, CropQueryDividesByTheScale) {
  tagCropRotateSetting crop{10.0f, 2, 2, 1, 1};
  EXPECT_EQ(S_OK, image.Query_CropRotateSetting(crop));
  EXPECT_EQ(1, crop.nLeft);
  EXPECT_EQ(1, crop.nTop);
  EXPECT_EQ(1, crop.nWidth);  // rounds to 0, becomes 1
  EXPECT_EQ(1, crop.nHeight);
  EXPECT_EQ(10.0f, crop.fAngle);
  tagCropRotateSetting big{0.0f, 400, 6, 1000, 802};
  image.Query_CropRotateSetting(big);
  EXPECT_EQ(100, big.nLeft);
  EXPECT_EQ(2, big.nTop);  // 1.5 + 0.5
  EXPECT_EQ(250, big.nWidth);
  // 802 / 4 = 200.5, and a half rounds up to 201.
  EXPECT_EQ(201, big.nHeight);
}

TEST_F(Detection, MapQueryAnswersGreyAndColouredPixels) {
  std::vector<PIXEL> px = {1000, 1000, 1000, 0, 100, 2000, 9000, 0};  // a grey pixel, then a red one
  tagPixelBuffer map;
  map.pBuffer = px.data();
  map.nWidth = 2;
  map.nHeight = 1;
  // The stride counts values, not bytes: two pixels of four values each.
  map.nStride = 8;
  map.eColorSpace = ROMMRGB_SPACE;
  ASSERT_EQ(S_OK, image.Caches()->InitCache(1, TAT_MAP_CACHE));
  // Right and bottom are exclusive, so {10, 10, 12, 11} is two pixels wide and one high: the grey
  // pixel lands at (10, 10) and the red one at (11, 10).
  ASSERT_EQ(S_OK, image.Caches()->WriteCache(map, {10, 10, 12, 11}, {10, 10, 12, 11}, 0, TAT_MAP_CACHE));
  tagPixelInfo grey;
  ASSERT_EQ(S_OK, image.QueryTATMapInfo(10, 10, grey));
  // Equal channels have no hue, so neither hue band is named and the weight is zero.
  EXPECT_EQ(-1, static_cast<int>(grey.hueColor1));
  EXPECT_EQ(-1, static_cast<int>(grey.hueColor2));
  EXPECT_EQ(0.0, grey.dWeight1);
  EXPECT_EQ(1000, grey.ROMMRGB[0]);
  tagPixelInfo red;
  ASSERT_EQ(S_OK, image.QueryTATMapInfo(11, 10, red));
  // Passes when 9000 stands at either end of the triple.
  EXPECT_EQ(9000, red.ROMMRGB[2] == 9000 ? 9000 : red.ROMMRGB[0]);
  HUE_COLOR_DEF b1 = Hue_None, b2 = Hue_None;
  double w1 = -1, w2 = -1;
  // The expected bands are computed from the hue the query itself returned, so the test checks
  // that the two agree without fixing band limits here. The weights start at -1 so that an
  // unwritten result does not look like a weight of zero.
  ASSERT_EQ(S_OK, CHSVColorControl::HueBandWeights(red.HSV[0], b1, b2, w1, w2));
  EXPECT_NE(Hue_None, red.hueColor1);
  EXPECT_EQ(b1, red.hueColor1);
  EXPECT_EQ(b2, red.hueColor2);
  EXPECT_EQ(w1, red.dWeight1);
  EXPECT_EQ(w2, red.dWeight2);
  tagPixelInfo outside;
  EXPECT_NE(S_OK, image.QueryTATMapInfo(40, 40, outside));
  // The point (10, 10) is cached, but only in the other map cache; the two kinds do not answer for
  // each other.
  EXPECT_NE(S_OK, image.QueryToneCurveTATMapInfo(10, 10, outside));
}

TEST_F(Detection, ToneMapQueryGivesTheCachedPixelsToneWeights) {
  // A real handler: the tone-curve effect answers the weights.
  CEffectHandler handler;
  ImageProperty p = services.Property(source.AsBuffer());
  p.pEffectHandler = &handler;
  // Declared after the handler and so destroyed before it, since the image was given the handler's
  // address.
  QueryImage toned;
  ASSERT_EQ(S_OK, toned.Initialize(&p));
  std::vector<PIXEL> px = {30000, 10000, 20000, 0};
  tagPixelBuffer map;
  map.pBuffer = px.data();
  map.nWidth = 1, map.nHeight = 1, map.nStride = 4;
  map.eColorSpace = ROMMRGB_SPACE;
  ASSERT_EQ(S_OK, toned.Caches()->InitCache(1, TONE_CURVE_MAP_CACHE));
  ASSERT_EQ(S_OK, toned.Caches()->WriteCache(map, {4, 5, 5, 6}, {4, 5, 5, 6}, 0, TONE_CURVE_MAP_CACHE));
  tagPixelInfo info;
  ASSERT_EQ(S_OK, toned.QueryToneCurveTATMapInfo(4, 5, info));
  // Blue, green, red in memory: red 20000, green 10000, blue 30000.
  EXPECT_EQ(20000, info.ROMMRGB[0]);
  // The middle value of the three, then red, green and blue, over 65535.
  EXPECT_DOUBLE_EQ(20000.0 / 65535, info.dToneWeight[0]);
  EXPECT_DOUBLE_EQ(20000.0 / 65535, info.dToneWeight[1]);
  EXPECT_DOUBLE_EQ(10000.0 / 65535, info.dToneWeight[2]);
  EXPECT_DOUBLE_EQ(30000.0 / 65535, info.dToneWeight[3]);
  tagPixelInfo outside;
  EXPECT_NE(S_OK, toned.QueryToneCurveTATMapInfo(9, 9, outside));
  // Without the effect the query is refused, not answered with zeros.
  ASSERT_EQ(S_OK, image.Caches()->InitCache(1, TONE_CURVE_MAP_CACHE));
  ASSERT_EQ(S_OK, image.Caches()->WriteCache(map, {4, 5, 5, 6}, {4, 5, 5, 6}, 0, TONE_CURVE_MAP_CACHE));
  // The pixel is in this image's cache too, so the refusal comes from the missing effect and not
  // from a cache miss.
  EXPECT_EQ(E_POINTER, image.QueryToneCurveTATMapInfo(4, 5, info));
}

// Ratio 3 is registered and ratio 4 is not, so the last two calls must be refused with
// E_INVALIDARG. The value 1.25 shows that the detector's answer finds its way back from the copy
// to the caller.
TEST_F(Detection, MasterRunsToneOnAReducedCopy) {
  CMasterImage master;
  ImageProperty p = services.Property(source.AsBuffer());
  ASSERT_EQ(S_OK, master.Initialize(p));
  Image16 buffer = MakeImage16(96, 64, 0, 12);
  ASSERT_EQ(S_OK, master.RegisterRatio(3, 1.0f, buffer.AsBuffer()));
  tagTaskInfo info = Record(FUNCTION_DETECT_AUTO_TONE);
  ASSERT_EQ(S_OK, master.Detect_AutoTone(3, info));
  EXPECT_EQ(1.25, info.tagToneSetting.dExposure);
  EXPECT_TRUE(master.GetImage(3)->GetTaskInfos().empty());  // the registered list is not touched
  EXPECT_EQ(E_INVALIDARG, master.Detect_AutoTone(4, info));
  EXPECT_EQ(E_INVALIDARG, master.Detect_AutoDefringe(4, info));
}

// The analyzer's red-eye search over a rectangle that leaves the picture:
// the detector's refusal, its assertion line, and no end line.
TEST(ImageAnalyzer, RedEyeRectangleOutsideThePictureIsRefused) {
  // The search spans columns 10 to 18 of a picture 16 wide, but rows 2 to 6 of 12 fit, so the
  // right edge is the only reason for a refusal.
  Image16 picture = MakeImage16(16, 12, 0, 2);
  tagPixelBuffer input;
  input.pBuffer = picture.px.data();
  input.nWidth = picture.width;
  input.nHeight = picture.height;
  input.nStride = picture.stride;
  input.nChannelNumber = 4;
  input.nChannelBoundary = 65535;
  input.eColorSpace = ROMMRGB_SPACE;
  CRedEyeDetectionSetting search;
  search.nLeft = 10;
  search.nTop = 2;
  search.nWidth = 8;  // two columns past the right edge
  search.nHeight = 4;
  CRedEyeRecoverySetting found;
  CImageAnalyzer analyzer;
  LogCapture log;
  EXPECT_EQ(E_FAIL, analyzer.RedEyeDetection(input, search, found));
  EXPECT_TRUE(log.Contains("RedEyeDetection start"));
  // The log line carries the failing expression as text, so renaming the member or the parameters
  // in the analyzer changes what must be expected here.
  EXPECT_TRUE(log.Contains("[Assert] m_RedEyeDetect.RedEyeDetection(input, redEyeDetectionSetting, "
                           "redEyeRecoverySetting) , Error! hr=80000008"));
  EXPECT_FALSE(log.Contains("RedEyeDetection end"));
}

}  // namespace
