/*
 * Exercises the white balance setting through its public surface: construction, the no-effect
 * rule, comparison, deep copy, update and conversion to a task record. Most cases start from a
 * record built by Record, whose arguments are white point temperature, white point tint,
 * temperature and tint. The tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <memory>

#include "retouch/effect/colour/WhiteBalanceSetting.h"
#include "retouch/vocabulary/TaskInfo.h"
#include "WhiteBalanceRecord.h"
namespace {

TEST(WhiteBalanceSetting, DefaultsAndNullCopy) {
  const CWhiteBalanceSetting s(static_cast<const CWhiteBalanceSetting*>(nullptr));
  EXPECT_EQ(5000, s.nWhitePointTemperature);
  EXPECT_EQ(0, s.nWhitePointTint);
  EXPECT_EQ(5000, s.nTemperature);
  EXPECT_EQ(0, s.nTint);
  EXPECT_TRUE(s.bSimd);
  EXPECT_EQ(FUNCTION_SET_WB, s.eFunctionID);
  EXPECT_EQ(1, s.nSettingID);
}

TEST(WhiteBalanceSetting, NoEffectRule) {
  // Both ends of each range still count: 50000/300 and 2000/-300 have an effect, while one step
  // outside has none. In range, only a match with the white point 5000/0 does nothing, so 5000/10
  // has an effect through tint alone.
  const struct {
    int t, n;
    bool noEffect;
  } cases[] = {{50000, 300, false}, {2000, -300, false}, {50001, 0, true}, {1999, 0, true},
               {6500, 301, true},   {6500, -301, true},  {5000, 0, true},  {5000, 10, false}};
  for (const auto& c : cases) {
    const CWhiteBalanceSetting s(Record(5000, 0, c.t, c.n));
    EXPECT_EQ(c.noEffect, CWhiteBalanceSetting::IsNoEffect(s)) << c.t << "/" << c.n;
  }
}

TEST(WhiteBalanceSetting, RawInfoIsNeitherCopiedNorCompared) {
  tagWBSetting a = Record(5000, 0, 6500, 10), b = a;
  // From here a and b differ only in raw data, so the equality below shows that the comparison
  // ignores it.
  b.rawInfo.fCameraXYZMatrix[0][0] = 2.0f;
  b.rawInfo.eRawDataSrcType = RAWDATA_SRC_DCRAW;
  const CWhiteBalanceSetting sa(a), sb(b);
  EXPECT_TRUE(sa.IsEqual(&sb));
  std::unique_ptr<CBaseTaskInfo> copy(sb.DeepCopy());
  // Stops the test here on null, since the copy is dereferenced below.
  ASSERT_TRUE(copy);
  const auto* c = static_cast<const CWhiteBalanceSetting*>(copy.get());
  EXPECT_EQ(0.0f, c->rawInfo.fCameraXYZMatrix[0][0]);
  EXPECT_EQ(RAWDATA_SRC_JPEG, c->rawInfo.eRawDataSrcType);
  EXPECT_TRUE(c->IsEqual(&sa));
  CWhiteBalanceSetting other(Record(5000, 0, 6500, 11));
  EXPECT_FALSE(other.IsEqual(&sa));
  EXPECT_FALSE(sa.IsEqual(static_cast<const CBaseTaskInfo*>(nullptr)));
}

TEST(WhiteBalanceSetting, UpdateRefusesAnotherIdAndKeepsItself) {
  CWhiteBalanceSetting s(Record(5000, 0, 6500, 10));
  CWhiteBalanceSetting foreign(Record(4000, 5, 3000, -20));
  foreign.nSettingID = 2;
  EXPECT_EQ(E_INVALIDARG, s.Update(&foreign));
  EXPECT_EQ(E_INVALIDARG, s.Update(nullptr));
  EXPECT_EQ(6500, s.nTemperature);
  // With the ID matching again the same object is accepted, so the ID alone caused the first
  // refusal.
  foreign.nSettingID = 1;
  foreign.eEffectVersion = EFFECT_VERSION_4;
  EXPECT_EQ(S_OK, s.Update(&foreign));
  EXPECT_EQ(3000, s.nTemperature);
  EXPECT_EQ(-20, s.nTint);
  EXPECT_EQ(4000, s.nWhitePointTemperature);
  EXPECT_EQ(EFFECT_VERSION_4, s.eEffectVersion);
}

TEST(WhiteBalanceSetting, RecordRoundTripWithSettingInfo) {
  CSettingInfo info;
  info.eEffectVersion = EFFECT_VERSION_4;
  info.eContentType = CONTENT_TYPE_VIDEO;
  tagWBSetting r = Record(5200, -4, 7000, 33);
  r.bSimd = false;
  CWhiteBalanceSetting s(r, info);
  EXPECT_EQ(EFFECT_VERSION_4, s.eEffectVersion);
  EXPECT_EQ(CONTENT_TYPE_VIDEO, s.eContentType);
  tagTaskInfo t{};
  // A nonzero marker in an otherwise zeroed record, so that overwriting the raw data with defaults
  // would show.
  t.tagWBSetting.rawInfo.nBlackPoint = 9;
  ASSERT_EQ(S_OK, s.GetTrTaskInfo(t));
  EXPECT_EQ(FUNCTION_SET_WB, t.functionId);
  EXPECT_EQ(EFFECT_VERSION_4, t.effectVersion);
  EXPECT_EQ(5200, t.tagWBSetting.nWhitePointTemperature);
  EXPECT_EQ(-4, t.tagWBSetting.nWhitePointTint);
  EXPECT_EQ(7000, t.tagWBSetting.nTemperature);
  EXPECT_EQ(33, t.tagWBSetting.nTint);
  EXPECT_FALSE(t.tagWBSetting.bSimd);
  EXPECT_EQ(9, t.tagWBSetting.rawInfo.nBlackPoint);  // left as it was
}

}  // namespace
