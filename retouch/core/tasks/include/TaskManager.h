// An ordered list of shared tasks: push, merge of repeats, and the effect
// order. The base of the image object and of the interface's effect handler.
//
// Not locked: the owner serialises the calls on one manager. Tasks are shared
// (never copied) between lists.
#pragma once

#include "retouch/Effect/base/BaseTaskInfo.h"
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

  const TaskInfoList& Tasks() const { return m_ptrTaskInfos; }

 protected:
  int m_fnFindLatestVersion(const TaskInfoList& tasks) const;
  bool m_fnIsHasTask(const TaskInfoList& tasks, _FUNCTION_ID id) const;

  TaskInfoList m_ptrTaskInfos;
};
