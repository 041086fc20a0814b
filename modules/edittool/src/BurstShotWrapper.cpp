/*
 * Runs the panorama engine's burst-shot stages for Python scripts: a list of picture paths is
 * analysed, processed and rendered as a still or as GIF frames. Analysis, processing and rendering
 * are asked for by one call and end later, when the engine calls BurstShotNotify; m_Stages bridges
 * the two, and calls that read or free stage data refuse while it says a stage is running. The
 * frame records in m_bsProcessData and the rows of the two render records belong to the tool and
 * are freed by the three Release...Data methods. Scripts initialize, start a production, analyse,
 * process, render, then fetch the picture.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "edittool/BurstShotWrapper.h"

#include <new>
#include <string>
#include <vector>

#include "HostImageCallbacks.h"
#include "ProductionCommon.h"
#include "panorama/include/PanoramaInterfaces.h"
#include "support/AssertLine.h"
#include "support/DebugLog.h"
#include "support/PyCallback.h"
#include "ScriptTuple.h"

using edittool::FunctionLog;

namespace {

// The names stand in the order of the engine's codes, because the table below holds only the first
// code and a count. A code inserted in the enumeration needs its name at the same place here.
const char* const kBurstShotNotifyNames[] = {
    "BS_NOTIFY_END_ANALYZE", "BS_NOTIFY_END_ANALYZE_FAIL", "BS_NOTIFY_END_PROCESS", "BS_NOTIFY_END_PROCESS_FAIL",
    "BS_NOTIFY_END_RENDER",  "BS_NOTIFY_END_RENDER_FAIL",  "BS_NOTIFY_END_CANCEL",  "BS_NOTIFY_OUT_OF_MEMORY"};
// The 8 is written by hand and must match the array above. BurstShotNotify also uses this table to
// decide whether a code ends a stage, so a code left out would leave m_Stages running.
constexpr edittool::CodeNames kBurstShotNotifications{BS_NOTIFY_END_ANALYZE, kBurstShotNotifyNames, 8,
                                                      "[Callback][BurstShotNotify][Err]unexpected BS_Notify:%d"};

// Same rule as the notification names: order follows the state codes from BS_IDLE, and the 9 below
// counts these entries.
const char* const kBurstShotStageNames[] = {"BS_IDLE",
                                            "BS_START_PRODUCTION",
                                            "BS_FEATURE_EXTRACTION",
                                            "BS_FEATURE_MATCHING",
                                            "BS_IMAGE_ALIGNMENT",
                                            "BS_OBJECT_BOUNDARY_DETECTION",
                                            "BS_OBJECT_SEGMENTATION_PROCESS",
                                            "BS_OBJECT_BLENDING",
                                            "BS_END_PRODUCTION"};
constexpr edittool::CodeNames kBurstShotStages{
    BS_IDLE, kBurstShotStageNames, 9, "[Callback][BurstShotUpdateProgress][Err]unexpected Burst_Shot_State:%d"};

}  // namespace

BurstShotWrapper::BurstShotWrapper()
    : m_pBurstShotImageBufferCallback(edittool::NewToolHolder()),
      m_pBurstShotImageSizeCallback(edittool::NewToolHolder()),
      m_pBurstShotNotifyCallback(edittool::NewToolHolder()),
      m_pBurstShotUpdateProgressCallback(edittool::NewToolHolder()) {
  // Set only here. The release methods leave bpp alone, so the value holds for each later render.
  bs_output_image.bpp = 3;
  bs_gif_output_image.bpp = 3;
}

BurstShotWrapper::~BurstShotWrapper() {
  End();  // the calls running on other threads first
  // The engine goes before the callback holders: while it exists it may still call BurstShotNotify
  // or BurstShotUpdateProgress, and both use those holders.
  m_fnReleaseEngineObjects();
  edittool::DeleteHolders({m_pBurstShotImageBufferCallback, m_pBurstShotImageSizeCallback, m_pBurstShotNotifyCallback,
                           m_pBurstShotUpdateProgressCallback});
}

// Bundles the tool's engine pointers with the interface id, the call that ends a production and
// the log texts. It is built anew for each use, so no state is kept in the bundle between calls.
edittool::ProductionEngine<IBurstShot2> BurstShotWrapper::m_fnEngine() {
  return {m_pBurstShotObject,
          m_pBurstShot,
          IID_BURST_SHOT2,
          &IBurstShot2::BSEndProduction,
          "m_pBurstShot",
          "[m_fnLoadBurstShotInstance]Panorama module not load yet",
          "[m_fnReleaseBurstShotInstance]Panorama module not load yet"};
}

void BurstShotWrapper::m_fnReleaseEngineObjects() {
  // The flag tells whether an analysis has stored frames, so it has to be read before
  // ReleaseProcessData sets the count to 0. The frames and rows are freed only after the engine,
  // which works on them, has been ended.
  m_fnEngine().EndAndGiveBack(GetPanoramaHandle(), m_bsProcessData.image_count > 0);
  m_Stages.Stopped();
  ReleaseProcessData();
  ReleaseRenderData();
  ReleaseGifRenderData();
}

// Pairs each script callable with its holder and registers the engine callbacks. The engine gets
// `this` as the context of each callback and hands it back as pContext, so the tool must stay at
// its address until the engine is released.
HRESULT BurstShotWrapper::InitializeBurstShot(PyObject* pBufferCallable, PyObject* pSizeCallable,
                                              PyObject* pNotifyCallable, PyObject* pProgressCallable) {
  EDITTOOL_ONE_CALL(m_Gate, E_FAIL);
  FunctionLog log(__func__);
  return m_fnEngine().Initialize(GetPanoramaHandle(),
                                 {{m_pBurstShotImageBufferCallback, pBufferCallable},
                                  {m_pBurstShotImageSizeCallback, pSizeCallable},
                                  {m_pBurstShotNotifyCallback, pNotifyCallable},
                                  {m_pBurstShotUpdateProgressCallback, pProgressCallable}},
                                 &IBurstShot2::BSInitialize, this, edittool::BurstShotRequestImageBuffer,
                                 edittool::BurstShotRequestImageSize, this, &BurstShotWrapper::BurstShotNotify, this,
                                 &BurstShotWrapper::BurstShotUpdateProgress);
}

// Every engine call below but the output, status and cancel queries waits
// for a running stage first, whose worker may be waiting for the
// interpreter lock in a callback: those calls give the lock up.

HRESULT BurstShotWrapper::BSStartProduction() {
  EDITTOOL_ONE_CALL(m_Gate, E_FAIL);
  FunctionLog log(__func__);
  EDITTOOL_NEEDS_ENGINE(m_pBurstShot);
  return edittool::CallUnlocked(m_pBurstShot, &IBurstShot2::BSStartProduction);
}

HRESULT BurstShotWrapper::BSAnalyze(PyObject* pPathList, PyObject* pRegion, int nBaseIndex) {
  EDITTOOL_ONE_CALL(m_Gate, E_FAIL);
  FunctionLog log(__func__);
  EDITTOOL_NEEDS_ENGINE(m_pBurstShot);
  // Anything that is not a list counts as 0 pictures and takes the same error path as an empty
  // list.
  const Py_ssize_t nCount = pPathList && PyList_Check(pPathList) ? PyList_Size(pPathList) : 0;
  if (nCount == 0) {
    dprintf("[BurstShot][BSAnalyze][Err]no image in list");
    return E_INVALIDARG;
  }
  // With 5 paths the base index may be 0 to 4; 5 or -1 is refused.
  if (nBaseIndex < 0 || nBaseIndex >= nCount) {
    dprintf("[BurstShot][BSAnalyze][Err]invalid base index");
    return E_INVALIDARG;
  }
  std::vector<std::string> paths;
  // The count is compared too, so that the path array and the object records below have one entry
  // for each list item. All argument checks come before the previous production is ended, so a
  // refused call leaves that one intact.
  if (!edittool::ReadPathList(pPathList, paths) || paths.size() != size_t(nCount)) {
    dprintf("[BurstShot][BSAnalyze][Err]invalid path");
    return E_INVALIDARG;
  }
  Burst_Shot_Rect region{};
  int v[4];
  // A region that does not read as four integers leaves the rectangle all zero, and the call goes
  // on. For example (10, 20, 300, 200) becomes Burst_Shot_Rect{10, 20, 300, 200}.
  if (edittool::ReadFourInts(pRegion, v)) region = Burst_Shot_Rect{v[0], v[1], v[2], v[3]};
  // Frames from an earlier analysis mean a production is open. It is ended, which also frees its
  // frames and renders, and a new one is started, so a script can analyse again without doing this
  // itself.
  if (m_bsProcessData.image_count > 0) {
    // This public method runs while the gate is already held by this call, so the gate has to
    // admit nested calls on one thread.
    BSEndProduction();
    edittool::CallUnlocked(m_pBurstShot, &IBurstShot2::BSStartProduction);
  }
  m_bsProcessData.image_count = int32_t(nCount);
  m_bsProcessData.base_index = nBaseIndex;
  m_bsProcessData.image_paths = edittool::NewPathArray(paths);
  // The trailing () zeroes the records, so BSSetProcessData and BSGetProcessData never meet
  // uninitialized values. The region is copied to the heap because the engine gets a pointer to it
  // that must outlive this call; ReleaseProcessData deletes both.
  m_bsProcessData.p_objects = new (std::nothrow) Burst_Shot_Object_Info[size_t(nCount)]();
  m_bsProcessData.p_base_object = new (std::nothrow) Burst_Shot_Rect(region);
  // Each stage ends with one notification; until then its outputs and the
  // rows it renders into are the worker's.
  m_Stages.Started();
  // The stage was marked as started before this call, because its notification can arrive on the
  // worker before the engine call returns. Start then receives the call's result.
  return m_Stages.Start(edittool::CallUnlocked(m_pBurstShot, &IBurstShot2::BSAnalyze, m_bsProcessData));
}

HRESULT BurstShotWrapper::BSProcess() {
  EDITTOOL_ONE_CALL(m_Gate, E_FAIL);
  FunctionLog log(__func__);
  EDITTOOL_NEEDS_ENGINE(m_pBurstShot);
  m_Stages.Started();
  return m_Stages.Start(edittool::CallUnlocked(m_pBurstShot, &IBurstShot2::BSProcess, m_bsProcessData));
}

// Renders the still picture in three steps: ask the engine for the output's data, size the rows
// from it, then start the render into them. The finished picture is fetched with
// BSGetRenderedBuffer after the notification.
HRESULT BurstShotWrapper::BSRender(int nBlendingMode, int nObjectCount) {
  EDITTOOL_ONE_CALL(m_Gate, E_FAIL);
  FunctionLog log(__func__);
  EDITTOOL_NEEDS_ENGINE(m_pBurstShot);
  // A stage still running on the worker writes what this call reads or frees.
  if (m_Stages.Running()) {
    dprintf("[BurstShot][BSRender]a stage is running");
    return E_FAIL;
  }
  // Has to come before the settings below, since it clears blending_mode and show_count as well as
  // the rows. It also means that a render that fails from here on leaves no earlier picture to
  // fetch.
  ReleaseRenderData();
  Burst_Shot_Output_Data output{};
  const HRESULT hr = m_pBurstShot->BSGetOutputData(&output);
  if (hr < 0) return hr;
  bs_output_image.blending_mode = nBlendingMode;
  bs_output_image.show_count = nObjectCount;
  const HRESULT hrRows =
      edittool::SizeRender(bs_output_image, output, "[BurstShot][BSRender][Err]memory insufficient !!");
  if (hrRows < 0) return hrRows;
  m_Still.Asked();
  m_Stages.Started();
  // Evaluated from the inside out: the engine call first, then m_Still receives its result, then
  // m_Stages.
  return m_Stages.Start(m_Still.Start(edittool::CallUnlocked(m_pBurstShot, &IBurstShot2::BSRender, bs_output_image)));
}

// Tells a script how many frames BSGifRender can be asked for with the same two counts; -1 when a
// stage is running or the engine's query fails.
int BurstShotWrapper::BSGetGifOutputCount(int nObjectCount, int nExtraCount) {
  EDITTOOL_ONE_CALL(m_Gate, E_FAIL);
  FunctionLog log(__func__);
  EDITTOOL_NEEDS_ENGINE(m_pBurstShot);
  // A stage still running on the worker writes what this call reads or frees.
  if (m_Stages.Running()) {
    dprintf("[BurstShot][BSGetGifOutputCount]a stage is running");
    return -1;
  }
  Burst_Shot_Gif_Output_Data output{};
  output.show_count = nObjectCount;
  output.window = nExtraCount;
  const HRESULT hr = edittool::CallUnlocked(m_pBurstShot, &IBurstShot2::BSGifGetOutputData, &output);
  return hr < 0 ? -1 : output.frame_count;
}

HRESULT BurstShotWrapper::BSGifRender(int nBlendingMode, int nFrameIndex, int nObjectCount, int nExtraCount) {
  EDITTOOL_ONE_CALL(m_Gate, E_FAIL);
  FunctionLog log(__func__);
  EDITTOOL_NEEDS_ENGINE(m_pBurstShot);
  // A stage still running on the worker writes what this call reads or frees.
  if (m_Stages.Running()) {
    dprintf("[BurstShot][BSGifRender]a stage is running");
    return E_FAIL;
  }
  Burst_Shot_Gif_Output_Data output{};
  output.show_count = nObjectCount;
  output.window = nExtraCount;
  // Freed before the query and the index check, so a refused frame index also discards the
  // previous GIF frame.
  ReleaseGifRenderData();
  const HRESULT hr = edittool::CallUnlocked(m_pBurstShot, &IBurstShot2::BSGifGetOutputData, &output);
  if (hr < 0) return hr;
  // The engine's count for these settings sets the range: with 8 frames, nFrameIndex may be 0 to
  // 7.
  if (nFrameIndex < 0 || nFrameIndex >= output.frame_count) {
    dprintf("[BurstShot][BSGifRender][Err]index is out of the range !!");
    return E_FAIL;
  }
  bs_gif_output_image.blending_mode = nBlendingMode;
  bs_gif_output_image.frame_index = nFrameIndex;
  const HRESULT hrRows =
      edittool::SizeRender(bs_gif_output_image, output, "[BurstShot][BSGifRender][Err]memory insufficient !!");
  if (hrRows < 0) return hrRows;
  m_GifFrame.Asked();
  m_Stages.Started();
  return m_Stages.Start(
      m_GifFrame.Start(edittool::CallUnlocked(m_pBurstShot, &IBurstShot2::BSGifRender, bs_gif_output_image)));
}

HRESULT BurstShotWrapper::BSEndProduction() {
  EDITTOOL_ONE_CALL(m_Gate, E_FAIL);
  FunctionLog log(__func__);
  EDITTOOL_NEEDS_ENGINE(m_pBurstShot);
  // The engine waits here for a running stage, so only afterwards are the buffers that stage
  // writes into freed. They are freed whatever the engine answers, and that answer is returned.
  const HRESULT hr = edittool::CallUnlocked(m_pBurstShot, &IBurstShot2::BSEndProduction);
  m_Stages.Stopped();
  ReleaseProcessData();
  ReleaseRenderData();
  ReleaseGifRenderData();
  return hr;
}

HRESULT BurstShotWrapper::BSCancel() {
  EDITTOOL_ONE_CALL(m_Gate, E_FAIL);
  FunctionLog log(__func__);
  EDITTOOL_NEEDS_ENGINE(m_pBurstShot);
  // Only asks the engine to stop. Buffers and m_Stages stay as they are until the stage's closing
  // notification arrives, so the script still has to wait for it.
  return m_pBurstShot->BSCancel();
}

HRESULT BurstShotWrapper::UnInitializeBurstShot() {
  EDITTOOL_ONE_CALL(m_Gate, E_FAIL);
  if (InOwnEngineCallable()) return E_FAIL;  // the engine is in the middle of that callable
  FunctionLog log(__func__);
  EDITTOOL_NEEDS_ENGINE(m_pBurstShot);
  // The result is kept for the script, while the interface is released even when this call fails.
  const HRESULT hr = edittool::CallUnlocked(m_pBurstShot, &IBurstShot2::BSUnInitialize);
  m_Stages.Stopped();
  m_fnEngine().Release(GetPanoramaHandle());
  return hr;
}

HRESULT BurstShotWrapper::BSSetProcessData(PyObject* pFrameList) {
  EDITTOOL_ONE_CALL(m_Gate, E_FAIL);
  FunctionLog log(__func__);
  // The frame records are the analysis's while a stage runs on the worker.
  if (m_Stages.Running()) return E_FAIL;
  // The list must have exactly one item for each analysed frame, because items are matched to
  // records by position.
  if (!pFrameList || !PyList_Check(pFrameList) || PyList_Size(pFrameList) != m_bsProcessData.image_count) return E_FAIL;
  for (int32_t i = 0; m_bsProcessData.p_objects && i < m_bsProcessData.image_count; ++i) {
    const char* szPath = nullptr;
    // Parsed into a local first, so a tuple that fails halfway cannot leave a half-written record.
    // The path is needed for the tuple's shape but is not stored.
    Burst_Shot_Object_Info info{};
    // A frame whose item does not parse keeps its record.
    PyObject* pItem = PyList_GetItem(pFrameList, i);
    if (pItem && PyTuple_Check(pItem) &&
        PyArg_ParseTuple(pItem, "siiiii", &szPath, &info.selected, &info.x, &info.y, &info.width, &info.height))
      m_bsProcessData.p_objects[i] = info;
    // A pending Python exception must not remain while the method reports success.
    if (PyErr_Occurred()) PyErr_Clear();
  }
  return S_OK;
}

// Returns a list of (path, selected, x, y, width, height) tuples, the shape BSSetProcessData
// parses, or None while a stage runs or no frames are stored.
PyObject* BurstShotWrapper::BSGetProcessData() {
  EDITTOOL_ONE_CALL(m_Gate, nullptr);
  FunctionLog log(__func__);
  // The analysis writes the frames' records on the worker.
  if (m_Stages.Running()) return Py_BuildValue("");
  const Burst_Shot_Process_Data& data = m_bsProcessData;
  if (data.image_count <= 0 || !data.p_objects || !data.image_paths) return Py_BuildValue("");
  PyObject* pList = PyList_New(data.image_count);
  for (int32_t i = 0; pList && i < data.image_count; ++i) {
    const Burst_Shot_Object_Info& o = data.p_objects[i];
    // Only the low byte of the flag reaches the script: 1 stays 1, while -1 would show as 255.
    const unsigned nFlag = static_cast<unsigned char>(o.selected);
    PyObject* pItem = Py_BuildValue("(sIiiii)", data.image_paths[i], nFlag, o.x, o.y, o.width, o.height);
    if (!pItem) {
      // A path that is not UTF-8 (it came as bytes) goes back as bytes.
      PyErr_Clear();
      pItem = Py_BuildValue("(yIiiii)", data.image_paths[i], nFlag, o.x, o.y, o.width, o.height);
    }
    if (!pItem) {
      // Drops the partly filled list with the tuples already in it. The method then returns null
      // with the Python exception still set.
      Py_CLEAR(pList);
      break;
    }
    // The list takes over the reference to pItem, so it is not released here.
    PyList_SET_ITEM(pList, i, pItem);
  }
  return pList;
}

CQELImageBuffer* BurstShotWrapper::BSGetRenderedBuffer() {
  EDITTOOL_ONE_CALL(m_Gate, nullptr);
  FunctionLog log(__func__);
  // A stage still running on the worker writes what this call reads or frees.
  if (m_Stages.Running()) {
    dprintf("[BurstShot][BSGetRenderedBuffer]a stage is running");
    return nullptr;
  }
  // BurstShotNotify told m_Still how the render ended, so it is consulted before the rows are
  // handed out.
  m_Still.DropUnwritten(bs_output_image.p_data);
  const Burst_Shot_Render_Data& r = bs_output_image;
  return edittool::HandOutRender(GetBufferAllocator(), r.width, r.height, r.bpp, r.stride, bs_output_image.p_data,
                                 "BurstShotWrapper", "bs_output_image");
}

CQELImageBuffer* BurstShotWrapper::BSGetGifRenderedBuffer() {
  EDITTOOL_ONE_CALL(m_Gate, nullptr);
  FunctionLog log(__func__);
  // A stage still running on the worker writes what this call reads or frees.
  if (m_Stages.Running()) {
    dprintf("[BurstShot][BSGetGifRenderedBuffer]a stage is running");
    return nullptr;
  }
  // The GIF frame has its own tracker and rows, so fetching it does not touch the still picture.
  m_GifFrame.DropUnwritten(bs_gif_output_image.p_data);
  const Burst_Shot_Gif_Render_Data& r = bs_gif_output_image;
  return edittool::HandOutRender(GetBufferAllocator(), r.width, r.height, r.bpp, r.stride, bs_gif_output_image.p_data,
                                 "BurstShotWrapper", "bs_output_image");
}

HRESULT BurstShotWrapper::ReleaseProcessData() {
  // Needs image_count to walk the array, so the count is cleared further down.
  edittool::FreePathArray(m_bsProcessData.image_paths, m_bsProcessData.image_count);
  delete[] m_bsProcessData.p_objects;
  m_bsProcessData.p_objects = nullptr;
  delete m_bsProcessData.p_base_object;
  m_bsProcessData.p_base_object = nullptr;
  m_bsProcessData.image_count = 0;
  m_bsProcessData.base_index = 0;
  return S_OK;
}

// Width, height, stride and bpp are left as they were; a null p_data is what marks the record as
// empty. Calling it again is harmless, since deleting null does nothing.
HRESULT BurstShotWrapper::ReleaseRenderData() {
  delete[] bs_output_image.p_data;
  bs_output_image.p_data = nullptr;
  bs_output_image.blending_mode = 0;
  bs_output_image.show_count = 0;
  return S_OK;
}

HRESULT BurstShotWrapper::ReleaseGifRenderData() {
  delete[] bs_gif_output_image.p_data;
  bs_gif_output_image.p_data = nullptr;
  bs_gif_output_image.blending_mode = 0;
  bs_gif_output_image.frame_index = 0;
  return S_OK;
}

// Called by the engine, on its worker for a running stage. It updates the trackers first and the
// script's callable last, so the callable already finds the stage over.
int BurstShotWrapper::BurstShotNotify(void* pContext, int32_t nNotify) {
  if (!pContext) return 0;
  BurstShotWrapper& tool = *static_cast<BurstShotWrapper*>(pContext);
  const edittool::ToolCalls::EngineCallable scope(tool);
  // A code without a name does not end the stage. Failures, cancel and out of memory are named
  // too, so they end it like a success.
  if (edittool::NamesCode(kBurstShotNotifications, nNotify)) {
    // Both renders report the same end code, so both trackers are told. m_Stages comes last: once
    // it stops saying a stage is running, another thread may fetch the picture and rely on these
    // two.
    tool.m_Still.Ended(nNotify, BS_NOTIFY_END_RENDER);
    tool.m_GifFrame.Ended(nNotify, BS_NOTIFY_END_RENDER);
    tool.m_Stages.Ended();
  }
  edittool::NotifyByName(tool.m_pBurstShotNotifyCallback, nNotify, kBurstShotNotifications);
  return 0;
}

// Passes progress on to the script's callable and leaves m_Stages alone; even BS_END_PRODUCTION
// here does not end a stage, only a notification does.
int BurstShotWrapper::BurstShotUpdateProgress(void* pContext, int32_t nState, float fProgress) {
  if (!pContext) return 0;
  BurstShotWrapper& tool = *static_cast<BurstShotWrapper*>(pContext);
  const edittool::ToolCalls::EngineCallable scope(tool);
  edittool::ReportProgressByName(tool.m_pBurstShotUpdateProgressCallback, nState, fProgress, kBurstShotStages);
  return 0;
}
