// The task list: push, merge of repeats, erase and lookup, and the choice of
// effect-order table; the setting roots' mask keys.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "imaging/effect/BaseEffect.h"
#include "retouch/effect/base/BaseTaskInfo.h"
#include "retouch/tasks/TaskManager.h"

namespace {

// A setting that never absorbs a repeat (the root's Merge), with a tag so a
// test can tell instances apart.
class TestSetting : public CSimpleEffectSetting {
 public:
  TestSetting(_FUNCTION_ID id, int tag, EFFECT_VERSION version = EFFECT_VERSION_3) : m_nTag(tag) {
    eFunctionID = id;
    eEffectVersion = version;
  }
  CBaseTaskInfo* DeepCopy() const override { return new TestSetting(*this); }
  HRESULT GetTrTaskInfo(tagTaskInfo&) override { return E_INVALIDARG; }
  int m_nTag;
};

// A task that absorbs a repeat by taking over its items, as spot generation does.
class CollectingTask : public TestSetting {
 public:
  CollectingTask(_FUNCTION_ID id, std::vector<int> items) : TestSetting(id, 0), m_items(std::move(items)) {}
  CBaseTaskInfo* DeepCopy() const override { return new CollectingTask(*this); }
  HRESULT Merge(const CBaseTaskInfo* pOther) override {
    auto* other = static_cast<const CollectingTask*>(pOther);
    m_items.insert(m_items.end(), other->m_items.begin(), other->m_items.end());
    return S_OK;
  }
  std::vector<int> m_items;
};

std::shared_ptr<CBaseTaskInfo> Task(_FUNCTION_ID id, int tag = 0, EFFECT_VERSION version = EFFECT_VERSION_3) {
  return std::make_shared<TestSetting>(id, tag, version);
}

int TagOf(const std::shared_ptr<CBaseTaskInfo>& task) {
  return static_cast<const TestSetting&>(*task).m_nTag;
}

std::vector<int> Ids(const TaskInfoList& tasks) {
  std::vector<int> ids;
  for (const auto& task : tasks) ids.push_back(task->eFunctionID);
  return ids;
}

class Manager : public CTaskManager {
 public:
  TaskInfoList& List() { return m_ptrTaskInfos; }
};

TEST(TaskManager, PushAndMergeReplacesAbsorbsOrAppends) {
  Manager m;
  m.PushAndMergeTask(Task(FUNCTION_SET_TONE, 1));
  m.PushAndMergeTask(Task(FUNCTION_SET_SHARP, 2));
  m.PushAndMergeTask(Task(FUNCTION_SET_TONE, 3));
  ASSERT_EQ(m.List().size(), 2u);
  EXPECT_EQ(TagOf(m.List()[1]), 3);  // the repeat replaces and goes to the end

  // Local objects (category 2) are never merged.
  m.PushAndMergeTask(Task(FUNCTION_SET_SPOT, 4));
  m.PushAndMergeTask(Task(FUNCTION_SET_SPOT, 5));
  EXPECT_EQ(m.List().size(), 4u);

  // A parameterless task drops its repeat; spot generation absorbs the spots.
  auto histogram = std::make_shared<CNoSettingTask>(FUNCTION_GET_HISTOGRAM);
  m.PushAndMergeTask(histogram);
  m.PushAndMergeTask(std::make_shared<CNoSettingTask>(FUNCTION_GET_HISTOGRAM));
  EXPECT_EQ(m.List().size(), 5u);
  EXPECT_EQ(m.List()[4], histogram);
  auto spots = std::make_shared<CollectingTask>(FUNCTION_INTERNAL_GENERATE_SPOT, std::vector<int>{1, 2});
  m.PushAndMergeTask(spots);
  m.PushAndMergeTask(std::make_shared<CollectingTask>(FUNCTION_INTERNAL_GENERATE_SPOT, std::vector<int>{3}));
  EXPECT_EQ(m.List().size(), 6u);
  EXPECT_EQ(spots->m_items, (std::vector<int>{1, 2, 3}));

  // After sorting the two spots stand side by side.
  m.SortTask();
  const std::vector<int> ids = Ids(m.List());
  auto first = std::find(ids.begin(), ids.end(), FUNCTION_SET_SPOT);
  ASSERT_NE(first, ids.end());
  EXPECT_EQ(*(first + 1), FUNCTION_SET_SPOT);
}

// A manager whose tasks other threads read, as an image's are.
class SharedManager : public Manager {
 public:
  SharedManager() { m_bMergeIntoCopy = true; }
};

TEST(TaskManager, ARunKeepsTheTasksItStartedWith) {
  SharedManager m;
  using Items = std::vector<int>;
  auto spots = std::make_shared<CollectingTask>(FUNCTION_INTERNAL_GENERATE_SPOT, Items{1, 2});
  m.PushAndMergeTask(spots);
  m.PushAndMergeTask(Task(FUNCTION_SET_TONE, 1));
  {
    CTaskManager::RunCopy run(m);
    // The merge goes into a copy in the list; the run's task is not touched.
    m.PushAndMergeTask(std::make_shared<CollectingTask>(FUNCTION_INTERNAL_GENERATE_SPOT, Items{3}));
    m.PushAndMergeTask(Task(FUNCTION_SET_TONE, 2));
    EXPECT_EQ(spots->m_items, (Items{1, 2}));
    ASSERT_EQ(run.Tasks().size(), 2u);
    EXPECT_EQ(run.Tasks()[0], spots);
    EXPECT_EQ(TagOf(run.Tasks()[1]), 1);
    ASSERT_EQ(m.List().size(), 2u);
    EXPECT_NE(m.List()[0], spots);
    EXPECT_EQ(static_cast<const CollectingTask&>(*m.List()[0]).m_items, (Items{1, 2, 3}));
    EXPECT_EQ(TagOf(m.List()[1]), 2);
  }
  // The run ended without thinning its copy: the list is as the pushes left it.
  EXPECT_EQ(m.List().size(), 2u);
}

TEST(TaskManager, MergeTaskKeepsTheLastOfEachSettingAndGetter) {
  Manager m;
  m.PushTask(Task(FUNCTION_SET_TONE, 1));
  m.PushTask(Task(FUNCTION_SET_SPOT, 2));
  m.PushTask(Task(FUNCTION_SET_TONE, 3));
  m.PushTask(Task(FUNCTION_GET_HISTOGRAM, 4));
  m.PushTask(Task(FUNCTION_GET_HISTOGRAM, 5));
  m.MergeTask();
  ASSERT_EQ(m.List().size(), 3u);
  EXPECT_EQ(TagOf(m.List()[0]), 2);
  EXPECT_EQ(TagOf(m.List()[1]), 3);
  EXPECT_EQ(TagOf(m.List()[2]), 5);
}

TEST(TaskManager, PopGetAndEraseRanges) {
  Manager m;
  std::shared_ptr<CBaseTaskInfo> kept = Task(FUNCTION_SET_TONE, 9);
  EXPECT_EQ(m.PopTask(kept), S_OK);
  EXPECT_EQ(TagOf(kept), 9);  // an empty list leaves the caller's task

  for (int i = 0; i < 4; ++i) m.PushTask(Task(FUNCTION_SET_SPOT, i));
  std::shared_ptr<CBaseTaskInfo> got;
  EXPECT_EQ(m.GetTask(4, got), E_FAIL);
  EXPECT_EQ(got, nullptr);
  EXPECT_EQ(m.GetTask(3, got), S_OK);
  EXPECT_EQ(got, m.List()[3]);  // shared, not copied

  EXPECT_EQ(m.EraseTask(2, 2), S_FALSE);
  EXPECT_EQ(m.EraseTask(3, 1), S_FALSE);  // the unsigned difference wraps
  EXPECT_EQ(m.EraseTask(0, 5), S_FALSE);
  EXPECT_EQ(m.EraseTask(3, 6), S_OK);      // reaches past the end: only what is inside
  EXPECT_EQ(m.List().size(), 3u);
  EXPECT_EQ(m.EraseTask(1, 2), S_OK);
  EXPECT_EQ(TagOf(m.List()[1]), 2);
  EXPECT_EQ(m.EraseTask(0, 2), S_OK);
  EXPECT_TRUE(m.List().empty());

  m.PushTask(Task(FUNCTION_SET_TONE, 1));
  EXPECT_EQ(m.PopTask(got), S_OK);
  EXPECT_EQ(TagOf(got), 1);
  EXPECT_TRUE(m.List().empty());

  tagPixelBuffer in{}, out{};
  EXPECT_EQ(m.RunAllTask(in, out), E_NOTIMPL);
}

TEST(TaskManager, SortChoosesItsTableByContentAndVersion) {
  struct Case {
    std::vector<int> ids;
    std::vector<int> versions;
    // Two identifiers whose order tells the tables apart.
    int expectedFirst, expectedSecond;
  };
  const Case cases[] = {
      // Up to version 6 split tone follows the camera correction ...
      {{FUNCTION_SET_SPLITTONE, FUNCTION_SET_TONE, FUNCTION_SET_CAMERACORRECT}, {6, 5, 6},
       FUNCTION_SET_TONE, FUNCTION_SET_CAMERACORRECT},
      // ... one task of version 7 moves it before tone.
      {{FUNCTION_SET_SPLITTONE, FUNCTION_SET_TONE, FUNCTION_SET_CAMERACORRECT}, {5, 5, 7},
       FUNCTION_SET_CAMERACORRECT, FUNCTION_SET_TONE},
      // Black and white ranks colour replace before it.
      {{FUNCTION_SET_BLACKWHITE, FUNCTION_SET_COLORREPLACE}, {3, 3},
       FUNCTION_SET_COLORREPLACE, FUNCTION_SET_BLACKWHITE},
      // A masked black and white alone leaves the normal table (colour replace late).
      {{FUNCTION_SET_COLORREPLACE, FUNCTION_SET_BW_MASK}, {3, 3},
       FUNCTION_SET_BW_MASK, FUNCTION_SET_COLORREPLACE},
      // An auto-tone detection outranks black and white: the detection table
      // has no black and white, which then ranks 0 and comes first.
      {{FUNCTION_SET_COLORREPLACE, FUNCTION_DETECT_AUTO_TONE, FUNCTION_SET_BLACKWHITE}, {3, 3, 3},
       FUNCTION_SET_BLACKWHITE, FUNCTION_DETECT_AUTO_TONE},
      // Identifiers no table lists come before lens correction.
      {{FUNCTION_INTERNAL_LENSCORRECT, FUNCTION_DETECT_AUTO_DENOISE}, {3, 3},
       FUNCTION_DETECT_AUTO_DENOISE, FUNCTION_INTERNAL_LENSCORRECT},
  };
  for (const Case& c : cases) {
    Manager m;
    for (size_t i = 0; i < c.ids.size(); ++i)
      m.PushTask(Task(static_cast<_FUNCTION_ID>(c.ids[i]), 0, c.versions[i]));
    m.SortTask();
    const std::vector<int> ids = Ids(m.List());
    auto a = std::find(ids.begin(), ids.end(), c.expectedFirst);
    auto b = std::find(ids.begin(), ids.end(), c.expectedSecond);
    EXPECT_LT(a, b) << c.expectedFirst << " before " << c.expectedSecond;
  }
}

TEST(TaskManager, EqualRanksKeepTheirPushOrder) {
  Manager m;
  for (int i = 0; i < 20; ++i) m.PushTask(Task(i % 2 ? FUNCTION_SET_SPOT : FUNCTION_SET_GRADIENT, i));
  m.SortTask();
  int lastGradient = -1, lastSpot = -1;
  for (const auto& task : m.List()) {
    int& last = task->eFunctionID == FUNCTION_SET_SPOT ? lastSpot : lastGradient;
    EXPECT_GT(TagOf(task), last);
    last = TagOf(task);
  }
  EXPECT_EQ(m.List().front()->eFunctionID, FUNCTION_SET_GRADIENT);
}

class MaskSetting : public CBaseMaskSettingArray {
 public:
  MaskSetting(std::vector<int> kinds, std::vector<int> ids) {
    for (int& kind : kinds) m_fnConvertMaskType(kind);
    m_vecMaskType = std::move(kinds);
    m_vecMaskID = std::move(ids);
  }
  CBaseTaskInfo* DeepCopy() const override { return new MaskSetting(*this); }
  HRESULT GetTrTaskInfo(tagTaskInfo&) override { return E_INVALIDARG; }
};

TEST(SettingRoots, MaskKeysAndDefaults) {
  MaskSetting masks({FUNCTION_SET_BRUSH, FUNCTION_EFFECTINFO_WARPMASK, FUNCTION_SET_GRADIENT,
                     FUNCTION_EFFECTINFO_WARPMASK, FUNCTION_EFFECTINFO_WARPMASK},
                    {7, 1, 3, 2, 5});
  std::vector<std::pair<int, int>> keys = {{1, 1}};
  EXPECT_EQ(masks.GetMaskKey(keys), S_OK);
  EXPECT_EQ(keys, (std::vector<std::pair<int, int>>{{1, 1}, {22, 7}, {86, 0}, {38, 3}}));
  EXPECT_EQ(masks.eSettingClass, 6);

  MaskSetting converted({FUNCTION_SET_SELECTION_LINE, 22, 86, 999}, {1, 2, 3, 4});
  EXPECT_EQ(converted.m_vecMaskType, (std::vector<int>{54, 22, 86, 999}));

  MaskSetting empty({}, {});
  keys.clear();
  EXPECT_EQ(empty.GetMaskKey(keys), S_OK);
  EXPECT_TRUE(keys.empty());
  MaskSetting uneven({FUNCTION_SET_BRUSH, FUNCTION_SET_BRUSH}, {1});
  keys = {{5, 5}};
  EXPECT_EQ(uneven.GetMaskKey(keys), E_FAIL);
  EXPECT_EQ(keys.size(), 1u);

  EXPECT_EQ(masks.Update(nullptr), S_OK);
  EXPECT_EQ(masks.eEffectVersion, EFFECT_VERSION_3);
  EXPECT_EQ(masks.eContentType, CONTENT_TYPE_PICTURE);
  EXPECT_FALSE(masks.IsEqual(static_cast<const CBaseTaskInfo*>(&masks)));
  EXPECT_TRUE(masks.IsEqualPreTasks({}));

  TestSetting plain(FUNCTION_SET_TONE, 0);
  EXPECT_EQ(plain.Merge(&plain), S_FALSE);
  EXPECT_FALSE(plain.IsNoEffect());
  CBaseEffect inPlace(1, 1), moving(1, 0), plainEffect;
  EXPECT_EQ(inPlace.m_bSupportInPlace, 1);
  EXPECT_EQ(moving.m_bSupportInPlace, 0);
  EXPECT_EQ(plainEffect.m_bSupportInPlace, 0);
  CBaseEffectData data;
  EXPECT_EQ(data.InitEffectData(), S_OK);
  EXPECT_FALSE(data.bRefreshed);
}

}  // namespace
