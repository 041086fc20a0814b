// The content-aware fill tool over the version-5 photo engine's fill interface.
// It shares the module object's loaders (virtual bases); made on its own it
// has private ones that start empty.
//
// A fill runs on a worker of the tool that the script polls; the worker holds
// the tool lock for the whole fill and never takes the interpreter lock.
// The picture and the mask are locked, and GetFillResult waits for the
// worker, with the interpreter lock given up.
// One script call at a time: a call made while another thread's call on the
// tool runs is refused with the busy answer (E_FAIL; None for the result,
// (E_FAIL, -1, 0) for the progress).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "edittool/Loaders.h"
#ifndef SWIG
#include "edittool/ToolGate.h"
#endif

class IFill4;
class CQELImageBuffer;
typedef struct _object PyObject;

class CAFWrapper :
#ifndef SWIG
    public virtual edittool::ToolCalls,
#endif
    public virtual BufferAllocatorLoader, public virtual AmbrelLoader {
 public:
  CAFWrapper();
  // Cancels and joins a running fill (interpreter lock given up meanwhile)
  // and gives back the images the tool still holds.
  ~CAFWrapper();
  // Cancels the fill and gives the images and the interface back; E_POINTER
  // (printed) while the tool holds no interface.
  HRESULT ReleaseFillImage();
  // Sets image and mask (None: the engine's mask step is skipped) and starts
  // the worker: a result code, or None when the image is None.
  PyObject* StartFillProcess(CQELImageBuffer* pImage, CQELImageBuffer* pMask, int nSeed);
  // The fill itself, on the calling thread; the worker runs exactly this.
  HRESULT GetFillImage();
  // The image being filled with a reference added for the caller, after a
  // running fill has ended; None without one.
  CQELImageBuffer* GetFillResult();
  // Asks a running fill to stop and joins its worker; 0 whatever the engine
  // answered.
  HRESULT CancelFillProcess();
  // (result code, progress, suggested size).
  PyObject* QueryFillProgress();
#ifndef SWIG
  CAFWrapper(const CAFWrapper&) = delete;
  CAFWrapper& operator=(const CAFWrapper&) = delete;

  // StartFillProcess for an image that is not None.
  HRESULT m_fnStartFill(CQELImageBuffer* pImage, CQELImageBuffer* pMask, int32_t nSeed);
  HRESULT m_fnFreeFILL();
  void m_fnSetFillSeed(int32_t nSeed);
  int32_t m_fnGetFillSeed();

 protected:
  IFill4* m_pContentAwareFill = nullptr;

 private:
  HRESULT m_fnLoadFILL();
  HRESULT m_setFillImage(CQELImageBuffer* pImage);
  HRESULT m_setFillMask(CQELImageBuffer* pMask);
  // The fill of GetFillImage, outside the call gate (the worker runs it).
  HRESULT m_fnFill();
  void m_fnSetFilling(bool bFilling);
  static void ThreadProcessFillImage(CAFWrapper* pCAF);

  CQELImageBuffer* m_pSourceBuffer = nullptr;  // one reference held
  CQELImageBuffer* m_pMaskBuffer = nullptr;    // one reference held
  int32_t m_nSeed = 0;                         // guarded by m_Lock
  std::atomic<int32_t> m_nSuggestSize{0};
  std::atomic<int32_t> m_hrFillResult{0};
  edittool::ToolWorker m_Worker;
  edittool::CallGate m_Gate;
  std::recursive_mutex m_Lock;
  // Raised by a start before its worker runs, lowered (under m_Lock) when
  // the worker's fill has ended.
  bool m_bFilling = false;
  std::condition_variable_any m_FillDone;
#endif
};
