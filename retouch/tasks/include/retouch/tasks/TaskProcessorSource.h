// Where the caches and the steps get the processor of a task: the image
// object's processor factory.
#pragma once

#include <memory>

#include "retouch/effect/base/BaseTaskInfo.h"
#include "retouch/tasks/TaskProcessor.h"

class CTaskProcessorFactory {
 public:
  virtual ~CTaskProcessorFactory() = default;
  virtual HRESULT GetTaskProcesor(const std::shared_ptr<CBaseTaskInfo>& pTaskInfo,
                                  CBaseTaskProcessor** ppProcessor) = 0;
};
