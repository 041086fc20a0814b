// The task runner: every stage of a render ends in this loop over a task
// list: cancel check, processor lookup, set-up, apply, tear-down, timing and
// the fold of the tasks' results into one.
#include <time.h>

#include <string>

#include "retouch/pipeline/EffectDataPool.h"
#include "retouch/pipeline/Image.h"
#include "retouch/exec/OclBuffer.h"
#include "PerfRecord.h"
#include "retouch/common/RetouchAssert.h"
#include "retouch/common/RetouchModuleInfo.h"

namespace {

// The top bit is set, so this code also passes every "< 0" failure test; Outcome tracks it
// separately because OR-ing results would blur it.
constexpr HRESULT kFaceShapeCode = static_cast<HRESULT>(0x81000101);

bool IsColorSplashMask(_FUNCTION_ID id) {
  return id == FUNCTION_SET_COLORSPLASH_MASK || id == FUNCTION_SET_COLOR_SPLASH_MASK;
}

// Redirects a copy of the descriptor to the OpenCL source when there is one; the host pointer is
// switched with it and may become null. Without such a source the view equals the buffer.
tagPixelBuffer SourceView(const tagPixelBuffer& buffer) {
  tagPixelBuffer view = buffer;
  if (buffer.pSrcOclMem) {
    view.pOclMem = buffer.pSrcOclMem;
    view.pBuffer = buffer.pSrcBuffer;
  }
  return view;
}

std::string Label(const CBaseTaskProcessor* processor, _FUNCTION_ID id) {
  std::string label = processor->m_eEffectMode == EFFECT_MODE_OCL ? "(OCL) " : "";
  return label + FunctionIDToString(id);
}

// The face shape code wins over everything else. Otherwise a failed task turns an S_OK lookup into
// a plain E_FAIL, so a task's E_OUTOFMEMORY is not returned as such, and any other lookup value,
// including the E_FAIL set on cancel, is returned as it is.
HRESULT Fold(bool bFaceShape, HRESULT combined, HRESULT lastLookup) {
  if (bFaceShape) return kFaceShapeCode;
  if (combined < 0 && lastLookup == S_OK) return E_FAIL;
  return lastLookup;
}

// Set-up of one task, with the effect data for the kinds that take it then.
HRESULT Setup(CBaseTaskProcessor* processor, ImageSourceInfo& sourceInfo, tagPixelBuffer& buffer,
              const tagVxRECT& rect, const CBaseTaskInfo* task, BaseTaskData** ppTaskData,
              CBaseEffectData* effectData, bool bWithData, const char* msgWithData, const char* msgPlain) {
  const HRESULT hr = bWithData ? processor->SetupTaskData(sourceInfo, buffer, rect, task, ppTaskData, effectData)
                               : processor->SetupTaskData(sourceInfo, buffer, rect, task, ppTaskData);
  // Either message must hold exactly one %x, as the code is the only argument passed.
  if (hr < 0) DebugMsg(bWithData ? msgWithData : msgPlain, static_cast<unsigned>(hr));
  if (hr >= 0) {
    // DoTask has no parameter for the effect data, so it travels in the task data, whichever
    // set-up call was used. Set-up may succeed without creating task data; that is only logged,
    // and DoTask then gets a null pointer.
    if (*ppTaskData)
      (*ppTaskData)->pEffectData = effectData;
    else
      DebugMsg("Didn't Create BaseTaskData!");
  }
  return hr;
}

// What every task ends with: tear-down, the fold of its result, its timing.
struct Outcome {
  // Results are OR-ed together, so the sign bit stays once any task has failed, but the value is
  // no longer a real code: 0x80004005 | 0x81000101 gives 0x81004105. Only its sign is used.
  HRESULT combined = S_OK;
  bool bFaceShape = false;
  void Finish(CBaseTaskProcessor* processor, BaseTaskData* pTaskData, HRESULT hrTask, _FUNCTION_ID id, bool bPerf,
              double applySeconds, double taskStart, const char* msgTearDown) {
    // Runs after a failed set-up or apply too, as long as task data exists. A tear-down failure is
    // logged and does not enter the result.
    if (pTaskData) {
      const HRESULT hrDown = processor->TearDownTaskData(pTaskData);
      if (hrDown < 0) DebugMsg(msgTearDown, static_cast<unsigned>(hrDown));
    }
    combined |= hrTask;
    if (hrTask == kFaceShapeCode) bFaceShape = true;
    if (!bPerf) return;
    const std::string label = Label(processor, id);
    PushPipelinePerf(id == FUNCTION_GET_BUFFER ? PERF_LEVEL_TASK_PREPARE : PERF_LEVEL_TASK_APPLY, label, applySeconds);
    // Taken after the tear-down, so this time spans set-up, apply and tear-down, while
    // applySeconds holds what the processor reported.
    if (id != FUNCTION_GET_BUFFER) PushPipelinePerf(PERF_LEVEL_TASK_SETUP_TO_APPLY, label, PipelineNow() - taskStart);
  }
};

}  // namespace

// Runs the tasks from nStartIndex on, handing each one the same input and output; nothing here
// feeds the output back as input. A failed task does not stop the loop, and a start index past the
// end runs nothing and returns S_OK.
HRESULT CImage::m_fnProcess(tagPixelBuffer& input, tagPixelBuffer& output, unsigned nStartIndex, TaskInfoList& tasks,
                            ImageSourceInfo& sourceInfo) {
  _ChkPtrRtn_(m_pEffectDataPool);
  const bool bPerf = RetouchModuleInfo::s_bEnablePerf;
  const double callStart = bPerf ? PipelineNow() : 0.0;
  HRESULT lastLookup = S_OK;
  Outcome outcome;
  const tagVxRECT nonROI{0, 0, 0, 0};
  for (size_t i = nStartIndex; i < tasks.size(); ++i) {
    // Checked between tasks only, so a task that has begun runs to its end.
    if (m_bCancel.load(std::memory_order_acquire)) {
      lastLookup = E_FAIL;
      break;
    }
    const auto& task = tasks[i];
    if (!task) continue;
    CBaseTaskProcessor* processor = nullptr;
    lastLookup = GetTaskProcesor(task, &processor);
    // A task without a processor is skipped. The next lookup overwrites lastLookup, so the fold
    // sees the latest one.
    if (lastLookup < 0 || !processor) continue;
    SaveDebugPixelBuffer(input, 0, ROMMRGB_SPACE, "input");
    const _FUNCTION_ID id = task->eFunctionID;
    double applySeconds = 0.0;
    double* pdExeTime = bPerf ? &applySeconds : nullptr;
    const double taskStart = bPerf ? PipelineNow() : 0.0;
    BaseTaskData* pTaskData = nullptr;
    HRESULT hrTask;
    tagPixelBuffer inputSrc = SourceView(input);
    // This case makes one ProcessTask call in place of the separate set-up and apply; task data it
    // leaves behind is still torn down by Finish.
    if (processor->m_eEffectMode == EFFECT_MODE_OCL && id == FUNCTION_SET_CLARITY) {
      hrTask = processor->ProcessTask(sourceInfo, inputSrc, output, nonROI, task.get(), &pTaskData,
                                      m_pEffectDataPool->GetEffectData(id, task->eEffectVersion), pdExeTime);
      if (hrTask < 0)
        DebugMsg("[Assert] pTaskProcessor->ProcessTask( sourceInfo, inputSrc, output, nonROI, pTaskInfo, &pTaskData, "
                 "pEffectData, pdExeTime ) , Error! (No return) hr=%x",
                 static_cast<unsigned>(hrTask));
    } else {
      CBaseEffectData* effectData = IsColorSplashMask(id) ? m_pEffectDataPool->GetEffectInfoData(id, task->eEffectVersion)
                                                          : m_pEffectDataPool->GetEffectData(id, task->eEffectVersion);
      hrTask = Setup(processor, sourceInfo, input, nonROI, task.get(), &pTaskData, effectData,
                     id == FUNCTION_SET_GRAIN || id == FUNCTION_SET_DEHAZE || IsColorSplashMask(id),
                     "[Assert] pTaskProcessor->SetupTaskData( sourceInfo, input, nonROI, pTaskInfo, &pTaskData, "
                     "tmpEffectData ) , Error! (No return) hr=%x",
                     "[Assert] pTaskProcessor->SetupTaskData( sourceInfo, input, nonROI, pTaskInfo, &pTaskData ) , "
                     "Error! (No return) hr=%x");
      if (hrTask >= 0) {
        // Set-up receives input by reference and may change its source pointers, so the view is
        // taken again before the apply.
        inputSrc = SourceView(input);
        hrTask = processor->DoTask(sourceInfo, nonROI, task.get(), pTaskData, inputSrc, output, pdExeTime);
        if (hrTask < 0)
          DebugMsg("[Assert] pTaskProcessor->DoTask( sourceInfo, nonROI, pTaskInfo, pTaskData, inputSrc, output ) , "
                   "Error! (No return) hr=%x",
                   static_cast<unsigned>(hrTask));
      }
    }
    // An OpenCL source without a host counterpart is released after the first task that runs.
    // Clearing the pointer prevents a second release and makes SourceView fall back to the
    // buffer's own memory for later tasks.
    if (input.pSrcOclMem && !input.pSrcBuffer) {
      clReleaseMemObject(input.pSrcOclMem);
      input.pSrcOclMem = nullptr;
    }
    outcome.Finish(processor, pTaskData, hrTask, id, bPerf, applySeconds, taskStart,
                   "[Assert] pTaskProcessor->TearDownTaskData( pTaskData ) , Error! (No return) hr=%x");
  }
  SaveDebugPixelBuffer(output, 0, ROMMRGB_SPACE, "output");
  if (bPerf)
    PushPipelinePerf(PERF_LEVEL_TASK_SETUP_TO_APPLY, m_bEnableOCL ? "(OCL) Total" : "Total",
                                                PipelineNow() - callStart);
  return Fold(outcome.bFaceShape, outcome.combined, lastLookup);
}

// Runs the tasks on one buffer, where in-place tasks write into the same buffer that later tasks
// are given. An empty rect switches fitting off, and fit then starts as all zeros.
HRESULT CImage::m_fnProcess(tagPixelBuffer& buffer, tagVxRECT rect, unsigned nStartIndex, TaskInfoList& tasks,
                            ImageSourceInfo& sourceInfo) {
  _ChkPtrRtn_(m_pEffectDataPool);
  const bool bPerf = RetouchModuleInfo::s_bEnablePerf;
  const bool bFit = !IsEmptyVxRect(rect);
  tagVxRECT fit{0, 0, 0, 0};
  // Works on fit through a reference, so it serves both the first rectangle and each later change
  // to it.
  auto clampFit = [&] {
    fit.left = std::max<int64_t>(fit.left, 0);
    fit.top = std::max<int64_t>(fit.top, 0);
    fit.right = std::min<int64_t>(fit.right, buffer.nWidth);
    fit.bottom = std::min<int64_t>(fit.bottom, buffer.nHeight);
  };
  if (bFit) {
    fit = rect;
    clampFit();
  }
  HRESULT lastLookup = S_OK;
  Outcome outcome;
  for (size_t i = nStartIndex; i < tasks.size(); ++i) {
    if (m_bCancel.load(std::memory_order_acquire)) {
      lastLookup = E_FAIL;
      break;
    }
    const auto& task = tasks[i];
    if (!task) continue;
    CBaseTaskProcessor* processor = nullptr;
    lastLookup = GetTaskProcesor(task, &processor);
    if (lastLookup < 0 || !processor) continue;
    const _FUNCTION_ID id = task->eFunctionID;
    double applySeconds = 0.0;
    double* pdExeTime = bPerf ? &applySeconds : nullptr;
    const double taskStart = bPerf ? PipelineNow() : 0.0;
    BaseTaskData* pTaskData = nullptr;
    CBaseEffectData* effectData = IsColorSplashMask(id) ? m_pEffectDataPool->GetEffectInfoData(id, task->eEffectVersion)
                                                        : m_pEffectDataPool->GetEffectData(id, task->eEffectVersion);
    HRESULT hrTask = Setup(processor, sourceInfo, buffer, fit, task.get(), &pTaskData, effectData,
                           id == FUNCTION_SET_GRAIN || IsColorSplashMask(id),
                           "[Assert] pTaskProcessor->SetupTaskData(sourceInfo, PixelBufferIn, rectFitSrcROI, pTaskInfo, "
                           "&pTaskData, tmpEffectData) , Error! (No return) hr=%x",
                           "[Assert] pTaskProcessor->SetupTaskData(sourceInfo, PixelBufferIn, rectFitSrcROI, pTaskInfo, "
                           "&pTaskData) , Error! (No return) hr=%x");
    if (hrTask >= 0) {
      if (bFit) {
        // Set-up has seen the rectangle before this shrink, the apply sees it after, and the loss
        // adds up over the tasks: 0, 0, 100, 80 with n = 3 becomes 3, 3, 97, 77, and a following n
        // = 2 leaves 5, 5, 95, 75. A negative n would grow it, which the clamp limits to the
        // buffer.
        const int n = processor->GetNeighborSize(sourceInfo, task.get());
        if (n != 0) {
          fit.left += n, fit.top += n, fit.right -= n, fit.bottom -= n;
          clampFit();
        }
      }
      tagPixelBuffer src = SourceView(buffer);
      // The in-place case passes the buffer itself as output, with src as a view of it.
      if (processor->IsSupportInPlace()) {
        hrTask = processor->DoTask(sourceInfo, fit, task.get(), pTaskData, src, buffer, pdExeTime);
        if (hrTask < 0)
          DebugMsg("[Assert] pTaskProcessor->DoTask(sourceInfo, rectFitSrcROI, pTaskInfo, pTaskData, PixelBufferSrc, "
                   "PixelBufferIn) , Error! (No return) hr=%x",
                   static_cast<unsigned>(hrTask));
      } else {
        tagPixelBuffer scratch;
        scratch.nChannelNumber = 4;
        hrTask = processor->DoTask(sourceInfo, fit, task.get(), pTaskData, src, scratch, pdExeTime);
        if (hrTask < 0)
          DebugMsg("[Assert] pTaskProcessor->DoTask(sourceInfo, rectFitSrcROI, pTaskInfo, pTaskData, PixelBufferSrc, "
                   "PixelBufferOut) , Error! (No return) hr=%x",
                   static_cast<unsigned>(hrTask));
        // The result replaces the lookup's, so a failure here ends the loop below and is what Fold
        // gets.
        lastLookup = processor->UpdateSrcROI(task.get(), sourceInfo.roiRegion, fit);
      }
    }
    outcome.Finish(processor, pTaskData, hrTask, id, bPerf, applySeconds, taskStart,
                   "[Assert] pTaskProcessor->TearDownTaskData(pTaskData) , Error! (No return) hr=%x");
    // Failed lookups have already moved on to the next task, so only UpdateSrcROI can cause this
    // exit. It comes after Finish so that the task is torn down first.
    if (lastLookup < 0) break;
  }
  return Fold(outcome.bFaceShape, outcome.combined, lastLookup);
}
