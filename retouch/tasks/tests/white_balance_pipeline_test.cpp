// The white-balance processors alone and through the pipeline: each
// generation reaches its processor through the factory table and renders,
// under every block configuration, the bytes its effect gives on the whole
// image at once.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "ProcessCall.h"
#include "kit/PipelineKit.h"
#include "kit/TileMatrix.h"
#include "imaging/common/RetouchDebug.h"
#include "retouch/common/RetouchModuleInfo.h"
#include "retouch/exec/ColorTransform.h"
#include "retouch/interface/EffectHandler.h"
#include "retouch/pipeline/TaskProcessorFactory.h"
#include "retouch/tasks/WhiteBalanceProcessors.h"

using namespace pipelinekit;

namespace {

// Arguments run version, white point temperature and tint, then the requested temperature and
// tint. Requesting the white point itself, such as 5000 and 0 against 5000 and 0, is a setting
// without effect.
std::shared_ptr<CWhiteBalanceSetting> WhiteBalance(int version, int wpT, int wpN, int T, int N) {
  auto s = std::make_shared<CWhiteBalanceSetting>();
  s->eEffectVersion = static_cast<EFFECT_VERSION>(version);
  s->nWhitePointTemperature = wpT, s->nWhitePointTint = wpN, s->nTemperature = T, s->nTint = N;
  return s;
}

// The view borrows the image's pixels, so the image must outlive it and its pixel vector must not
// be resized meanwhile. The colour space is only a label here: no value is converted, which lets a
// test present the same pixels under different spaces.
tagPixelBuffer View(Image16& img, COLOR_SPACE space = ROMMRGB_SPACE) {
  tagPixelBuffer b;
  b.pBuffer = img.px.data();
  b.nWidth = img.width;
  b.nHeight = img.height;
  b.nStride = img.stride;
  b.nChannelNumber = 4;
  b.nChannelBoundary = 65535;
  b.eColorSpace = space;
  return b;
}

// The effect of the task's generation over the whole image on this thread.
template <class TEffect>
Image16 WholeImage(const Image16& source, const CWhiteBalanceSetting& setting) {
  // Failures are reported with EXPECT because GoogleTest's ASSERT macros work only in functions
  // returning void. After a failed step the function carries on and still returns an image.
  TEffect effect;
  CWhiteBalanceData data;
  EXPECT_EQ(S_OK, data.InitEffectData());
  CWhiteBalanceSetting copy(&setting);
  EXPECT_EQ(S_OK, effect.GenerateEffectData(&copy, &data));
  // Both copies start as the source, so the caller's const image is never handed to the effect,
  // and an output the effect left alone would compare equal to the source.
  Image16 in = source, out = source;
  tagPixelBuffer input = View(in), output = View(out);
  ScopedSwitches restore;
  RetouchModuleInfo::s_bEnableSBMT = false;
  EXPECT_EQ(S_OK, effect.TemperatureMatrixMultiplyProPhotoRGB(input, output, &data));
  return out;
}

TEST(WhiteBalanceProcessors, SkipTestsAtTheRangeEnds) {
  CColorTemperature4 effect;
  CSetWhiteBalance4 p;
  LogCapture log;
  // The temporary shared pointer lives until the end of the full expression, so the raw pointer
  // from get() is valid throughout the call.
  EXPECT_EQ(1, p.IsNoEffect(WhiteBalance(4, 5000, 0, 6500, 0).get())) << "no effect object";
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtnEx_] m_pProcessor is nullptr!"));
  // In-place support depends on the effect object: the answer is 0 before Init and 1 after it.
  EXPECT_EQ(0, p.IsSupportInPlace());
  ASSERT_EQ(S_OK, p.Init(&effect));
  EXPECT_EQ(1, p.IsSupportInPlace());
  EXPECT_EQ(1, p.IsNoEffect(nullptr));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pTaskInfo is nullptr!"));
  // The white point stays at 5000/0. A request equal to it is skipped, while a tint of 5 alone is
  // enough to count. Both ranges include their ends: 2000 to 50000 for temperature and -300 to 300
  // for tint. One step beyond, such as 1999 or 301, is reported as no effect rather than clamped.
  const struct {
    int T, N, noEffect;
  } cases[] = {{5000, 0, 1},     {5000, 5, 0},    {1999, 0, 1}, {2000, 0, 0}, {50000, 0, 0},
               {50001, 0, 1},   {6500, 300, 0},  {6500, -300, 0}, {6500, 301, 1}, {6500, -301, 1}};
  for (const auto& c : cases)
    EXPECT_EQ(c.noEffect, p.IsNoEffect(WhiteBalance(4, 5000, 0, c.T, c.N).get())) << c.T << "/" << c.N;
  // A task of another function is answered as no effect, too.
  CNoSettingTask other(FUNCTION_SET_TONE, EFFECT_VERSION_4);
  EXPECT_EQ(1, p.IsNoEffect(&other));
  // Equality goes by the settings' values, as these are two separate objects. A tint differing by
  // one, or a null second task, makes them unequal.
  EXPECT_EQ(1, p.IsEqualTask(WhiteBalance(4, 5000, 0, 6500, 0).get(), WhiteBalance(4, 5000, 0, 6500, 0).get()));
  EXPECT_EQ(0, p.IsEqualTask(WhiteBalance(4, 5000, 0, 6500, 0).get(), WhiteBalance(4, 5000, 0, 6500, 1).get()));
  EXPECT_EQ(0, p.IsEqualTask(WhiteBalance(4, 5000, 0, 6500, 0).get(), nullptr));
}

TEST(WhiteBalanceProcessors, DataIsMadeOnceAndRegeneratedInPlace) {
  CColorTemperature4 effect;
  CSetWhiteBalance4 p;
  p.Init(&effect);
  // A null pointer asks the processor to make a record. It comes back through the reference and
  // the caller owns it, hence the unique_ptr below.
  CBaseEffectData* pData = nullptr;
  ASSERT_EQ(S_OK, p.GenerateEffectData(WhiteBalance(4, 5000, 0, 3000, 0).get(), pData, 0, 0));
  std::unique_ptr<CBaseEffectData> owned(pData);
  auto* pWB = static_cast<CWhiteBalanceData*>(pData);
  const WORD* pTable = pWB->p_blue_correction_table;
  ASSERT_NE(nullptr, pTable);
  // Saved by value, because the second call overwrites the matrix in the same record.
  const double m00 = pWB->dTransformMatrix[0][0];
  // A separate variable, so that a replaced record would show up as a difference from pData.
  CBaseEffectData* pSame = pData;
  ASSERT_EQ(S_OK, p.GenerateEffectData(WhiteBalance(4, 5000, 0, 9000, 0).get(), pSame, 0, 0));
  EXPECT_EQ(pData, pSame);
  EXPECT_EQ(pTable, pWB->p_blue_correction_table) << "the table is kept";
  EXPECT_NE(m00, pWB->dTransformMatrix[0][0]);
  // A refused setting: a fresh record is not handed out, a reused one stays.
  CBaseEffectData* pNone = nullptr;
  CWhiteBalanceSetting bad;
  // 1000 lies below the lowest accepted temperature of 2000, so generation fails instead of making
  // a matrix.
  bad.nTemperature = 1000;
  EXPECT_EQ(E_INVALIDARG, p.GenerateEffectData(&bad, pNone, 0, 0));
  EXPECT_EQ(nullptr, pNone);
  EXPECT_EQ(E_INVALIDARG, p.GenerateEffectData(&bad, pSame, 0, 0));
  EXPECT_EQ(pData, pSame);
  LogCapture log;
  EXPECT_EQ(E_POINTER, p.GenerateEffectData(nullptr, pNone, 0, 0));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pSetting is nullptr!"));
}

TEST(WhiteBalanceProcessors, BlocksOutsideTheWorkingSpaceAreRefused) {
  ScopedSwitches restore;
  CColorTemperature effect3;
  CColorTemperature4 effect4;
  CSetWhiteBalance p3;
  CSetWhiteBalance4 p4;
  CSetWhiteBalance4OCL p4ocl;
  p3.Init(&effect3);
  p4.Init(&effect4);
  p4ocl.Init(&effect4);
  // The switch selects the processor's input space. It is left at 1 afterwards, which is what puts
  // the sRGB blocks below outside the working space.
  RetouchDebug::s_lEnableProPhotoRGB = 0;
  EXPECT_EQ(sRGB_SPACE, p4.GetInputColorSpace());
  RetouchDebug::s_lEnableProPhotoRGB = 1;
  EXPECT_EQ(ROMMRGB_SPACE, p4.GetInputColorSpace());
  Image16 img = MakeImage16(5, 4, 1, 3), before = img;
  // The cast gives both list elements one type; a braced list of differing pointer types could not
  // be deduced.
  for (CSetWhiteBalance4* p : {&p4, static_cast<CSetWhiteBalance4*>(&p4ocl)}) {
    CBaseEffectData* pData = nullptr;
    ASSERT_EQ(S_OK, p->GenerateEffectData(WhiteBalance(4, 5000, 0, 3000, 0).get(), pData, 0, 0));
    std::unique_ptr<CBaseEffectData> owned(pData);
    BaseTaskData taskData;
    taskData.pEffectData = pData;
    // Input and output view the same pixels, so comparing the image with its earlier copy shows
    // that the refused call wrote nothing.
    tagPixelBuffer in = View(img, sRGB_SPACE), out = View(img, sRGB_SPACE);
    EXPECT_EQ(E_NOTIMPL, ProcessCall::Run(p, nullptr, &taskData, in, out));
    EXPECT_EQ(before.px, img.px);
    LogCapture log;
    // The blocks are still sRGB, yet the answer is E_POINTER: missing task data is reported ahead
    // of the unsuitable colour space.
    EXPECT_EQ(E_POINTER, ProcessCall::Run(p, nullptr, nullptr, in, out));
    EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pTaskData is nullptr!"));
  }
  // The pass's own refusal is the task's answer.
  BaseTaskData noData;
  // These views carry the default ROMM label, so the call gets past the colour space check and
  // reaches the effect's pass with no effect data.
  tagPixelBuffer in = View(img), out = View(img);
  LogCapture log;
  EXPECT_EQ(E_POINTER, ProcessCall::Run(&p3, nullptr, &noData, in, out));
  EXPECT_TRUE(log.Contains(
      "[Assert] m_pProcessor->TemperatureMatrixMultiplyProPhotoRGB( PixelBufferIn, pixelBufferOut, pWBData ) , "
      "Error! hr=80004003"));
  // Without Init there is no effect object to call, and the processor answers with the same code.
  CSetWhiteBalance bare;
  EXPECT_EQ(E_POINTER, ProcessCall::Run(&bare, nullptr, &noData, in, out));
}

class WhiteBalancePipeline : public ::testing::Test {
 protected:
  // GoogleTest runs this once before the suite's first test, so the factory table is filled before
  // any task looks up its processor.
  static void SetUpTestSuite() { CTaskProcessorTable::RegisterBuiltIn(); }

  // GoogleTest builds a new fixture for each test, so no test sees a handler used by another.
  CEffectHandler m_handler;
  ScopedSwitches m_restore;
};

// Version 3 on the host; version 4 and later on the host or, with OpenCL
// on, on the device: the kernel gets the matrix in single precision, so a
// channel may round one level apart, and a blue level one apart can land
// two apart after the highlight table, whose steps reach two levels.
TEST_F(WhiteBalancePipeline, EveryTilingGivesTheWholeImageResult) {
  const Image16 source = MakeImage16(23, 19, 3, 11);
  RenderOptions options;
  options.pHandler = &m_handler;
  const struct {
    std::string name;
    std::shared_ptr<CWhiteBalanceSetting> task;
  } cases[] = {
      {"version 3 warm", WhiteBalance(3, 5000, 0, 3200, 20)},
      {"version 4 cold", WhiteBalance(4, 5000, 0, 12000, -80)},
      {"version 9 warm", WhiteBalance(9, 6500, 10, 4000, 40)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only version 3 uses the older effect; version 9 is checked against the same class as version
    // 4.
    const Image16 ref = c.task->eEffectVersion == EFFECT_VERSION_3
                            ? WholeImage<CColorTemperature>(source, *c.task)
                            : WholeImage<CColorTemperature4>(source, *c.task);
    // Without this, a pipeline that dropped the task and returned the source could still pass.
    EXPECT_NE(ref.px, source.px) << "the case must change the picture";
    ExpectTilesEqual(source, {c.task}, ref, Tolerance(0, 2), options);
  }
}

TEST_F(WhiteBalancePipeline, VersionFourRunsOnTheDeviceWhenOpenCLIsOn) {
  if (!HaveOpenCL()) GTEST_SKIP() << "no OpenCL device";
  const Image16 source = MakeImage16(37, 23, 0, 5);
  const auto task = WhiteBalance(4, 5000, 0, 3000, 40);
  LogCapture log;
  RenderOptions options;
  options.pHandler = &m_handler;
  // Starts as a failure, so a render that never sets it cannot pass the check below.
  HRESULT hr = E_FAIL;
  RenderConfig(source, {task}, Config{3, true, 2, true}, hr, options);
  ASSERT_EQ(S_OK, hr);
  EXPECT_TRUE(log.Contains("INTERFACE: CSetWhiteBalance4OCL::m_fnProcessTask() entry"));
}

// A raw decoder's picture keeps its highlights' blue: the variant follows
// the source's raw type through every block.
TEST_F(WhiteBalancePipeline, RawSourcesRenderWithoutTheBlueTable) {
  const Image16 source = MakeImage16(23, 19, 3, 11);
  const auto task = WhiteBalance(4, 5000, 0, 12000, -80);
  Image16 in = source, ref = source;
  tagPixelBuffer input = View(in), output = View(ref);
  // Only the input is marked as raw; the output view keeps its default raw type.
  input.rawInfo.eRawDataSrcType = RAWDATA_SRC_DCRAW;
  {
    CColorTemperature4 effect;
    CWhiteBalanceData data;
    ASSERT_EQ(S_OK, data.InitEffectData());
    CWhiteBalanceSetting copy(task.get());
    ASSERT_EQ(S_OK, effect.GenerateEffectData(&copy, &data));
    ScopedSwitches restore;
    RetouchModuleInfo::s_bEnableSBMT = false;
    ASSERT_EQ(S_OK, effect.TemperatureMatrixMultiplyProPhotoRGB(input, output, &data));
  }
  // Guards the test's purpose: if the raw and ordinary results were equal, a pipeline losing the
  // raw type would go unnoticed.
  ASSERT_NE(ref.px, WholeImage<CColorTemperature4>(source, *task).px) << "the table must matter here";
  RenderOptions options;
  options.pHandler = &m_handler;
  options.rawInfo.eRawDataSrcType = RAWDATA_SRC_DCRAW;
  const std::vector<Config> host = HostConfigurations();
  // Only the host configurations run here, with a tolerance of 0, so the results must match
  // exactly.
  ExpectTilesEqual(source, {task}, ref, 0, options, host);
}

// The dropper query: the picked pixel in the working space, the record's
// white point, the generation's dropper; results rounded into the record.
TEST_F(WhiteBalancePipeline, DropperQueryWritesTheRoundedSolution) {
  Image16 source = MakeImage16(8, 6, 0, 3);
  PIXEL* p = source.at(3, 2);
  p[0] = 21000, p[1] = 30000, p[2] = 42000;  // warm, blue first
  // The second space makes the query convert the picked pixel before solving; the first already is
  // the working space.
  for (COLOR_SPACE space : {ROMMRGB_SPACE, sRGB64_SPACE}) {
    for (int version : {3, 10}) {
      SCOPED_TRACE(testing::Message() << space << " version " << version);
      Services services;
      ImageProperty property = services.Property(source.AsBuffer(space));
      property.pEffectHandler = &m_handler;
      CTestImage image;
      ASSERT_EQ(S_OK, image.Initialize(&property));
      tagTaskInfo drop;
      drop.functionId = FUNCTION_GET_DROP_TEMPERATURE;
      drop.effectVersion = version;
      drop.tagWBSetting.nWhitePointTemperature = 5600;
      drop.tagWBSetting.nWhitePointTint = 4;
      ASSERT_EQ(S_OK, image.QueryColorTemperature(3, 2, drop));
      // Stored blue first, the pixel reads back as red 42000, green 30000, blue 21000. Copies are
      // used because the conversion changes its arguments, and the source must stay intact for the
      // next round.
      PIXEL r = p[2], g = p[1], b = p[0];
      if (space == sRGB64_SPACE) {
        ASSERT_EQ(S_OK, g_ColorTransform.FastPixelSRGB64toProPhotoRGB(r, g, b, 65535));
      }
      const double rgb[3] = {static_cast<double>(r), static_cast<double>(g), static_cast<double>(b)};
      double T = 0, N = 0;
      if (version == 3) {
        ASSERT_EQ(S_OK, CColorTemperature().GetDropperWhiteBalanceProPhotoRGB(rgb, 5600, 4, T, N, 65535));
      } else {
        ASSERT_EQ(S_OK, CColorTemperature4().GetDropperWhiteBalanceProPhotoRGB(rgb, 5600, 4, T, N, 65535));
      }
      EXPECT_LT(T, 5600) << "a warm pick asks for a lower temperature";
      EXPECT_EQ(static_cast<int>(T + 0.5), drop.tagWBSetting.nTemperature);
      // The cast truncates toward zero, so a negative tint needs half subtracted: -3.6 becomes
      // -4.1 and then -4, whereas adding half would give -3.
      EXPECT_EQ(static_cast<int>(N >= 0 ? N + 0.5 : N - 0.5), drop.tagWBSetting.nTint);
    }
  }
  // A pick outside the picture is the pixel read's refusal.
  Services services;
  ImageProperty property = services.Property(source.AsBuffer());
  property.pEffectHandler = &m_handler;
  CTestImage image;
  ASSERT_EQ(S_OK, image.Initialize(&property));
  tagTaskInfo drop;
  drop.functionId = FUNCTION_GET_DROP_TEMPERATURE;
  // A marker value that shows whether the failed query touched the record.
  drop.tagWBSetting.nTemperature = 1234;
  // The picture is 8 wide, so columns run from 0 to 7 and 8 is the first one outside; row 2 is
  // valid.
  EXPECT_EQ(E_INVALIDARG, image.QueryColorTemperature(8, 2, drop));
  EXPECT_EQ(1234, drop.tagWBSetting.nTemperature);
}

}  // namespace
