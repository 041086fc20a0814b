// The retouch module's object: the script side of the retouch core
// "VxImageRetouch.so". It loads the core and the buffer allocator, turns
// script values into the core's buffer descriptions and task records, runs
// renders and hands back the output buffer and histogram copies.
//
// The calls that reach the core give the interpreter lock up around the core
// call; script values are read before and built after. Script threads may
// call one object at once; its end (Uninitialize, the destructor) waits for
// the calls running on it, and a call that comes later answers as when the
// core did not load. The sources the core reads by address after the call
// (SetImage, RegisterImageRatio) are held by the object until the core lets
// them go (ReleaseImage, ReleaseAllImage, UnregisterImageRatio, the end),
// so the script may let its own references go at once. Result codes are
// returned directly; only a failed output allocation is kept in the calling
// thread's last error.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "ScriptRecords.h"
#include "buffers/AllocatorHandle.h"
#include "buffers/QELImageBuffer.h"
#include "buffers/TLSErrorCode.h"
#include "definitions/Histogram.h"
#include "support/PluginLoader.h"
#include "support/RunningCalls.h"

typedef struct _object PyObject;

#ifndef SWIG
#include "KeptBuffers.h"
#include "ThreadEnds.h"
#include "retouch/interface/ImageRetouchInterfaces.h"

// The first line of a method that reaches the core, while its caller holds
// the interpreter lock: the call is counted in m_Calls and in m_Kept (a
// source let go meanwhile is released after it), and pCore is the core for
// the call, null when it never loaded or once the object's end has begun
// (the call then answers as without a core).
#define RETOUCH_CORE_CALL()                                                        \
  const vxsupport::RunningCalls::Entry vxRunningCall_(m_Calls);                    \
  const retouch_module::KeptBuffers::Use vxKeptUse_(m_Kept, bool(vxRunningCall_)); \
  IImageRetouch3* const pCore = vxRunningCall_ ? m_pImageRetouch : nullptr
#endif

class PyRetouchBridge {
 public:
  // Never fails: a plug-in that did not load leaves its pointer null.
  PyRetouchBridge();
  virtual ~PyRetouchBridge();
#ifndef SWIG
  PyRetouchBridge(const PyRetouchBridge&) = delete;
  PyRetouchBridge& operator=(const PyRetouchBridge&) = delete;
#endif

#ifdef SWIG
%include "generated/RetouchMethods.inc"
#else
#include "generated/RetouchMethods.inc"
#endif

#ifndef SWIG
  // The sources the core reads by address now, each with one reference for
  // the caller: every script call on the object holds them for the call.
  std::vector<CQELImageBuffer*> m_fnKeptSources() { return m_Kept.Held(); }

  // Task records, one per push (also used by the tests).
  static HRESULT m_fnPyObjectToTrTaskInfo(long lTaskID, PyObject* pPyoParameter, tagTaskInfo& trTaskInfo);
  static HRESULT m_fnPyFunctionIDToTaskID(long lTaskID, _FUNCTION_ID& eFunctionID);
  static HRESULT m_fnSetEffectVerToEffect(EFFECT_VERSION& eVersion, PyObject* pPyoParameter);
  static HRESULT m_fnReleaseTrTaskInfoResource(long lTaskID, tagTaskInfo& trTaskInfo);
#include "generated/RetouchConverters.inc"

  // Buffer descriptions by pixel format or by bytes per pixel: width,
  // height, stride, depth, channel bound, pixel format and colour space.
  static HRESULT m_fnImageBufferToBufferData(int nWidth, int nHeight, int nPixelFormat, tagBufferData& data);
  static HRESULT m_fnImageBufferToBufferDataChunk(int nWidth, int nHeight, int nPixelFormat,
                                                  tagBufferDataChunk& data);
  static HRESULT m_fnImageBufferToBufferDataByBPP(int nWidth, int nHeight, int nBytesPerPixel,
                                                  tagBufferData& data);
  static HRESULT m_fnImageBufferToBufferDataChunkByBPP(int nWidth, int nHeight, int nBytesPerPixel,
                                                       tagBufferDataChunk& data);
  // Whether the engine's buffer records describe such pixels: 1, 3, 4 or 8
  // bytes (grey, B G R, B G R A, 16-bit B G R A). Any other buffer would be
  // read as 4-byte pixels, past its rows when it has fewer.
  static bool m_fnTakesBytesPerPixel(uint32_t nBytesPerPixel) {
    return nBytesPerPixel == 1 || nBytesPerPixel == 3 || nBytesPerPixel == 4 || nBytesPerPixel == 8;
  }
  // The raw-source keys of a registration or white-balance dictionary.
  static void m_fnReadRawInfo(PyObject* pPyoParameter, RawInfo& rawInfo);

  static HRESULT m_fnSetLastErrorHr(HRESULT hr);
  static HRESULT m_fnRelaseTLS();

 private:
  HRESULT m_fnLoadBufferAllocator();
  HRESULT m_fnFreeBufferAllocator();
  HRESULT m_fnRegisterWithBufferData(long lImageID, long lBufferID, PyObject* pPyoParameter,
                                     CQELImageBuffer* pBufferData);
  HRESULT m_fnRegisterWithBufferDataChunk(long lImageID, long lBufferID, PyObject* pPyoParameter,
                                          CQELImageBuffer* pBufferData);
  // Hands out the calling thread's output buffer (see m_ThreadOutputs)
  // with one more reference for the script.
  CQELImageBuffer* m_fnHandOutOutput();
  // The calling thread's last output, taken back out of the module's keeping
  // and cleared, when no script holds it and it has this size and depth:
  // a render after a render then writes into the same pages instead of
  // holding two outputs. Null when there is none such.
  CQELImageBuffer* m_fnTakeSpareOutput(int nWidth, int nHeight, int nBytesPerPixel);
  // A render of the calling thread made `pBuffer` (kept) or failed (the
  // thread's output is gone).
  void m_fnKeepOutput(CQELImageBuffer* pBuffer);
  void m_fnDropOutput();
  // A thread that kept an output here ended: its output goes, but for the
  // newest, which threads that did not render are still handed.
  void m_fnThreadEnded(uint64_t nKey);
  CHistogramDist* m_fnCopyHistogram(const HistogramDist& record);
  // Takes the getter tasks this render pushed back out of the core's list.
  void m_fnRemoveGetterTasks(long lImageID, long lBufferID, unsigned nPushed);

  // The calls running on this object from script threads: Uninitialize and
  // the end wait for them before the core and the allocator go.
  vxsupport::RunningCalls m_Calls;
  // The sources the core reads by address (SetImage, RegisterImageRatio),
  // each with a reference of this object's until the core lets it go.
  retouch_module::KeptBuffers m_Kept;
  AllocatorHandle m_Allocator;
  IImageRetouch3* m_pImageRetouch;
  MacUtil::Soloader m_RetouchLoader;
  // The output of each live thread's last render that made one, keyed by
  // a number per thread, with one reference of the module's own each (kept
  // until that thread's next such render, its end or the object's end);
  // each hand-out adds one for the script. m_pOutputBuffer is the newest of
  // them (what a thread that has not rendered is handed), without a
  // reference of its own while its thread lives; once that thread has
  // ended, m_pEndedThreadOutput holds the reference until a newer output
  // replaces it. So the object keeps one output per live thread and one
  // more, however many threads have rendered on it. All under
  // m_OutputLock: renders run with the interpreter lock given up.
  std::mutex m_OutputLock;
  // Renders of this object one at a time, from their getter pushes to the
  // getters' removal: two renders of one list would each run, and then
  // remove, the other's output task. The mask-information calls take it
  // too: the core reads its masks during a render and changes them without
  // a lock of its own. Taken with the interpreter lock given up, before the
  // buffer locks.
  std::mutex m_RenderLock;
  // Every change this object makes to the core's task lists (pushes, clears,
  // the getters' removal): under it the removal walks a list whose indices
  // no push can shift (a push merges and sorts the list). Never held while
  // waiting for the interpreter lock.
  std::mutex m_TaskLock;
  // Held through an end (Uninitialize, the destructor's), so that two ends
  // on two threads let the core, the sources and the allocator go once;
  // taken with the interpreter lock given up.
  std::mutex m_EndLock;
  std::map<uint64_t, CQELImageBuffer*> m_ThreadOutputs;
  CQELImageBuffer* m_pOutputBuffer;
  CQELImageBuffer* m_pEndedThreadOutput = nullptr;
  struct ThreadEnds final : retouch_module::ThreadEndListener {
    explicit ThreadEnds(PyRetouchBridge* pOwner) : m_pOwner(pOwner) {}
    void ThreadEnded(uint64_t nKey) override { m_pOwner->m_fnThreadEnded(nKey); }
    PyRetouchBridge* m_pOwner;
  } m_ThreadEnds{this};
  HistogramDist m_OutputHistogram;
  HistogramDist m_OutputLVHistogram;
  HistogramDist m_OutputLvRGBHistogram;
  HistogramDist m_OutputToneCurveHistogram;
  HistogramDist m_OutputToneCurveRGBHistogram;
  int64_t m_lRunBufferID;
  int64_t m_lRunImageID;
#endif
};
