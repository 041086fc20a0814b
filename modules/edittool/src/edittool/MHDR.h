// The multi-frame HDR tool over the version-5 photo engine's HDR interface.
// It shares the module object's loaders (virtual bases); made on its own it
// has private ones that start empty.
//
// The engine pulls the frames: it asks the tool for each frame's size and
// pixels, and the tool forwards both requests to the script's callables,
// which answer the pixel request through SetMutiFrameHDRImageBuffer. The
// initialisation and the production run on a worker that holds the tool
// lock for the whole action; every engine call but the cancel and the
// progress query is made under that lock, and whoever waits for it or for
// the worker gives the interpreter lock up meanwhile (the worker needs it
// for the frame callbacks).
// One script call at a time: a call made while another thread's call on the
// tool runs is refused with the busy answer (E_FAIL; None for the queries
// and images; (E_FAIL, -1, state) for the progress). The frame answer
// SetMutiFrameHDRImageBuffer is made from inside the tool's own action and
// is not refused.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>

#include "edittool/Loaders.h"
#ifndef SWIG
#include "edittool/ToolGate.h"
#include "photo/include/IHdr.h"
#endif

class IMultiFrameHdr;
class CQELImageBuffer;
class PyCallback;
struct MultiFrameHDRImagePlanar;
struct MultiFrameHDRInfo;
struct MultiFrameHDRSetting;
typedef struct _object PyObject;

class MHDR :
#ifndef SWIG
    public virtual edittool::ToolCalls,
#endif
    public virtual BufferAllocatorLoader, public virtual AmbrelLoader {
 public:
  MHDR();
  // Cancels and joins a running action (interpreter lock given up
  // meanwhile) and gives back what the tool still holds.
  ~MHDR();
  // The script's size and buffer callables and the temporary folder (str).
  HRESULT InitMutiFrameHDR(PyObject* pSizeCallback, PyObject* pBufferCallback, PyObject* pyTempFolderPath);
  // Cancels, then gives the frames, the engine's buffers and the interface
  // back; E_POINTER (printed) while the tool holds no interface.
  HRESULT ReleaseMutiFrameHDR();
  // Starts the worker's initialisation of an n-frame merge.
  HRESULT StartMutiFrameHDR(int nImageNumber);
  // Applies the setting dictionary and starts the worker's production.
  HRESULT StartMutiFrameHDRProductionImage(PyObject* pDictSetting);
  // Runs the current action on the calling thread; the worker runs exactly
  // this.
  HRESULT HandleMutiFrameHDR();
  // The answer to the engine's request for frame `nIndex`: 16-bit pixels
  // (6 or 8 bytes a pixel) of the size the size callable gave.
  HRESULT SetMutiFrameHDRImageBuffer(CQELImageBuffer* pImageBuffer, int nIndex, float fExposureTime, float fNumber,
                                     int nIsoSpeed);
  HRESULT SetMutiFrameHDRImageSetting(PyObject* pDictSetting);
  PyObject* GetMutiFrameHDRSuggestedSetting();
  PyObject* GetMutiFrameHDRValidImage();
  PyObject* GetMutiFrameHDRPreviewSize();
  PyObject* GetMutiFrameHDRProductionSize();
  // A new buffer the script owns, or None.
  CQELImageBuffer* GetMutiFrameHDRPreviewImage(PyObject* pDictSetting);
  // The last production's image with a reference added, or None.
  CQELImageBuffer* GetMutiFrameHDRProductionImage();
  HRESULT CancelMutiFrameHDR();
  // (result code, progress, action state), or None without an interface.
  PyObject* QueryMutiFrameHDRProgress();
  PyCallback* GetMutiFrameHDRImageSizeCallback();
  PyCallback* GetMutiFrameHDRImageBufferCallback();

  // The engine's frame records still waiting for their pixels, by index.
  std::map<int, MultiFrameHDRImagePlanar*> m_mapBHDRImage;

#ifndef SWIG
  MHDR(const MHDR&) = delete;
  MHDR& operator=(const MHDR&) = delete;

  HRESULT m_fnFreeMHDR();
  // Whether the calling thread is the tool's worker (in a callable the engine
  // calls from it).
  bool OnToolWorker() const;
  // Plane k of `ppPlanes` (rows `nStride` bytes apart) gets the 16-bit
  // channel k of every pixel of the buffer; a fourth channel is dropped.
  static HRESULT m_fnBufferToPlanar(CQELImageBuffer* pImageBuffer, uint8_t** ppPlanes, int32_t nStride);
  // A script's setting dictionary over `setting`: each key that is there
  // with a value of its kind; anything else changes nothing. Leaves no
  // script error behind; requires the interpreter lock.
  static void ReadSettingDict(PyObject* pDictSetting, MultiFrameHDRSetting& setting);
  // The frame callbacks the engine is given.
  static int GetMultiFrameHDRImageSize(void* pContext, int nIndex, int& nWidth, int& nHeight);
  static int LoadMultiFrameHDRImageBuffer(void* pContext, int nIndex, MultiFrameHDRImagePlanar& image);

 protected:
  IMultiFrameHdr* m_pMultiFrameHDR = nullptr;

 private:
  HRESULT m_fnLoadMHDR();
  // The tool lock, waited for with the interpreter lock given up.
  std::unique_lock<std::recursive_mutex> m_fnLockTool();
  // The action of HandleMutiFrameHDR, outside the call gate (the worker
  // runs it).
  HRESULT m_fnHandle();
  HRESULT m_fnStartWorker(const char* szFailure);
  static void ThreadProcessMultiFrameHDR(MHDR* pMHDR);
  HRESULT m_fnProduce();
  void m_fnApplySetting(PyObject* pDictSetting, MultiFrameHDRSetting& setting);
  // (width, height) from one of the engine's size queries, or None.
  PyObject* m_fnSizeTuple(HRESULT (IMultiFrameHdr::*pfnSize)(int32_t&, int32_t&), const char* szFailure);

  int32_t m_nMHDRImageNumber = 0;
  std::atomic<int32_t> m_nActionState{-1};
  std::atomic<int32_t> m_hrLastResult{0};
  PyCallback* m_pSizeCallback;
  PyCallback* m_pBufferCallback;
  MultiFrameHDRInfo m_Info;
  CQELImageBuffer* m_pProductionImage = nullptr;  // one reference held; guarded by m_Lock
  edittool::ToolWorker m_Worker;
  edittool::CallGate m_Gate;
  std::recursive_mutex m_Lock;
  // Raised by a start until its worker holds the tool lock, so that no call
  // made after the start slips in before the action.
  bool m_bPending = false;
  std::condition_variable_any m_WorkerHolds;
#endif
};
