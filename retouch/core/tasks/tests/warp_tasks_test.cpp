/*
 * Builds tasks from mesh warp and liquify records through their family rows and checks how an
 * image merges them. A record gives a main task that applies the warp and, if it has an effect, an
 * information task holding the generate setting. The first test looks at these results directly.
 * The second pushes them into a CImage, information tasks and main tasks through separate calls,
 * and reads both lists back.
 */
#include <gtest/gtest.h>

#include <memory>

#include "retouch/Effect/geometry/Liquify.h"
#include "retouch/Effect/geometry/MeshWarp.h"
#include "retouch/Effect/geometry/WarpData.h"
#include "retouch/pipeline/Image.h"
#include "retouch/tasks/EffectFamily.h"

namespace {

// What one build call gives: main is its return value, while the two lists are filled through
// references. main stays null when no row or build function is found.
struct Built {
  std::shared_ptr<CBaseTaskInfo> main;
  TaskInfoList tasks, infoTasks;
};

Built Build(const tagTaskInfo& record) {
  Built out;
  const FamilyRow* row = FindFamilyRow(static_cast<_FUNCTION_ID>(record.functionId), 3);
  // ASSERT_NE cannot be used in a function that returns a value, so the failure is recorded here
  // and the next line returns before a null row is used.
  EXPECT_NE(nullptr, row);
  if (!row || !row->pfnBuild) return out;
  CSettingInfo info;
  out.main = row->pfnBuild(record, info, out.tasks, out.infoTasks);
  return out;
}

// Ids are stored from the front and the count follows from them: {3, 8} gives nMeshID[0] = 3,
// nMeshID[1] = 8 and nCount = 2, and an empty list gives nCount = 0. The list must fit the
// record's array.
tagTaskInfo MeshRecord(std::initializer_list<int> ids) {
  tagTaskInfo record;
  record.functionId = FUNCTION_SET_MESHWARP;
  int n = 0;
  for (int id : ids) record.tagMeshWarpSetting.nMeshID[n++] = id;
  record.tagMeshWarpSetting.nCount = n;
  return record;
}

tagTaskInfo LiquifyRecord(int nWarpMaskID) {
  tagTaskInfo record;
  record.functionId = FUNCTION_SET_LIQUIFY;
  record.tagLiquifySetting.nWarpMaskID = nWarpMaskID;
  return record;
}

// Null when the task is of another class or the pointer is empty. The result is borrowed and lasts
// only as long as the task is held.
const CWarpGenerateSetting* AsGenerate(const std::shared_ptr<CBaseTaskInfo>& task) {
  return dynamic_cast<const CWarpGenerateSetting*>(task.get());
}

}  // namespace

TEST(WarpFamily, RecordsBuildAGenerateSettingAndAnApplyTask) {
  const Built mesh = Build(MeshRecord({3, 8}));
  ASSERT_NE(nullptr, mesh.main);
  EXPECT_EQ(FUNCTION_SET_APPLY_WARP, mesh.main->eFunctionID);
  EXPECT_NE(nullptr, dynamic_cast<const CNoSettingTask*>(mesh.main.get()));
  EXPECT_TRUE(mesh.tasks.empty());
  ASSERT_EQ(1u, mesh.infoTasks.size());
  const CWarpGenerateSetting* generate = AsGenerate(mesh.infoTasks[0]);
  ASSERT_NE(nullptr, generate);
  ASSERT_EQ(2u, generate->m_vecMeshWarpSetting.size());
  // The settings keep the record's order, so the second id, 8, is at index 1.
  EXPECT_EQ(8, generate->m_vecMeshWarpSetting[1]->nWarpMaskID);

  const Built liquify = Build(LiquifyRecord(4));
  ASSERT_EQ(1u, liquify.infoTasks.size());
  ASSERT_NE(nullptr, AsGenerate(liquify.infoTasks[0]));
  EXPECT_EQ(1u, AsGenerate(liquify.infoTasks[0])->m_vecLiquifySetting.size());

  // A setting without effect is no information task; the apply task stays.
  for (const tagTaskInfo& record : {MeshRecord({}), MeshRecord({-1}), LiquifyRecord(-1)}) {
    // The three records cover an empty mesh list, a mesh id of -1 and a liquify mask id of -1.
    const Built none = Build(record);
    EXPECT_TRUE(none.infoTasks.empty()) << record.functionId;
    ASSERT_NE(nullptr, none.main);
    EXPECT_EQ(FUNCTION_SET_APPLY_WARP, none.main->eFunctionID);
  }

  // The records wait for the warping handler: the translation refuses them.
  for (_FUNCTION_ID id : {FUNCTION_SET_MESHWARP, FUNCTION_SET_LIQUIFY}) {
    const FamilyRow* row = FindFamilyRow(id, 3);
    ASSERT_NE(nullptr, row);
    ASSERT_NE(nullptr, row->pfnNeedsUnbuilt);
    EXPECT_TRUE(row->pfnNeedsUnbuilt(MeshRecord({1})));
  }
}

TEST(WarpFamily, ARunsWarpTasksMergeIntoOne) {
  CImage image;
  const Built mesh = Build(MeshRecord({3}));
  const Built liquify = Build(LiquifyRecord(4));
  // Shares ownership of the first generate setting, so it can still be inspected after the image
  // has merged the second one.
  const std::shared_ptr<CBaseTaskInfo> first = mesh.infoTasks[0];
  ASSERT_EQ(S_OK, image.PushInfoTasks(mesh.infoTasks));
  // An unrelated information task between the two generate settings makes the merge find its
  // partner by identifier, not simply take the last task.
  ASSERT_EQ(S_OK, image.PushInfoTasks({std::make_shared<CNoSettingTask>(FUNCTION_GET_LIGHTING_INFO)}));
  ASSERT_EQ(S_OK, image.PushInfoTasks(liquify.infoTasks));
  ASSERT_EQ(S_OK, image.PushTask(mesh.main));
  ASSERT_EQ(S_OK, image.PushTask(liquify.main));

  const TaskInfoList info = image.GetInfoTasks();
  int generates = 0;
  for (const auto& task : info) {
    if (task->eFunctionID != FUNCTION_SET_GENERATE_WARP) continue;
    ++generates;
    const CWarpGenerateSetting* merged = AsGenerate(task);
    ASSERT_NE(nullptr, merged);
    ASSERT_EQ(1u, merged->m_vecMeshWarpSetting.size());
    EXPECT_EQ(3, merged->m_vecMeshWarpSetting[0]->nWarpMaskID);
    ASSERT_EQ(1u, merged->m_vecLiquifySetting.size());
    EXPECT_EQ(4, merged->m_vecLiquifySetting[0]->nWarpMaskID);
  }
  EXPECT_EQ(1, generates);
  // Three information tasks were pushed; the two generate settings became one, which leaves that
  // and the lighting task.
  EXPECT_EQ(2u, info.size());
  // The merge went into a copy: a reader holding the first setting still
  // sees what it held.
  EXPECT_TRUE(AsGenerate(first)->m_vecLiquifySetting.empty());

  int applies = 0;
  // Each comparison adds 0 or 1, so two pushed apply tasks must have collapsed into one for the
  // sum to be 1.
  for (const auto& task : image.GetTaskInfos()) applies += task->eFunctionID == FUNCTION_SET_APPLY_WARP;
  EXPECT_EQ(1, applies);
}
