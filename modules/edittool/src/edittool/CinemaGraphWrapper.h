// The cinemagraph tool over the panorama engine's cinemagraph interface: a
// frame sequence and a mask of the moving region turned into a loop.
// It shares the module object's loaders (virtual bases); made on its own it
// has private ones that start empty.
//
// It follows the burst-shot tool: the same host image callbacks, the same
// production cycle, its own input (the mask) and render (one frame index).
#pragma once

#include "edittool/Loaders.h"
#ifndef SWIG
#include "edittool/ToolGate.h"
#endif
#ifndef SWIG
#include "panorama/include/CinemaGraphRecords.h"
class ICinemaGraph;
class IPanorama;
namespace edittool {
template <class Interface>
struct ProductionEngine;
}
#endif

class CQELImageBuffer;
class PyCallback;
typedef struct _object PyObject;

class CinemaGraphWrapper :
#ifndef SWIG
    public virtual edittool::ToolCalls,
#endif
    public virtual BufferAllocatorLoader, public virtual PanoramaLoader {
 public:
  CinemaGraphWrapper();
  // Ends a production left open and gives the engine object back.
  ~CinemaGraphWrapper();

  // The callables in this order: buffer, size, notification, progress.
  HRESULT InitializeCinemaGraph(PyObject* pBufferCallable, PyObject* pSizeCallable, PyObject* pNotifyCallable,
                                PyObject* pProgressCallable);
  HRESULT CGStartProduction();
  // The frames' paths, the base frame's index and the moving region: a
  // 1-byte-per-pixel buffer of at least width x height bytes read as packed
  // rows, or None for an empty mask.
  HRESULT CGAnalyze(PyObject* pPathList, int nBaseIndex, CQELImageBuffer* pMask, int nMaskWidth, int nMaskHeight);
  HRESULT CGProcess();
  HRESULT CGRender(int nFrameIndex);
  HRESULT CGEndProduction();
  HRESULT CGCancel();
  // The busy answer E_FAIL from a callable the engine runs (it cannot be
  // given back from its own job).
  HRESULT UnInitializeCinemaGraph();
  // A new 4-byte-per-pixel buffer of the render (its rows are given up), or
  // null.
  CQELImageBuffer* CGGetRenderedBuffer();

  // Setting one hands the holder over to the tool, which deletes it.
  PyCallback* m_pCinemaGraphImageBufferCallback;
  PyCallback* m_pCinemaGraphImageSizeCallback;
  PyCallback* m_pCinemaGraphNotifyCallback;
  PyCallback* m_pCinemaGraphUpdateProgressCallback;

#ifndef SWIG
  CinemaGraphWrapper(const CinemaGraphWrapper&) = delete;
  CinemaGraphWrapper& operator=(const CinemaGraphWrapper&) = delete;
  // Ends a production left open and gives back the engine object, silently
  // when the tool holds none; the module object calls it before it closes
  // the libraries.
  void m_fnReleaseEngineObjects();
  // The freeing halves of the end of a production; each S_OK.
  HRESULT ReleaseProcessData();
  HRESULT ReleaseRenderData();
  // The engine's notification and progress, on its threads.
  static int CinemaGraphNotify(void* pContext, int32_t nNotify);
  static int CinemaGraphUpdateProgress(void* pContext, int32_t nState, float fProgress);

 private:
  edittool::CallGate m_Gate;
  edittool::StageWatch m_Stages;
  edittool::PendingRender m_Render;
  // The engine object and interface members with their lines, for the
  // load, the give-back and the initialisation the production tools share.
  edittool::ProductionEngine<ICinemaGraph> m_fnEngine();

  IPanorama* m_pCinemaGraphObject = nullptr;
  ICinemaGraph* m_pCinemaGraph = nullptr;
  Cinema_Graph_Process_Data m_cgProcessData{};
  Cinema_Graph_Render_Data output_image{};
#endif
};
