// The burst-shot tool's interface: the host's callbacks, the production run,
// the stage worker with its one notification per stage, cancel and the
// progress table.
//
// Threads. Every operation runs on the host's thread; a stage runs on the
// job thread, one at a time: each stage request, the frame-list check of
// BSAnalyze and BSProcess (which read and write the run's lists), the run's
// start and end and every change of the callbacks first wait for the stage
// before them and join its thread. m_bCancel is raised under m_csBSLock and polled without it.
#include <new>

#include "panorama/PanoramaProcess/DebugMsg.h"
#include "panorama/PanoramaProcess/PanoramaProcess.h"

namespace panorama {

namespace {

constexpr uint32_t kRandomSeed = 17;

const char kSetProcessDataSignature[] = "bool PanoramaProcess::BSSetProcessData(Burst_Shot_Process_Data &)";

}  // namespace

// ---- IBurstShot2 ----

HRESULT PanoramaProcess::BSInitialize(void* pUserData, PA_RequestImageBufferFn pfnRequestImageBuffer,
                                      PA_RequestImageSizeFn pfnRequestImageSize, void* pNotifyUserData,
                                      BS_NotifyFn pfnNotify, void* pProgressUserData,
                                      BS_ProgressFn pfnUpdateProgress) {
  if (!pUserData || !pfnRequestImageBuffer || !pfnRequestImageSize || !pNotifyUserData || !pfnNotify ||
      !pProgressUserData || !pfnUpdateProgress)
    return E_POINTER;
  try {
    // A stage still running reads the callbacks it started with.
    WaitForJob();
    StoreBurstShotCallbacks(pUserData, pfnRequestImageBuffer, pfnRequestImageSize, pNotifyUserData, pfnNotify,
                            pProgressUserData, pfnUpdateProgress);
    m_threadPool.CreateThread(m_nThreadCount, m_nThreadCount);
    m_bBSInitialized = true;
    BSInitializeProgressInfo();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
  return S_OK;
}

HRESULT PanoramaProcess::BSUnInitialize() {
  // The run and a running stage go on; the stage notifies before the
  // callbacks go.
  WaitForJob();
  StoreBurstShotCallbacks(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  m_bBSInitialized = false;
  return S_OK;
}

HRESULT PanoramaProcess::BSStartProduction() {
  if (!m_bBSInitialized) return E_FAIL;
  // A stage of the run before still draws samples and reads the flags.
  WaitForJob();
  SetBurstShotState(BS_START_PRODUCTION);
  BSProgressElement* row = BSGetProgressElement(BS_START_PRODUCTION);
  BSInitializeProgressBar(row, 1);
  StartBurstShot();
  LoadTuning(kBatchTuning);
  BSPlusOneLevelProgressBar(row);
  return S_OK;
}

HRESULT PanoramaProcess::BSAnalyze(Burst_Shot_Process_Data& data) {
  if (!m_bBSInitialized || !m_bBSProductionStarted) return E_FAIL;
  try {
    WaitForJob();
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
    WaitForJob();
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
  if (!BSIsRenderRequestUsable(data.p_data, data.bpp, data.stride, data.width)) return E_FAIL;
  // The render request is the stage's input: the stage before is waited for
  // before it changes.
  WaitForJob();
  m_renderRequest = data;
  m_nBlendingMode = data.blending_mode;
  m_nShowCount = data.show_count;
  return StartBurstShotStage(&PanoramaProcess::DoBurstShotRender, BS_NOTIFY_END_RENDER, BS_NOTIFY_END_RENDER_FAIL,
                             nullptr);
}

HRESULT PanoramaProcess::BSGifRender(Burst_Shot_Gif_Render_Data& data) {
  if (!m_bBSInitialized || !m_bBSProductionStarted) return E_FAIL;
  if (!BSIsRenderRequestUsable(data.p_data, data.bpp, data.stride, data.width)) return E_FAIL;
  WaitForJob();
  m_renderRequest = Burst_Shot_Render_Data{data.width,    data.height, data.bpp,           data.stride,
                                           data.reserved, data.p_data, data.blending_mode, m_nShowCount};
  m_nBlendingMode = data.blending_mode;
  m_nGifFrameIndex = data.frame_index;
  return StartBurstShotStage(&PanoramaProcess::DoBurstShotGifRender, BS_NOTIFY_END_RENDER,
                             BS_NOTIFY_END_RENDER_FAIL, nullptr);
}

HRESULT PanoramaProcess::BSEndProduction() {
  if (!m_bBSInitialized) return E_FAIL;
  SetBurstShotState(BS_END_PRODUCTION);
  EndBurstShot();
  SetBurstShotState(BS_IDLE);
  return S_OK;
}

HRESULT PanoramaProcess::BSGetOutputData(Burst_Shot_Output_Data* pData) {
  if (!pData) return E_FAIL;
  *pData = m_outputData;
  return S_OK;
}

HRESULT PanoramaProcess::BSGetCurrentStatus(int32_t* pState) {
  if (!pState) return E_FAIL;
  *pState = m_nBSState.load(std::memory_order_relaxed);
  return S_OK;
}

HRESULT PanoramaProcess::BSGetCurrentProgress(float* pProgress) {
  if (!pProgress) return E_FAIL;
  *pProgress = BSGetCurrentProgress(m_nBSState.load(std::memory_order_relaxed));
  return S_OK;
}

HRESULT PanoramaProcess::BSCancel() {
  engutil::PAutoLock lock(m_csBSLock);
  m_bCancel.store(true, std::memory_order_relaxed);
  return S_OK;
}

HRESULT PanoramaProcess::BSGifGetOutputData(Burst_Shot_Gif_Output_Data* pData) {
  if (!pData) return E_FAIL;
  // A render still running reads the labels and counts relabelled here.
  WaitForJob();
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

void PanoramaProcess::StoreBurstShotCallbacks(void* pUserData, PA_RequestImageBufferFn pfnRequestImageBuffer,
                                              PA_RequestImageSizeFn pfnRequestImageSize, void* pNotifyUserData,
                                              BS_NotifyFn pfnNotify, void* pProgressUserData,
                                              BS_ProgressFn pfnUpdateProgress) {
  m_pBSUserData = pUserData;
  m_pfnBSRequestImageBuffer = pfnRequestImageBuffer;
  m_pfnBSRequestImageSize = pfnRequestImageSize;
  m_pBSNotifyUserData = pNotifyUserData;
  m_pfnBSNotify = pfnNotify;
  m_pBSProgressUserData = pProgressUserData;
  m_pfnBSUpdateProgress = pfnUpdateProgress;
}

// ---- the run ----

void PanoramaProcess::StartBurstShot() {
  m_bBSProductionStarted = true;
  m_bMemoryFits = true;
  ResetStates();
  m_bIdentityAlignment = false;
  m_random.Seed(kRandomSeed);
}

void PanoramaProcess::EndBurstShot() {
  m_bBSProductionStarted = false;
  {
    engutil::PAutoLock lock(m_csBSLock);
    m_bCancel.store(true, std::memory_order_relaxed);
  }
  WaitForJob();
  FreeResources();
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
  int baseWidth = 0;
  int baseHeight = 0;
  const char* basePath = data.image_paths[data.base_index];
  if (!basePath || !RequestImageSize(basePath, baseWidth, baseHeight)) {
    DebugMsg("RequestImageSize Fail !");
    return E_INVALIDARG;
  }
  bool allPassed = true;
  for (int32_t i = 0; i < data.image_count; ++i) {
    const char* path = data.image_paths[i];
    int width = 0;
    int height = 0;
    if (!path || !RequestImageSize(path, width, height)) {
      DebugMsg("RequestImageSize Fail !");
      allPassed = false;
      break;
    }
    if (width != baseWidth || height != baseHeight) {
      DebugMsg("Fail of different resolution !");
      allPassed = false;
      break;
    }
    m_vImagePaths.emplace_back(path);
  }
  if (!allPassed) {
    m_vImagePaths.clear();
  } else {
    m_nImageCount.store(static_cast<int32_t>(m_vImagePaths.size()), std::memory_order_relaxed);
    m_nBaseIndex = data.base_index;
    m_nWorkWidth = baseWidth;
    m_nWorkHeight = baseHeight;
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

// ---- the stage worker ----

HRESULT PanoramaProcess::StartBurstShotStage(ThreadBurstShotWorkerParam::Stage stage, BS_Notify success,
                                             BS_Notify failure, ThreadBurstShotWorkerParam::CleanUp cleanUp) {
  // The worker of the stage before reads m_bsWorkerParam: it is joined first.
  WaitForJob();
  m_bsWorkerParam.pOwner = this;
  m_bsWorkerParam.eSuccess = success;
  m_bsWorkerParam.eFailure = failure;
  m_bsWorkerParam.pStage = stage;
  m_bsWorkerParam.pCleanUp = cleanUp;
  return StartJobThread(&PanoramaProcess::ThreadBurstShotWorker, &m_bsWorkerParam);
}

void* PanoramaProcess::ThreadBurstShotWorker(void* param) {
  ThreadBurstShotWorkerParam& job = *static_cast<ThreadBurstShotWorkerParam*>(param);
  PanoramaProcess& engine = *job.pOwner;
  while (engine.m_threadJob.WaitForStart()) {
    int32_t code = BS_NOTIFY_END_CANCEL;
    bool result = false;
    if (!engine.IsCancelled()) {
      bool threw = false;
      try {
        result = (engine.*job.pStage)();
        if (!engine.IsCancelled()) code = result ? job.eSuccess : job.eFailure;
      } catch (const std::bad_alloc& e) {
        threw = true;
        DebugMsg("%s", e.what());
        if (!engine.IsCancelled()) code = BS_NOTIFY_OUT_OF_MEMORY;
      } catch (...) {
        threw = true;
        if (!engine.IsCancelled()) code = job.eFailure;
      }
      if ((threw || !result) && job.pCleanUp) {
        try {
          (engine.*job.pCleanUp)();
        } catch (...) {
          // The clean-up only frees; the failure is reported by its code.
        }
      }
    }
    engine.ResetStates();
    if (engine.m_pBSNotifyUserData && engine.m_pfnBSNotify) {
      try {
        engine.m_pfnBSNotify(engine.m_pBSNotifyUserData, code);
      } catch (...) {
        // A host callback that throws must not end the worker.
      }
    }
    engine.m_threadJob.SignalComplete();
  }
  return nullptr;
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

void PanoramaProcess::BSInitializeProgressInfo() {
  engutil::PAutoLock lock(m_csBSProgress);
  for (const BSProgressRow& r : kBSProgressRows) {
    BSProgressElement row;
    row.eState = r.eState;
    row.fStart = r.fStart;
    row.fSpan = r.fEnd - r.fStart;
    m_vecBSProgress.push_back(row);
  }
}

BSProgressElement* PanoramaProcess::BSGetProgressElement(int32_t state) {
  for (auto it = m_vecBSProgress.rbegin(); it != m_vecBSProgress.rend(); ++it) {
    if (it->eState == state) return &*it;
  }
  return nullptr;
}

void PanoramaProcess::BSInitializeProgressBar(BSProgressElement* row, int32_t steps) {
  if (!row) return;
  engutil::PAutoLock lock(m_csBSProgress);
  row->fCurrent = row->fStart;
  row->nDone = 0;
  row->nSteps = steps;
  // No step count spreads nothing: the first step then lands on the end.
  row->fStep = steps > 0 ? row->fSpan / static_cast<float>(steps) : row->fSpan;
}

void PanoramaProcess::BSPlusOneLevelProgressBar(BSProgressElement* row) {
  if (!row) return;
  float value = 0.0f;
  {
    engutil::PAutoLock lock(m_csBSProgress);
    if (row->nDone + 1 == row->nSteps) {
      row->fCurrent = row->fStart + row->fSpan;
    } else {
      row->fCurrent += row->fStep;
    }
    ++row->nDone;
    value = row->fCurrent;
  }
  if (m_pBSProgressUserData && m_pfnBSUpdateProgress)
    m_pfnBSUpdateProgress(m_pBSProgressUserData, m_nBSState.load(std::memory_order_relaxed), value);
}

float PanoramaProcess::BSGetCurrentProgress(int32_t state) {
  engutil::PAutoLock lock(m_csBSProgress);
  const BSProgressElement* row = BSGetProgressElement(state);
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
