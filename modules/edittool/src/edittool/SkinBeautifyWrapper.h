// The skin-retouch tool over the skin engine: the engine pointed at its two
// model files, faces and their 43 landmarks, one face prepared, anti-shine
// on a whole image or on an image given as rows. The engine works on the
// script's own buffers (16-bit BGRA, 8 bytes a pixel) and calls nothing
// back; every engine call but the model-state query, and every wait for a
// buffer's lock, runs with the interpreter lock given up.
// It shares the module object's loaders (virtual bases); made on its own it
// has private ones that start empty.
// The engine object is not safe for two calls at once: a call made while
// another thread's call on the tool runs is refused with the busy answer
// (E_FAIL, or None where the call answers a value).
#pragma once

#include "edittool/Loaders.h"
#ifndef SWIG
#include "edittool/ToolGate.h"
#include "skin/include/Faryn.h"
#endif

class CQELImageBuffer;
typedef struct _object PyObject;

class SkinBeautifyWrapper :
#ifndef SWIG
    public virtual edittool::ToolCalls,
#endif
    public virtual BufferAllocatorLoader, public virtual FarynLoader {
 public:
  SkinBeautifyWrapper();
  // Runs ReleaseSkinBeautify.
  ~SkinBeautifyWrapper();
  // Makes the engine, takes the module's allocator and starts loading the
  // models beside the module ("../Kernel/Photo/"); the engine's answer.
  HRESULT InitialSkinBeautify();
  // Gives the engine object back and forgets the allocator; always S_OK.
  HRESULT ReleaseSkinBeautify();
  // With a buffer: [((left, top, right, bottom), [(x, y) * 43]), ...] for
  // the faces found in it, None when it cannot be analysed. Without one, the
  // landmarks of the rectangle given ((0, 0, 0, 0) for anything but a
  // 4-tuple) as a list of at most one entry; None without a rectangle too.
  PyObject* GetFaceData(CQELImageBuffer* pImage, PyObject* pFaceRect, bool bSmallWorkSize = false,
                        bool bUnused = true);
  // Reads `pSrcImage`, writes `pDstImage` (same size, 8 bytes a pixel) and
  // gives the destination the source's profile and raw-source record; the
  // changed area (empty when the engine changed nothing), or None when the
  // call was refused.
  PyObject* AntiShine(CQELImageBuffer* pDstImage, CQELImageBuffer* pSrcImage, int nStrength = 35);
  // The same over the buffers' row tables.
  PyObject* AntiShineImageChunk(CQELImageBuffer* pDstImage, CQELImageBuffer* pSrcImage, int nStrength = 35);
  // The area the last anti-shine changed; None without an engine.
  PyObject* GetAntiShineModifiedRect();
  // Prepares one face from its rectangle and up to 43 (x, y) points (the
  // rest stay at (0, 0)); an empty list does nothing (S_OK).
  HRESULT InitBeautify(CQELImageBuffer* pImage, PyObject* pFaceRect, PyObject* pAlignPoints);
  HRESULT UnInitBeautify();
#ifndef SWIG
  SkinBeautifyWrapper(const SkinBeautifyWrapper&) = delete;
  SkinBeautifyWrapper& operator=(const SkinBeautifyWrapper&) = delete;
  // Gives back the engine objects the tool still holds, silently when it
  // holds none; the module object calls it before it closes the libraries.
  void m_fnReleaseEngineObjects();
  // A script's records as the tool reads them, with the interpreter lock
  // held and no script error left behind: up to 43 (x, y) number pairs of a
  // sequence made by PySequence_Fast into `alignData` (an item that is no
  // pair keeps its (0, 0)); a 4-tuple of ints as (left, top, right,
  // bottom), anything else the empty rectangle.
  static void ReadAlignPoints(PyObject* pFastPoints, SB_FaceAlignData& alignData);
  static FY_Rect ReadFaceRect(PyObject* pRect);

 private:
  HRESULT m_fnLoadSkinBeautify();
  // ReleaseSkinBeautify outside the call gate.
  void m_fnRelease();
  // The engine-release half of ReleaseSkinBeautify, which nothing calls.
  HRESULT m_fnFreeSkinBeautify();
  HRESULT m_fnAnalyzeImage(CQELImageBuffer* pImage, int& nFaceCount, bool bSmallWorkSize, bool bUnused);
  HRESULT m_fnGetFaceAlignmentData(const FY_Rect& rcFace, SB_FaceAlignData& alignData);
  HRESULT m_fnGetFaceInfos(FY_Rect* pRects, int nCount);
  bool m_fnModelsLoaded();
  PyObject* m_fnAntiShine(CQELImageBuffer* pDstImage, CQELImageBuffer* pSrcImage, int nStrength, bool bChunk);
  // Locks, checks, the engine call and the picture information, with the
  // interpreter lock given up; false when the images were refused.
  bool m_fnAntiShineUnlocked(CQELImageBuffer* pDstImage, CQELImageBuffer* pSrcImage, int nStrength, bool bChunk);

  edittool::CallGate m_Gate;
  FY_Rect m_rcModified;
  ISkinBeautify* m_pSkinBeautify;
  IBufferAllocator* m_pBufferAllocator;
#endif
};
