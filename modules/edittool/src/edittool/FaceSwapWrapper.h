// The face-swap tool over the face-swap engine: shots of one group are
// analysed, the engine suggests a base image, chosen faces of the base are
// replaced by the same person's face from another shot, and a production
// renders the result at full size.
// It shares the module object's loaders (virtual bases); made on its own it
// has private ones that start empty.
//
// The engine never opens a file: from its own threads it asks for each
// image's size and pixels through the host callbacks, which call the
// script's size and buffer callables. The buffer request hands the script a
// destination by identifier, and the script fills it through
// SetFaceSwapImageBuffer before its callable returns True. The end of an
// analysis, auto-swap or production comes back through the state callable.
// Every engine call but the two cancels runs with the interpreter lock given
// up, so the engine's threads can call back meanwhile.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "edittool/Loaders.h"
#ifndef SWIG
#include "edittool/ToolGate.h"
#endif
#ifndef SWIG
#include "definitions/VxBaseTypes.h"
#include "faceswap/include/YoskaInterfaces.h"
#endif

class CQELImageBuffer;
class IBufferAllocator;
class IFaceSwap;
class PyCallback;
typedef struct _object PyObject;

class FaceSwapWrapper :
#ifndef SWIG
    public virtual edittool::ToolCalls,
#endif
    public virtual BufferAllocatorLoader, public virtual YoskaLoader {
 public:
  FaceSwapWrapper();
  // Runs ReleaseFaceSwap and deletes the three holders.
  ~FaceSwapWrapper();

  // Makes the engine, takes the module's allocator, stores the size,
  // buffer and state callables and hands the engine the host callbacks;
  // the engine's Initialize result.
  HRESULT InitialFaceSwap(PyObject* pSizeCallable, PyObject* pBufferCallable, PyObject* pStateCallable);
  // Gives back the preview and production buffers, forgets the allocator
  // and gives the engine object back; always S_OK.
  HRESULT ReleaseFaceSwap();
  // A new session of working copies that fit a square of `nWorkingSize`,
  // with the first `nCount` paths (str or bytes) of the list: {path: image
  // id}. None, and no session started, unless the list holds at least
  // `nCount` > 0 items, those items are paths, and the engine is made.
  PyObject* AddFaceSwapImage(PyObject* pPathList, int nCount, int nWorkingSize);
  HRESULT StartFaceSwapAnalyze();
  int GetFaceSwapAnalysisProgress();
  int GetAutoFaceSwapSuggestedImageID();
  // Starts the engine's auto-swap into a new preview of the image's
  // preview size; S_OK, E_POINTER or E_OUTOFMEMORY.
  // While an auto-swap runs (until its end state came) the busy answer
  // E_FAIL, nothing touched: the engine is still writing the preview.
  HRESULT GetAutoFaceSwapImage(int nBaseID);
  int GetAutoFaceSwapProgress();
  // [(face id, group face id, (left, top, width, height)), ...] of an
  // image, or None.
  PyObject* GetBaseFaceInfo(int nBaseID);
  // The same for the current composite; [] without an engine or faces,
  // None when the engine fails to list them.
  PyObject* GetCompositeFaceInfo();
  // [(image id, (left, top, width, height)), ...] for one face, or None.
  PyObject* GetCandidateFaceInfo(int nFaceID);
  // Composites into `pImage` (3 bytes a pixel) with the faces of the list,
  // each (face id, group face id, (left, top, width, height)); a new
  // 4-byte-per-pixel copy of the result, or None.
  CQELImageBuffer* SwapFace(CQELImageBuffer* pImage, int nBaseID, int nReplacedFaceID, int nTargetImageID,
                            PyObject* pFaceList);
  // A new 4-byte-per-pixel copy of the preview (which is kept), or None.
  CQELImageBuffer* GetFaceSwapPreviewResult();
  HRESULT FaceSwapUndo();
  HRESULT FaceSwapRedo();
  // Starts the full-size render of the base image into a new production
  // buffer; S_OK without an allocator or engine and when the base image or
  // its size is refused. While a production runs (cancelled or not, until
  // its end state came) the busy answer E_FAIL, nothing touched: the
  // engine is still writing the production buffer.
  HRESULT StartFaceSwapProduction(int nBaseID);
  // A new 4-byte-per-pixel copy of the production (which is kept), or None.
  CQELImageBuffer* GetFaceSwapProductionResult();
  HRESULT CancelFaceSwap();
  HRESULT CancelFaceSwapProduction();
  PyCallback* GetFaceSwapImageSizeCallback() { return m_pFaceSwapImageSizeCallback; }
  PyCallback* GetFaceSwapImageBufferCallback() { return m_pFaceSwapImageBufferCallback; }
  PyCallback* GetFaceSwapAnalysisCompleteCallback() { return m_pFaceSwapAnalysisCompleteCallback; }
  // Fills the destination the engine is waiting for under `szImageID` with
  // the buffer's rows; the buffer must have the requested width and height
  // and 3 bytes a pixel, and `nStride` the requested stride. The request is
  // over either way. S_OK, E_INVALIDARG (not waiting, or not as
  // requested) or E_POINTER.
  HRESULT SetFaceSwapImageBuffer(CQELImageBuffer* pImage, const wchar_t* szImageID, int nStride);

  // The engine destinations waiting for pixels, by image identifier; an
  // entry lives while its buffer callable runs.
  std::map<std::string, BYTE*> m_mapFSImage;

#ifndef SWIG
  FaceSwapWrapper(const FaceSwapWrapper&) = delete;
  FaceSwapWrapper& operator=(const FaceSwapWrapper&) = delete;
  // Gives back the engine objects the tool still holds, silently when it
  // holds none; the module object calls it before it closes the libraries.
  void m_fnReleaseEngineObjects();
  // Whether the calling thread is in a script callable the engine called
  // for this tool (on one of its threads, or within an engine call).
  bool InEngineCallable() const;

  // The host callbacks handed to the engine; the context is the tool.
  static int GetFaceSwapImageSize(void* pContext, const char* szImageID, int& nWidth, int& nHeight);
  static int GetFaceSwapImageBuffer(void* pContext, const char* szImageID, unsigned char* pDestination, int nWidth,
                                    int nHeight, int nStride);
  static void FaceSwapAnalyzeComplete(void* pContext, FS_State state);

 private:
  edittool::CallGate m_Gate;
  // The production the engine renders into m_pProductionImage, from its
  // start until the engine's end state for it.
  edittool::StageWatch m_Production;
  // The auto-swap the engine renders into m_pPreviewImage, likewise.
  edittool::StageWatch m_AutoSwap;
  // What a destination of m_mapFSImage was requested as.
  struct Request {
    int nWidth;
    int nHeight;
    int nStride;
  };

  HRESULT m_fnLoadFaceSwap();
  // A new session with `paths`: {key i: image id}, or null.
  PyObject* m_fnAddImages(const std::vector<std::string>& paths, PyObject* pKeys, int nWorkingSize);
  // The engine-release half of ReleaseFaceSwap, which nothing calls.
  HRESULT m_fnFreeFaceSwap();
  // ReleaseYoskaObject on the engine; E_POINTER, the engine kept, without
  // the library or the export.
  HRESULT m_fnGiveBackEngine();
  // Undo or redo when the engine's query allows it; otherwise "can not
  // <szStep>" is logged and the query's result returned.
  HRESULT m_fnStepHistory(HRESULT (IFaceSwap::*pfnCan)(bool&), HRESULT (IFaceSwap::*pfnStep)(), const char* szStep);
  // A new 4-byte-per-pixel copy of a 3-byte-per-pixel buffer, or null.
  CQELImageBuffer* m_fnAppendAlphaChannel(CQELImageBuffer* pSource);

  IFaceSwap* m_pFaceSwap;
  IBufferAllocator* m_pBufferAllocator;
  PyCallback* m_pFaceSwapImageSizeCallback;
  PyCallback* m_pFaceSwapImageBufferCallback;
  PyCallback* m_pFaceSwapAnalysisCompleteCallback;
  CQELImageBuffer* m_pPreviewImage;     // one reference held
  CQELImageBuffer* m_pProductionImage;  // one reference held
  // Beside m_mapFSImage, under the interpreter lock as it is.
  std::map<std::string, Request> m_mapFSRequest;
#endif
};

#ifndef SWIG
// A wide identifier as the narrow (UTF-8) text the engine keys images by;
// empty for text that cannot be converted.
std::string WtoS(const std::wstring& wstrText);
#endif
