// The masked colour family's processors: their answers to the pipeline, the
// count check against the task's masks, and renders of white balance (both
// versions), saturation and colour replace through masks under every
// configuration against the effect applied to the whole image with the whole
// image's masks.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "CachedRenders.h"
#include "EllipseTestMasks.h"
#include "LogCapture.h"
#include "kit/PipelineKit.h"
#include "kit/TileMatrix.h"
#include "imaging/common/RetouchDebug.h"
#include "retouch/common/RetouchModuleInfo.h"
#include "retouch/interface/EffectHandler.h"
#include "retouch/pipeline/TaskProcessorFactory.h"
#include "retouch/tasks/MaskColourProcessors.h"

using namespace pipelinekit;

namespace {

// The white point stays at 5000 with tint 0, so entries differ in the target temperature T and
// tint N alone. WB(3000, 40) and WB(8000, -90) therefore lie on opposite sides of the same
// starting point.
MaskWBSetting WB(int T, int N) {
  MaskWBSetting s;
  s.nWhitePointTemperature = 5000, s.nWhitePointTint = 0, s.nTemperature = T, s.nTint = N;
  return s;
}

// Entry i of a setting's list goes with type i and identifier i here, so the two vectors must stay
// as long as the list. Both masks are ellipses; the identifiers 1 and 2 tell them apart. Use it
// for lists of exactly two entries.
void TwoEllipseKeys(CBaseMaskSettingArray& s) {
  s.m_vecMaskType = {FUNCTION_EFFECTINFO_EMASK, FUNCTION_EFFECTINFO_EMASK};
  s.m_vecMaskID = {1, 2};
}

// The returned buffer borrows the image's pixels and copies nothing, so the image must outlive it
// and its vector must not be resized meanwhile. Passing one view as both input and output makes a
// call work in place, as most tests here do.
tagPixelBuffer View(Image16& img) {
  tagPixelBuffer b;
  b.pBuffer = img.px.data();
  b.nWidth = img.width, b.nHeight = img.height, b.nStride = img.stride;
  b.nChannelNumber = 4, b.nChannelBoundary = 65535, b.nColorDepth = 16, b.eColorSpace = ROMMRGB_SPACE;
  return b;
}

// Replaces the colour of `rgb` (red, green, blue) within `fTol`.
CColorReplaceSetting Replace(const PIXEL* rgb, float fTol) {
  // Source and destination tolerance get the same value, so a setting made here changes pixels
  // through its colours alone. The skip test for colour replace later relies on this: once the
  // colours are made equal too, nothing is left to change.
  CColorReplaceSetting r;
  std::copy(rgb, rgb + 3, r.srcColor);
  r.dstColor[0] = 9000, r.dstColor[1] = 30000, r.dstColor[2] = 52000;
  r.fSrcTolerance = r.fDstTolerance = fTol;
  r.eColorSpace = ROMMRGB_SPACE;
  return r;
}

// Pixels are stored blue, green, red, while the setting wants red, green, blue, so the channels
// are reversed here. A pixel {100, 200, 300} becomes the source colour {300, 200, 100}. Picking
// from the image itself makes sure that some pixel matches.
CColorReplaceSetting ReplaceAt(const Image16& img, int x, int y, float fTol) {
  const PIXEL* bgr = img.at(x, y);
  const PIXEL rgb[3] = {bgr[2], bgr[1], bgr[0]};
  return Replace(rgb, fTol);
}

// Every case is worked out twice: once by calling the effect on the whole image with whole masks,
// once through the pipeline in tiles. A processor that lost its place in a mask, or paired masks
// and entries in the wrong order, would show up as a difference.
TEST(MaskColourRender, TilesEqualTheWholeImageWithItsMasks) {
  CTaskProcessorTable::RegisterBuiltIn();
  // The loop below writes a static switch that the whole program shares; this object puts the
  // switches back when the test ends, also after a failed ASSERT.
  ScopedSwitches restore;
  const Image16 source = MakeImage16(27, 19, 2, 8);
  WholeMasks whole(27, 19);
  TestEllipseMaker maker;
  auto wb3 = std::make_shared<CMaskWBSettingArray>();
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
  // Two picked colours of the image, each replaced under its mask.
  auto rep = std::make_shared<CMaskColorRepSettingArray>();
  rep->vecColorReplaceSetting = {ReplaceAt(source, 4, 7, 0.3f), ReplaceAt(source, 20, 12, 0.2f)};
  TwoEllipseKeys(*rep);

  CEffectHandler handler;
  RenderOptions options;
  options.pHandler = &handler;
  // The processors of the tiled renders draw their masks with this maker, which has to give the
  // same ellipses as the whole-image masks in `whole`.
  options.prepare = WithEllipseMaker(maker);
  CMaskWhiteBalanceAdjuster effect3;
  CMaskWhiteBalanceAdjuster4 effect4;
  CMaskSaturationAdjuster effectSat;
  CColorReplace effectRep;
  // Each row joins a pipeline task with the direct call that gives its reference. The task is held
  // by its base class for the renderer, while the function reaches the typed setting by capture
  // and passes its list on. The functions capture locals by reference, so the table must not
  // outlive this test.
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
      {"colour replace", rep,
       [&](tagPixelBuffer& b) {
         return effectRep.ApplyMaskColorReplace(b, b, whole.masks, rep->vecColorReplaceSetting);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy of the source for each case, because the effect works in place on it. Sharing
    // one image would pile the effects on top of each other.
    Image16 ref = source;
    tagPixelBuffer b = View(ref);
    // Set inside the loop and not once before it, so that each reference is made with the switch
    // off whatever value the renders of the previous case left in it.
    RetouchModuleInfo::s_bEnableSBMT = false;
    ASSERT_EQ(S_OK, c.whole(b));
    // If the effect changed nothing, the comparison below would also pass for a processor that
    // does nothing, so the reference must differ from the source first.
    ASSERT_NE(ref.px, source.px);
    // The 0 is the largest difference allowed per value: the tiles must match the reference
    // exactly in each configuration.
    ExpectTilesEqual(source, {c.task}, ref, 0, options, EveryConfiguration());
  }
}

// The test goes from questions to pixel calls: first the answers without an effect object, then
// with one, then the skip test for several lists, and last the calls themselves with wrong counts,
// no task data, a good setting and one the effect refuses.
TEST(MaskColourProcessors, AnswersAndCountChecks) {
  ScopedSwitches restore;
  // The effects are declared before the processors that receive their addresses in Init. Locals
  // are destroyed in reverse order, so the effects outlive the processors.
  CMaskWhiteBalanceAdjuster wb;
  CMaskWhiteBalanceAdjuster4 wb4;
  CMaskSaturationAdjuster sat;
  CSetWhiteBalanceMask pWB;
  CSetWhiteBalanceMask4 pWB4;
  CSetSaturationMask pSat;
  LogCapture log;
  CMaskWBSettingArray4 warm;
  warm.vecWBMaskSetting = {WB(3000, 0)};
  // This has to come before Init. The list would have an effect, as the same question shows after
  // Init, so the answer 1 comes from the absent effect object alone.
  EXPECT_EQ(1, pWB4.IsNoEffect(&warm)) << "no effect object";
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtnEx_] m_pProcessor is nullptr!"));
  EXPECT_EQ(0, pWB4.IsSupportInPlace());
  pWB.Init(&wb), pWB4.Init(&wb4), pSat.Init(&sat);
  for (CBaseTaskProcessor* p : std::initializer_list<CBaseTaskProcessor*>{&pWB, &pWB4, &pSat}) {
    EXPECT_EQ(1, p->IsSupportInPlace());
    // The input colour space is read from this switch at the moment of the call, not stored in
    // Init: the same processor answers ROMM RGB with 1 and sRGB with 0.
    RetouchDebug::s_lEnableProPhotoRGB = 1;
    EXPECT_EQ(ROMMRGB_SPACE, p->GetInputColorSpace());
    RetouchDebug::s_lEnableProPhotoRGB = 0;
    EXPECT_EQ(sRGB_SPACE, p->GetInputColorSpace());
  }
  // The loop leaves the switch at 0. It is set back to 1 so that the rest of the test, whose
  // buffers are marked as ROMM RGB, runs with the matching answer.
  RetouchDebug::s_lEnableProPhotoRGB = 1;
  EXPECT_EQ(0, pWB4.IsNoEffect(&warm));
  EXPECT_EQ(0, pWB.IsNoEffect(&warm)) << "either version reads the list";
  EXPECT_EQ(1, pWB4.IsNoEffect(nullptr));
  CMaskWBSettingArray4 refused;
  // One entry out of range is enough to make the whole list count as having no effect. The first
  // entry is the one that was accepted above on its own, so 1999 decides the answer.
  refused.vecWBMaskSetting = {WB(3000, 0), WB(1999, 0)};
  EXPECT_EQ(1, pWB4.IsNoEffect(&refused));
  CMaskSaturationSettingArray none;
  EXPECT_EQ(1, pSat.IsNoEffect(&none));
  EXPECT_EQ(1, pSat.IsNoEffect(&warm)) << "a setting of another kind";

  Image16 image = MakeImage16(6, 4, 0, 5);
  const Image16 before = image;
  tagPixelBuffer b = View(image);
  // 24 bytes of 255, one for each pixel of the 6 x 4 block, let the effect through everywhere. The
  // mask record below only points at them, so this vector must live as long as the task data is
  // used.
  std::vector<uint8_t> full(6 * 4, 255);
  tagBufferData mask;
  mask.pBuffer = full.data();
  mask.nWidth = 6, mask.nHeight = 4, mask.nStride = 6, mask.nChannelBoundary = 255;
  mask.ePixelFormat = PIXEL_GRAY8;
  MaskTaskData data;  // owns its copy of the mask records
  // One record for one mask. It is allocated with new[] and not deleted here, since it passes to
  // the task data; the mask bytes themselves stay with `full`.
  data.pMaskArray = new tagBufferData[1]{mask};
  data.nMaskCount = 1;
  CMaskWBSettingArray two;
  two.vecWBMaskSetting = {WB(3000, 0), WB(7000, 0)};
  CMaskSaturationSettingArray twoSat;
  twoSat.vecMaskSaturationSetting.resize(2);
  twoSat.vecMaskSaturationSetting[0].nSaturation = 40;
  // Two entries meet one mask, and the call is refused as a whole instead of applying the first
  // entry. Input and output are the same buffer, so a partial run would show in the comparison
  // with `before`.
  EXPECT_EQ(E_INVALIDARG, pWB.m_fnProcessTask(&two, &data, b, b));
  EXPECT_EQ(E_INVALIDARG, pSat.m_fnProcessTask(&twoSat, &data, b, b));
  EXPECT_EQ(before.px, image.px) << "a count mismatch writes nothing";
  EXPECT_EQ(E_POINTER, pSat.m_fnProcessTask(&twoSat, nullptr, b, b));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pTaskData is nullptr!"));
  // One entry and one mask: the counts agree, and the same task data that was refused above is now
  // accepted.
  EXPECT_EQ(S_OK, pWB4.m_fnProcessTask(&warm, &data, b, b));
  EXPECT_NE(before.px, image.px);
  // The effect's refusal is the task's answer, logged.
  CMaskWBSettingArray4 outOfRange;
  // The counts agree here as well, so the processor's own check passes and the error comes from
  // the effect, which does not take a temperature of 60000.
  outOfRange.vecWBMaskSetting = {WB(60000, 0)};
  EXPECT_EQ(E_INVALIDARG, pWB4.m_fnProcessTask(&outOfRange, &data, b, b));
  // The log holds the text of the failing call, argument names included, so renaming one of those
  // variables in the processor changes this string. 80070057 is the value of E_INVALIDARG in
  // hexadecimal.
  EXPECT_TRUE(log.Contains("[Assert] m_pProcessor->AdjustMaskWhiteBalance( pixelBufferIn, pixelBufferOut, "
                           "pMaskTaskData->pMaskArray, pMaskWB->vecWBMaskSetting ) , Error! (No return) "
                           "hr=80070057"));
}

// Three masks of different shapes over a 6 x 4 block, 8-bit.
struct ThreeMasks {
  // Mask 0 is 255 everywhere, mask 1 is 255 in the left three columns and 0 in the right three,
  // and mask 2 rises by 11 per pixel. The last pixel has k = 23 and gets 253, so the ramp still
  // fits in a byte. The different shapes make it visible which mask was used.
  ThreeMasks() {
    for (int i = 0; i < 3; ++i) {
      bytes[i].resize(6 * 4);
      for (int k = 0; k < 24; ++k) bytes[i][k] = static_cast<uint8_t>(i == 0 ? 255 : i == 1 ? (k % 6 < 3 ? 255 : 0) : k * 11);
      masks[i].pBuffer = bytes[i].data();
      masks[i].nWidth = 6, masks[i].nHeight = 4, masks[i].nStride = 6, masks[i].nChannelBoundary = 255;
      masks[i].ePixelFormat = PIXEL_GRAY8;
    }
  }
  // The task data owns its copy of the mask records.
  void Fill(MaskTaskData& data, int n) const {
    // Three records are allocated whatever n is, and n only sets the count, so it may be at most
    // 3. Call it once per task data: a second call would replace the pointer to the first array.
    // The records point into `bytes`, so this object must outlive their use.
    data.pMaskArray = new tagBufferData[3]{masks[0], masks[1], masks[2]};
    data.nMaskCount = n;
  }
  std::vector<uint8_t> bytes[3];
  tagBufferData masks[3];
};

// The content type decides how many masks are used. For a picture the third mask with the third
// mixer is applied alone and the inverse flag counts; for a video all three are applied in order
// and the flag is ignored.
TEST(MaskColourProcessors, SeveralBlackAndWhiteMasksInPhotosUseTheLastOne) {
  CHSVColorControl effect;
  CSetBWMask p;
  p.Init(&effect);
  CMaskBWSettingArray setting;
  setting.vecMaskBWSetting.resize(3);
  // The mixers get the values -50, 10 and 70 in all their channels, so a mask paired with the
  // wrong mixer gives other pixels.
  for (int i = 0; i < 3; ++i)
    for (int& v : setting.vecMaskBWSetting[i].bwSetting.nBWLuminance) v = (i - 1) * 60 + 10;
  setting.m_vecMaskType.assign(3, FUNCTION_EFFECTINFO_EMASK);
  setting.m_vecMaskID = {1, 2, 3};
  // Starting from a null pointer makes GenerateEffectData create the data. The test owns the
  // result from here on and lends it to each call.
  CBaseEffectData* pData = nullptr;
  ASSERT_EQ(S_OK, p.GenerateEffectData(&setting, pData, 0, 0));
  std::unique_ptr<CBaseEffectData> owned(pData);
  auto* bw = static_cast<CBWMaskData*>(pData);
  ASSERT_EQ(3, bw->nCount);
  ThreeMasks three;
  const Image16 source = MakeImage16(6, 4, 0, 12);
  // Renders a fresh copy of the source in place through the processor. The shared setting is
  // changed on each call, so content type and inverse flag are always given together. The effect
  // data is lent for the call and detached afterwards, because `owned` keeps it.
  const auto render = [&](CONTENT_TYPE content, bool bInverse, int nMasks, HRESULT& hr) {
    setting.eContentType = content;
    setting.bInverseMask = bInverse;
    Image16 out = source;
    tagPixelBuffer b = View(out);
    MaskTaskData data;
    three.Fill(data, nMasks);
    data.pEffectData = pData;
    hr = p.m_fnProcessTask(&setting, &data, b, b);
    data.pEffectData = nullptr;
    return out;
  };
  // The reference, built from direct calls to the effect. The masks listed are applied in order,
  // each on the result of the one before. The mask is copied first, so that inverting it, for
  // example 253 to 2, leaves the shared bytes as they were.
  const auto byEffect = [&](std::initializer_list<int> which, bool bInverse) {
    Image16 out = source;
    tagPixelBuffer b = View(out);
    for (int i : which) {
      std::vector<uint8_t> copy = three.bytes[i];
      tagBufferData mask = three.masks[i];
      mask.pBuffer = copy.data();
      if (bInverse)
        for (uint8_t& v : copy) v = static_cast<uint8_t>(255 - v);
      EXPECT_EQ(S_OK, effect.ApplyBWMapping(b, b, &bw->bwData[i], mask));
    }
    return out;
  };
  HRESULT hr = E_FAIL;
  const std::vector<uint8_t> lastMask = three.bytes[2];
  EXPECT_EQ(byEffect({2}, false).px, render(CONTENT_TYPE_PICTURE, false, 3, hr).px);
  EXPECT_EQ(S_OK, hr);
  EXPECT_EQ(byEffect({2}, true).px, render(CONTENT_TYPE_PICTURE, true, 3, hr).px);
  EXPECT_EQ(S_OK, hr);
  EXPECT_EQ(lastMask, three.bytes[2]) << "the task's mask is inverted on a copy";
  // The flag is set to true for the video, yet the reference is made without inversion.
  EXPECT_EQ(byEffect({0, 1, 2}, false).px, render(CONTENT_TYPE_VIDEO, true, 3, hr).px);
  EXPECT_EQ(S_OK, hr);
  EXPECT_NE(byEffect({0, 1, 2}, false).px, byEffect({2}, false).px) << "the cases must differ";
  // More masks than mixers, or none.
  for (int n : {0, 4}) {
    MaskTaskData data;
    three.Fill(data, n > 3 ? 3 : n);
    data.nMaskCount = n;
    data.pEffectData = pData;
    Image16 out = source;
    tagPixelBuffer b = View(out);
    EXPECT_EQ(E_INVALIDARG, p.m_fnProcessTask(&setting, &data, b, b)) << n;
    data.pEffectData = nullptr;
    EXPECT_EQ(source.px, out.px);
  }
}

// Tinting takes two steps through the same mask: the black and white mapping, then the colour. The
// test checks that both steps use the third mask and the third entry's values.
TEST(MaskColourProcessors, TintedMasksInPhotosUseTheLastOne) {
  CHSVColorControl effect;
  CSetBWTintMask p;
  p.Init(&effect);
  CBWTintMaskSettingArray setting;
  setting.vecTintSetting.resize(3);
  for (int i = 0; i < 3; ++i) {
    MaskTintSetting& t = setting.vecTintSetting[i];
    // The colours are {200, 90, 30}, {140, 140, 30} and {80, 190, 30} with amounts 40, 60 and 80,
    // so no two entries give the same tint.
    t.RGB[0] = PIXEL(200 - 60 * i), t.RGB[1] = PIXEL(90 + 50 * i), t.RGB[2] = 30;
    t.dAmount = 40 + 20 * i;
  }
  setting.m_vecMaskType.assign(3, FUNCTION_EFFECTINFO_EMASK);
  setting.m_vecMaskID = {1, 2, 3};
  EXPECT_EQ(0, p.IsNoEffect(&setting));
  CBaseEffectData* pData = nullptr;
  ASSERT_EQ(S_OK, p.GenerateEffectData(&setting, pData, 0, 0));
  std::unique_ptr<CBaseEffectData> owned(pData);
  auto* tint = static_cast<CBWTintMaskData*>(pData);
  ThreeMasks three;
  const Image16 source = MakeImage16(6, 4, 0, 13);
  Image16 want = source;
  tagPixelBuffer w = View(want);
  tagBufferData last = three.masks[2];
  // The mapping must come first, since the tint works on its result. The saturation and weighting
  // passed to the second step were worked out per entry by GenerateEffectData, so index 2 has to
  // be used for them as well as for the colour and the amount.
  ASSERT_EQ(S_OK, effect.ApplyBWMapping(w, w, tint, last));
  ASSERT_EQ(S_OK, effect.ApplyBWTint(w, w, last, setting.vecTintSetting[2].RGB, setting.vecTintSetting[2].dAmount,
                                     tint->tintSatuation[2], tint->tintWeighting[2]));
  Image16 out = source;
  tagPixelBuffer b = View(out);
  MaskTaskData data;
    three.Fill(data, 3);
  data.pEffectData = pData;
  EXPECT_EQ(S_OK, p.m_fnProcessTask(&setting, &data, b, b));
  EXPECT_EQ(want.px, out.px);
  EXPECT_NE(source.px, out.px);
  // The effect data still holds three entries, but the setting now has two for three masks. The
  // count is therefore checked against the setting's list, not only against the data made earlier.
  setting.vecTintSetting.pop_back();
  EXPECT_EQ(E_INVALIDARG, p.m_fnProcessTask(&setting, &data, b, b)) << "more masks than tints";
  data.pEffectData = nullptr;
}

// The effect data depends on the number of entries, so the test looks at when it is made again and
// at how the pixel call compares that number with the masks.
TEST(MaskColourProcessors, HslDataFollowsTheMaskCount) {
  CHSVColorControl effect;
  CSetHSLColorMask p;
  p.Init(&effect);
  tagMaskHSLSettingArray record;
  record.nCount = 2;
  // The first entry changes a hue and the second a saturation, so both have something to do and
  // use different parts of the data.
  record.hslSettingArray[0].nColorHue[0] = 30;
  record.hslSettingArray[1].nColorSaturation[2] = -40;
  CHSVMaskSetting setting(record);
  EXPECT_EQ(2u, setting.vecCHSVSetting.size());
  EXPECT_EQ(0, p.IsNoEffect(&setting));
  CBaseEffectData* pData = nullptr;
  ASSERT_EQ(S_OK, p.GenerateEffectData(&setting, pData, 0, 0));
  std::unique_ptr<CBaseEffectData> owned(pData);
  auto* hsl = static_cast<CHSVMaskData*>(pData);
  const CBasicAdjuster* pAdjusters = hsl->hueAdjusters.get();
  ASSERT_NE(nullptr, pAdjusters);
  // The existing data is passed in again through a second pointer. An unchanged address of the hue
  // adjusters shows that the array was kept and not allocated anew.
  CBaseEffectData* pSame = pData;
  ASSERT_EQ(S_OK, p.GenerateEffectData(&setting, pSame, 0, 0));
  EXPECT_EQ(pAdjusters, hsl->hueAdjusters.get()) << "the same mask count reuses the maps";
  ThreeMasks three;
  MaskTaskData data;
    three.Fill(data, 3);
  data.pEffectData = pData;
  Image16 out = MakeImage16(6, 4, 0, 14);
  tagPixelBuffer b = View(out);
  EXPECT_EQ(E_INVALIDARG, p.m_fnProcessTask(&setting, &data, b, b));
  // Lowering the count is enough to make the same task data valid for two entries; the third
  // record stays in the array unused.
  data.nMaskCount = 2;
  const Image16 before = out;
  EXPECT_EQ(S_OK, p.m_fnProcessTask(&setting, &data, b, b));
  EXPECT_NE(before.px, out.px);
  data.pEffectData = nullptr;
}

// The refusals come first and the accepted call last, on one image, so that a single copy of the
// block can prove that none of the refused calls wrote to it.
TEST(MaskColourProcessors, ColourReplaceAnswersAndCountCheck) {
  ScopedSwitches restore;
  CColorReplace effect;
  CSetColorReplaceMask processor;
  LogCapture log;
  const PIXEL grey[3] = {20000, 20000, 20000};
  CMaskColorRepSettingArray one;
  one.vecColorReplaceSetting = {Replace(grey, 0.4f)};
  EXPECT_EQ(1, processor.IsNoEffect(&one)) << "no effect object";
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtnEx_] m_pProcessor is nullptr!"));
  EXPECT_EQ(0, processor.IsSupportInPlace());
  processor.Init(&effect);
  EXPECT_EQ(1, processor.IsSupportInPlace());
  EXPECT_EQ(0, processor.IsNoEffect(&one));
  EXPECT_EQ(1, processor.IsNoEffect(nullptr));
  CMaskSaturationSettingArray other;
  other.vecMaskSaturationSetting.resize(1);
  // This saturation would change pixels, so the answer 1 below can only come from the setting
  // being of the wrong kind.
  other.vecMaskSaturationSetting[0].nSaturation = 40;
  EXPECT_EQ(1, processor.IsNoEffect(&other)) << "a setting of another kind";
  // No effect only when every mask's replacement equals its source.
  CMaskColorRepSettingArray same;
  same.vecColorReplaceSetting = {Replace(grey, 0.4f), Replace(grey, 0.2f)};
  // Copying the source colour over the destination makes both entries neutral, because Replace
  // already gave them equal tolerances.
  for (auto& s : same.vecColorReplaceSetting) std::copy(s.srcColor, s.srcColor + 3, s.dstColor);
  EXPECT_EQ(1, processor.IsNoEffect(&same));
  // The colours still agree, but 0.3 against a source tolerance of 0.2 counts as a change, and one
  // such entry is enough for the whole list.
  same.vecColorReplaceSetting[1].fDstTolerance = 0.3f;
  EXPECT_EQ(0, processor.IsNoEffect(&same));

  Image16 image = MakeImage16(6, 4, 0, 5);
  const Image16 before = image;
  tagPixelBuffer b = View(image);
  ThreeMasks masks;
  MaskTaskData data;
  masks.Fill(data, 2);
  EXPECT_EQ(E_INVALIDARG, processor.m_fnProcessTask(&one, &data, b, b)) << "two masks, one setting";
  CMaskColorRepSettingArray three;
  three.vecColorReplaceSetting = {Replace(grey, 0.4f), Replace(grey, 0.4f), Replace(grey, 0.4f)};
  EXPECT_EQ(E_INVALIDARG, processor.m_fnProcessTask(&three, &data, b, b)) << "two masks, three settings";
  EXPECT_EQ(before.px, image.px) << "a count mismatch writes nothing";
  EXPECT_EQ(E_POINTER, processor.m_fnProcessTask(&one, nullptr, b, b));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pTaskData is nullptr!"));

  // The effect's refusal (a mask smaller than the block) is the task's
  // answer, logged, and the call logs no end.
  MaskTaskData small;
  masks.Fill(small, 1);
  // The record changed here belongs to the task data, so the masks in `masks` keep their width of
  // 6. The counts agree, which leaves the width of 3 against a block of 6 as the reason for the
  // refusal.
  small.pMaskArray[0].nWidth = 3;
  // Emptied so that the entry and end messages looked for below can only come from the next call.
  log.Clear();
  EXPECT_EQ(E_INVALIDARG, processor.m_fnProcessTask(&one, &small, b, b));
  EXPECT_TRUE(log.Contains("[Assert] m_pProcessor->ApplyMaskColorReplace( pixelBufferIn, pixelBufferOut, "
                           "pMaskTaskData->pMaskArray, pMaskColorRep->vecColorReplaceSetting ) , Error! "
                           "hr=80070057"));
  EXPECT_TRUE(log.Contains("CSetColorReplaceMask::m_fnProcessTask() entry"));
  EXPECT_FALSE(log.Contains("() end"));
  EXPECT_EQ(before.px, image.px);

  // Through the full first mask, the block's own colour is replaced.
  CMaskColorRepSettingArray own;
  // The picked pixel matches its own source colour, and the first mask is 255 there, so this pixel
  // must change. Comparing its blue value is enough, as the destination has 52000 there.
  own.vecColorReplaceSetting = {ReplaceAt(image, 2, 1, 0.3f)};
  MaskTaskData full;
  masks.Fill(full, 1);
  EXPECT_EQ(S_OK, processor.m_fnProcessTask(&own, &full, b, b));
  EXPECT_TRUE(log.Contains("CSetColorReplaceMask::m_fnProcessTask() end"));
  EXPECT_NE(before.at(2, 1)[0], image.at(2, 1)[0]);
}

// ---- colour splash through masks ----

tagMaskColorsplashSetting SplashRecord(const Image16& img, int x, int y, float fTolerance, float fHueShift) {
  tagMaskColorsplashSetting r;
  const PIXEL* bgr = img.at(x, y);
  r.fTolerance = fTolerance;
  // The pixel is stored blue, green, red, so red is taken from index 2 and blue from index 0.
  r.dropperColor.nR = bgr[2], r.dropperColor.nG = bgr[1], r.dropperColor.nB = bgr[0];
  r.dropperColor.eColorSpace = ROMMRGB_SPACE;
  r.bEnableColorsplash = true;
  r.fHueShift = fHueShift;
  r.nMaskType = FUNCTION_EFFECTINFO_EMASK;
  r.nMaskID = 1;
  return r;
}

CSettingInfo SplashInfo(_FUNCTION_ID id, int version, CONTENT_TYPE content = CONTENT_TYPE_PICTURE) {
  CSettingInfo info;
  info.eFunctionID = id;
  info.eEffectVersion = static_cast<EFFECT_VERSION>(version);
  info.eContentType = content;
  return info;
}

// The analysis in its own whole-image render, then the splash through the
// first ellipse mask under every configuration; the reference is the
// dropper mask of the whole source and the whole image's mask.
TEST(MaskColourRender, SplashThroughAMaskTilesEqualTheWholeImage) {
  CTaskProcessorTable::RegisterBuiltIn();
  ScopedSwitches restore;
  const Image16 source = MakeImage16(27, 19, 2, 8);
  WholeMasks whole(27, 19);
  TestEllipseMaker maker;
  const tagMaskColorsplashSetting r = SplashRecord(source, 4, 7, 0.4f, -0.3f);
  // Analysis and splash are built from the same record, so the selection is made with the dropper
  // colour and tolerance that the splash expects.
  const auto analysis =
      std::make_shared<CMaskColorsplashInfoSetting>(r, SplashInfo(FUNCTION_SET_COLORSPLASH_MASK, 8));
  const auto splash = std::make_shared<CMaskColorsplashSetting>(r, SplashInfo(FUNCTION_SET_COLORSPLASH_MASK, 8));
  ASSERT_EQ(splash->m_vecMaskType, std::vector<int>{FUNCTION_EFFECTINFO_EMASK});

  CHSVColorControl control;
  Image16 ref = source;
  tagPixelBuffer b = View(ref);
  CMaskColorsplashInfoData info(27, 19);
  // The selection's buffers must exist before GenerateSplashMask writes into them. The splash then
  // combines that selection with the ellipse mask, so these three calls keep this order.
  ASSERT_EQ(info.InitEffectData(), S_OK);
  ASSERT_EQ(control.GenerateSplashMask(b, info.mask, r.dropperColor, r.fTolerance), S_OK);
  ASSERT_EQ(control.ApplyColorsplash_CompMask(b, b, info, *splash, whole.masks[0], 27, 19, tagVxRECT{0, 0, 27, 19}),
            S_OK);
  ASSERT_NE(ref.px, source.px);

  CEffectHandler handler;
  RenderOptions options;
  options.pHandler = &handler;
  const auto withMaker = WithEllipseMaker(maker);
  // Runs before each render: the splash needs a selection of the whole image, which its own tiles
  // cannot give. The analysis runs first on the same image object, from a fresh copy of the
  // setting, and then the maker goes to the processors of the actual list.
  options.prepare = [&](CTestImage& image, const TaskInfoList& list) {
    TaskInfoList first{std::shared_ptr<CBaseTaskInfo>(analysis->DeepCopy())};
    image.StartRunAllTask();
    EXPECT_EQ(image.RunAllTaskBlock(tagROI{}, first), S_OK);
    withMaker(image, list);
  };
  ExpectTilesEqual(source, {splash}, ref, 0, options, EveryConfiguration());
}

// The using declaration makes the preparation step public, so that the test can call it without a
// pipeline.
struct OpenSplashAnalysis : CSetMaskColorsplashInfo {
  using CSetMaskColorsplashInfo::m_fnPrepareTask;
};

TEST(MaskColourProcessors, SplashAnalysisMakesTheSelectionOfEachInput) {
  CHSVColorControl effect;
  OpenSplashAnalysis p;
  p.Init(&effect);
  MaskData masks;
  MaskInfoLink link;
  link.pMaskData = &masks;
  // Linking comes before GenerateEffectData, which also stores the new data in the link; the
  // preparation later needs that link to find where its selection goes.
  p.LinkInputData(&link);
  CFakeCacheAccess cache;
  const Image16 source = MakeImage16(101, 3, 0, 4);
  const auto setting =
      std::make_shared<CMaskColorsplashInfoSetting>(SplashRecord(source, 9, 1, 0.3f, 0.0f),
                                                    SplashInfo(FUNCTION_SET_COLORSPLASH_MASK, 8));
  CBaseEffectData* pData = nullptr;
  // The data is made for 16 x 16, while the input is 101 x 3. The sizes checked after the
  // preparation show that it fits the selection to the input it is given.
  ASSERT_EQ(S_OK, p.GenerateEffectData(setting.get(), pData, 16, 16));
  std::unique_ptr<CBaseEffectData> owned(pData);
  EXPECT_EQ(link.pEffectData, pData);
  auto* info = dynamic_cast<CMaskColorsplashInfoData*>(pData);
  ASSERT_NE(info, nullptr);

  PrepareInfo prepare;
  Image16 in = source;
  BaseTaskData* pTaskData = nullptr;
  // Without the data cache manager nothing is prepared.
  EXPECT_EQ(E_POINTER, p.m_fnPrepareTask(prepare, setting.get(), View(in), &pTaskData));
  EXPECT_EQ(nullptr, pTaskData);
  p.m_pDataCacheManager = &cache;
  ASSERT_EQ(S_OK, p.m_fnPrepareTask(prepare, setting.get(), View(in), &pTaskData));
  std::unique_ptr<BaseTaskData> task(pTaskData);
  EXPECT_EQ(info->mask.nWidth, 101);
  // Rows are padded to a multiple of four bytes, so 101 becomes 104. The picked pixel (9, 1) is
  // thus at 9 + 104 = 113, and 0 there means a match.
  EXPECT_EQ(info->mask.nStride, 104);
  EXPECT_EQ(info->auxMask.nStride, 104);
  EXPECT_EQ(info->mask.pBuffer[9 + 104], 0) << "the picked pixel matches itself";
  tagPixelBuffer b = View(in);
  // The analysis task has no pixels to change: its work is done in the preparation, and this step
  // succeeds and leaves the image alone.
  EXPECT_EQ(S_OK, p.m_fnProcessTask(setting.get(), pTaskData, b, b));
  EXPECT_EQ(in.px, source.px);
  // A dropper colour it cannot read: the preparation fails and the data
  // keeps no selection to blend through.
  tagMaskColorsplashSetting unreadable = SplashRecord(source, 9, 1, 0.3f, 0.0f);
  unreadable.dropperColor.eColorSpace = sRGB64_SPACE;
  const auto bad = std::make_shared<CMaskColorsplashInfoSetting>(unreadable, SplashInfo(FUNCTION_SET_COLORSPLASH_MASK, 8));
  BaseTaskData* pBad = nullptr;
  EXPECT_EQ(E_INVALIDARG, p.m_fnPrepareTask(prepare, bad.get(), View(in), &pBad));
  // Takes over whatever the failed call may have left in the pointer; a null pointer is fine here
  // too.
  std::unique_ptr<BaseTaskData> badTask(pBad);
  EXPECT_EQ(nullptr, info->mask.pBuffer);
  p.UnlinkInputData();
  BaseTaskData* pNone = nullptr;
  // The setting and the cache are the ones that worked before, so the error comes from the removed
  // link.
  EXPECT_EQ(E_POINTER, p.m_fnPrepareTask(prepare, setting.get(), View(in), &pNone));
  EXPECT_EQ(1, p.IsSupportInPlace());
}

TEST(MaskColourProcessors, SplashMasksUseTheFirstEntryAndInPhotosTheLastMask) {
  CHSVColorControl effect;
  const Image16 source = MakeImage16(6, 4, 0, 12);
  CMaskColorsplashInfoData info(6, 4);
  ASSERT_EQ(S_OK, info.InitEffectData());
  // Every third byte is 0, a match, and the rest are 255, so the selection holds both kinds of
  // pixel and the splash has something to keep and something to change.
  for (int i = 0; i < info.mask.nStride * 4; ++i) info.mask.pBuffer[i] = static_cast<BYTE>(i % 3 ? 255 : 0);
  ThreeMasks three;
  const std::vector<uint8_t> lastMask = three.bytes[2];

  auto array = std::make_shared<CMaskColorsplashSettingArray>();
  array->vecMaskCSSetting.resize(3);
  array->vecMaskCSSetting[0].record.bEnableColorsplash = true;
  array->vecMaskCSSetting[0].record.fHueShift = 0.4f;
  // The second entry has a very different hue shift, so a render that took it in place of the
  // first would not equal the reference.
  array->vecMaskCSSetting[1].record.fHueShift = -0.9f;
  array->m_vecMaskType.assign(3, FUNCTION_EFFECTINFO_EMASK);
  array->m_vecMaskID = {1, 2, 3};
  CSetColorsplashMask p;
  p.Init(&effect);
  const auto render = [&](CONTENT_TYPE content, bool bInverse, HRESULT& hr) {
    array->eContentType = content;
    array->bInverseMask = bInverse;
    Image16 out = source;
    tagPixelBuffer b = View(out);
    MaskTaskData data;
    three.Fill(data, 3);
    data.pEffectData = &info;
    data.nImgWidth = 6, data.nImgHeight = 4, data.curROI = tagVxRECT{0, 0, 6, 4};
    hr = p.m_fnProcessTask(array.get(), &data, b, b);
    data.pEffectData = nullptr;
    return out;
  };
  // The reference uses entry 0 whatever mask is asked for, which is the rule under test: the mask
  // changes with the content type, the entry does not.
  const auto byEffect = [&](int i, bool bInverse) {
    Image16 out = source;
    tagPixelBuffer b = View(out);
    std::vector<uint8_t> copy = three.bytes[i];
    tagBufferData mask = three.masks[i];
    mask.pBuffer = copy.data();
    if (bInverse)
      for (uint8_t& v : copy) v = static_cast<uint8_t>(255 - v);
    EXPECT_EQ(S_OK, effect.ApplyColorsplash_CompMask(b, b, info, array->vecMaskCSSetting[0], mask, 6, 4,
                                                     tagVxRECT{0, 0, 6, 4}));
    return out;
  };
  HRESULT hr = E_FAIL;
  EXPECT_EQ(byEffect(2, true).px, render(CONTENT_TYPE_PICTURE, true, hr).px);
  EXPECT_EQ(S_OK, hr);
  EXPECT_EQ(lastMask, three.bytes[2]) << "the task's mask is inverted on a copy";
  EXPECT_EQ(byEffect(2, false).px, render(CONTENT_TYPE_PICTURE, false, hr).px);
  // For a video the first mask is used, and the inverse flag is ignored as in the black and white
  // case.
  EXPECT_EQ(byEffect(0, false).px, render(CONTENT_TYPE_VIDEO, true, hr).px);
  EXPECT_EQ(S_OK, hr);
  EXPECT_NE(byEffect(0, false).px, byEffect(2, false).px) << "the cases must differ";

  // Skip tests: one entry switched on is enough; an empty list has no effect.
  EXPECT_EQ(0, p.IsNoEffect(array.get()));
  array->vecMaskCSSetting[0].record.bEnableColorsplash = false;
  EXPECT_EQ(1, p.IsNoEffect(array.get()));
  array->vecMaskCSSetting[2].record.bEnableColorsplash = true;
  EXPECT_EQ(0, p.IsNoEffect(array.get()));
  CSetMaskColorsplash one;
  one.Init(&effect);
  EXPECT_EQ(0, one.IsNoEffect(&array->vecMaskCSSetting[2]));
  EXPECT_EQ(1, one.IsNoEffect(&array->vecMaskCSSetting[0]));

  // Refusals: no mask, no analysis data, no entries.
  Image16 out = source;
  tagPixelBuffer b = View(out);
  MaskTaskData none;
  none.pEffectData = &info;
  none.nImgWidth = 6;
  EXPECT_EQ(E_INVALIDARG, p.m_fnProcessTask(array.get(), &none, b, b));
  EXPECT_EQ(E_INVALIDARG, one.m_fnProcessTask(&array->vecMaskCSSetting[2], &none, b, b));
  MaskTaskData noInfo;
  three.Fill(noInfo, 1);
  noInfo.nImgWidth = 6;
  EXPECT_EQ(E_POINTER, one.m_fnProcessTask(&array->vecMaskCSSetting[2], &noInfo, b, b));
  // Missing analysis data is answered before a missing mask.
  MaskTaskData bare;
  // This task data lacks both, and E_POINTER, not E_INVALIDARG, tells which check runs first.
  EXPECT_EQ(E_POINTER, one.m_fnProcessTask(&array->vecMaskCSSetting[2], &bare, b, b));
  EXPECT_EQ(E_POINTER, p.m_fnProcessTask(array.get(), &bare, b, b));
  CMaskColorsplashSettingArray empty;
  empty.nSettingID = CMaskColorsplashSettingArray::kSettingID;
  MaskTaskData withInfo;
  // Mask and analysis data are both present, so the empty list is what is left to refuse.
  three.Fill(withInfo, 1);
  withInfo.pEffectData = &info;
  EXPECT_EQ(E_INVALIDARG, p.m_fnProcessTask(&empty, &withInfo, b, b));
  withInfo.pEffectData = nullptr;
  EXPECT_EQ(source.px, out.px);
}

}  // namespace
