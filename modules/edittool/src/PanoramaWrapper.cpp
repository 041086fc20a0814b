/*
 * Runs a panorama engine for Python. Image paths go in through StartProdoctionStitch, the engine's
 * worker does the stitch or render, and PA_CallbackNotifyAnalyzed records the end of each stage
 * before the Python callable hears of it. The working order is initialize, stitch, wait for the
 * notification, render, wait again, then fetch the picture or mask. While m_Stages says a stage is
 * running, the panorama count and m_paRenderImg belong to the worker, and methods that depend on
 * them refuse.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "edittool/PanoramaWrapper.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "HostImageCallbacks.h"
#include "ProductionCommon.h"
#include "buffers/BufferAllocator.h"
#include "panorama/include/PanoramaInterfaces.h"
#include "support/AssertLine.h"
#include "support/DebugLog.h"
#include "support/PyCallback.h"

using edittool::FunctionLog;

namespace {

// Indexed directly by the engine's state in GetCurrentProgress, so the order must follow the
// Panorama_State enum, and a new state needs a name here and a new upper bound there.
const char* const kPanoramaStageNames[] = {"UNINITIALIZE",      "INITIALIZE",    "FEATURE_EXTRACTION", "IMAGE_MATCHING",
                                           "BUNDLE_ADJUSTMENT", "STRAIGHTENING", "POST_PROCESSING",    "BLENDING"};

const char* const kPanoramaNotifyNames[] = {"PA_END_STITCH", "PA_END_STITC_FAIL", "PA_END_RENDER", "PA_END_RENDER_FAIL",
                                            "PA_END_CANCEL"};
// The 5 is the length of kPanoramaNotifyNames and must change with it.
constexpr edittool::CodeNames kPanoramaNotifications{PA_THREAD_END_STITCH, kPanoramaNotifyNames, 5,
                                                     "[PanoramaWrapper][PA_NotifyCommand][Err]unexpected PA_Notify:%d"};

}  // namespace

// The holders live as long as the wrapper; InitializePanorama only puts callables into them, so it
// can run again without making new ones.
PanoramaWrapper::PanoramaWrapper()
    : m_pPanoramaNotifyCallback(edittool::NewToolHolder()),
      m_pPanoramaImageSizeCallback(edittool::NewToolHolder()),
      m_pPanoramaImageBufferCallback(edittool::NewToolHolder()) {
  m_paRenderImg.channel = 3;
}

// The engine object goes back before the pixels and holders are freed, because the engine was
// given this object as callback context and m_paRenderImg as its render target.
PanoramaWrapper::~PanoramaWrapper() {
  End();  // the calls running on other threads first
  m_fnReleaseEngineObjects();
  delete[] m_paRenderImg.p_data;
  edittool::DeleteHolders({m_pPanoramaNotifyCallback, m_pPanoramaImageSizeCallback, m_pPanoramaImageBufferCallback});
}

// Tests the object, not the interface, so the destructor also gives back an object whose interface
// was never obtained, and stays silent when there is nothing to release.
void PanoramaWrapper::m_fnReleaseEngineObjects() {
  if (m_pPanoramaObject) m_fnGiveBackObject();
}

HRESULT PanoramaWrapper::m_fnLoadPanoramaInstance() {
  return edittool::LoadEngine(GetPanoramaHandle(), IID_PANORAMA, m_pPanoramaObject, m_pPanorama,
                              "[m_fnLoadPanoramaInstance]Panorama not load yet");
}

HRESULT PanoramaWrapper::m_fnGiveBackObject() {
  m_Stages.Stopped();
  return edittool::GiveBackEngine(GetPanoramaHandle(), m_pPanoramaObject, m_pPanorama,
                                  "[m_fnReleasePanoramaInstance]Panorama not load yet");
}

HRESULT PanoramaWrapper::m_fnReleasePanoramaInstance() {
  if (!m_pPanorama) {
    VxPrintNullPointer("m_pPanorama");
    return E_POINTER;
  }
  return m_fnGiveBackObject();
}

// Returns from the method that uses it. The argument lets each method fail in its own type,
// E_POINTER for numbers and nullptr for pointers.
#define PANORAMA_NEEDS_ENGINE(failure)   \
  do {                                   \
    if (!m_pPanorama) {                  \
      VxPrintNullPointer("m_pPanorama"); \
      return failure;                    \
    }                                    \
  } while (0)

HRESULT PanoramaWrapper::InitializePanorama(PyObject* pSizeCallable, PyObject* pBufferCallable,
                                            PyObject* pNotifyCallable) {
  EDITTOOL_ONE_CALL(m_Gate, E_FAIL);
  FunctionLog log(__func__);
  if (!m_pPanoramaImageSizeCallback) {
    VxPrintNullPointer("m_pPanoramaImageSizeCallback");
    return E_POINTER;
  }
  if (!m_pPanoramaImageBufferCallback) {
    VxPrintNullPointer("m_pPanoramaImageBufferCallback");
    return E_POINTER;
  }
  if (!m_pPanoramaNotifyCallback) {
    VxPrintNullPointer("m_pPanoramaNotifyCallback");
    return E_POINTER;
  }
  // The outcome is judged by m_pPanorama on the next line, not by the returned code.
  m_fnLoadPanoramaInstance();
  PANORAMA_NEEDS_ENGINE(E_POINTER);
  // The callables are stored while the interpreter lock is still held, and before the engine
  // learns of the callbacks that use them.
  m_pPanoramaImageSizeCallback->SetCallback(pSizeCallable);
  m_pPanoramaImageBufferCallback->SetCallback(pBufferCallable);
  m_pPanoramaNotifyCallback->SetCallback(pNotifyCallable);
  PyAutoUnlock unlock;
  const HRESULT hrInit =
      m_pPanorama->Initialize(this, edittool::RequestPanoramaImageBuffer, edittool::RequestPanoramaImageSize, this);
  dprintf("[PanoramaWrapper][InitializePanorama]Initialize hr=0x%x", unsigned(hrInit));
  return m_pPanorama->SetCallbackNotify(this, &PanoramaWrapper::PA_CallbackNotifyAnalyzed);
}

HRESULT PanoramaWrapper::StartProdoctionStitch(PyObject* pPathList) {
  EDITTOOL_ONE_CALL(m_Gate, E_FAIL);
  FunctionLog log(__func__);
  PANORAMA_NEEDS_ENGINE(E_POINTER);
  if (!pPathList || !PyList_Check(pPathList) || PyList_Size(pPathList) == 0) {
    dprintf("[Panorama][StartProdoctionStitch][Err]no image in list");
    return E_INVALIDARG;
  }
  // Every path is read before the engine sees the first.
  std::vector<std::string> paths;
  if (!edittool::ReadPathList(pPathList, paths)) {
    dprintf("[Panorama][StartProdoctionStitch][Err]invalid path");
    return E_INVALIDARG;
  }
  // The engine's AddImage and Stitch wait for a running job, whose worker
  // may be waiting for the interpreter lock in a callback.
  PyAutoUnlock unlock;
  // The paths are std::string copies by now, so the loop touches no Python object while the lock
  // is released. A rejected image returns before any stage is marked as started.
  for (const std::string& strPath : paths) {
    const HRESULT hr = m_pPanorama->AddImage(strPath.c_str());
    if (hr < 0) {
      VxPrintFailedCall("m_pPanorama->AddImage( pImgPath )", hr);
      return hr;
    }
  }
  // Each stitch and render ends with one notification; until then their
  // outputs are the worker's.
  m_Stages.Started();
  return m_Stages.Start(m_pPanorama->Stitch());
}

HRESULT PanoramaWrapper::RenderPanoramaImage() {
  EDITTOOL_ONE_CALL(m_Gate, E_FAIL);
  FunctionLog log(__func__);
  PANORAMA_NEEDS_ENGINE(E_POINTER);
  // A stitch or render still running writes the count and the render target
  // this call would read and free under it.
  if (m_Stages.Running()) {
    dprintf("[PanoramaWrapper][RenderPanoramaImage]a stage is running");
    return E_FAIL;
  }
  if (m_nNumberOfPanorama <= 0) {
    dprintf("[PanoramaWrapper]No Panorama Info !!!!!!!!!!!!!!!!!!!!!!!!!!!!!!");
    return E_FAIL;
  }
  // A single panorama is taken as index 0 without comparing areas.
  int32_t nIndex = 0;
  PA_ImageInfo info{};
  if (m_nNumberOfPanorama > 1) {
    // The most pixels wins, the first of equals; areas in 64 bits, as a
    // 32-bit product wraps for a panorama of more than 2^31 pixels and would
    // pass over the largest.
    int64_t nLargest = 0;
    nIndex = -1;
    for (int32_t i = 0; i < m_nNumberOfPanorama; ++i) {
      if (m_pPanorama->GetPanoramaImageInfo(i, &info) < 0) return E_FAIL;
      const int64_t nArea = int64_t(info.width) * int64_t(info.height);
      // With 4000x1000 and then 3000x2000, the areas are 4,000,000 and 6,000,000, so index 1 wins.
      // An area of zero never beats the starting value, so if all are empty nIndex stays -1.
      if (nArea > nLargest) {
        nLargest = nArea;
        nIndex = i;
      }
    }
    if (nIndex < 0) {
      dprintf("[PanoramaWrapper]No Suitable Panorama !!!!!!!!!!!!!!!!!!!!!!!!!!!!!!");
      return E_FAIL;
    }
  }
  // Asked again because the loop leaves info describing the last panorama, not the chosen one.
  if (m_pPanorama->GetPanoramaImageInfo(nIndex, &info) < 0) return E_FAIL;
  delete[] m_paRenderImg.p_data;
  m_paRenderImg.p_data = nullptr;
  m_paRenderImg.width = info.width;
  m_paRenderImg.height = info.height;
  m_paRenderImg.channel = info.channel;
  m_paRenderImg.stride = info.stride;
  m_paRenderImg.format = 0;
  // Sized by stride, not width, as rows may carry padding. The block is later freed with delete[],
  // here on the next render or in the destructor.
  m_paRenderImg.p_data = edittool::NewRenderRows(info.height, info.stride);
  if (!m_paRenderImg.p_data) {
    dprintf("[Panorama][RenderPanoramaImage][Err]memory insufficient !!");
    return E_OUTOFMEMORY;
  }
  // Both trackers are told before Render starts, for the same reason as in StartProdoctionStitch.
  m_Render.Asked();
  m_Stages.Started();
  PyAutoUnlock unlock;
  return m_Stages.Start(m_Render.Start(m_pPanorama->Render(nIndex, m_paRenderImg)));
}

// Failures share the return value with the progress; E_FAIL and E_POINTER are negative as int.
int PanoramaWrapper::GetCurrentProgress() {
  EDITTOOL_ONE_CALL(m_Gate, E_FAIL);
  FunctionLog log(__func__);
  PANORAMA_NEEDS_ENGINE(E_POINTER);
  int32_t nProgress = 0;
  Panorama_State eState = UNINITIALIZE;
  m_pPanorama->GetCurrentProgress(&nProgress);
  m_pPanorama->GetCurrentStatus(&eState);
  // A state outside the names table would be read past it.
  if (eState >= UNINITIALIZE && eState <= BLENDING) dprintf("[PanoramaWrapper]status: %s", kPanoramaStageNames[eState]);
  return nProgress;
}

CQELImageBuffer* PanoramaWrapper::GetRenderedBuffer() {
  EDITTOOL_ONE_CALL(m_Gate, nullptr);
  FunctionLog log(__func__);
  // A stage still running writes what this call would read.
  if (m_Stages.Running()) {
    dprintf("[PanoramaWrapper][GetRenderedBuffer]a stage is running");
    return nullptr;
  }
  // m_Render has followed this render through Asked, Start and Ended, so it must deal with the
  // pixels before HandOutRender reads them.
  m_Render.DropUnwritten(m_paRenderImg.p_data);
  return edittool::HandOutRender(GetBufferAllocator(), m_paRenderImg.width, m_paRenderImg.height, m_paRenderImg.channel,
                                 m_paRenderImg.stride, m_paRenderImg.p_data, "PanoramaWrapper", "m_paRenderImg");
}

PyObject* PanoramaWrapper::GetAutoCropRect() {
  EDITTOOL_ONE_CALL(m_Gate, nullptr);
  FunctionLog log(__func__);
  PANORAMA_NEEDS_ENGINE(nullptr);
  PA_Rect rect{};
  {
    // After a cancel the engine waits for its job here.
    PyAutoUnlock unlock;
    m_pPanorama->GetAutoCropRect(&rect);
  }
  return Py_BuildValue("(iiii)", rect.x, rect.y, rect.width, rect.height);
}

int PanoramaWrapper::GetOutputRenderRatio() {
  EDITTOOL_ONE_CALL(m_Gate, E_FAIL);
  FunctionLog log(__func__);
  PANORAMA_NEEDS_ENGINE(E_POINTER);
  int32_t nRatio = 0;
  m_pPanorama->GetOutputRenderRatio(&nRatio);
  return nRatio;
}

// Takes its size from the last render target, has the engine fill a temporary mask of one byte per
// pixel, inverts it and copies it into a one-channel buffer for the caller.
CQELImageBuffer* PanoramaWrapper::GetPanoramaImageMask() {
  EDITTOOL_ONE_CALL(m_Gate, nullptr);
  FunctionLog log(__func__);
  if (!m_pPanorama) {
    dprintf("[PanoramaWrapper][Err]m_pPanorama is NULL");
    return nullptr;
  }
  // A stage still running writes what this call would read.
  if (m_Stages.Running()) {
    dprintf("[PanoramaWrapper][GetPanoramaImageMask]a stage is running");
    return nullptr;
  }
  IBufferAllocator* pAllocator = GetBufferAllocator();
  if (!pAllocator) {
    dprintf("[PanoramaWrapper][Err]pBufferAllocator is NULL");
    return nullptr;
  }
  const int32_t nWidth = m_paRenderImg.width, nHeight = m_paRenderImg.height;
  // Widened before multiplying so a large mask doesn't wrap. A width or height of zero or less
  // gives 0 bytes, for which new[] still returns a non-null pointer.
  const size_t nBytes = nWidth > 0 && nHeight > 0 ? size_t(nWidth) * size_t(nHeight) : 0;
  PA_MaskImage mask{nWidth, nHeight, nWidth, 0, new (std::nothrow) unsigned char[nBytes]};
  if (!mask.p_data) {
    dprintf("[PanoramaWrapper][Err]allocate buffer fail !!");
    return nullptr;
  }
  const HRESULT hr = m_pPanorama->GetPanoramaImageMask(mask);
  if (hr < 0) {
    dprintf("[PanoramaWrapper][Err]GetPanoramaImageMask fail!hr:0x%x", unsigned(hr));
    delete[] mask.p_data;
    return nullptr;
  }
  // Inverts each byte: 0 becomes 255, 200 becomes 55. The cast drops the high bits that ~ sets
  // after promotion to int.
  for (size_t i = 0; i < nBytes; ++i) mask.p_data[i] = static_cast<unsigned char>(~mask.p_data[i]);
  BYTE** ppRows = nullptr;
  CQELImageBuffer* pBuffer = edittool::NewLockedBuffer(pAllocator, nWidth, nHeight, 1, 0, "PanoramaWrapper", ppRows);
  if (!pBuffer) {
    delete[] mask.p_data;
    return nullptr;
  }
  // The source is packed, so with a width of 4 row 2 starts at byte 8; the target is reached
  // through its own row pointers, which need not be contiguous.
  for (int32_t i = 0; ppRows && i < nHeight; ++i)
    std::memcpy(ppRows[i], mask.p_data + int64_t(i) * nWidth, size_t(nWidth));
  pBuffer->Unlock();
  delete[] mask.p_data;
  return pBuffer;
}

// Also refreshes the stored count that RenderPanoramaImage checks and loops over.
int PanoramaWrapper::GetNumberOfPanorama() {
  EDITTOOL_ONE_CALL(m_Gate, E_FAIL);
  FunctionLog log(__func__);
  PANORAMA_NEEDS_ENGINE(E_POINTER);
  // A stage still running writes what this call would read.
  if (m_Stages.Running()) {
    dprintf("[PanoramaWrapper][GetNumberOfPanorama]a stage is running");
    return E_FAIL;
  }
  m_pPanorama->GetNumberOfPanorama(&m_nNumberOfPanorama);
  return m_nNumberOfPanorama;
}

HRESULT PanoramaWrapper::CancelProductionAnalysis() {
  EDITTOOL_ONE_CALL(m_Gate, E_FAIL);
  FunctionLog log(__func__);
  PANORAMA_NEEDS_ENGINE(E_POINTER);
  // The engine waits there for the cancelled job to end.
  PyAutoUnlock unlock;
  const HRESULT hr = m_pPanorama->CancelProductionAnalysis();
  // Only after the engine call returns, since until then the job may still write the shared
  // outputs.
  m_Stages.Stopped();
  return hr;
}

HRESULT PanoramaWrapper::EndProductionStitch() {
  EDITTOOL_ONE_CALL(m_Gate, E_FAIL);
  FunctionLog log(__func__);
  PANORAMA_NEEDS_ENGINE(E_POINTER);
  // Joins the engine's worker.
  PyAutoUnlock unlock;
  const HRESULT hr = m_pPanorama->EndProductionStitch();
  m_Stages.Stopped();
  return hr;
}

HRESULT PanoramaWrapper::ReleasePanorama() {
  EDITTOOL_ONE_CALL(m_Gate, E_FAIL);
  if (InOwnEngineCallable()) return E_FAIL;  // the engine is in the middle of that callable
  FunctionLog log(__func__);
  return m_fnReleasePanoramaInstance();
}

int PanoramaWrapper::PA_CallbackNotifyAnalyzed(void* pContext, PA_Notify nNotify) {
  if (!pContext) return 0;
  PanoramaWrapper& tool = *static_cast<PanoramaWrapper*>(pContext);
  // Marks this thread as inside an engine callback for its whole length, which is what
  // ReleasePanorama tests for.
  const edittool::ToolCalls::EngineCallable scope(tool);
  PyAutoLock lock(PyAutoLock::kSkipAtExit);
  // The count is fetched before the stage is ended below; afterwards a render call may read it.
  if (lock.Held() && nNotify == PA_THREAD_END_STITCH && tool.m_pPanorama)
    tool.m_pPanorama->GetNumberOfPanorama(&tool.m_nNumberOfPanorama);
  // A stage that ends is told even at exit: a call may be waiting for it.
  if (edittool::NamesCode(kPanoramaNotifications, nNotify)) {
    // The render result is recorded first, because once m_Stages has ended GetRenderedBuffer may
    // go ahead and consult m_Render.
    tool.m_Render.Ended(nNotify, PA_THREAD_END_RENDER);
    tool.m_Stages.Ended();
  }
  // Python hears last, so a callable that reacts at once finds the stage already ended. Without
  // the lock no Python code is run.
  if (lock.Held()) edittool::NotifyByName(tool.m_pPanoramaNotifyCallback, nNotify, kPanoramaNotifications);
  return 0;
}
