// The noise, HDR and video-engine settings: defaults, comparison, copies,
// records written back, the HDR information's pre-task test; and the
// helpers that need no engine.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "retouch/effect/colour/WhiteBalanceSetting.h"
#include "retouch/effect/detail/BlackWhite.h"
#include "retouch/effect/detail/GosmerControl.h"
#include "retouch/effect/detail/HDRControl.h"
#include "retouch/effect/detail/NoiseSetting.h"
#include "retouch/vocabulary/TaskInfo.h"

namespace {

// Each call gives a separate heap record, so a test can build a setting from one and write it into
// another; a test value found in the second must have come through GetTrTaskInfo.
std::unique_ptr<tagTaskInfo> Record() { return std::make_unique<tagTaskInfo>(); }

// Returns a new object on each call. Two calls with the same numbers give settings that are equal
// by value but not by address, which the pre-task test below depends on.
std::shared_ptr<CBaseTaskInfo> WhiteBalance(int nTemperature, int nTint) {
  auto wb = std::make_shared<CWhiteBalanceSetting>();
  wb->nTemperature = nTemperature;
  wb->nTint = nTint;
  return wb;
}

}  // namespace

TEST(NoiseSetting, DefaultsCopiesAndExactRatioComparison) {
  CNoiseSetting s;
  EXPECT_EQ(VxDENOISE, s.eLMode);
  EXPECT_EQ(VxDENOISE, s.eCMode);
  EXPECT_EQ(1.0f, s.fResizeRatio);
  EXPECT_EQ(56, s.nSettingID);
  EXPECT_EQ(SETTING_CLASS_SIMPLE, s.eSettingClass);
  s.nLAmount = 30;
  s.nOverlapSize = 12;
  // DeepCopy hands back a raw pointer that the caller owns, so it goes straight into a unique_ptr.
  std::unique_ptr<CBaseTaskInfo> copy(s.DeepCopy());
  ASSERT_TRUE(copy);
  EXPECT_TRUE(s.IsEqual(copy.get()));
  // IsEqual ignores the overlap size, so the check above would pass even if the copy had lost it.
  // It has to be read from the copy directly.
  EXPECT_EQ(12, static_cast<CNoiseSetting*>(copy.get())->nOverlapSize);

  CNoiseSetting other(&s);
  // The nearest float below 1, about 0.99999994. A comparison with any tolerance would call the
  // two ratios equal.
  other.fResizeRatio = std::nextafter(1.0f, 0.0f);
  EXPECT_FALSE(s.IsEqual(&other));
  other.fResizeRatio = 1.0f;
  other.nOverlapSize = 0;  // not compared
  other.eContentType = CONTENT_TYPE_VIDEO;
  EXPECT_TRUE(s.IsEqual(&other));
  other.eEffectVersion = EFFECT_VERSION_5;
  EXPECT_FALSE(s.IsEqual(&other));
  // DeepCopy depends on the setting ID: with 56 it made a copy above, with 1 it returns null.
  // Callers must therefore check the result before using it.
  s.nSettingID = 1;
  EXPECT_EQ(nullptr, s.DeepCopy());
}

TEST(NoiseSetting, RecordRoundTripTakesTheSettingInformation) {
  auto r = Record();
  r->tagDeNoiseSetting.nLAmount = 40;
  r->tagDeNoiseSetting.nCDetail = 7;
  r->tagDeNoiseSetting.fResizeRatio = 0.5f;
  r->tagDeNoiseSetting.nISO = 800;
  // The function, version and content type reach the setting through this argument and not through
  // the noise record.
  CSettingInfo info{FUNCTION_SET_NOISE, EFFECT_VERSION_5, CONTENT_TYPE_VIDEO};
  CNoiseSetting s(r->tagDeNoiseSetting, info);
  EXPECT_EQ(FUNCTION_SET_NOISE, s.eFunctionID);
  EXPECT_EQ(EFFECT_VERSION_5, s.eEffectVersion);
  EXPECT_TRUE(s.IsVideo());
  auto back = Record();
  ASSERT_EQ(S_OK, s.GetTrTaskInfo(*back));
  EXPECT_EQ(FUNCTION_SET_NOISE, back->functionId);
  EXPECT_EQ(40, back->tagDeNoiseSetting.nLAmount);
  EXPECT_EQ(7, back->tagDeNoiseSetting.nCDetail);
  // 0.5 has an exact binary form, so comparing the floats with plain equality is sound here.
  EXPECT_EQ(0.5f, back->tagDeNoiseSetting.fResizeRatio);
  EXPECT_EQ(800, back->tagDeNoiseSetting.nISO);
}

TEST(MaskNoiseSetting, BrushMasksAreStoredConvertedAndCountsClampToTheRecord) {
  auto r = Record();
  tagMaskDeNoiseSettingArray& m = r->tagMaskDeNoiseSettingArray;
  m.nCount = 2;
  m.nMaskType[0] = FUNCTION_SET_BRUSH;
  m.nMaskType[1] = FUNCTION_SET_BRUSH;
  m.nMaskID[1] = 9;
  // The values sit in entry 1, not entry 0, so a conversion that repeated the first entry would be
  // noticed.
  m.noiseSettingArray[1].nLAmount = 25;
  CSettingInfo info{FUNCTION_SET_NOISE_MASK, EFFECT_VERSION_4, CONTENT_TYPE_VIDEO};
  CMaskNoiseSettingArray a(m, info);
  ASSERT_EQ(2u, a.vecCNoiseSetting.size());
  // Brush masks are held as 22, and the same 22 is written back below. A round trip therefore does
  // not restore FUNCTION_SET_BRUSH in the record.
  EXPECT_EQ((std::vector<int>{22, 22}), a.m_vecMaskType);
  EXPECT_EQ(EFFECT_VERSION_4, a.vecCNoiseSetting[1].eEffectVersion);
  EXPECT_EQ(CONTENT_TYPE_VIDEO, a.vecCNoiseSetting[1].eContentType);
  // The version and content type given in the information go to the entries. The array object
  // itself stays a picture setting, and the entries keep function ID 0 instead of taking the mask
  // function's.
  EXPECT_EQ(CONTENT_TYPE_PICTURE, a.eContentType);
  EXPECT_EQ(0, a.vecCNoiseSetting[1].eFunctionID);
  auto back = Record();
  ASSERT_EQ(S_OK, a.GetTrTaskInfo(*back));
  EXPECT_EQ(2, back->tagMaskDeNoiseSettingArray.nCount);
  EXPECT_EQ(22, back->tagMaskDeNoiseSettingArray.nMaskType[0]);
  EXPECT_EQ(9, back->tagMaskDeNoiseSettingArray.nMaskID[1]);
  EXPECT_EQ(25, back->tagMaskDeNoiseSettingArray.noiseSettingArray[1].nLAmount);

  // Entries that differ only in their mode compare equal.
  CMaskNoiseSettingArray b(&a);
  b.vecCNoiseSetting[0].eLMode = 2;
  EXPECT_TRUE(a.IsEqual(&b));
  // The ISO does count in the comparison, unlike the mode, which still differs from the step
  // before.
  b.vecCNoiseSetting[0].nISO = 1;
  EXPECT_FALSE(a.IsEqual(&b));

  // A count the record cannot hold is clamped on the way in and out.
  m.nCount = 1000;
  CMaskNoiseSettingArray big(m, CONTENT_TYPE_PICTURE);
  EXPECT_EQ(46u, big.vecCNoiseSetting.size());
  // The three vectors run in parallel, one element per mask, so they grow together. Sixty is past
  // the 46 the record holds, which tests the limit on writing separately from the one on reading.
  big.vecCNoiseSetting.resize(60);
  big.m_vecMaskType.resize(60);
  big.m_vecMaskID.resize(60);
  ASSERT_EQ(S_OK, big.GetTrTaskInfo(*back));
  EXPECT_EQ(46, back->tagMaskDeNoiseSettingArray.nCount);
  m.nCount = 0;
  CMaskNoiseSettingArray none(m, CONTENT_TYPE_PICTURE);
  EXPECT_TRUE(none.vecCNoiseSetting.empty());
  // The record still holds a count of 46 from the previous write, so an empty array must store its
  // zero and not just skip the loop.
  ASSERT_EQ(S_OK, none.GetTrTaskInfo(*back));
  EXPECT_EQ(0, back->tagMaskDeNoiseSettingArray.nCount);
}

TEST(HDRSetting, NoEffectRanges) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas below capture nothing. The
    // out-of-range rows also set the glow to 1, which alone gives an effect; their "no effect"
    // result can then come only from the bad value.
    void (*change)(CHDRSetting&);
    bool bNoEffect;
  } cases[] = {
      {"default", [](CHDRSetting&) {}, true},
      {"glow 1", [](CHDRSetting& s) { s.nGlow_strength = 1; }, false},
      {"edge strength 2", [](CHDRSetting& s) { s.fEdge_strength = 2.0f; }, false},
      {"glow radius 0", [](CHDRSetting& s) { s.nGlow_strength = 1, s.nGlow_radius = 0; }, true},
      {"glow radius 51", [](CHDRSetting& s) { s.nGlow_strength = 1, s.nGlow_radius = 51; }, true},
      {"edge radius 0", [](CHDRSetting& s) { s.nGlow_strength = 1, s.nEdge_radius = 0; }, true},
      {"edge radius 51", [](CHDRSetting& s) { s.nGlow_strength = 1, s.nEdge_radius = 51; }, true},
      {"balance 101", [](CHDRSetting& s) { s.nGlow_strength = 1, s.nGlow_balance = 101; }, true},
      {"edge strength 5.5", [](CHDRSetting& s) { s.nGlow_strength = 1, s.fEdge_strength = 5.5f; }, true},
  };
  for (const Case& c : cases) {
    CHDRSetting s;
    c.change(s);
    EXPECT_EQ(c.bNoEffect, s.IsNoEffect()) << c.name;
  }
}

TEST(HDRSetting, CopyUpdateAndRecord) {
  tagHDRSetting r;
  r.nGlow_strength = 30;
  r.fEdge_strength = 2.5f;
  CHDRSetting s(r, CONTENT_TYPE_PICTURE);
  std::unique_ptr<CBaseTaskInfo> copy(s.DeepCopy());
  ASSERT_TRUE(copy);
  EXPECT_TRUE(s.IsEqual(copy.get()));
  CHDRSetting target;
  CWhiteBalanceSetting foreign;
  EXPECT_EQ(E_INVALIDARG, target.Update(&foreign));
  // A setting of another type is refused before anything is changed.
  EXPECT_EQ(0, target.nGlow_strength);
  ASSERT_EQ(S_OK, target.Update(&s));
  EXPECT_TRUE(target.IsEqual(&s));
  auto back = Record();
  ASSERT_EQ(S_OK, s.GetTrTaskInfo(*back));
  EXPECT_EQ(30, back->tagHDRSetting.nGlow_strength);
  EXPECT_EQ(2.5f, back->tagHDRSetting.fEdge_strength);
  // The cast selects the constructor that takes a pointer. Given null, it yields a default HDR
  // setting.
  CHDRSetting fromNull(static_cast<const CHDRSetting*>(nullptr));
  EXPECT_EQ(FUNCTION_SET_HDR, fromNull.eFunctionID);
  EXPECT_TRUE(fromNull.IsNoEffect());
}

TEST(HDRInfoSetting, PreTasksFollowTheWhiteBalance) {
  auto info = std::make_shared<CHDRInfoSetting>();
  const TaskInfoList noInfo = {WhiteBalance(5000, 0)};
  // The list does not contain the information task itself, so the result is false and nothing is
  // stored, although a white balance is present.
  EXPECT_FALSE(info->IsEqualPreTasks(noInfo));
  EXPECT_TRUE(info->m_vecPreTasks.empty());

  // The first list is stored; the same white balance again is "unchanged".
  TaskInfoList tasks = {WhiteBalance(5000, 0), info};
  // True means the list was taken as new, false that the stored one still holds.
  EXPECT_TRUE(info->IsEqualPreTasks(tasks));
  ASSERT_EQ(2u, info->m_vecPreTasks.size());
  // This white balance is a new object with the same numbers, so the comparison goes by value, not
  // by pointer.
  EXPECT_FALSE(info->IsEqualPreTasks(TaskInfoList{WhiteBalance(5000, 0), info}));
  // A tint change from 0 to 1 is enough to replace the stored list, and the next call then
  // compares against tint 1.
  EXPECT_TRUE(info->IsEqualPreTasks(TaskInfoList{WhiteBalance(5000, 1), info}));
  EXPECT_FALSE(info->IsEqualPreTasks(TaskInfoList{WhiteBalance(5000, 1), info}));
  // Without a white balance the copy is always made again.
  EXPECT_TRUE(info->IsEqualPreTasks(TaskInfoList{std::make_shared<CHDRSetting>(), info}));
  EXPECT_TRUE(info->IsEqualPreTasks(TaskInfoList{std::make_shared<CHDRSetting>(), info}));

  // Even compared with itself the task is not equal, so IsEqual cannot be used to detect an
  // unchanged one.
  EXPECT_FALSE(info->IsEqual(info.get()));
  std::unique_ptr<CBaseTaskInfo> copy(info->DeepCopy());
  ASSERT_TRUE(copy);
  EXPECT_TRUE(copy->bInfoTask);
  EXPECT_EQ(info->m_vecPreTasks.size(), static_cast<CHDRInfoSetting*>(copy.get())->m_vecPreTasks.size());
}

TEST(HDRInfoData, OwnsAWholePictureOfFourChannels) {
  CHDRInfoData data(100, 50);
  EXPECT_EQ(14, data.nSettingID);
  // The stride counts PIXEL elements, not bytes: 100 pixels of 4 channels make 400. The buffer
  // thus holds 400 * 50 = 20,000 elements of two bytes.
  EXPECT_EQ(400, data.pixelBuf.nStride);
  EXPECT_EQ(4, data.pixelBuf.nChannelNumber);
  ASSERT_NE(nullptr, data.pixelBuf.pBuffer);
  std::fill(data.pixelBuf.pBuffer, data.pixelBuf.pBuffer + 400 * 50, PIXEL(7));  // 40,000 bytes
  CHDRInfoData byDefault;
  EXPECT_EQ(512, byDefault.pixelBuf.nWidth);
  EXPECT_EQ(384, byDefault.pixelBuf.nHeight);
}

TEST(GosmerProperty, CopiesCompareByTimeStampAndEveryControlCallIsFalse) {
  GosmerProertySetting r;
  // The value does not fit in 32 bits, so a narrowing anywhere in the copies or the record would
  // show.
  r.llTimeStamp = 123456789012LL;
  CSettingInfo info{FUNCTION_ID_UNKNOWN, EFFECT_VERSION_5, CONTENT_TYPE_VIDEO};
  CGosmerProertySetting s(r, info);
  // The setting keeps its own function ID and picture content type whatever the information says;
  // the version is what it takes from there.
  EXPECT_EQ(FUNCTION_SET_GOSMER_PROPERTY, s.eFunctionID);
  EXPECT_EQ(EFFECT_VERSION_5, s.eEffectVersion);
  EXPECT_EQ(CONTENT_TYPE_PICTURE, s.eContentType);
  std::unique_ptr<CBaseTaskInfo> copy(s.DeepCopy());
  ASSERT_TRUE(copy);
  EXPECT_TRUE(s.IsEqual(copy.get()));
  std::unique_ptr<CBaseTaskInfo> again(copy->DeepCopy());
  EXPECT_TRUE(s.IsEqual(again.get()));
  CHDRSetting foreign;
  CGosmerProertySetting target;
  EXPECT_EQ(E_INVALIDARG, target.Update(&foreign));
  EXPECT_EQ(0, target.llTimeStamp);
  auto back = Record();
  ASSERT_EQ(S_OK, s.GetTrTaskInfo(*back));
  EXPECT_EQ(123456789012LL, back->GosmerProertySetting.llTimeStamp);

  CGosmerControl control;
  // S_FALSE is a success code, so a caller testing with SUCCEEDED passes; it must compare with
  // S_OK to tell the difference.
  EXPECT_EQ(S_FALSE, control.SetNewSegment());
  EXPECT_EQ(S_FALSE, control.SetGosmerProperty(s));
  EXPECT_EQ(S_FALSE, control.CreateGosmerInstance(EFFECT_VERSION_5));
  EXPECT_EQ(1, control.m_bSupportInPlace);
}

TEST(BlackWhite, ChecksInputBeforeOutputAndLeavesBoth) {
  // The two fills differ, so copying input to output would show as well as any other write.
  std::vector<PIXEL> in(16, 100), out(16, 200);
  tagPixelBuffer input, output;
  input.pBuffer = in.data();
  output.pBuffer = out.data();
  input.nWidth = output.nWidth = 2;
  input.nHeight = output.nHeight = 2;
  // Two pixels of 4 channels give a stride of 8 elements, and two rows fill the 16 elements
  // exactly.
  input.nStride = output.nStride = 8;
  tagBWLuminanceSetting setting{};
  CBlackWhite bw;
  EXPECT_EQ(S_OK, bw.SetBlackWhite(input, output, setting));
  EXPECT_EQ(std::vector<PIXEL>(16, 100), in);
  EXPECT_EQ(std::vector<PIXEL>(16, 200), out);
  tagPixelBuffer none;
  EXPECT_EQ(E_POINTER, bw.SetBlackWhite(none, none, setting));
  EXPECT_EQ(E_POINTER, bw.SetBlackWhite(input, none, setting));
}
