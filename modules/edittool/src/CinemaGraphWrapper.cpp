#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "edittool/CinemaGraphWrapper.h"

#include <climits>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "HostImageCallbacks.h"
#include "ProductionCommon.h"
#include "buffers/QELImageBuffer.h"
#include "panorama/include/PanoramaInterfaces.h"
#include "support/AssertLine.h"
#include "support/DebugLog.h"
#include "support/PyCallback.h"

using edittool::FunctionLog;

namespace {

const char* const kCinemaGraphNotifyNames[] = {
    "CG_NOTIFY_END_ANALYZE", "CG_NOTIFY_END_ANALYZE_FAIL", "CG_NOTIFY_END_PROCESS", "CG_NOTIFY_END_PROCESS_FAIL",
    "CG_NOTIFY_END_RENDER",  "CG_NOTIFY_END_RENDER_FAIL",  "CG_NOTIFY_END_CANCEL",  "CG_NOTIFY_OUT_OF_MEMORY"};
constexpr edittool::CodeNames kCinemaGraphNotifications{CG_NOTIFY_END_ANALYZE, kCinemaGraphNotifyNames, 8,
                                                        "[Callback][CinemaGraphNotify][Err]unexpected CG_Notify:%d"};

const char* const kCinemaGraphStageNames[] = {"CG_IDLE",
                                              "CG_START_PRODUCTION",
                                              "CG_FEATURE_EXTRACTION",
                                              "CG_FEATURE_MATCHING",
                                              "CG_IMAGE_ALIGNMENT",
                                              "CG_OBJECT_BLENDING",
                                              "CG_END_PRODUCTION"};
constexpr edittool::CodeNames kCinemaGraphStages{
    CG_IDLE, kCinemaGraphStageNames, 7, "[Callback][CinemaGraphUpdateProgress][Err]unexpected Cinema_Graph_State:%d"};

// The mask bytes the engine reads: the first width x height bytes of the
// script's 1-byte-per-pixel buffer, or zeros without one; null when the
// buffer is too small or of another pixel size, or memory runs out.
unsigned char* NewMaskBytes(CQELImageBuffer* pMask, int nWidth, int nHeight) {
  const size_t nBytes = size_t(nWidth) * size_t(nHeight);
  // A mask of another pixel size or fewer bytes would be read past its end.
  if (pMask && (pMask->GetBytesPerPixel() != 1 || size_t(pMask->GetWidth()) * pMask->GetHeight() < nBytes))
    return nullptr;
  unsigned char* pBytes = new (std::nothrow) unsigned char[nBytes]();
  if (!pBytes || !pMask) return pBytes;
  void* pData = nullptr;
  uint nBufferWidth = 0, nBufferHeight = 0;
  pMask->Lock(pData, nBufferWidth, nBufferHeight);
  if (pData) std::memcpy(pBytes, pData, nBytes);
  pMask->Unlock();
  return pBytes;
}

}  // namespace

CinemaGraphWrapper::CinemaGraphWrapper()
    : m_pCinemaGraphImageBufferCallback(edittool::NewToolHolder()),
      m_pCinemaGraphImageSizeCallback(edittool::NewToolHolder()),
      m_pCinemaGraphNotifyCallback(edittool::NewToolHolder()),
      m_pCinemaGraphUpdateProgressCallback(edittool::NewToolHolder()) {
  output_image.channel = 3;
}

CinemaGraphWrapper::~CinemaGraphWrapper() {
  End();  // the calls running on other threads first
  m_fnReleaseEngineObjects();
  edittool::DeleteHolders({m_pCinemaGraphImageBufferCallback, m_pCinemaGraphImageSizeCallback,
                           m_pCinemaGraphNotifyCallback, m_pCinemaGraphUpdateProgressCallback});
}

edittool::ProductionEngine<ICinemaGraph> CinemaGraphWrapper::m_fnEngine() {
  return {m_pCinemaGraphObject,
          m_pCinemaGraph,
          IID_CINEMA_GRAPH,
          &ICinemaGraph::CGEndProduction,
          "m_pCinemaGraph",
          "[m_fnLoadCinemaGraphInstance]Panorama module not load yet",
          "[m_fnReleaseCinemaGraphInstance]Panorama module not load yet"};
}

void CinemaGraphWrapper::m_fnReleaseEngineObjects() {
  m_fnEngine().EndAndGiveBack(GetPanoramaHandle(), m_cgProcessData.image_count > 0);
  m_Stages.Stopped();
  ReleaseProcessData();
  ReleaseRenderData();
}

HRESULT CinemaGraphWrapper::InitializeCinemaGraph(PyObject* pBufferCallable, PyObject* pSizeCallable,
                                                  PyObject* pNotifyCallable, PyObject* pProgressCallable) {
  EDITTOOL_ONE_CALL(m_Gate, E_FAIL);
  FunctionLog log(__func__);
  return m_fnEngine().Initialize(GetPanoramaHandle(),
                                 {{m_pCinemaGraphImageBufferCallback, pBufferCallable},
                                  {m_pCinemaGraphImageSizeCallback, pSizeCallable},
                                  {m_pCinemaGraphNotifyCallback, pNotifyCallable},
                                  {m_pCinemaGraphUpdateProgressCallback, pProgressCallable}},
                                 &ICinemaGraph::CGInitialize, this, edittool::CinemaGraphRequestImageBuffer,
                                 edittool::CinemaGraphRequestImageSize, this, &CinemaGraphWrapper::CinemaGraphNotify,
                                 this, &CinemaGraphWrapper::CinemaGraphUpdateProgress);
}

// Every engine call below but the output and cancel queries waits for a
// running stage first, whose worker may be waiting for the interpreter lock
// in a callback: those calls give the lock up.

HRESULT CinemaGraphWrapper::CGStartProduction() {
  EDITTOOL_ONE_CALL(m_Gate, E_FAIL);
  FunctionLog log(__func__);
  EDITTOOL_NEEDS_ENGINE(m_pCinemaGraph);
  return edittool::CallUnlocked(m_pCinemaGraph, &ICinemaGraph::CGStartProduction);
}

HRESULT CinemaGraphWrapper::CGAnalyze(PyObject* pPathList, int nBaseIndex, CQELImageBuffer* pMask, int nMaskWidth,
                                      int nMaskHeight) {
  EDITTOOL_ONE_CALL(m_Gate, E_FAIL);
  FunctionLog log(__func__);
  EDITTOOL_NEEDS_ENGINE(m_pCinemaGraph);
  const Py_ssize_t nCount = pPathList && PyList_Check(pPathList) ? PyList_Size(pPathList) : 0;
  if (nCount == 0) {
    dprintf("[CinemaGraph][CGAnalyze][Err]no image in list");
    return E_INVALIDARG;
  }
  if (nBaseIndex < 0 || nBaseIndex >= nCount) {
    dprintf("[CinemaGraph][CGAnalyze][Err]invalid base index");
    return E_INVALIDARG;
  }
  std::vector<std::string> paths;
  if (!edittool::ReadPathList(pPathList, paths) || paths.size() != size_t(nCount)) {
    dprintf("[CinemaGraph][CGAnalyze][Err]invalid path");
    return E_INVALIDARG;
  }
  // The engine reads width x height mask bytes: a size whose byte count
  // does not fit 31 bits, or a buffer that holds fewer, is refused.
  if (nMaskWidth < 0 || nMaskHeight < 0 || int64_t(nMaskWidth) * nMaskHeight > INT32_MAX) {
    dprintf("[CinemaGraph][CGAnalyze][Err]invalid mask size");
    return E_INVALIDARG;
  }
  unsigned char* pMaskBytes = NewMaskBytes(pMask, nMaskWidth, nMaskHeight);
  if (!pMaskBytes) {
    dprintf("[CinemaGraph][CGAnalyze][Err]invalid mask");
    return E_INVALIDARG;
  }
  if (m_cgProcessData.image_count > 0) {
    CGEndProduction();
    edittool::CallUnlocked(m_pCinemaGraph, &ICinemaGraph::CGStartProduction);
  }
  m_cgProcessData.image_count = int32_t(nCount);
  m_cgProcessData.base_index = nBaseIndex;
  m_cgProcessData.image_paths = edittool::NewPathArray(paths);
  m_cgProcessData.p_mask = new (std::nothrow) Cinema_Graph_Mask{nMaskWidth, nMaskHeight, nMaskWidth, pMaskBytes};
  if (!m_cgProcessData.p_mask) delete[] pMaskBytes;
  // Each stage ends with one notification; until then its outputs and the
  // rows it renders into are the worker's.
  m_Stages.Started();
  return m_Stages.Start(edittool::CallUnlocked(m_pCinemaGraph, &ICinemaGraph::CGAnalyze, m_cgProcessData));
}

HRESULT CinemaGraphWrapper::CGProcess() {
  EDITTOOL_ONE_CALL(m_Gate, E_FAIL);
  FunctionLog log(__func__);
  EDITTOOL_NEEDS_ENGINE(m_pCinemaGraph);
  m_Stages.Started();
  return m_Stages.Start(edittool::CallUnlocked(m_pCinemaGraph, &ICinemaGraph::CGProcess, m_cgProcessData));
}

HRESULT CinemaGraphWrapper::CGRender(int nFrameIndex) {
  EDITTOOL_ONE_CALL(m_Gate, E_FAIL);
  FunctionLog log(__func__);
  EDITTOOL_NEEDS_ENGINE(m_pCinemaGraph);
  // A stage still running on the worker writes what this call reads or frees.
  if (m_Stages.Running()) {
    dprintf("[CinemaGraph][CGRender]a stage is running");
    return E_FAIL;
  }
  ReleaseRenderData();
  Cinema_Graph_Output_Data output{};
  const HRESULT hr = m_pCinemaGraph->CGGetOutputData(&output);
  if (hr < 0) return hr;
  output_image.frame_index = nFrameIndex;
  const HRESULT hrRows =
      edittool::SizeRender(output_image, output, "[CinemaGraph][CGRender][Err]memory insufficient !!");
  if (hrRows < 0) return hrRows;
  m_Render.Asked();
  m_Stages.Started();
  return m_Stages.Start(m_Render.Start(edittool::CallUnlocked(m_pCinemaGraph, &ICinemaGraph::CGRender, output_image)));
}

HRESULT CinemaGraphWrapper::CGEndProduction() {
  EDITTOOL_ONE_CALL(m_Gate, E_FAIL);
  FunctionLog log(__func__);
  EDITTOOL_NEEDS_ENGINE(m_pCinemaGraph);
  const HRESULT hr = edittool::CallUnlocked(m_pCinemaGraph, &ICinemaGraph::CGEndProduction);
  m_Stages.Stopped();
  ReleaseProcessData();
  ReleaseRenderData();
  return hr;
}

HRESULT CinemaGraphWrapper::CGCancel() {
  EDITTOOL_ONE_CALL(m_Gate, E_FAIL);
  FunctionLog log(__func__);
  EDITTOOL_NEEDS_ENGINE(m_pCinemaGraph);
  return m_pCinemaGraph->CGCancel();
}

HRESULT CinemaGraphWrapper::UnInitializeCinemaGraph() {
  EDITTOOL_ONE_CALL(m_Gate, E_FAIL);
  if (InOwnEngineCallable()) return E_FAIL;  // the engine is in the middle of that callable
  FunctionLog log(__func__);
  EDITTOOL_NEEDS_ENGINE(m_pCinemaGraph);
  const HRESULT hr = edittool::CallUnlocked(m_pCinemaGraph, &ICinemaGraph::CGUnInitialize);
  m_Stages.Stopped();
  m_fnEngine().Release(GetPanoramaHandle());
  return hr;
}

CQELImageBuffer* CinemaGraphWrapper::CGGetRenderedBuffer() {
  EDITTOOL_ONE_CALL(m_Gate, nullptr);
  FunctionLog log(__func__);
  // A stage still running on the worker writes what this call reads or frees.
  if (m_Stages.Running()) {
    dprintf("[CinemaGraph][CGGetRenderedBuffer]a stage is running");
    return nullptr;
  }
  m_Render.DropUnwritten(output_image.p_data);
  CQELImageBuffer* pBuffer =
      edittool::HandOutRender(GetBufferAllocator(), output_image.width, output_image.height, output_image.channel,
                              output_image.stride, output_image.p_data, "CinemaGraphWrapper", "output_image");
  output_image.frame_index = -1;
  return pBuffer;
}

HRESULT CinemaGraphWrapper::ReleaseProcessData() {
  edittool::FreePathArray(m_cgProcessData.image_paths, m_cgProcessData.image_count);
  if (m_cgProcessData.p_mask) delete[] m_cgProcessData.p_mask->p_pixels;
  delete m_cgProcessData.p_mask;
  m_cgProcessData.p_mask = nullptr;
  m_cgProcessData.image_count = 0;
  m_cgProcessData.base_index = 0;
  return S_OK;
}

HRESULT CinemaGraphWrapper::ReleaseRenderData() {
  delete[] output_image.p_data;
  output_image.p_data = nullptr;
  output_image.frame_index = -1;
  return S_OK;
}

int CinemaGraphWrapper::CinemaGraphNotify(void* pContext, int32_t nNotify) {
  if (!pContext) return 0;
  CinemaGraphWrapper& tool = *static_cast<CinemaGraphWrapper*>(pContext);
  const edittool::ToolCalls::EngineCallable scope(tool);
  if (edittool::NamesCode(kCinemaGraphNotifications, nNotify)) {
    tool.m_Render.Ended(nNotify, CG_NOTIFY_END_RENDER);
    tool.m_Stages.Ended();
  }
  edittool::NotifyByName(tool.m_pCinemaGraphNotifyCallback, nNotify, kCinemaGraphNotifications);
  return 0;
}

int CinemaGraphWrapper::CinemaGraphUpdateProgress(void* pContext, int32_t nState, float fProgress) {
  if (!pContext) return 0;
  CinemaGraphWrapper& tool = *static_cast<CinemaGraphWrapper*>(pContext);
  const edittool::ToolCalls::EngineCallable scope(tool);
  edittool::ReportProgressByName(tool.m_pCinemaGraphUpdateProgressCallback, nState, fProgress, kCinemaGraphStages);
  return 0;
}
