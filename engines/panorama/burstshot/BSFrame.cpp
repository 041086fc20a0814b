// The burst-shot tool's interface: the host's callbacks, the production run,
// the stage worker with its one notification per stage, cancel and the
// progress table. The interface steps, the frame list, the stage worker and
// the progress rows serve the cinemagraph tool as well, through its own
// members, codes and rows (ProductionTool).
//
// Threads. Every operation runs on the host's thread; a stage runs on the
// job thread, one at a time: each stage request, the frame-list check of
// BSAnalyze and BSProcess (which read and write the run's lists), the run's
// start and end and every change of the callbacks first wait for the stage
// before them and join its thread. m_bCancel is raised under the tool's
// cancel lock (m_csBSLock) and polled without it.
#include <iterator>
#include <new>

#include "panorama/base/DebugMsg.h"
#include "panorama/engine/PanoramaProcess.h"

namespace panorama {

namespace {

constexpr uint32_t kRandomSeed = 17;

const char kSetProcessDataSignature[] = "bool PanoramaProcess::BSSetProcessData(Burst_Shot_Process_Data &)";

}  // namespace

const PanoramaProcess::ProductionTool PanoramaProcess::kBurstShotTool = {
    &PanoramaProcess::m_pBSUserData,         &PanoramaProcess::m_pfnBSRequestImageBuffer,
    &PanoramaProcess::m_pfnBSRequestImageSize, &PanoramaProcess::m_pBSNotifyUserData,
    &PanoramaProcess::m_pfnBSNotify,         &PanoramaProcess::m_pBSProgressUserData,
    &PanoramaProcess::m_pfnBSUpdateProgress, &PanoramaProcess::m_bBSInitialized,
    &PanoramaProcess::m_bBSProductionStarted, &PanoramaProcess::m_nBSState,
    &PanoramaProcess::m_vecBSProgress,       &PanoramaProcess::m_csBSProgress,
    &PanoramaProcess::m_csBSLock,            kBSProgressRows,
    std::size(kBSProgressRows),              &PanoramaProcess::StartBurstShot,
    &PanoramaProcess::EndBurstShot,          BS_START_PRODUCTION,
    BS_END_PRODUCTION,                       BS_IDLE};

// ---- IBurstShot2 ----

HRESULT PanoramaProcess::BSInitialize(void* pUserData, PA_RequestImageBufferFn pfnRequestImageBuffer,
                                      PA_RequestImageSizeFn pfnRequestImageSize, void* pNotifyUserData,
                                      BS_NotifyFn pfnNotify, void* pProgressUserData,
                                      BS_ProgressFn pfnUpdateProgress) {
  const HRESULT hr = InitializeTool(kBurstShotTool, pUserData, pfnRequestImageBuffer, pfnRequestImageSize,
                                    pNotifyUserData, pfnNotify, pProgressUserData, pfnUpdateProgress);
  // The process stage's matting; without it the subjects keep hard edges.
  if (hr == S_OK) m_pBSSoftMasking = BSNewSoftMasking();
  return hr;
}

HRESULT PanoramaProcess::BSUnInitialize() {
  const HRESULT hr = UnInitializeTool(kBurstShotTool);
  if (hr == S_OK) m_pBSSoftMasking.reset();
  return hr;
}

HRESULT PanoramaProcess::BSStartProduction() { return StartToolProduction(kBurstShotTool); }

HRESULT PanoramaProcess::BSAnalyze(Burst_Shot_Process_Data& data) {
  if (!m_bBSInitialized || !m_bBSProductionStarted) return E_FAIL;
  try {
    if (!WaitForJob()) return E_FAIL;
    // A second frame list in one run would be appended to the first, and the
    // subjects written back past the end of the host's shorter entry array:
    // the host ends the run and starts a new one first.
    if (!m_vImagePaths.empty()) return E_FAIL;
    if (BSSetProcessData(data) != S_OK) return E_INVALIDARG;
    return StartBurstShotStage(&PanoramaProcess::DoBurstShotAnalyze, BS_NOTIFY_END_ANALYZE,
                               BS_NOTIFY_END_ANALYZE_FAIL, &PanoramaProcess::FreeResources);
  } catch (const std::bad_alloc&) {
    m_vImagePaths.clear();
    return E_OUTOFMEMORY;
  } catch (...) {
    m_vImagePaths.clear();
    return E_FAIL;
  }
}

HRESULT PanoramaProcess::BSProcess(Burst_Shot_Process_Data& data) {
  if (!m_bBSInitialized || !m_bBSProductionStarted) return E_FAIL;
  try {
    if (!WaitForJob()) return E_FAIL;
    if (!BSUpdateSegmentData(data)) return E_FAIL;
    return StartBurstShotStage(&PanoramaProcess::DoBurstShotProcess, BS_NOTIFY_END_PROCESS,
                               BS_NOTIFY_END_PROCESS_FAIL, nullptr);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT PanoramaProcess::BSRender(Burst_Shot_Render_Data& data) {
  if (!m_bBSInitialized || !m_bBSProductionStarted) return E_FAIL;
  // The stage writes its rows into p_data with the request's stride: a
  // request without pixels or with rows shorter than the pixels it asks for
  // would be written past the host's buffer.
  if (!BSIsRenderRequestUsable(data.p_data, data.bpp, data.stride, data.width)) return E_FAIL;
  // The render request is the stage's input: the stage before is waited for
  // before it changes.
  if (!WaitForJob()) return E_FAIL;
  m_renderRequest = data;
  m_nBlendingMode = data.blending_mode;
  m_nShowCount = data.show_count;
  return StartBurstShotStage(&PanoramaProcess::DoBurstShotRender, BS_NOTIFY_END_RENDER, BS_NOTIFY_END_RENDER_FAIL,
                             nullptr);
}

HRESULT PanoramaProcess::BSGifRender(Burst_Shot_Gif_Render_Data& data) {
  if (!m_bBSInitialized || !m_bBSProductionStarted) return E_FAIL;
  // Refused as in BSRender: the rows would be written past the host's buffer.
  if (!BSIsRenderRequestUsable(data.p_data, data.bpp, data.stride, data.width)) return E_FAIL;
  if (!WaitForJob()) return E_FAIL;
  m_renderRequest = Burst_Shot_Render_Data{data.width,    data.height, data.bpp,           data.stride,
                                           data.reserved, data.p_data, data.blending_mode, m_nShowCount};
  m_nBlendingMode = data.blending_mode;
  m_nGifFrameIndex = data.frame_index;
  return StartBurstShotStage(&PanoramaProcess::DoBurstShotGifRender, BS_NOTIFY_END_RENDER,
                             BS_NOTIFY_END_RENDER_FAIL, nullptr);
}

HRESULT PanoramaProcess::BSEndProduction() { return EndToolProduction(kBurstShotTool); }

HRESULT PanoramaProcess::BSGetOutputData(Burst_Shot_Output_Data* pData) {
  if (!pData) return E_FAIL;
  *pData = m_outputData;
  return S_OK;
}

HRESULT PanoramaProcess::BSGetCurrentStatus(int32_t* pState) { return GetToolStatus(kBurstShotTool, pState); }

HRESULT PanoramaProcess::BSGetCurrentProgress(float* pProgress) { return GetToolProgress(kBurstShotTool, pProgress); }

HRESULT PanoramaProcess::BSCancel() { return CancelTool(kBurstShotTool); }

HRESULT PanoramaProcess::BSGifGetOutputData(Burst_Shot_Gif_Output_Data* pData) {
  if (!pData) return E_FAIL;
  // A render still running reads the labels and counts relabelled here.
  if (!WaitForJob()) return E_FAIL;
  m_nShowCount = pData->show_count;
  m_nGifWindow = pData->window;
  BSCalculateGifShowIndex();
  pData->width = m_outputData.width;
  pData->height = m_outputData.height;
  pData->reserved = m_outputData.reserved;
  pData->bpp = m_outputData.bpp;
  pData->stride = m_outputData.stride;
  pData->frame_count = m_nGifFrameCount;
  return S_OK;
}

// ---- the run ----

void PanoramaProcess::StartBurstShot() { StartToolRun(kBurstShotTool); }

void PanoramaProcess::EndBurstShot() {
  EndToolRun(kBurstShotTool);
  m_pBSProcessData = nullptr;
}

void PanoramaProcess::ResetStates() {
  engutil::PAutoLock lock(m_csBSLock);
  m_bCancel.store(false, std::memory_order_relaxed);
}

HRESULT PanoramaProcess::BSSetProcessData(Burst_Shot_Process_Data& data) {
  DebugMsg("INTERFACE: %s%s", kSetProcessDataSignature, "() entry");
  const Burst_Shot_Rect* subject = data.p_base_object;
  // Negative sides are as empty as zero ones.
  if (data.image_count <= 0 || !subject || subject->width <= 0 || subject->height <= 0 || data.base_index < 0 ||
      data.base_index >= data.image_count || !data.image_paths || !data.p_objects)
    return E_INVALIDARG;
  bool listed = false;
  const bool allPassed = TakeFrameList(data.image_paths, data.image_count, data.base_index, listed);
  if (!listed) return E_INVALIDARG;
  if (allPassed) {
    m_rcBaseObject = engutil::QvRect{subject->x, subject->y, subject->width, subject->height};
    m_pBSProcessData = &data;
  }
  DebugMsg("INTERFACE: %s%s", kSetProcessDataSignature, "() end");
  if (!allPassed) return E_INVALIDARG;
  // The subject covers at most 95 % of the frame; its area is formed in 64
  // bits, so no side pair wraps into a small product.
  const float frameShare = static_cast<float>(m_nWorkWidth) * 0.95f * static_cast<float>(m_nWorkHeight);
  const float area = static_cast<float>(int64_t{subject->width} * subject->height);
  if (frameShare < area) {
    // A refused list leaves no frames, so the host may send a corrected one
    // in the same run.
    m_vImagePaths.clear();
    return E_INVALIDARG;
  }
  return S_OK;
}

bool PanoramaProcess::TakeFrameList(char* const* paths, int32_t count, int32_t baseIndex, bool& listed) {
  listed = false;
  int width = 0;
  int height = 0;
  const char* basePath = paths[baseIndex];
  if (!basePath || !RequestImageSize(basePath, width, height)) {
    DebugMsg("RequestImageSize Fail !");
    return false;
  }
  listed = true;
  for (int32_t i = 0; i < count; ++i) {
    const char* path = paths[i];
    int frameWidth = 0;
    int frameHeight = 0;
    if (!path || !RequestImageSize(path, frameWidth, frameHeight)) {
      DebugMsg("RequestImageSize Fail !");
      m_vImagePaths.clear();
      return false;
    }
    if (frameWidth != width || frameHeight != height) {
      DebugMsg("Fail of different resolution !");
      m_vImagePaths.clear();
      return false;
    }
    m_vImagePaths.emplace_back(path);
  }
  m_nImageCount.store(static_cast<int32_t>(m_vImagePaths.size()), std::memory_order_relaxed);
  m_nBaseIndex = baseIndex;
  m_nWorkWidth = width;
  m_nWorkHeight = height;
  return true;
}

// ---- the stage worker ----

HRESULT PanoramaProcess::StartBurstShotStage(ThreadBurstShotWorkerParam::Stage stage, BS_Notify success,
                                             BS_Notify failure, ThreadBurstShotWorkerParam::CleanUp cleanUp) {
  return StartToolStage(m_bsWorkerParam, &PanoramaProcess::ThreadBurstShotWorker, stage, success, failure, cleanUp);
}

void* PanoramaProcess::ThreadBurstShotWorker(void* param) {
  const ThreadBurstShotWorkerParam job = *static_cast<ThreadBurstShotWorkerParam*>(param);
  PanoramaProcess& engine = *job.pOwner;
  engine.RunStageWorker(job, BS_NOTIFY_END_CANCEL, BS_NOTIFY_OUT_OF_MEMORY, engine.m_pBSNotifyUserData,
                        engine.m_pfnBSNotify);
  return nullptr;
}

HRESULT PanoramaProcess::StartToolStage(ThreadBurstShotWorkerParam& job, engutil::PThreadFunction worker,
                                        ThreadBurstShotWorkerParam::Stage stage, int32_t success, int32_t failure,
                                        ThreadBurstShotWorkerParam::CleanUp cleanUp) {
  // The worker of the stage before reads `job`: it is joined first.
  if (!WaitForJob()) return E_FAIL;
  job.pOwner = this;
  job.eSuccess = success;
  job.eFailure = failure;
  job.pStage = stage;
  job.pCleanUp = cleanUp;
  return StartJobThread(worker, &job);
}

void PanoramaProcess::RunStageWorker(const ThreadBurstShotWorkerParam& job, int32_t cancelled, int32_t outOfMemory,
                                     void* const& notifyContext, const BS_NotifyFn& notify) {
  MarkJobThread();
  while (m_threadJob.WaitForStart()) {
    int32_t code = cancelled;
    bool result = false;
    if (!IsCancelled()) {
      bool threw = false;
      try {
        result = (this->*job.pStage)();
        if (!IsCancelled()) code = result ? job.eSuccess : job.eFailure;
      } catch (const std::bad_alloc& e) {
        threw = true;
        DebugMsg("%s", e.what());
        if (!IsCancelled()) code = outOfMemory;
      } catch (...) {
        threw = true;
        if (!IsCancelled()) code = job.eFailure;
      }
      if ((threw || !result) && job.pCleanUp) {
        try {
          (this->*job.pCleanUp)();
        } catch (...) {
          // The clean-up only frees; the failure is reported by its code.
        }
      }
    }
    ResetStates();
    if (notifyContext && notify) {
      try {
        notify(notifyContext, code);
      } catch (...) {
        // A host callback that throws must not end the worker.
      }
    }
    m_threadJob.SignalComplete();
  }
}

// ---- the analyze stage ----

bool PanoramaProcess::DoBurstShotAnalyze() {
  static const char signature[] = "bool PanoramaProcess::DoBurstShotAnalyze()";
  DebugMsg("INTERFACE: %s%s", signature, "() entry");
  if (IsCancelled() || !BSFeatureExtraction()) return false;
  if (IsCancelled() || !BSImageAlignment()) return false;
  if (IsCancelled() || !BSToneMatching()) return false;
  if (IsCancelled() || !BSObjectBoundaryDetection()) return false;
  BSSetObjectData();
  DebugMsg("INTERFACE: %s%s", signature, "() end");
  return true;
}

// ---- progress ----

BSProgressElement* PanoramaProcess::BSGetProgressElement(int32_t state) {
  return FindProgressRow(m_vecBSProgress, state);
}

void PanoramaProcess::BSInitializeProgressBar(BSProgressElement* row, int32_t steps) {
  PrepareProgressRow(m_csBSProgress, row, steps);
}

void PanoramaProcess::BSPlusOneLevelProgressBar(BSProgressElement* row) { AdvanceToolRow(kBurstShotTool, row); }

float PanoramaProcess::BSGetCurrentProgress(int32_t state) {
  return ProgressRowValue(m_csBSProgress, m_vecBSProgress, state);
}


// ---- either tool's interface steps ----

HRESULT PanoramaProcess::InitializeTool(const ProductionTool& tool, void* pUserData,
                                        PA_RequestImageBufferFn pfnRequestImageBuffer,
                                        PA_RequestImageSizeFn pfnRequestImageSize, void* pNotifyUserData,
                                        BS_NotifyFn pfnNotify, void* pProgressUserData,
                                        BS_ProgressFn pfnUpdateProgress) {
  if (!pUserData || !pfnRequestImageBuffer || !pfnRequestImageSize || !pNotifyUserData || !pfnNotify ||
      !pProgressUserData || !pfnUpdateProgress)
    return E_POINTER;
  try {
    // A stage still running reads the callbacks it started with.
    if (!WaitForJob()) return E_FAIL;
    StoreToolCallbacks(tool, pUserData, pfnRequestImageBuffer, pfnRequestImageSize, pNotifyUserData, pfnNotify,
                       pProgressUserData, pfnUpdateProgress);
    m_threadPool.CreateThread(m_nThreadCount, m_nThreadCount);
    this->*tool.pInitialized = true;
    AppendProgressRows(this->*tool.pRowLock, this->*tool.pRows, tool.pRowTable, tool.nRowCount);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
  return S_OK;
}

void PanoramaProcess::StoreToolCallbacks(const ProductionTool& tool, void* pUserData,
                                         PA_RequestImageBufferFn pfnRequestImageBuffer,
                                         PA_RequestImageSizeFn pfnRequestImageSize, void* pNotifyUserData,
                                         BS_NotifyFn pfnNotify, void* pProgressUserData,
                                         BS_ProgressFn pfnUpdateProgress) {
  this->*tool.pUserData = pUserData;
  this->*tool.pfnRequestImageBuffer = pfnRequestImageBuffer;
  this->*tool.pfnRequestImageSize = pfnRequestImageSize;
  this->*tool.pNotifyUserData = pNotifyUserData;
  this->*tool.pfnNotify = pfnNotify;
  this->*tool.pProgressUserData = pProgressUserData;
  this->*tool.pfnUpdateProgress = pfnUpdateProgress;
}

HRESULT PanoramaProcess::UnInitializeTool(const ProductionTool& tool) {
  // The run goes on, but a running stage is waited for: it reads the
  // callbacks cleared here, and a process stage works with the soft-masking
  // object that BSUnInitialize destroys. The stage notifies before the
  // callbacks go.
  if (!WaitForJob()) return E_FAIL;
  StoreToolCallbacks(tool, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  this->*tool.pInitialized = false;
  return S_OK;
}

HRESULT PanoramaProcess::StartToolProduction(const ProductionTool& tool) {
  if (!(this->*tool.pInitialized)) return E_FAIL;
  // A stage of the run before still draws samples and reads the flags.
  if (!WaitForJob()) return E_FAIL;
  (this->*tool.pState).store(tool.eStart, std::memory_order_relaxed);
  BSProgressElement* row = FindProgressRow(this->*tool.pRows, tool.eStart);
  PrepareProgressRow(this->*tool.pRowLock, row, 1);
  (this->*tool.pStartRun)();
  LoadTuning(kBatchTuning);
  AdvanceToolRow(tool, row);
  return S_OK;
}

void PanoramaProcess::StartToolRun(const ProductionTool& tool) {
  this->*tool.pProductionStarted = true;
  m_bMemoryFits = true;
  ResetStates();
  m_bIdentityAlignment = false;
  m_random.Seed(kRandomSeed);
}

HRESULT PanoramaProcess::EndToolProduction(const ProductionTool& tool) {
  if (!(this->*tool.pInitialized)) return E_FAIL;
  // The end waits for the stage, which its own thread cannot.
  if (OnJobThread()) return E_FAIL;
  (this->*tool.pState).store(tool.eEnd, std::memory_order_relaxed);
  (this->*tool.pEndRun)();
  (this->*tool.pState).store(tool.eIdle, std::memory_order_relaxed);
  return S_OK;
}

void PanoramaProcess::EndToolRun(const ProductionTool& tool) {
  this->*tool.pProductionStarted = false;
  CancelTool(tool);
  WaitForJob();
  FreeResources();
}

HRESULT PanoramaProcess::CancelTool(const ProductionTool& tool) {
  engutil::PAutoLock lock(this->*tool.pCancelLock);
  m_bCancel.store(true, std::memory_order_relaxed);
  return S_OK;
}

HRESULT PanoramaProcess::GetToolStatus(const ProductionTool& tool, int32_t* pState) {
  if (!pState) return E_FAIL;
  *pState = (this->*tool.pState).load(std::memory_order_relaxed);
  return S_OK;
}

HRESULT PanoramaProcess::GetToolProgress(const ProductionTool& tool, float* pProgress) {
  if (!pProgress) return E_FAIL;
  *pProgress = ProgressRowValue(this->*tool.pRowLock, this->*tool.pRows,
                                (this->*tool.pState).load(std::memory_order_relaxed));
  return S_OK;
}

void PanoramaProcess::EnterToolStage(const ProductionTool& tool, int32_t state, int32_t steps) {
  (this->*tool.pState).store(state, std::memory_order_relaxed);
  PrepareProgressRow(this->*tool.pRowLock, FindProgressRow(this->*tool.pRows, state), steps);
}

void PanoramaProcess::AdvanceToolStage(const ProductionTool& tool, int32_t state) {
  AdvanceToolRow(tool, FindProgressRow(this->*tool.pRows, state));
}

void PanoramaProcess::AdvanceToolRow(const ProductionTool& tool, BSProgressElement* row) {
  if (!row) return;
  const float value = StepProgressRow(this->*tool.pRowLock, *row);
  void* context = this->*tool.pProgressUserData;
  const BS_ProgressFn report = this->*tool.pfnUpdateProgress;
  if (context && report) report(context, (this->*tool.pState).load(std::memory_order_relaxed), value);
}

// ---- progress rows of either tool ----

void PanoramaProcess::AppendProgressRows(engutil::PCritSec& lock, std::vector<BSProgressElement>& rows,
                                         const BSProgressRow* from, size_t count) {
  engutil::PAutoLock hold(lock);
  for (size_t i = 0; i < count; ++i) {
    BSProgressElement row;
    row.eState = from[i].eState;
    row.fStart = from[i].fStart;
    row.fSpan = from[i].fEnd - from[i].fStart;
    rows.push_back(row);
  }
}

BSProgressElement* PanoramaProcess::FindProgressRow(std::vector<BSProgressElement>& rows, int32_t state) {
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    if (it->eState == state) return &*it;
  }
  return nullptr;
}

void PanoramaProcess::PrepareProgressRow(engutil::PCritSec& lock, BSProgressElement* row, int32_t steps) {
  if (!row) return;
  engutil::PAutoLock hold(lock);
  row->fCurrent = row->fStart;
  row->nDone = 0;
  row->nSteps = steps;
  // No step count spreads nothing: the first step then lands on the end.
  row->fStep = steps > 0 ? row->fSpan / static_cast<float>(steps) : row->fSpan;
}

float PanoramaProcess::StepProgressRow(engutil::PCritSec& lock, BSProgressElement& row) {
  engutil::PAutoLock hold(lock);
  if (row.nDone + 1 == row.nSteps) {
    row.fCurrent = row.fStart + row.fSpan;
  } else {
    row.fCurrent += row.fStep;
  }
  ++row.nDone;
  return row.fCurrent;
}

float PanoramaProcess::ProgressRowValue(engutil::PCritSec& lock, std::vector<BSProgressElement>& rows,
                                        int32_t state) {
  engutil::PAutoLock hold(lock);
  const BSProgressElement* row = FindProgressRow(rows, state);
  return row ? row->fCurrent : 0.0f;
}

// ---- diagnostics hooks ----

void PanoramaProcess::_bs_debug_SetPrintFolder(const char*) {}

void PanoramaProcess::_bs_debug_SetPrintBaseFolder(const char* folder) {
  m_debugInfo.strBaseFolder = folder ? folder : "";
}

void PanoramaProcess::_bs_debug_DumpImage(const wchar_t*, const engutil::QvImage*) {}
void PanoramaProcess::_bs_debug_DumpImage(const char*, const engutil::QvImage*) {}
void PanoramaProcess::_bs_debug_DumpImage(const char*, int32_t, const engutil::QvImage*) {}
void PanoramaProcess::_bs_debug_DumpImageCurrent(const char*, const engutil::QvImage*) {}
void PanoramaProcess::_bs_debug_DumpImageForTestHomography(const char*, const float*) {}
void PanoramaProcess::_bs_debug_DumpImageForTestHomography(const char*, int32_t, const float*) {}

}  // namespace panorama
