// The task runner: every stage of a render ends in this loop over a task
// list: cancel check, processor lookup, set-up, apply, tear-down, timing and
// the fold of the tasks' results into one.
#include <time.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "retouch/tasks/EffectDataPool.h"
#include "retouch/pipeline/Image.h"
#include "ocl/OclBuffer.h"
#include "PerfRecord.h"
#include "RowPieces.h"
#include "imaging/common/RetouchAssert.h"
#include "retouch/common/RetouchModuleInfo.h"

namespace {

constexpr HRESULT kFaceShapeCode = static_cast<HRESULT>(0x81000101);

bool IsColorSplashMask(_FUNCTION_ID id) {
  return id == FUNCTION_SET_COLORSPLASH_MASK || id == FUNCTION_SET_COLOR_SPLASH_MASK;
}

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

HRESULT Fold(bool bFaceShape, HRESULT combined, HRESULT lastLookup) {
  if (bFaceShape) return kFaceShapeCode;
  if (combined < 0 && lastLookup == S_OK) return E_FAIL;
  return lastLookup;
}

// Set-up of one task, with the effect data for the kinds that take it then.
HRESULT Setup(CBaseTaskProcessor* processor, const ImageSourceInfo& sourceInfo, tagPixelBuffer& buffer,
              const tagVxRECT& rect, const CBaseTaskInfo* task, BaseTaskData** ppTaskData,
              CBaseEffectData* effectData, bool bWithData, const char* msgWithData, const char* msgPlain) {
  const HRESULT hr = bWithData ? processor->SetupTaskData(sourceInfo, buffer, rect, task, ppTaskData, effectData)
                               : processor->SetupTaskData(sourceInfo, buffer, rect, task, ppTaskData);
  if (hr < 0) DebugMsg(bWithData ? msgWithData : msgPlain, static_cast<unsigned>(hr));
  if (hr >= 0) {
    if (*ppTaskData)
      (*ppTaskData)->pEffectData = effectData;
    else
      DebugMsg("Didn't Create BaseTaskData!");
  }
  return hr;
}

constexpr char kSetupWithDataMsg[] =
    "[Assert] pTaskProcessor->SetupTaskData( sourceInfo, input, nonROI, pTaskInfo, &pTaskData, "
    "tmpEffectData ) , Error! (No return) hr=%x";
constexpr char kSetupMsg[] =
    "[Assert] pTaskProcessor->SetupTaskData( sourceInfo, input, nonROI, pTaskInfo, &pTaskData ) , "
    "Error! (No return) hr=%x";
constexpr char kDoTaskMsg[] =
    "[Assert] pTaskProcessor->DoTask( sourceInfo, nonROI, pTaskInfo, pTaskData, inputSrc, output ) , "
    "Error! (No return) hr=%x";
constexpr char kDoTaskTimedMsg[] =
    "[Assert] pTaskProcessor->DoTask( sourceInfo, nonROI, pTaskInfo, pTaskData, inputSrc, output, pdExeTime ) , "
    "Error! (No return) hr=%x";
constexpr char kTearDownMsg[] = "[Assert] pTaskProcessor->TearDownTaskData( pTaskData ) , Error! (No return) hr=%x";

bool TakesDataAtSetup(_FUNCTION_ID id) {
  return id == FUNCTION_SET_GRAIN || id == FUNCTION_SET_DEHAZE || IsColorSplashMask(id);
}

// What every task ends with: tear-down, the fold of its result, its timing.
struct Outcome {
  HRESULT combined = S_OK;
  bool bFaceShape = false;
  void Finish(CBaseTaskProcessor* processor, BaseTaskData* pTaskData, HRESULT hrTask, _FUNCTION_ID id, bool bPerf,
              double applySeconds, double taskStart, const char* msgTearDown) {
    const HRESULT hrDown = processor->TearDownTaskData(pTaskData);
    if (hrDown < 0) DebugMsg(msgTearDown, static_cast<unsigned>(hrDown));
    combined |= hrTask;
    if (hrTask == kFaceShapeCode) bFaceShape = true;
    if (!bPerf) return;
    const std::string label = Label(processor, id);
    PushPipelinePerf(id == FUNCTION_GET_BUFFER ? PERF_LEVEL_TASK_PREPARE : PERF_LEVEL_TASK_APPLY, label, applySeconds);
    if (id != FUNCTION_GET_BUFFER) PushPipelinePerf(PERF_LEVEL_TASK_SETUP_TO_APPLY, label, PipelineNow() - taskStart);
  }
};

// ---- pointwise chains ----
//
// Consecutive pointwise tasks of an in-place group on a host block run as
// one pass: set up in order on the whole block, then each stripe of rows
// goes through every task before the next stripe, while its rows are in the
// core's cache, in place of one pass over the block per task. Every pixel
// meets the same tasks in the same order, so the bytes are those of the
// task-by-task run.

// The rows a stripe carries through the chain: well inside a core's own
// cache.
constexpr int64_t kChainStripeBytes = 256 * 1024;

bool IsHostBlock(const tagPixelBuffer& b) {
  return b.pBuffer && !b.pSrcBuffer && !b.pOclMem && !b.pSrcOclMem && b.nWidth > 0 && b.nHeight > 0 &&
         b.nStride >= b.nWidth * b.nChannelNumber;
}

// Whether the task may run in a chain whose tasks take the block in eSpace.
bool JoinsChain(CBaseTaskProcessor* processor, const CBaseTaskInfo* task, COLOR_SPACE eSpace) {
  return processor->m_eEffectMode != EFFECT_MODE_OCL && !TakesDataAtSetup(task->eFunctionID) &&
         processor->IsSupportInPlace() && processor->IsPointwise(task) && processor->GetInputColorSpace() == eSpace;
}

struct ChainLink {
  const CBaseTaskInfo* task;
  CBaseTaskProcessor* processor;
  BaseTaskData* data = nullptr;
  HRESULT hr = S_OK;  // the set-up's, then the task's
};

// Runs the chain on the block: every task's set-up in order, then the
// stripes, on the pool while the stripe switch is on (each piece of rows
// inside an InlineRunScope), else on this thread. A task's result is its
// first failing stripe's (in row order), else its last stripe's; a task
// whose set-up failed does not run. Answers whether a cancel stopped it.
bool RunPointwiseChain(std::vector<ChainLink>& chain, tagPixelBuffer& block, const ImageSourceInfo& sourceInfo,
                       CEffectDataPool& pool, const std::atomic<bool>& cancel) {
  const tagVxRECT nonROI{0, 0, 0, 0};
  for (ChainLink& link : chain)
    link.hr = Setup(link.processor, sourceInfo, block, nonROI, link.task, &link.data,
                    pool.GetEffectData(link.task->eFunctionID, link.task->eEffectVersion), false, kSetupWithDataMsg,
                    kSetupMsg);
  const int64_t rowBytes = static_cast<int64_t>(block.nStride) * static_cast<int64_t>(sizeof(PIXEL));
  const int64_t stripeRows = std::max<int64_t>(1, kChainStripeBytes / std::max<int64_t>(rowBytes, 1));
  const int64_t nStripes = (block.nHeight + stripeRows - 1) / stripeRows;
  const size_t nLinks = chain.size();
  std::vector<HRESULT> results(static_cast<size_t>(nStripes) * nLinks, S_OK);
  std::atomic<bool> bCancelled{false};
  const pipelinerows::RowPieces::Rows stripes = [&](int64_t first, int64_t last) -> HRESULT {
    for (int64_t s = first; s < last; ++s) {
      if (cancel.load(std::memory_order_acquire)) {
        bCancelled.store(true, std::memory_order_relaxed);
        break;
      }
      const int64_t top = s * stripeRows;
      tagPixelBuffer rows = block;
      rows.pBuffer += top * block.nStride;
      rows.nHeight = static_cast<int>(std::min<int64_t>(stripeRows, block.nHeight - top));
      for (size_t k = 0; k < nLinks; ++k) {
        ChainLink& link = chain[k];
        if (link.hr < 0) continue;
        tagPixelBuffer source = rows;
        results[static_cast<size_t>(s) * nLinks + k] =
            link.processor->DoTask(sourceInfo, nonROI, link.task, link.data, source, rows, nullptr);
      }
    }
    return S_OK;
  };
  if (RetouchModuleInfo::s_bEnableSBMT)
    pipelinerows::RowPieces::Run(stripes, 0, nStripes, stripeRows * rowBytes);
  else
    stripes(0, nStripes);
  for (size_t k = 0; k < nLinks; ++k) {
    ChainLink& link = chain[k];
    if (link.hr < 0) continue;
    link.hr = results[static_cast<size_t>(nStripes - 1) * nLinks + k];
    for (int64_t s = 0; s < nStripes; ++s)
      if (results[static_cast<size_t>(s) * nLinks + k] < 0) {
        link.hr = results[static_cast<size_t>(s) * nLinks + k];
        break;
      }
    if (link.hr < 0) DebugMsg(kDoTaskMsg, static_cast<unsigned>(link.hr));
  }
  return bCancelled.load(std::memory_order_relaxed);
}

}  // namespace

std::atomic<uint64_t> CImage::s_nFusedChains{0};
std::atomic<uint64_t> CImage::s_nStreamedBlocks{0};

HRESULT CImage::m_fnProcess(tagPixelBuffer& input, tagPixelBuffer& output, unsigned nStartIndex, TaskInfoList& tasks,
                            ImageSourceInfo& sourceInfo) {
  _ChkPtrRtn_(m_pEffectDataPool);
  const bool bPerf = RetouchModuleInfo::s_bEnablePerf;
  const double callStart = bPerf ? PipelineNow() : 0.0;
  HRESULT lastLookup = S_OK;
  Outcome outcome;
  const tagVxRECT nonROI{0, 0, 0, 0};
  // The pointwise tasks from task `first` on (its processor `head`) that
  // run as one chain on an in-place group's block; fewer than two: none.
  const auto pointwiseChain = [&](size_t first, CBaseTaskProcessor* head) {
    std::vector<ChainLink> chain;
    // With performance logging on every task gets its own records (apply and
    // set-up to apply under its name): rows run as one chain have no times of
    // their own, so the tasks then run one by one.
    if (!m_bFusePointwise || bPerf || m_bEnableOCL || &input != &output || !IsHostBlock(input)) return chain;
    const COLOR_SPACE eSpace = head->GetInputColorSpace();
    for (size_t j = first; j < tasks.size(); ++j) {
      CBaseTaskProcessor* processor = head;
      if (j != first && (!tasks[j] || GetTaskProcesor(tasks[j], &processor) < 0 || !processor)) break;
      if (!JoinsChain(processor, tasks[j].get(), eSpace)) break;
      chain.push_back({tasks[j].get(), processor});
    }
    if (chain.size() < 2) chain.clear();
    return chain;
  };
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
    SaveDebugPixelBuffer(input, 0, ROMMRGB_SPACE, "input");
    if (std::vector<ChainLink> chain = pointwiseChain(i, processor); chain.size() >= 2) {
      s_nFusedChains.fetch_add(1, std::memory_order_relaxed);
      const bool bCancelled = RunPointwiseChain(chain, input, sourceInfo, *m_pEffectDataPool, m_bCancel);
      for (const ChainLink& link : chain)
        outcome.Finish(link.processor, link.data, link.hr, link.task->eFunctionID, false, 0.0, 0.0, kTearDownMsg);
      i += chain.size() - 1;
      if (bCancelled) {
        lastLookup = E_FAIL;
        break;
      }
      continue;
    }
    const _FUNCTION_ID id = task->eFunctionID;
    double applySeconds = 0.0;
    double* pdExeTime = bPerf ? &applySeconds : nullptr;
    const double taskStart = bPerf ? PipelineNow() : 0.0;
    BaseTaskData* pTaskData = nullptr;
    HRESULT hrTask;
    tagPixelBuffer inputSrc = SourceView(input);
    bool bApplied = true;
    if (processor->m_eEffectMode == EFFECT_MODE_OCL && id == FUNCTION_SET_CLARITY) {
      hrTask = processor->ProcessTask(sourceInfo, inputSrc, output, nonROI, task.get(), &pTaskData,
                                      m_pEffectDataPool->GetEffectData(id, task->eEffectVersion), pdExeTime);
      if (hrTask < 0)
        DebugMsg("[Assert] pTaskProcessor->ProcessTask( sourceInfo, inputSrc, output, nonROI, pTaskInfo, &pTaskData, "
                 "pEffectData%s ) , Error! (No return) hr=%x",
                 pdExeTime ? ", pdExeTime" : "", static_cast<unsigned>(hrTask));
    } else {
      CBaseEffectData* effectData = IsColorSplashMask(id) ? m_pEffectDataPool->GetEffectInfoData(id, task->eEffectVersion)
                                                          : m_pEffectDataPool->GetEffectData(id, task->eEffectVersion);
      hrTask = Setup(processor, sourceInfo, input, nonROI, task.get(), &pTaskData, effectData, TakesDataAtSetup(id),
                     kSetupWithDataMsg, kSetupMsg);
      bApplied = hrTask >= 0;
      if (bApplied) {
        inputSrc = SourceView(input);
        hrTask = processor->DoTask(sourceInfo, nonROI, task.get(), pTaskData, inputSrc, output, pdExeTime);
        if (hrTask < 0) DebugMsg(pdExeTime ? kDoTaskTimedMsg : kDoTaskMsg, static_cast<unsigned>(hrTask));
      }
    }
    // The one-use source buffer goes with the task that read it.
    if (bApplied && input.pSrcOclMem && !input.pSrcBuffer) {
      clReleaseMemObject(input.pSrcOclMem);
      input.pSrcOclMem = nullptr;
    }
    outcome.Finish(processor, pTaskData, hrTask, id, bPerf, applySeconds, taskStart, kTearDownMsg);
  }
  SaveDebugPixelBuffer(output, 0, ROMMRGB_SPACE, "output");
  if (bPerf)
    PushPipelinePerf(PERF_LEVEL_TASK_SETUP_TO_APPLY, m_bEnableOCL ? "(OCL) Total" : "Total",
                                                PipelineNow() - callStart);
  return Fold(outcome.bFaceShape, outcome.combined, lastLookup);
}

HRESULT CImage::m_fnProcess(tagPixelBuffer& buffer, tagVxRECT rect, unsigned nStartIndex, TaskInfoList& tasks,
                            ImageSourceInfo& sourceInfo) {
  _ChkPtrRtn_(m_pEffectDataPool);
  const bool bPerf = RetouchModuleInfo::s_bEnablePerf;
  const bool bFit = !IsEmptyVxRect(rect);
  tagVxRECT fit{0, 0, 0, 0};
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
        const int n = processor->GetNeighborSize(sourceInfo, task.get());
        if (n != 0) {
          fit.left += n, fit.top += n, fit.right -= n, fit.bottom -= n;
          clampFit();
        }
      }
      tagPixelBuffer src = SourceView(buffer);
      if (processor->IsSupportInPlace()) {
        hrTask = processor->DoTask(sourceInfo, fit, task.get(), pTaskData, src, buffer, pdExeTime);
        if (hrTask < 0)
          DebugMsg("[Assert] pTaskProcessor->DoTask(sourceInfo, rectFitSrcROI, pTaskInfo, pTaskData, PixelBufferSrc, "
                   "PixelBufferIn%s) , Error! (No return) hr=%x",
                   pdExeTime ? ", pdExeTime" : "", static_cast<unsigned>(hrTask));
      } else {
        tagPixelBuffer scratch;
        scratch.nChannelNumber = 4;
        hrTask = processor->DoTask(sourceInfo, fit, task.get(), pTaskData, src, scratch, pdExeTime);
        if (hrTask < 0)
          DebugMsg("[Assert] pTaskProcessor->DoTask(sourceInfo, rectFitSrcROI, pTaskInfo, pTaskData, PixelBufferSrc, "
                   "PixelBufferOut%s) , Error! (No return) hr=%x",
                   pdExeTime ? ", pdExeTime" : "", static_cast<unsigned>(hrTask));
        lastLookup = processor->UpdateSrcROI(task.get(), sourceInfo.roiRegion, fit);
      }
    }
    outcome.Finish(processor, pTaskData, hrTask, id, bPerf, applySeconds, taskStart,
                   "[Assert] pTaskProcessor->TearDownTaskData(pTaskData) , Error! (No return) hr=%x");
    if (lastLookup < 0) break;
  }
  return Fold(outcome.bFaceShape, outcome.combined, lastLookup);
}

// ---- streamed blocks ----
//
// A block whose one group is in place and made only of pointwise tasks,
// read from a plain 16-bit source and written through the output task,
// needs no working block of its own: each piece of rows reads a batch of
// rows into a small kept buffer, runs the chain over it stripe by stripe
// while the rows are in cache and writes the batch's output rows. The
// source is read once and no block of the picture's size is touched
// afresh. The tasks are set up once, on a view of the block's source rows
// (the pixels a working block would hold); every pixel meets the same
// tasks in the same order, so the bytes and the results are those of the
// block read, run and written whole.

namespace {

// The rows a batch carries from the source to the output.
constexpr int64_t kStreamBatchBytes = 1024 * 1024;

}  // namespace

HRESULT CImage::m_fnStreamBlock(const SingleBlockItem& item, int nBlock, const COutputBufferSetting& setting,
                                bool& bStreamed, HRESULT& hrWrite) {
  bStreamed = false;
  hrWrite = S_OK;
  // Streamed rows have no per-task times: with performance logging on the
  // block runs through the task loop, which records them.
  if (!m_bFusePointwise || RetouchModuleInfo::s_bEnablePerf || m_bEnableOCL || m_bChunk || !m_pEffectDataPool ||
      !item.blockROI)
    return S_OK;
  if (item.vecTaskGroup.size() != 1 || item.unStartIndex != 0 || item.unStartGroup != 0) return S_OK;
  if (!setting.pBuffer && !setting.ppBuffer) return S_OK;
  const TaskInfoGroup* group = item.vecTaskGroup[0];
  const tagVxRECT rect = item.blockROI[nBlock];
  if (!group || !group->bInPlace || !IsSameVxRect(group->pROIInArray[nBlock], rect) ||
      !IsSameVxRect(group->pROIOutArray[nBlock], rect))
    return S_OK;
  // While the working picture's whole copy is not made, each batch is
  // converted from the registered rows as it is read, as that copy's
  // conversion converts them.
  tagBufferData src, pending;
  ImageSourceInfo sourceInfo;
  {
    std::lock_guard<std::mutex> lock(m_mutexPicture);
    src = m_BufferData;
    pending = m_PendingPicture;
    sourceInfo = m_SourceInfo;
  }
  bool bConvert = !src.pBuffer && pending.pBuffer;
  const int64_t w = rect.right - rect.left, h = rect.bottom - rect.top;
  if (src.ePixelFormat != PIXEL_ARGB64 || (!src.pBuffer && !bConvert) || w <= 0 || h <= 0 || rect.left < 0 ||
      rect.top < 0 || rect.right > src.nWidth || rect.bottom > src.nHeight || src.nStride < 8 * src.nWidth ||
      src.nStride % 2 != 0)
    return S_OK;
  BlockSource from;
  if (FamilyBlockSource(m_FamilyStates, rect, from) != S_FALSE) return S_OK;
  // Every task found and pointwise in one colour space, and the output's
  // processor made before the pieces look it up at once.
  std::vector<ChainLink> chain;
  for (const auto& task : group->vecPtrTaskInfos) {
    if (!task) continue;
    CBaseTaskProcessor* processor = nullptr;
    if (GetTaskProcesor(task, &processor) < 0 || !processor) return S_OK;
    if (!JoinsChain(processor, task.get(), chain.empty() ? processor->GetInputColorSpace()
                                                          : chain.front().processor->GetInputColorSpace()))
      return S_OK;
    chain.push_back({task.get(), processor});
  }
  if (chain.empty()) return S_OK;
  if (bConvert && chain.front().processor->GetInputColorSpace() != src.eColorSpace) {
    // Set-ups that convert the block's space work on its pixels: those of
    // the whole copy.
    const HRESULT hrPicture = MakeWorkingPicture();
    if (hrPicture < 0) return hrPicture;
    std::lock_guard<std::mutex> lock(m_mutexPicture);
    src = m_BufferData;
    sourceInfo = m_SourceInfo;
    bConvert = false;
  }
  {
    auto probe = std::make_shared<COutputBufferSetting>(&setting);
    probe->eFunctionID = FUNCTION_GET_BUFFER;
    CBaseTaskProcessor* output = nullptr;
    if (GetTaskProcesor(probe, &output) < 0 || !output) return S_OK;
  }
  bStreamed = true;
  s_nStreamedBlocks.fetch_add(1, std::memory_order_relaxed);

  // The writer's record as read under the lock: another thread may make
  // the whole copy (and set the object's records) while the pieces run.
  const ImageSourceInfo record = sourceInfo;
  sourceInfo.nBlockIndex = nBlock;
  sourceInfo.nBlockCount = m_nBlockCount;
  sourceInfo.rectGroupInput = group->pROIInArray[nBlock];
  sourceInfo.rectGroupOutput = group->pROIOutArray[nBlock];
  sourceInfo.rectBlock = rect;
  sourceInfo.rectBlockInput = group->pROISrcArray[nBlock];
  sourceInfo.rectGroupNeeded = rect;

  const int64_t rowBytes = 4 * w * static_cast<int64_t>(sizeof(PIXEL));
  const int64_t batchRows = std::min<int64_t>(h, std::max<int64_t>(1, kStreamBatchBytes / rowBytes));
  // The block's record as the read would make it, over the source's rows;
  // without them, over a batch buffer (the set-ups read no pixel).
  WorkBlock setupRows(m_WorkBuffers);
  tagPixelBuffer block;
  if (bConvert) {
    setupRows.p = m_WorkBuffers.Take(static_cast<size_t>(batchRows * rowBytes), false);
    if (!setupRows.p) return E_OUTOFMEMORY;
    block.pBuffer = static_cast<PIXEL*>(setupRows.p);
    block.nStride = static_cast<int>(4 * w);
  } else {
    block.pBuffer = reinterpret_cast<PIXEL*>(src.pBuffer) + rect.top * (src.nStride / 2) + 4 * rect.left;
    block.nStride = src.nStride / 2;
  }
  block.nWidth = static_cast<int>(w);
  block.nHeight = static_cast<int>(h);
  block.nChannelNumber = 4;
  block.nColorDepth = src.nColorDepth;
  block.nChannelBoundary = src.nChannelBoundary;
  block.eColorSpace = src.eColorSpace;
  block.rawInfo = src.rawInfo;
  const tagVxRECT nonROI{0, 0, 0, 0};
  for (ChainLink& link : chain)
    link.hr = Setup(link.processor, sourceInfo, block, nonROI, link.task, &link.data,
                    m_pEffectDataPool->GetEffectData(link.task->eFunctionID, link.task->eEffectVersion), false,
                    kSetupWithDataMsg, kSetupMsg);
  // The set-ups' buffer serves a batch now.
  m_WorkBuffers.Give(setupRows.p);
  setupRows.p = nullptr;

  const int64_t stripeRows = std::max<int64_t>(1, kChainStripeBytes / rowBytes);
  const size_t nLinks = chain.size();
  // By the first row of each batch: the tasks' results and the write's.
  std::vector<HRESULT> results(static_cast<size_t>(h) * nLinks, S_OK);
  std::vector<HRESULT> writes(static_cast<size_t>(h), S_OK);
  std::vector<char> batchAt(static_cast<size_t>(h), 0);
  std::atomic<bool> bCancelled{false};
  const pipelinerows::RowPieces::Rows pieces = [&](int64_t first, int64_t last) -> HRESULT {
    PIXEL* buffer = static_cast<PIXEL*>(m_WorkBuffers.Take(static_cast<size_t>(batchRows * rowBytes), false));
    if (!buffer) return E_OUTOFMEMORY;
    HRESULT hrRead = S_OK;
    for (int64_t at = first; at < last; at += batchRows) {
      const int64_t n = std::min<int64_t>(batchRows, last - at);
      const tagVxRECT rows{rect.left, rect.top + at, rect.right, rect.top + at + n};
      tagPixelBuffer batch;
      hrRead = bConvert ? m_fnReadRegionToWorkingSpace(pending, batch, rows, buffer)
                        : m_fnReadInputRegion(src, batch, rows, buffer, nullptr);
      if (hrRead < 0) break;
      batchAt[static_cast<size_t>(at)] = 1;
      if (m_bCancel.load(std::memory_order_acquire)) bCancelled.store(true, std::memory_order_relaxed);
      for (int64_t s = 0; s < n && !bCancelled.load(std::memory_order_relaxed); s += stripeRows) {
        tagPixelBuffer stripe = block;
        stripe.pBuffer = buffer + s * batch.nStride;
        stripe.nStride = batch.nStride;
        stripe.nHeight = static_cast<int>(std::min<int64_t>(stripeRows, n - s));
        for (size_t k = 0; k < nLinks; ++k) {
          ChainLink& link = chain[k];
          if (link.hr < 0) continue;
          HRESULT& kept = results[static_cast<size_t>(at) * nLinks + k];
          tagPixelBuffer source = stripe;
          const HRESULT hr = link.processor->DoTask(sourceInfo, nonROI, link.task, link.data, source, stripe, nullptr);
          if (kept >= 0) kept = hr;  // the first failing stripe's, else the last's
        }
        batch.eColorSpace = stripe.eColorSpace;
        batch.nChannelBoundary = stripe.nChannelBoundary;
      }
      writes[static_cast<size_t>(at)] =
          m_fnProcessBlockOutput(batch, rows, rows, pipelinerows::OutputRows(setting, rect.top, rows.top, rows.bottom),
                                 &record);
    }
    m_WorkBuffers.Give(buffer);
    return hrRead;
  };
  const HRESULT hrRun = RetouchModuleInfo::s_bEnableSBMT ? pipelinerows::RowPieces::Run(pieces, 0, h, rowBytes)
                                                          : pieces(0, h);
  Outcome outcome;
  for (size_t k = 0; k < nLinks; ++k) {
    ChainLink& link = chain[k];
    if (link.hr >= 0) {
      // The first failing batch's in row order, else the last batch's.
      for (int64_t at = 0; at < h; ++at) {
        if (!batchAt[static_cast<size_t>(at)]) continue;
        link.hr = results[static_cast<size_t>(at) * nLinks + k];
        if (link.hr < 0) break;
      }
      if (link.hr < 0) DebugMsg(kDoTaskMsg, static_cast<unsigned>(link.hr));
    }
    outcome.Finish(link.processor, link.data, link.hr, link.task->eFunctionID, false, 0.0, 0.0, kTearDownMsg);
  }
  for (HRESULT hr : writes) hrWrite |= hr;
  if (hrRun < 0) return hrRun;
  return Fold(outcome.bFaceShape, outcome.combined, bCancelled.load() ? E_FAIL : S_OK);
}
