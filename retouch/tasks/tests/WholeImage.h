// The render every tiling of a family's render test must reproduce: the
// host processor the factory table gives for a task, run by hand over the
// whole image with the stripes off.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "ProcessCall.h"
#include "retouch/common/RetouchModuleInfo.h"
#include "retouch/interface/EffectHandler.h"
#include "retouch/pipeline/TaskProcessorFactory.h"
#include "kit/PipelineKit.h"

namespace pipelinekit {

inline tagPixelBuffer View(Image16& img) {
  tagPixelBuffer b;
  b.pBuffer = img.px.data();
  b.nWidth = img.width;
  b.nHeight = img.height;
  b.nStride = img.stride;
  b.nChannelNumber = 4;
  b.nChannelBoundary = 65535;
  b.eColorSpace = ROMMRGB_SPACE;
  return b;
}

// The host processor of the task, from the task's version down as the
// factory looks, given its effect.
inline std::unique_ptr<CBaseTaskProcessor> HostProcessor(const CBaseTaskInfo& task, CEffectHandler& handler) {
  ProcessorEntry entry;
  int v = std::min(static_cast<int>(task.eEffectVersion), 9);
  while (v > 3 && !CTaskProcessorTable::Find(task.eFunctionID, TableCode(PROCESSOR_TABLE_CPU, v), entry)) --v;
  if (v == 3) {
    EXPECT_TRUE(CTaskProcessorTable::Find(task.eFunctionID, TableCode(PROCESSOR_TABLE_CPU, 3), entry));
  }
  std::unique_ptr<CBaseTaskProcessor> processor(entry.pfnCreate());
  processor->Init(handler.GetEffectByID(task.eFunctionID, static_cast<EFFECT_VERSION>(v)));
  return processor;
}

inline Image16 WholeImage(const Image16& source, const std::shared_ptr<CBaseTaskInfo>& task, CEffectHandler& handler) {
  std::unique_ptr<CBaseTaskProcessor> processor = HostProcessor(*task, handler);
  EXPECT_EQ(processor->IsNoEffect(task.get()), 0);
  // Data comes from effect settings only, as the pipeline makes it; a
  // processor that keeps none answers the base's E_NOTIMPL.
  CBaseEffectData* pData = nullptr;
  if (auto* pSetting = dynamic_cast<CBaseEffectSetting*>(task.get())) {
    const HRESULT hrData = processor->GenerateEffectData(pSetting, pData, source.width, source.height);
    EXPECT_TRUE(hrData >= 0 || (hrData == E_NOTIMPL && !pData)) << hrData;
  }
  std::unique_ptr<CBaseEffectData> owned(pData);
  BaseTaskData taskData;
  taskData.pEffectData = pData;
  Image16 in = source, out = source;
  tagPixelBuffer input = View(in), output = View(out);
  ScopedSwitches restore;
  RetouchModuleInfo::s_bEnableSBMT = false;
  EXPECT_EQ(ProcessCall::Run(processor.get(), task.get(), &taskData, input, output), S_OK);
  return out;
}

}  // namespace pipelinekit
