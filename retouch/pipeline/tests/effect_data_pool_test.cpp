/*
 * Checks a pool that keeps effect data and the setting it was made from, one record for each
 * function identifier and version. TestSetting supplies a value to compare, and CountedData counts
 * destructions, so the tests can see when the pool frees what it was given. A record is stale when
 * its setting differs, or when the information it depends on has been renewed since.
 */
#include <gtest/gtest.h>

#include "retouch/tasks/EffectDataPool.h"

namespace {

// A setting with one value; counts its own updates.
class TestSetting : public CBaseEffectSetting {
 public:
  TestSetting(_FUNCTION_ID id, EFFECT_VERSION v, int value) : m_nValue(value) {
    eFunctionID = id;
    eEffectVersion = v;
  }
  CBaseTaskInfo* DeepCopy() const override { return new TestSetting(*this); }
  // Only the value is compared, not the identifier or version, so the pool has to keep versions
  // apart by itself. Null or another type compares unequal.
  bool IsEqual(const CBaseTaskInfo* other) const override {
    auto* o = dynamic_cast<const TestSetting*>(other);
    return o && o->m_nValue == m_nValue;
  }
  // The cast is unchecked: the caller must pass a TestSetting that is not null.
  HRESULT Update(const CBaseEffectSetting* other) override {
    m_nValue = static_cast<const TestSetting*>(other)->m_nValue;
    return S_OK;
  }
  HRESULT GetTrTaskInfo(tagTaskInfo&) override { return E_NOTIMPL; }
  int m_nValue;
};

struct CountedData : CBaseEffectData {
  explicit CountedData(int* p) : deaths(p) {}
  ~CountedData() override { ++*deaths; }
  int* deaths;
};

TEST(EffectDataPool, OneRecordPerIdentifierAndVersion) {
  int deaths = 0;  // outlives the pool, whose records count into it
  CEffectDataPool pool;
  EXPECT_EQ(pool.GetEffectData(FUNCTION_SET_LIGHT, EFFECT_VERSION_3), nullptr);
  EXPECT_EQ(pool.GetEffectSetting(FUNCTION_SET_LIGHT, EFFECT_VERSION_3), nullptr);
  for (int v = 0; v <= 10; ++v) EXPECT_EQ(pool.GetEffectInfoData(FUNCTION_SET_TONE, static_cast<EFFECT_VERSION>(v)), nullptr);
  // A null setting needs no update, yet an update with one is refused with E_POINTER.
  EXPECT_FALSE(pool.IsEffectDataNeedUpdate(nullptr));
  EXPECT_EQ(pool.UpdateEffectDataSetting(nullptr, nullptr), E_POINTER);

  TestSetting v3(FUNCTION_SET_TONE, EFFECT_VERSION_3, 1), v4(FUNCTION_SET_TONE, EFFECT_VERSION_4, 1);
  auto* d3 = new CountedData(&deaths);
  auto* d4 = new CountedData(&deaths);
  // Without a record the answer is yes, so a first use always prepares its data.
  EXPECT_TRUE(pool.IsEffectDataNeedUpdate(&v3));
  ASSERT_EQ(pool.UpdateEffectDataSetting(&v3, d3), S_OK);
  ASSERT_EQ(pool.UpdateEffectDataSetting(&v4, d4), S_OK);
  EXPECT_EQ(pool.GetEffectData(FUNCTION_SET_TONE, EFFECT_VERSION_3), d3);
  EXPECT_EQ(pool.GetEffectData(FUNCTION_SET_TONE, EFFECT_VERSION_4), d4);
  EXPECT_FALSE(pool.IsEffectDataNeedUpdate(&v3));
  // The same object twice destroys nothing; new data replaces the old.
  ASSERT_EQ(pool.UpdateEffectDataSetting(&v3, d3), S_OK);
  // Passing d3 again must not free it, or the pool would keep a pointer to a dead object.
  EXPECT_EQ(deaths, 0);
  TestSetting changed(FUNCTION_SET_TONE, EFFECT_VERSION_3, 2);
  EXPECT_TRUE(pool.IsEffectDataNeedUpdate(&changed));
  auto* d3b = new CountedData(&deaths);
  ASSERT_EQ(pool.UpdateEffectDataSetting(&changed, d3b), S_OK);
  // One death: the old version 3 data. The version 4 record is untouched.
  EXPECT_EQ(deaths, 1);
  EXPECT_FALSE(pool.IsEffectDataNeedUpdate(&changed));
  EXPECT_EQ(static_cast<TestSetting*>(pool.GetEffectSetting(FUNCTION_SET_TONE, EFFECT_VERSION_3))->m_nValue, 2);
}

TEST(EffectDataPool, RenewedInformationMakesItsEffectStale) {
  int deaths = 0;  // outlives the pool, whose records count into it
  CEffectDataPool pool;
  TestSetting light(FUNCTION_SET_LIGHT, EFFECT_VERSION_3, 5);
  TestSetting info(FUNCTION_GET_LIGHTING_INFO, EFFECT_VERSION_3, 0);
  ASSERT_EQ(pool.UpdateEffectDataSetting(&light, new CountedData(&deaths)), S_OK);
  // The light setting keeps its value of 5 throughout, so when it turns stale below, the renewed
  // information is the cause.
  EXPECT_FALSE(pool.IsEffectDataNeedUpdate(&light));
  auto* infoData = new CountedData(&deaths);
  ASSERT_EQ(pool.UpdateEffectDataSetting(&info, infoData), S_OK);
  // The information is asked for by the effect's identifier, not by the identifier it was stored
  // under.
  EXPECT_EQ(pool.GetEffectInfoData(FUNCTION_SET_LIGHT, EFFECT_VERSION_3), infoData);
  EXPECT_TRUE(pool.IsEffectDataNeedUpdate(&light));
  ASSERT_EQ(pool.UpdateEffectDataSetting(&light, new CountedData(&deaths)), S_OK);
  // Updating the effect uses up the mark on the information; if it stayed set, the effect would be
  // stale at every check.
  EXPECT_FALSE(infoData->bRefreshed);
  EXPECT_FALSE(pool.IsEffectDataNeedUpdate(&light));
  // Another version has no information entry.
  EXPECT_EQ(pool.GetEffectInfoData(FUNCTION_SET_LIGHT, EFFECT_VERSION_4), nullptr);
}

}  // namespace
