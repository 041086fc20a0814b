// The burst-shot tool over the panorama engine's burst-shot interface: a
// burst of frames composed into one picture or into animation frames.
// It shares the module object's loaders (virtual bases); made on its own it
// has private ones that start empty.
//
// The engine asks for the frames through the host image callbacks; its
// stages run on the engine's worker and end with a notification. The
// production data stays with the tool from the analysis to the end of the
// production, the engine reading and writing it in place.
#pragma once

#include "edittool/Loaders.h"
#ifndef SWIG
#include "edittool/ToolGate.h"
#endif
#ifndef SWIG
#include "panorama/include/BurstShotRecords.h"
class IBurstShot2;
class IPanorama;
namespace edittool {
template <class Interface>
struct ProductionEngine;
}
#endif

class CQELImageBuffer;
class PyCallback;
typedef struct _object PyObject;

class BurstShotWrapper :
#ifndef SWIG
    public virtual edittool::ToolCalls,
#endif
    public virtual BufferAllocatorLoader, public virtual PanoramaLoader {
 public:
  BurstShotWrapper();
  // Ends a production left open and gives the engine object back.
  ~BurstShotWrapper();

  // The callables in this order: buffer, size, notification, progress.
  HRESULT InitializeBurstShot(PyObject* pBufferCallable, PyObject* pSizeCallable, PyObject* pNotifyCallable,
                              PyObject* pProgressCallable);
  HRESULT BSStartProduction();
  // The frames' paths (str or bytes), the base frame's region of interest
  // (left, top, width, height) and the base frame's index.
  HRESULT BSAnalyze(PyObject* pPathList, PyObject* pRegion, int nBaseIndex);
  HRESULT BSProcess();
  HRESULT BSRender(int nBlendingMode, int nObjectCount);
  // The number of animation frames, or -1 when the engine fails.
  int BSGetGifOutputCount(int nObjectCount, int nExtraCount);
  HRESULT BSGifRender(int nBlendingMode, int nFrameIndex, int nObjectCount, int nExtraCount);
  HRESULT BSEndProduction();
  HRESULT BSCancel();
  // The busy answer E_FAIL from a callable the engine runs (it cannot be
  // given back from its own job).
  HRESULT UnInitializeBurstShot();
  // One (path, flag, left, top, width, height) a frame, in frame order.
  HRESULT BSSetProcessData(PyObject* pFrameList);
  PyObject* BSGetProcessData();
  // New 4-byte-per-pixel buffers of the still and of the animation frame
  // (their rows are given up), or null.
  CQELImageBuffer* BSGetRenderedBuffer();
  CQELImageBuffer* BSGetGifRenderedBuffer();

  // Setting one hands the holder over to the tool, which deletes it.
  PyCallback* m_pBurstShotImageBufferCallback;
  PyCallback* m_pBurstShotImageSizeCallback;
  PyCallback* m_pBurstShotNotifyCallback;
  PyCallback* m_pBurstShotUpdateProgressCallback;

#ifndef SWIG
  BurstShotWrapper(const BurstShotWrapper&) = delete;
  BurstShotWrapper& operator=(const BurstShotWrapper&) = delete;
  // Ends a production left open and gives back the engine object, silently
  // when the tool holds none; the module object calls it before it closes
  // the libraries.
  void m_fnReleaseEngineObjects();
  // The freeing halves of the end of a production; each S_OK.
  HRESULT ReleaseProcessData();
  HRESULT ReleaseRenderData();
  HRESULT ReleaseGifRenderData();
  // The engine's notification and progress, on its threads.
  static int BurstShotNotify(void* pContext, int32_t nNotify);
  static int BurstShotUpdateProgress(void* pContext, int32_t nState, float fProgress);

 private:
  edittool::CallGate m_Gate;
  edittool::StageWatch m_Stages;
  edittool::PendingRender m_Still;
  edittool::PendingRender m_GifFrame;
  // The engine object and interface members with their lines, for the
  // load, the give-back and the initialisation the production tools share.
  edittool::ProductionEngine<IBurstShot2> m_fnEngine();

  IPanorama* m_pBurstShotObject = nullptr;
  IBurstShot2* m_pBurstShot = nullptr;
  Burst_Shot_Process_Data m_bsProcessData{};
  Burst_Shot_Render_Data bs_output_image{};
  Burst_Shot_Gif_Render_Data bs_gif_output_image{};
#endif
};
