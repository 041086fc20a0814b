// An ordered list of shared tasks: push, merge of repeats, and the effect
// order. The base of the image object and of the interface's effect handler.
//
// The forms without a list work on the own list under the list's lock, so
// script threads may push while a render runs; a list passed in is the
// caller's to serialise. Tasks are shared between lists; a manager whose
// tasks other threads read outside the lock (m_bMergeIntoCopy) merges into a
// copy that takes the task's place, so no reader sees a task change.
#pragma once

#include <mutex>

#include "retouch/effect/base/BaseTaskInfo.h"
#include "definitions/BufferDescriptors.h"

struct tagEffectInfo;

class CTaskManager {
 public:
  CTaskManager() = default;
  virtual ~CTaskManager() = default;

  // Placeholders for the subclasses: E_NOTIMPL.
  virtual HRESULT RunAllTask(tagPixelBuffer& input, tagPixelBuffer& output, TaskInfoList& tasks);
  virtual HRESULT RunAllTask(tagPixelBuffer& input, tagPixelBuffer& output);
  // Appends at the end: no merging, no sorting.
  virtual HRESULT PushTask(std::shared_ptr<CBaseTaskInfo> task, TaskInfoList& tasks);
  virtual HRESULT PushTask(std::shared_ptr<CBaseTaskInfo> task);
  // Takes the last task; an empty list leaves `task` as it was. Always S_OK.
  virtual HRESULT PopTask(std::shared_ptr<CBaseTaskInfo>& task, TaskInfoList& tasks);
  virtual HRESULT PopTask(std::shared_ptr<CBaseTaskInfo>& task);
  // Removes [begin, end); S_FALSE and nothing removed for an empty range or
  // one (by unsigned difference) longer than the list. A range reaching past
  // the end removes only what lies inside the list.
  virtual HRESULT EraseTask(unsigned beginIndex, unsigned endIndex, TaskInfoList& tasks);
  virtual HRESULT EraseTask(unsigned beginIndex, unsigned endIndex);
  virtual HRESULT ClearTask(TaskInfoList& tasks);
  virtual HRESULT ClearTask();
  // E_FAIL and `task` unchanged when the index is past the end.
  virtual HRESULT GetTask(unsigned index, std::shared_ptr<CBaseTaskInfo>& task, TaskInfoList& tasks);
  virtual HRESULT GetTask(unsigned index, std::shared_ptr<CBaseTaskInfo>& task);
  // Appends, or lets the latest earlier task of the same identifier absorb
  // it (categories 1 and 3 and six named identifiers).
  virtual HRESULT PushAndMergeTask(std::shared_ptr<CBaseTaskInfo> task, TaskInfoList& tasks);
  virtual HRESULT PushAndMergeTask(std::shared_ptr<CBaseTaskInfo> task);
  virtual HRESULT AddEffectInfo(tagEffectInfo& info);
  virtual HRESULT ClearAllEffectInfo();

  // Effect order by the table the list calls for. Equal ranks keep their
  // order (a stable sort).
  void SortTask(TaskInfoList& tasks);
  void SortTask();
  // Keeps, of each adjustment and each getter identifier, only the task
  // nearest the end.
  void MergeTask(TaskInfoList& tasks);
  void MergeTask();

  // Unlocked: for owners that serialise every call on the manager.
  const TaskInfoList& Tasks() const { return m_ptrTaskInfos; }
  // A copy of the own list taken under its lock.
  TaskInfoList CopyTasks() const;

  // The own list as a run starts with it, for the run's whole length. The
  // run may thin its copy; when it ends, the tasks it dropped leave the own
  // list too (all of its copy becomes the own list when nothing was pushed
  // meanwhile), so a run alone changes the list as it did when it worked on
  // the list itself.
  class RunCopy {
   public:
    explicit RunCopy(CTaskManager& owner);
    ~RunCopy();
    RunCopy(const RunCopy&) = delete;
    RunCopy& operator=(const RunCopy&) = delete;
    TaskInfoList& Tasks() { return m_tasks; }

   private:
    CTaskManager& m_owner;
    TaskInfoList m_start;
    TaskInfoList m_tasks;
  };

 protected:
  int m_fnFindLatestVersion(const TaskInfoList& tasks) const;
  bool m_fnIsHasTask(const TaskInfoList& tasks, _FUNCTION_ID id) const;

  TaskInfoList m_ptrTaskInfos;
  // Guards m_ptrTaskInfos (and lists a subclass keeps beside it). Held only
  // for the list work itself: never while a render or a callback runs.
  mutable std::mutex m_mutexTasks;
  bool m_bMergeIntoCopy = false;
};
