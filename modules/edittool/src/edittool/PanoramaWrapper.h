// The panorama tool over the panorama engine.
// It shares the module object's loaders (virtual bases); made on its own it
// has private ones that start empty.
//
// The engine never opens a file: it asks for each image's size and pixels
// through the host image callbacks, which call the script's size and buffer
// callables; stitch and render run on the engine's worker, which reports
// their end through the notification callable.
#pragma once

#include "edittool/Loaders.h"
#ifndef SWIG
#include "edittool/ToolGate.h"
#endif
#ifndef SWIG
#include "panorama/include/PanoramaImage.h"
class IPanorama;
enum PA_Notify : int32_t;
#endif

class CQELImageBuffer;
class PyCallback;
typedef struct _object PyObject;

class PanoramaWrapper :
#ifndef SWIG
    public virtual edittool::ToolCalls,
#endif
    public virtual BufferAllocatorLoader, public virtual PanoramaLoader {
 public:
  PanoramaWrapper();
  ~PanoramaWrapper();

  // The callables are stored as given (size, buffer, notification); the
  // engine object is made on first use.
  HRESULT InitializePanorama(PyObject* pSizeCallable, PyObject* pBufferCallable, PyObject* pNotifyCallable);
  // Adds every path of the list (str or bytes) and starts the stitch.
  HRESULT StartProdoctionStitch(PyObject* pPathList);
  // Renders the panorama of the most pixels into the tool's own rows.
  HRESULT RenderPanoramaImage();
  int GetCurrentProgress();
  // A new 4-byte-per-pixel buffer of the render (the rows are given up), or
  // null.
  CQELImageBuffer* GetRenderedBuffer();
  // (x, y, width, height), or None without an engine.
  PyObject* GetAutoCropRect();
  int GetOutputRenderRatio();
  // A new 1-byte-per-pixel buffer of the render's coverage, complemented.
  CQELImageBuffer* GetPanoramaImageMask();
  int GetNumberOfPanorama();
  HRESULT CancelProductionAnalysis();
  HRESULT EndProductionStitch();
  // The busy answer E_FAIL from a callable the engine runs (it cannot be
  // given back from its own job).
  HRESULT ReleasePanorama();
  PyCallback* GetPanoramaImageSizeCallback() { return m_pPanoramaImageSizeCallback; }
  PyCallback* GetPanoramaImageBufferCallback() { return m_pPanoramaImageBufferCallback; }

  // Setting it hands the holder over to the tool, which deletes it.
  PyCallback* m_pPanoramaNotifyCallback;

#ifndef SWIG
  PanoramaWrapper(const PanoramaWrapper&) = delete;
  PanoramaWrapper& operator=(const PanoramaWrapper&) = delete;
  // Gives back the engine objects the tool still holds, silently when it
  // holds none; the module object calls it before it closes the libraries.
  void m_fnReleaseEngineObjects();
  // The engine's notification, on its worker thread.
  static int PA_CallbackNotifyAnalyzed(void* pContext, PA_Notify nNotify);

 private:
  edittool::CallGate m_Gate;
  edittool::StageWatch m_Stages;
  edittool::PendingRender m_Render;
  HRESULT m_fnLoadPanoramaInstance();
  HRESULT m_fnReleasePanoramaInstance();
  // ReleasePanoramaObject on the object, with the interpreter lock given up.
  HRESULT m_fnGiveBackObject();

  IPanorama* m_pPanoramaObject = nullptr;
  IPanorama* m_pPanorama = nullptr;
  PA_Image m_paRenderImg{};
  PyCallback* m_pPanoramaImageSizeCallback = nullptr;
  PyCallback* m_pPanoramaImageBufferCallback = nullptr;
  // Written by the worker's end-of-stitch notification and read by the
  // script's thread, both under the interpreter lock.
  int32_t m_nNumberOfPanorama = -1;
#endif
};
