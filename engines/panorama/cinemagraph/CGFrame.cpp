// The cinemagraph tool's interface: the host's callbacks, the production
// run, the analyze and process stages on the burst shot's stage worker
// (one notification per stage, codes from 32899), cancel and the progress
// table.
//
// Threads. Every operation runs on the host's thread; a stage runs on the
// job thread, one at a time: each stage request, the frame-list check of
// CGAnalyze, the run's start and end and every change of the callbacks
// first wait for the stage before them and join its thread. m_bCancel is
// raised under m_csCGLock and polled without it; the status and progress
// getters take no part in that order and may be called at any time.
#include <algorithm>
#include <iterator>
#include <new>

#include "panorama/base/DebugMsg.h"
#include "panorama/engine/PanoramaProcess.h"

namespace panorama {

namespace {

const char kSetProcessDataSignature[] = "bool PanoramaProcess::CGSetProcessData(Cinema_Graph_Process_Data &)";
const char kAddImageSignature[] = "bool PanoramaProcess::CGAddImageAndExtractSIFT(int, const char *)";

}  // namespace

const PanoramaProcess::ProductionTool PanoramaProcess::kCinemaGraphTool = {
    &PanoramaProcess::m_pCGUserData,         &PanoramaProcess::m_pfnCGRequestImageBuffer,
    &PanoramaProcess::m_pfnCGRequestImageSize, &PanoramaProcess::m_pCGNotifyUserData,
    &PanoramaProcess::m_pfnCGNotify,         &PanoramaProcess::m_pCGProgressUserData,
    &PanoramaProcess::m_pfnCGUpdateProgress, &PanoramaProcess::m_bCGInitialized,
    &PanoramaProcess::m_bCGProductionStarted, &PanoramaProcess::m_nCGState,
    &PanoramaProcess::m_vecCGProgress,       &PanoramaProcess::m_csCGProgress,
    &PanoramaProcess::m_csCGLock,            kCGProgressRows,
    std::size(kCGProgressRows),              &PanoramaProcess::StartCinemaGraph,
    &PanoramaProcess::EndCinemaGraph,        CG_START_PRODUCTION,
    CG_END_PRODUCTION,                       CG_IDLE};

const PanoramaProcess::FrameToolSteps PanoramaProcess::kCinemaGraphSteps = {
    &kCinemaGraphTool,     &PanoramaProcess::CGAddImageAndExtractSIFT, &PanoramaProcess::CGImageVerification,
    CG_FEATURE_EXTRACTION, CG_FEATURE_MATCHING,                        CG_IMAGE_ALIGNMENT};

// ---- ICinemaGraph ----

HRESULT PanoramaProcess::CGInitialize(void* pUserData, PA_RequestImageBufferFn pfnRequestImageBuffer,
                                      PA_RequestImageSizeFn pfnRequestImageSize, void* pNotifyUserData,
                                      BS_NotifyFn pfnNotify, void* pProgressUserData,
                                      BS_ProgressFn pfnUpdateProgress) {
  return InitializeTool(kCinemaGraphTool, pUserData, pfnRequestImageBuffer, pfnRequestImageSize, pNotifyUserData,
                        pfnNotify, pProgressUserData, pfnUpdateProgress);
}

HRESULT PanoramaProcess::CGUnInitialize() { return UnInitializeTool(kCinemaGraphTool); }

HRESULT PanoramaProcess::CGStartProduction() { return StartToolProduction(kCinemaGraphTool); }

HRESULT PanoramaProcess::CGAnalyze(Cinema_Graph_Process_Data& data) {
  if (!m_bCGInitialized || !m_bCGProductionStarted) return E_FAIL;
  try {
    if (!WaitForJob()) return E_FAIL;
    // A second frame list in one run would join its records to the first's:
    // the host ends the run and starts a new one first. A failed analysis
    // has released its frames and takes another list.
    if (!m_vImagePaths.empty()) return E_FAIL;
    if (!CGSetProcessData(data)) return E_INVALIDARG;
    const HRESULT started = StartCinemaGraphStage(&PanoramaProcess::DoCinemaGraphAnalyze, CG_NOTIFY_END_ANALYZE,
                                                  CG_NOTIFY_END_ANALYZE_FAIL, &PanoramaProcess::FreeResources);
    if (started != S_OK) m_vImagePaths.clear();
    return started;
  } catch (const std::bad_alloc&) {
    m_vImagePaths.clear();
    return E_OUTOFMEMORY;
  } catch (...) {
    m_vImagePaths.clear();
    return E_FAIL;
  }
}

HRESULT PanoramaProcess::CGProcess(Cinema_Graph_Process_Data& /*data: not read*/) {
  if (!m_bCGInitialized || !m_bCGProductionStarted) return E_FAIL;
  return StartCinemaGraphStage(&PanoramaProcess::DoCinemaGraphProcess, CG_NOTIFY_END_PROCESS,
                               CG_NOTIFY_END_PROCESS_FAIL, nullptr);
}

HRESULT PanoramaProcess::CGRender(Cinema_Graph_Render_Data& data) {
  if (!m_bCGInitialized || !m_bCGProductionStarted) return E_FAIL;
  // The render request is the stage's input and the process stage writes
  // the output description: the stage before is waited for first.
  if (!WaitForJob()) return E_FAIL;
  // The render writes the whole picture through p_data, 3 bytes a pixel: a
  // buffer smaller than the frames' picture is refused before any stage.
  const int64_t width = std::max(m_cgOutputData.width, m_nWorkWidth);
  const int64_t height = std::max(m_cgOutputData.height, m_nWorkHeight);
  if (!data.p_data || data.channel != 3 || data.width < width || data.height < height || data.stride < 3 * width)
    return E_FAIL;
  m_cgRenderData = data;
  return StartCinemaGraphStage(&PanoramaProcess::DoCinemaGraphRender, CG_NOTIFY_END_RENDER,
                               CG_NOTIFY_END_RENDER_FAIL, nullptr);
}

HRESULT PanoramaProcess::CGEndProduction() { return EndToolProduction(kCinemaGraphTool); }

HRESULT PanoramaProcess::CGGetOutputData(Cinema_Graph_Output_Data* pData) {
  if (!pData) return E_POINTER;
  *pData = m_cgOutputData;
  return S_OK;
}

HRESULT PanoramaProcess::CGGetCurrentStatus(int32_t* pState) {
  if (!pState) return E_POINTER;
  return GetToolStatus(kCinemaGraphTool, pState);
}

HRESULT PanoramaProcess::CGGetCurrentProgress(float* pProgress) {
  if (!pProgress) return E_POINTER;
  return GetToolProgress(kCinemaGraphTool, pProgress);
}

HRESULT PanoramaProcess::CGCancel() { return CancelTool(kCinemaGraphTool); }

// ---- the run ----

void PanoramaProcess::StartCinemaGraph() {
  // A burst-shot run on this object before leaves its subject behind (and
  // its identity decision, which the run's start clears); the cinemagraph
  // has no subject, so every match counts.
  StartToolRun(kCinemaGraphTool);
  m_rcBaseObject = engutil::QvRect{0, 0, 0, 0};
}

void PanoramaProcess::EndCinemaGraph() {
  EndToolRun(kCinemaGraphTool);
  m_pCGProcessData = nullptr;
}

bool PanoramaProcess::CGSetProcessData(Cinema_Graph_Process_Data& data) {
  DebugMsg("INTERFACE: %s%s", kSetProcessDataSignature, "() entry");
  const Cinema_Graph_Mask* mask = data.p_mask;
  if (data.image_count <= 0 || data.base_index < 0 || data.base_index >= data.image_count || !data.image_paths ||
      !mask)
    return false;
  bool listed = false;
  const bool sized = TakeFrameList(data.image_paths, data.image_count, data.base_index, listed);
  if (!listed) return false;
  // Every render reads the mask at every pixel of the frame, row by row.
  const bool taken = sized && mask->p_pixels && mask->width == m_nWorkWidth && mask->height == m_nWorkHeight &&
                     mask->stride >= mask->width;
  if (taken) {
    m_pCGProcessData = &data;
  } else {
    m_vImagePaths.clear();
    m_nImageCount.store(0, std::memory_order_relaxed);
  }
  DebugMsg("INTERFACE: %s%s", kSetProcessDataSignature, "() end");
  return taken;
}

// ---- the stage worker ----

HRESULT PanoramaProcess::StartCinemaGraphStage(ThreadCinemaGraphWorkerParam::Stage stage, CG_Notify success,
                                               CG_Notify failure, ThreadCinemaGraphWorkerParam::CleanUp cleanUp) {
  return StartToolStage(m_cgWorkerParam, &PanoramaProcess::ThreadCinemaGraphWorker, stage, success, failure,
                        cleanUp);
}

void* PanoramaProcess::ThreadCinemaGraphWorker(void* param) {
  const ThreadCinemaGraphWorkerParam job = *static_cast<ThreadCinemaGraphWorkerParam*>(param);
  PanoramaProcess& engine = *job.pOwner;
  engine.RunStageWorker(job, CG_NOTIFY_END_CANCEL, CG_NOTIFY_OUT_OF_MEMORY, engine.m_pCGNotifyUserData,
                        engine.m_pfnCGNotify);
  return nullptr;
}

// ---- the analyze and process stages ----

bool PanoramaProcess::DoCinemaGraphAnalyze() {
  static const char signature[] = "bool PanoramaProcess::DoCinemaGraphAnalyze()";
  DebugMsg("INTERFACE: %s%s", signature, "() entry");
  if (IsCancelled() || !CGFeatureExtraction()) return false;
  if (IsCancelled() || !CGImageAlignment()) return false;
  _bs_debug_SetPrintFolder("TONE_MATCHED");
  if (IsCancelled() || !BSToneMatching()) return false;
  _bs_debug_SetPrintFolder("ANALYZE");
  DebugMsg("INTERFACE: %s%s", signature, "() end");
  return true;
}

bool PanoramaProcess::CGFeatureExtraction() {
  static const char signature[] = "bool PanoramaProcess::CGFeatureExtraction()";
  DebugMsg("INTERFACE: %s%s", signature, "() entry");
  if (!TakeFramesFromHost(kCinemaGraphSteps)) return false;
  DebugMsg("INTERFACE: %s%s", signature, "() end");
  return true;
}

bool PanoramaProcess::CGAddImageAndExtractSIFT(int id, const char* path) {
  return AddFrameByPath(id, path, kAddImageSignature);
}

bool PanoramaProcess::CGIsFeaturePointsAmountEnough(const ImageInfo* /*info*/) { return true; }

bool PanoramaProcess::DoCinemaGraphProcess() {
  static const char signature[] = "bool PanoramaProcess::DoCinemaGraphProcess()";
  DebugMsg("INTERFACE: %s%s", signature, "() entry");
  CGSetOutputData();
  _bs_debug_SetPrintFolder("PROCESS");
  DebugMsg("INTERFACE: %s%s", signature, "() end");
  return true;
}

void PanoramaProcess::CGSetOutputData() {
  // Rows of 3 x width bytes raised to a multiple of 16, formed in 64 bits.
  const int64_t stride = (int64_t{3} * m_nWorkWidth + 15) & ~int64_t{15};
  m_cgOutputData = Cinema_Graph_Output_Data{m_nWorkWidth, m_nWorkHeight, 0, 3, static_cast<int32_t>(stride)};
}

// ---- progress ----

CGProgressElement* PanoramaProcess::CGGetProgressElement(int32_t state) {
  return FindProgressRow(m_vecCGProgress, state);
}

void PanoramaProcess::CGInitializeProgressBar(CGProgressElement* row, int32_t steps) {
  PrepareProgressRow(m_csCGProgress, row, steps);
}

void PanoramaProcess::CGPlusOneLevelProgressBar(CGProgressElement* row) { AdvanceToolRow(kCinemaGraphTool, row); }

float PanoramaProcess::CGGetCurrentProgress(int32_t state) {
  return ProgressRowValue(m_csCGProgress, m_vecCGProgress, state);
}

}  // namespace panorama
