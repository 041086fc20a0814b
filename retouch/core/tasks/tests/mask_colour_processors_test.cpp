// The masked colour family's processors: their answers to the pipeline, the
// count check against the task's masks, and renders of white balance (both
// versions) and saturation through masks under every configuration against
// the effect applied to the whole image with the whole image's masks.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "EllipseTestMasks.h"
#include "LogCapture.h"
#include "kit/PipelineKit.h"
#include "kit/TileMatrix.h"
#include "retouch/common/RetouchDebug.h"
#include "retouch/common/RetouchModuleInfo.h"
#include "retouch/interface/EffectHandler.h"
#include "retouch/pipeline/TaskProcessorFactory.h"
#include "retouch/tasks/MaskColourProcessors.h"

using namespace pipelinekit;

namespace {

// The white point is fixed at 5000 with tint 0, so a case differs only in its target temperature
// and tint.
MaskWBSetting WB(int T, int N) {
  MaskWBSetting s;
  s.nWhitePointTemperature = 5000, s.nWhitePointTint = 0, s.nTemperature = T, s.nTint = N;
  return s;
}

// Two mask keys, so every list that uses them needs exactly two settings.
void TwoEllipseKeys(CBaseMaskSettingArray& s) {
  s.m_vecMaskType = {FUNCTION_EFFECTINFO_EMASK, FUNCTION_EFFECTINFO_EMASK};
  s.m_vecMaskID = {1, 2};
}

// The view shares the image's pixels: writing through it changes img, which must outlive it.
tagPixelBuffer View(Image16& img) {
  tagPixelBuffer b;
  b.pBuffer = img.px.data();
  b.nWidth = img.width, b.nHeight = img.height, b.nStride = img.stride;
  b.nChannelNumber = 4, b.nChannelBoundary = 65535, b.nColorDepth = 16, b.eColorSpace = ROMMRGB_SPACE;
  return b;
}

// The reference is one call of the effect on the full picture with ready-made masks; the pipeline
// has to reach the same pixels tile by tile with masks from the ellipse maker.
TEST(MaskColourRender, TilesEqualTheWholeImageWithItsMasks) {
  CTaskProcessorTable::RegisterBuiltIn();
  ScopedSwitches restore;
  const Image16 source = MakeImage16(27, 19, 2, 8);
  WholeMasks whole(27, 19);
  TestEllipseMaker maker;
  auto wb3 = std::make_shared<CMaskWBSettingArray>();
  // One temperature lies below the white point of 5000 and one above, so the two masks pull in
  // opposite directions.
  wb3->vecWBMaskSetting = {WB(3000, 40), WB(8000, -90)};
  TwoEllipseKeys(*wb3);
  auto wb4 = std::make_shared<CMaskWBSettingArray4>();
  wb4->vecWBMaskSetting = {WB(12000, 20), WB(2600, 0)};
  TwoEllipseKeys(*wb4);
  auto sat = std::make_shared<CMaskSaturationSettingArray>();
  MaskSaturationSetting up, down;
  up.nSaturation = 70, down.nSaturation = -100;
  sat->vecMaskSaturationSetting = {up, down};
  TwoEllipseKeys(*sat);

  CEffectHandler handler;
  RenderOptions options;
  options.pHandler = &handler;
  // Hands the maker to the processors before rendering; a task for which the image gives no
  // processor is passed over.
  options.prepare = [&maker](CTestImage& image, const TaskInfoList& list) {
    for (const auto& t : list) {
      CBaseTaskProcessor* processor = nullptr;
      if (image.GetTaskProcesor(t, &processor) >= 0 && processor) processor->SetEllipseMaker(&maker);
    }
  };
  CMaskWhiteBalanceAdjuster effect3;
  CMaskWhiteBalanceAdjuster4 effect4;
  CMaskSaturationAdjuster effectSat;
  // The lambdas capture the effects, masks and settings by reference, so all of these are declared
  // before the table.
  const struct {
    std::string name;
    std::shared_ptr<CBaseMaskSettingArray> task;
    std::function<HRESULT(tagPixelBuffer&)> whole;
  } cases[] = {
      {"white balance v3", wb3,
       [&](tagPixelBuffer& b) { return effect3.AdjustMaskWhiteBalance(b, b, whole.masks, wb3->vecWBMaskSetting); }},
      {"white balance v4", wb4,
       [&](tagPixelBuffer& b) { return effect4.AdjustMaskWhiteBalance(b, b, whole.masks, wb4->vecWBMaskSetting); }},
      {"saturation", sat,
       [&](tagPixelBuffer& b) {
         return effectSat.AdjustMaskSaturation(b, b, whole.masks, sat->vecMaskSaturationSetting);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case, because the effect writes its result in place.
    Image16 ref = source;
    tagPixelBuffer b = View(ref);
    // Set inside the loop so that every reference is made with it off, whatever the previous case
    // left behind.
    RetouchModuleInfo::s_bEnableSBMT = false;
    ASSERT_EQ(S_OK, c.whole(b));
    // Without this, an effect that did nothing would match tiles that did nothing, and the case
    // would prove nothing.
    ASSERT_NE(ref.px, source.px);
    ExpectTilesEqual(source, {c.task}, ref, 0, options);
  }
}

TEST(MaskColourProcessors, AnswersAndCountChecks) {
  ScopedSwitches restore;
  CMaskWhiteBalanceAdjuster wb;
  CMaskWhiteBalanceAdjuster4 wb4;
  CMaskSaturationAdjuster sat;
  CSetWhiteBalanceMask pWB;
  CSetWhiteBalanceMask4 pWB4;
  CSetSaturationMask pSat;
  LogCapture log;
  CMaskWBSettingArray4 warm;
  warm.vecWBMaskSetting = {WB(3000, 0)};
  // Asked before Init on purpose: a processor without its effect answers "no effect" and logs the
  // null pointer.
  EXPECT_EQ(1, pWB4.IsNoEffect(&warm)) << "no effect object";
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtnEx_] m_pProcessor is nullptr!"));
  EXPECT_EQ(0, pWB4.IsSupportInPlace());
  pWB.Init(&wb), pWB4.Init(&wb4), pSat.Init(&sat);
  for (CBaseTaskProcessor* p : std::initializer_list<CBaseTaskProcessor*>{&pWB, &pWB4, &pSat}) {
    EXPECT_EQ(1, p->IsSupportInPlace());
    // Both settings of the switch are tried on the same processor, so the answer must follow it
    // without a new Init.
    RetouchDebug::s_lEnableProPhotoRGB = 1;
    EXPECT_EQ(ROMMRGB_SPACE, p->GetInputColorSpace());
    RetouchDebug::s_lEnableProPhotoRGB = 0;
    EXPECT_EQ(sRGB_SPACE, p->GetInputColorSpace());
  }
  RetouchDebug::s_lEnableProPhotoRGB = 1;
  EXPECT_EQ(0, pWB4.IsNoEffect(&warm));
  EXPECT_EQ(0, pWB.IsNoEffect(&warm)) << "either version reads the list";
  EXPECT_EQ(1, pWB4.IsNoEffect(nullptr));
  CMaskWBSettingArray4 refused;
  // The first entry is accepted on its own above, so it is 1999 that turns the whole list into one
  // without effect.
  refused.vecWBMaskSetting = {WB(3000, 0), WB(1999, 0)};
  EXPECT_EQ(1, pWB4.IsNoEffect(&refused));
  CMaskSaturationSettingArray none;
  EXPECT_EQ(1, pSat.IsNoEffect(&none));
  EXPECT_EQ(1, pSat.IsNoEffect(&warm)) << "a setting of another kind";

  Image16 image = MakeImage16(6, 4, 0, 5);
  const Image16 before = image;
  tagPixelBuffer b = View(image);
  // Every mask value equals the channel boundary of 255, so the adjustment applies in full at
  // every pixel.
  std::vector<uint8_t> full(6 * 4, 255);
  tagBufferData mask;
  mask.pBuffer = full.data();
  mask.nWidth = 6, mask.nHeight = 4, mask.nStride = 6, mask.nChannelBoundary = 255;
  mask.ePixelFormat = PIXEL_GRAY8;
  MaskTaskData data;  // owns its copy of the mask records
  // The array has to come from new[] because data takes it over. The mask pixels stay in full,
  // which is declared earlier and so outlives data.
  data.pMaskArray = new tagBufferData[1]{mask};
  data.nMaskCount = 1;
  CMaskWBSettingArray two;
  // Two settings against one mask: the mismatch has to be found before any pixel is written.
  two.vecWBMaskSetting = {WB(3000, 0), WB(7000, 0)};
  CMaskSaturationSettingArray twoSat;
  twoSat.vecMaskSaturationSetting.resize(2);
  // A real adjustment, so that unchanged pixels show the refusal and not merely a neutral setting.
  twoSat.vecMaskSaturationSetting[0].nSaturation = 40;
  EXPECT_EQ(E_INVALIDARG, pWB.m_fnProcessTask(&two, &data, b, b));
  EXPECT_EQ(E_INVALIDARG, pSat.m_fnProcessTask(&twoSat, &data, b, b));
  EXPECT_EQ(before.px, image.px) << "a count mismatch writes nothing";
  EXPECT_EQ(E_POINTER, pSat.m_fnProcessTask(&twoSat, nullptr, b, b));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pTaskData is nullptr!"));
  // One setting for one mask passes the count check, so the same data now does change the image.
  EXPECT_EQ(S_OK, pWB4.m_fnProcessTask(&warm, &data, b, b));
  EXPECT_NE(before.px, image.px);
  // The effect's refusal is the task's answer, logged.
  CMaskWBSettingArray4 outOfRange;
  // The count matches here, so the refusal comes from the effect and not from the processor's own
  // check. The expected log holds the text of the call, argument names included, so renaming them
  // in the processor breaks this test; 80070057 is E_INVALIDARG in hex.
  outOfRange.vecWBMaskSetting = {WB(60000, 0)};
  EXPECT_EQ(E_INVALIDARG, pWB4.m_fnProcessTask(&outOfRange, &data, b, b));
  EXPECT_TRUE(log.Contains("[Assert] m_pProcessor->AdjustMaskWhiteBalance( pixelBufferIn, pixelBufferOut, "
                           "pMaskTaskData->pMaskArray, pMaskWB->vecWBMaskSetting ) , Error! (No return) "
                           "hr=80070057"));
}

}  // namespace
