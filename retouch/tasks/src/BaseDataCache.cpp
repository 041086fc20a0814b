/*
 * Decides whether cached results for one task still hold, by comparing the earlier and the current
 * task list up to the first task with the given id. The searches skip null entries, while the
 * comparison takes one as a change.
 */
#include "retouch/tasks/BaseDataCache.h"

#include "imaging/common/RetouchAssert.h"

bool CBaseDataCache::HasTask(_FUNCTION_ID id, const TaskInfoList& tasks) {
  for (const auto& task : tasks)
    if (task && task->eFunctionID == id) return true;
  return false;
}

bool CBaseDataCache::GetTask(_FUNCTION_ID id, const TaskInfoList& tasks, std::shared_ptr<CBaseTaskInfo>& pTask) {
  for (const auto& task : tasks) {
    if (!task || task->eFunctionID != id) continue;
    // The caller gets its own copy, so changing it leaves the list alone; pTask is written only on
    // success.
    std::shared_ptr<CBaseTaskInfo> copy(task->DeepCopy());
    if (!copy) return false;
    pTask = std::move(copy);
    return true;
  }
  return false;
}

static int FirstIndexOf(_FUNCTION_ID id, const TaskInfoList& tasks) {
  for (size_t i = 0; i < tasks.size(); ++i)
    if (tasks[i] && tasks[i]->eFunctionID == id) return static_cast<int>(i);
  return -1;
}

bool CBaseDataCache::ComparePrecedingTasks(_FUNCTION_ID id, const TaskInfoList& preTasks,
                                           const TaskInfoList& curTasks, bool bIncludeEffect, bool bBrushByID) {
  _ChkPtrRtnBOOL_(m_pTaskFactory);
  const int j = FirstIndexOf(id, curTasks);
  const int b = FirstIndexOf(id, preTasks);
  // Index 2 against 3 means the tasks ahead differ; -1 in both lists goes on to return false.
  // Equal indices also keep preTasks[i] in range below.
  if (j != b) return true;
  if (j < 0) return false;
  const int last = bIncludeEffect ? j : j - 1;
  for (int i = 0; i <= last; ++i) {
    const auto& cur = curTasks[i];
    const auto& pre = preTasks[i];
    if (!cur || !pre || cur->eFunctionID != pre->eFunctionID) return true;
    if (bBrushByID && cur->eFunctionID == FUNCTION_INTERNAL_CREATE_BRUSH) continue;
    CBaseTaskProcessor* processor = nullptr;
    if (m_pTaskFactory->GetTaskProcesor(cur, &processor) < 0 || !processor) return true;
    if (!processor->IsEqualTask(cur.get(), pre.get())) return true;
  }
  return false;
}

bool CBaseDataCache::IsCacheDataChanged(_FUNCTION_ID id, const TaskInfoList& preTasks,
                                        const TaskInfoList& curTasks) {
  _ChkPtrRtnBOOL_(m_pTaskFactory);
  if (ComparePrecedingTasks(id, preTasks, curTasks, false, false)) return true;
  // The comparison found no change, so a non-negative j is the task's index in both lists.
  const int j = FirstIndexOf(id, curTasks);
  if (j < 0) return false;
  return IsMaskSettingChanged(preTasks[j], curTasks[j]);
}

bool CacheRectSize(const tagVxRECT& rect, int& w, int& h) {
  const int64_t w64 = rect.right - rect.left, h64 = rect.bottom - rect.top;
  // Checked before narrowing to int; at the limit, 4 * w is 536870908 and still fits an int
  // stride.
  if (w64 <= 0 || h64 <= 0 || w64 > 0x7FFFFFF || h64 > 0x7FFFFFF) return false;
  w = static_cast<int>(w64);
  h = static_cast<int>(h64);
  return true;
}
