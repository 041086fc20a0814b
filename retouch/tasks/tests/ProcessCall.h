// The pixel call of any processor, as the pipeline makes it, for tests that
// run one processor by hand.
#pragma once

#include "retouch/tasks/TaskProcessor.h"

struct ProcessCall : CBaseTaskProcessor {
  static HRESULT Run(CBaseTaskProcessor* p, const CBaseTaskInfo* pTask, BaseTaskData* pData, tagPixelBuffer& in,
                     tagPixelBuffer& out) {
    HRESULT (CBaseTaskProcessor::*fn)(const CBaseTaskInfo*, BaseTaskData*, tagPixelBuffer&, tagPixelBuffer&) =
        &ProcessCall::m_fnProcessTask;
    return (p->*fn)(pTask, pData, in, out);
  }
};
