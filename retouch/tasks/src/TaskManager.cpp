/*
 * Holds the ordered list of effect tasks and edits it by pushing, merging, sorting and erasing.
 * Each operation on the manager's own list locks m_mutexTasks and hands over to an overload that
 * works on a given list without locking. The mutex is not recursive, so code that holds it must
 * call the list overloads. A run works on a RunCopy, which takes a snapshot under the lock and
 * brings the run's changes back when it is destroyed.
 */
#include "retouch/tasks/TaskManager.h"

#include <algorithm>
#include <set>

#include "retouch/tasks/EffectOrder.h"

HRESULT CTaskManager::RunAllTask(tagPixelBuffer&, tagPixelBuffer&, TaskInfoList&) { return E_NOTIMPL; }
HRESULT CTaskManager::RunAllTask(tagPixelBuffer&, tagPixelBuffer&) { return E_NOTIMPL; }

HRESULT CTaskManager::PushTask(std::shared_ptr<CBaseTaskInfo> task, TaskInfoList& tasks) {
  tasks.push_back(std::move(task));
  return S_OK;
}

HRESULT CTaskManager::PushTask(std::shared_ptr<CBaseTaskInfo> task) {
  std::lock_guard<std::mutex> lock(m_mutexTasks);
  return PushTask(std::move(task), m_ptrTaskInfos);
}

// An empty list leaves task as it was and still answers S_OK, so the result alone does not tell
// whether a task was popped.
HRESULT CTaskManager::PopTask(std::shared_ptr<CBaseTaskInfo>& task, TaskInfoList& tasks) {
  if (!tasks.empty()) {
    task = std::move(tasks.back());
    tasks.pop_back();
  }
  return S_OK;
}

HRESULT CTaskManager::PopTask(std::shared_ptr<CBaseTaskInfo>& task) {
  std::lock_guard<std::mutex> lock(m_mutexTasks);
  return PopTask(task, m_ptrTaskInfos);
}

HRESULT CTaskManager::EraseTask(unsigned beginIndex, unsigned endIndex, TaskInfoList& tasks) {
  // The range is half open. An end before the begin wraps the unsigned difference to a huge value,
  // which this size test also refuses.
  if (beginIndex == endIndex || endIndex - beginIndex > tasks.size()) return S_FALSE;
  // Clamping cuts a range that runs past the end: with 5 tasks, 3 to 7 erases entries 3 and 4, and
  // 7 to 9 erases nothing yet answers S_OK.
  const size_t begin = std::min<size_t>(beginIndex, tasks.size());
  const size_t end = std::min<size_t>(endIndex, tasks.size());
  tasks.erase(tasks.begin() + static_cast<ptrdiff_t>(begin), tasks.begin() + static_cast<ptrdiff_t>(end));
  return S_OK;
}

HRESULT CTaskManager::EraseTask(unsigned beginIndex, unsigned endIndex) {
  std::lock_guard<std::mutex> lock(m_mutexTasks);
  return EraseTask(beginIndex, endIndex, m_ptrTaskInfos);
}

HRESULT CTaskManager::ClearTask(TaskInfoList& tasks) {
  tasks.clear();
  return S_OK;
}

HRESULT CTaskManager::ClearTask() {
  std::lock_guard<std::mutex> lock(m_mutexTasks);
  return ClearTask(m_ptrTaskInfos);
}

// Copies the pointers, not the tasks, so the caller shares the task objects with the manager.
TaskInfoList CTaskManager::CopyTasks() const {
  std::lock_guard<std::mutex> lock(m_mutexTasks);
  return m_ptrTaskInfos;
}

CTaskManager::RunCopy::RunCopy(CTaskManager& owner) : m_owner(owner) {
  std::lock_guard<std::mutex> lock(m_owner.m_mutexTasks);
  // m_tasks is the list the run may change; m_start stays as taken, to tell later what the run
  // removed and whether the owner's list moved on.
  m_start = m_tasks = m_owner.m_ptrTaskInfos;
}

CTaskManager::RunCopy::~RunCopy() {
  std::set<const CBaseTaskInfo*> kept;
  for (const auto& task : m_tasks) kept.insert(task.get());
  // Tasks are told apart by address. m_start holds a reference to each one until this object is
  // gone, so no new task can reuse the address of a dropped one.
  std::set<const CBaseTaskInfo*> dropped;
  for (const auto& task : m_start)
    if (!kept.count(task.get())) dropped.insert(task.get());
  std::lock_guard<std::mutex> lock(m_owner.m_mutexTasks);
  TaskInfoList& own = m_owner.m_ptrTaskInfos;
  // No one changed the owner's list during the run, so the run's list replaces it whole, with its
  // additions and order.
  if (own == m_start) {
    own.swap(m_tasks);
    return;
  }
  // The list changed meanwhile: the newer list is kept and only the run's removals are applied.
  // For a start of A, B, a run that dropped A and an owner list of A, B, C, the result is B, C.
  own.erase(std::remove_if(own.begin(), own.end(), [&](const auto& task) { return dropped.count(task.get()) > 0; }),
            own.end());
}

HRESULT CTaskManager::GetTask(unsigned index, std::shared_ptr<CBaseTaskInfo>& task,
                              TaskInfoList& tasks) {
  if (index >= tasks.size()) return E_FAIL;
  task = tasks[index];
  return S_OK;
}

HRESULT CTaskManager::GetTask(unsigned index, std::shared_ptr<CBaseTaskInfo>& task) {
  std::lock_guard<std::mutex> lock(m_mutexTasks);
  return GetTask(index, task, m_ptrTaskInfos);
}

namespace {

// Decides which tasks are held at most once by PushAndMergeTask; tasks with other identifiers are
// appended even when an equal one is listed.
bool TakesPartInMerging(_FUNCTION_ID id) {
  const int category = FunctionCategory(id);
  if (category == FUNCTION_SET_GLOBAL || category == FUNCTION_GET) return true;
  switch (id) {
    case FUNCTION_SET_APPLY_SPOT:
    case FUNCTION_INTERNAL_GENERATE_OBJECT:
    case FUNCTION_SET_APPLY_OBJECT:
    case FUNCTION_INTERNAL_GENERATE_SPOT:
    case FUNCTION_SET_GENERATE_WARP:
    case FUNCTION_SET_APPLY_WARP:
      return true;
    default:
      return false;
  }
}

}  // namespace

HRESULT CTaskManager::PushAndMergeTask(std::shared_ptr<CBaseTaskInfo> task, TaskInfoList& tasks) {
  // No task: its identifier would be read through the null pointer, and an
  // empty entry would reach every later sort and render.
  if (!task) return E_POINTER;
  if (TakesPartInMerging(task->eFunctionID)) {
    // Searches from the newest entry and deals only with the first match. A successful merge keeps
    // the earlier task's place in the list.
    for (size_t i = tasks.size(); i-- > 0;) {
      std::shared_ptr<CBaseTaskInfo>& earlier = tasks[i];
      if (!earlier || earlier->eFunctionID != task->eFunctionID) continue;
      if (!m_bMergeIntoCopy) {
        if (earlier->Merge(task.get()) == S_OK) return S_OK;
      } else {
        // A run or a reader may hold the task (how many hold it says
        // nothing about whether they are done reading): the merge goes into
        // a copy that takes its place. Without a copy the new task replaces
        // it, as a task that cannot absorb would be.
        std::shared_ptr<CBaseTaskInfo> copy(earlier->DeepCopy());
        if (copy && copy->Merge(task.get()) == S_OK) {
          earlier = std::move(copy);
          return S_OK;
        }
      }
      // The earlier task could not absorb the new one, so it goes and the new one is appended: A,
      // B plus a new A becomes B, A. Leaving the loop here also ends the use of indices that the
      // erase has shifted.
      tasks.erase(tasks.begin() + static_cast<ptrdiff_t>(i));
      break;
    }
  }
  tasks.push_back(std::move(task));
  return S_OK;
}

HRESULT CTaskManager::PushAndMergeTask(std::shared_ptr<CBaseTaskInfo> task) {
  std::lock_guard<std::mutex> lock(m_mutexTasks);
  return PushAndMergeTask(std::move(task), m_ptrTaskInfos);
}

HRESULT CTaskManager::AddEffectInfo(tagEffectInfo&) { return E_NOTIMPL; }
HRESULT CTaskManager::ClearAllEffectInfo() { return E_NOTIMPL; }

int CTaskManager::m_fnFindLatestVersion(const TaskInfoList& tasks) const {
  int version = 0;
  for (const auto& task : tasks)
    if (task) version = std::max(version, static_cast<int>(task->eEffectVersion));
  return version;
}

bool CTaskManager::m_fnIsHasTask(const TaskInfoList& tasks, _FUNCTION_ID id) const {
  return std::any_of(tasks.begin(), tasks.end(),
                     [id](const auto& task) { return task && task->eFunctionID == id; });
}

void CTaskManager::SortTask(TaskInfoList& tasks) {
  using vxretouch::OrderTable;
  // One task above version 6 moves the whole list to the newer tables, as the highest version
  // found decides.
  const bool newer = m_fnFindLatestVersion(tasks) > 6;
  OrderTable table = newer ? OrderTable::kNormal : OrderTable::kNormal6;
  // Detection is tested first, so a list with both detection and black-and-white tasks is sorted
  // by the detection table.
  if (m_fnIsHasTask(tasks, FUNCTION_DETECT_AUTO_TONE))
    table = newer ? OrderTable::kDetect : OrderTable::kDetect6;
  else if (m_fnIsHasTask(tasks, FUNCTION_SET_BLACKWHITE))
    table = newer ? OrderTable::kBlackWhite : OrderTable::kBlackWhite6;
  auto rank = [table](const std::shared_ptr<CBaseTaskInfo>& task) {
    return task ? vxretouch::EffectRank(table, task->eFunctionID) : 0u;
  };
  // Equal ranks keep their order in the list, so repeated sorting does not shuffle them.
  std::stable_sort(tasks.begin(), tasks.end(),
                   [&rank](const auto& a, const auto& b) { return rank(a) < rank(b); });
}

void CTaskManager::SortTask() {
  std::lock_guard<std::mutex> lock(m_mutexTasks);
  SortTask(m_ptrTaskInfos);
}

void CTaskManager::MergeTask(TaskInfoList& tasks) {
  std::set<int> settings, getters;
  // Walking backwards keeps the latest task of each identifier, and an erase moves only entries
  // already visited. Global settings A, B, A end as B and the second A.
  for (size_t i = tasks.size(); i-- > 0;) {
    if (!tasks[i]) continue;
    const int category = FunctionCategory(tasks[i]->eFunctionID);
    std::set<int>* seen = category == FUNCTION_SET_GLOBAL ? &settings
                          : category == FUNCTION_GET      ? &getters
                                                          : nullptr;
    // Tasks outside the two categories keep all their duplicates here.
    if (!seen) continue;
    if (!seen->insert(tasks[i]->eFunctionID).second)
      tasks.erase(tasks.begin() + static_cast<ptrdiff_t>(i));
  }
}

void CTaskManager::MergeTask() {
  std::lock_guard<std::mutex> lock(m_mutexTasks);
  MergeTask(m_ptrTaskInfos);
}
