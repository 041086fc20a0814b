// The "Add brush point" task: before the blocks of a render it turns the
// brush points queued since the last render into stamps of their brushes.
#pragma once

#include "retouch/tasks/TaskProcessor.h"

class CSetAddBrushPoint : public CBaseTaskProcessor {
 public:
  int IsSupportInPlace() override { return 1; }
  // Nothing to redo while no point is queued.
  int IsEqualTask(const CBaseTaskInfo* pA, const CBaseTaskInfo* pB) override;

 protected:
  HRESULT m_fnPrepareTask(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo, const tagPixelBuffer& input,
                          BaseTaskData** ppTaskData) override;
};
