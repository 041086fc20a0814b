#include "edittool/SkinBeautifyWrapper.h"

#include <Python.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "buffers/BufferLock.h"
#include "buffers/QELImageBuffer.h"
#include "skin/include/FarynPlugin.h"
#include "support/DebugLog.h"
#include "support/PyCallback.h"
#include "ScriptTuple.h"

namespace {

constexpr char kCascadePath[] = "/../Kernel/Photo/Selvan.cade";
constexpr char kRegressorPath[] = "/../Kernel/Photo/Faryn.regressor";
// The engine's only pixel form: B, G, R, A of 16 bits.
constexpr uint kEngineBytesPerPixel = 8;

using ImageLock = BufferLock<CQELImageBuffer>;

// One engine call with the interpreter lock given up.
template <class Call>
HRESULT Unlocked(Call&& call) {
  PyAutoUnlock unlock;
  return std::forward<Call>(call)();
}

// The locked pixels as the engine's whole-image record; rows are packed.
FY_Image DescribeImage(const ImageLock& lock, uint nBytesPerPixel) {
  return FY_Image{int32_t(lock.Width()), int32_t(lock.Height()), int32_t(lock.Width() * nBytesPerPixel), 0,
                  lock.Data()};
}

// A locked buffer the engine can read or write whole: 8 bytes a pixel and
// sizes whose row length in bytes fits the record.
bool IsEngineImage(CQELImageBuffer* pBuffer, const ImageLock& lock) {
  return lock.Locked() && lock.Data() && pBuffer->GetBytesPerPixel() == kEngineBytesPerPixel &&
         uint64_t(lock.Width()) * kEngineBytesPerPixel <= uint64_t(INT32_MAX) &&
         lock.Height() <= uint(INT32_MAX);
}

// A 4-tuple of 32-bit integers as (left, top, right, bottom); anything else
// is the empty rectangle.
FY_Rect ReadRect(PyObject* pRect) {
  int v[4];
  if (!edittool::ReadFourInts(pRect, v)) return FY_Rect{};
  return FY_Rect{v[0], v[1], v[2], v[3]};
}

// A pair of numbers; false, with the interpreter's error cleared, otherwise.
bool ReadPoint(PyObject* pItem, FY_Point32f& point) {
  PyObject* pPair = PySequence_Check(pItem) ? PySequence_Fast(pItem, "") : nullptr;
  bool bOk = pPair && PySequence_Fast_GET_SIZE(pPair) == 2;
  if (bOk) {
    const double x = PyFloat_AsDouble(PySequence_Fast_GET_ITEM(pPair, 0));
    const double y = PyFloat_AsDouble(PySequence_Fast_GET_ITEM(pPair, 1));
    bOk = !PyErr_Occurred();
    if (bOk) point = FY_Point32f{float(x), float(y)};
  }
  Py_XDECREF(pPair);
  PyErr_Clear();
  return bOk;
}

PyObject* RectTuple(const FY_Rect& rc) { return Py_BuildValue("(iiii)", rc.left, rc.top, rc.right, rc.bottom); }

// ((left, top, right, bottom), [(x, y) * 43]), or null with the error set.
PyObject* FaceEntry(const FY_Rect& rc, const SB_FaceAlignData& alignData) {
  PyObject* pPoints = PyList_New(kFaceLandmarkCount);
  for (int i = 0; pPoints && i < kFaceLandmarkCount; ++i) {
    PyObject* pPoint = Py_BuildValue("(dd)", double(alignData.points[i].x), double(alignData.points[i].y));
    if (!pPoint) {
      Py_CLEAR(pPoints);
      break;
    }
    PyList_SET_ITEM(pPoints, i, pPoint);
  }
  return pPoints ? Py_BuildValue("(NN)", RectTuple(rc), pPoints) : nullptr;
}

// Appends a new entry to `pList`; false when the interpreter ran out.
bool AppendFace(PyObject* pList, const FY_Rect& rc, const SB_FaceAlignData& alignData) {
  PyObject* pEntry = FaceEntry(rc, alignData);
  const bool bOk = pEntry && PyList_Append(pList, pEntry) == 0;
  Py_XDECREF(pEntry);
  return bOk;
}

}  // namespace

SkinBeautifyWrapper::SkinBeautifyWrapper() : m_rcModified{}, m_pSkinBeautify(nullptr), m_pBufferAllocator(nullptr) {}

SkinBeautifyWrapper::~SkinBeautifyWrapper() {
  End();  // the calls running on other threads first
  m_fnRelease();
}

void SkinBeautifyWrapper::m_fnReleaseEngineObjects() { m_fnRelease(); }

// ---- engine loading and release ----

HRESULT SkinBeautifyWrapper::m_fnLoadSkinBeautify() {
  if (m_pSkinBeautify) {
    VX_DLOG("m_pSkinBeautify has existed");
    return S_OK;
  }
  void* hLib = GetFarynHandle();
  if (!hLib) {
    VX_DLOG("Faryn not load yet");
    return E_POINTER;
  }
  auto pfnCreate = farynplugin::Factory(hLib);
  if (!pfnCreate) {
    VX_DLOG("get CreateFarynObject fail");
    return E_POINTER;
  }
  void* pObject = nullptr;
  const HRESULT hr = pfnCreate(&IID_SKIN_BEAUTIFY, &pObject);
  m_pSkinBeautify = static_cast<ISkinBeautify*>(pObject);
  if (m_pSkinBeautify) {
    m_fnObjectMade();
    return hr;
  }
  VX_DLOG("Can't query IID_SKIN_BEAUTIFY instance!!(%x)", unsigned(hr));
  return E_POINTER;
}

HRESULT SkinBeautifyWrapper::m_fnFreeSkinBeautify() {
  void* hLib = GetFarynHandle();
  if (!hLib) {
    VX_DLOG("error Faryn be freed too early");
    return E_POINTER;
  }
  auto pfnRelease = farynplugin::Deleter(hLib);
  if (!pfnRelease) {
    VX_DLOG("get ReleaseFarynObject fail");
    return E_POINTER;
  }
  IFarynBase* pBase = m_pSkinBeautify;
  pfnRelease(&pBase);
  m_pSkinBeautify = nullptr;
  m_fnObjectGone();
  return S_OK;
}

HRESULT SkinBeautifyWrapper::ReleaseSkinBeautify() {
  EDITTOOL_ONE_CALL(m_Gate, E_FAIL);
  m_fnRelease();
  return S_OK;
}

void SkinBeautifyWrapper::m_fnRelease() {
  m_pBufferAllocator = nullptr;
  if (m_pSkinBeautify) {
    // Without the library or its export the object cannot be given back;
    // it is forgotten all the same, never called again, and no longer keeps
    // the library.
    if (m_fnFreeSkinBeautify() < 0) m_fnObjectGone();
    m_pSkinBeautify = nullptr;
  }
}

HRESULT SkinBeautifyWrapper::InitialSkinBeautify() {
  EDITTOOL_ONE_CALL(m_Gate, E_FAIL);
  const HRESULT hr = m_fnLoadSkinBeautify();
  if (hr < 0 || !m_pSkinBeautify) {
    VX_DLOG("Skin Beautify load fail");
    return hr;
  }
  if (!m_pBufferAllocator) m_pBufferAllocator = GetBufferAllocator();
  if (!m_pBufferAllocator) {
    VX_DLOG("Buffer Allocator load fail");
    return E_POINTER;
  }
  const std::string strCascade = PathOf(kCascadePath);
  const std::string strRegressor = PathOf(kRegressorPath);
  return Unlocked([&] { return m_pSkinBeautify->SetInternalModelPaths(strCascade.c_str(), strRegressor.c_str()); });
}

// ---- queries ----

bool SkinBeautifyWrapper::m_fnModelsLoaded() {
  SB_InternalModelState state = 0;
  return m_pSkinBeautify && m_pSkinBeautify->GetInternalModelState(state) == S_OK && state == 1;
}

HRESULT SkinBeautifyWrapper::m_fnAnalyzeImage(CQELImageBuffer* pImage, int& nFaceCount, bool bSmallWorkSize,
                                              bool bUnused) {
  if (!m_fnModelsLoaded()) return E_FAIL;
  PyAutoUnlock unlock;  // the buffer's lock may be another script thread's for a while
  ImageLock lock(pImage);
  if (!IsEngineImage(pImage, lock)) return E_FAIL;
  return m_pSkinBeautify->AnalyzeImage(DescribeImage(lock, kEngineBytesPerPixel), nFaceCount, bSmallWorkSize,
                                       bUnused);
}

HRESULT SkinBeautifyWrapper::m_fnGetFaceAlignmentData(const FY_Rect& rcFace, SB_FaceAlignData& alignData) {
  if (!m_fnModelsLoaded()) return E_FAIL;
  return Unlocked([&] { return m_pSkinBeautify->GetFaceAlignmentData(rcFace, alignData); });
}

HRESULT SkinBeautifyWrapper::m_fnGetFaceInfos(FY_Rect* pRects, int nCount) {
  if (!m_fnModelsLoaded()) return E_FAIL;
  return Unlocked([&] { return m_pSkinBeautify->GetFaceInfos(pRects, nCount); });
}

PyObject* SkinBeautifyWrapper::GetFaceData(CQELImageBuffer* pImage, PyObject* pFaceRect, bool bSmallWorkSize,
                                           bool bUnused) {
  EDITTOOL_ONE_CALL(m_Gate, nullptr);
  if (!m_pSkinBeautify) return nullptr;
  if (!pImage) {
    if (!pFaceRect || pFaceRect == Py_None) return nullptr;
    const FY_Rect rc = ReadRect(pFaceRect);
    SB_FaceAlignData alignData{};
    PyObject* pList = PyList_New(0);
    if (pList && m_fnGetFaceAlignmentData(rc, alignData) == S_OK && !AppendFace(pList, rc, alignData))
      Py_CLEAR(pList);
    return pList;
  }
  int nFaceCount = 0;
  // A negative count from the engine would size the rectangle list past any memory.
  if (m_fnAnalyzeImage(pImage, nFaceCount, bSmallWorkSize, bUnused) < 0 || nFaceCount < 0) return nullptr;
  std::vector<FY_Rect> rects(size_t(nFaceCount), FY_Rect{});
  if (m_fnGetFaceInfos(rects.data(), nFaceCount) != S_OK) return nullptr;
  PyObject* pList = PyList_New(0);
  for (size_t i = 0; pList && i < rects.size(); ++i) {
    SB_FaceAlignData alignData{};
    if (m_fnGetFaceAlignmentData(rects[i], alignData) != S_OK) continue;  // that face is left out
    if (!AppendFace(pList, rects[i], alignData)) Py_CLEAR(pList);
  }
  return pList;
}

// ---- preparing a face ----

HRESULT SkinBeautifyWrapper::InitBeautify(CQELImageBuffer* pImage, PyObject* pFaceRect, PyObject* pAlignPoints) {
  EDITTOOL_ONE_CALL(m_Gate, E_FAIL);
  if (!m_pSkinBeautify || !pImage || !pAlignPoints || pAlignPoints == Py_None) return E_FAIL;
  PyObject* pPoints = PySequence_Fast(pAlignPoints, "");
  if (!pPoints) {
    PyErr_Clear();
    return E_FAIL;
  }
  const Py_ssize_t nPoints = PySequence_Fast_GET_SIZE(pPoints);
  if (nPoints == 0) {
    Py_DECREF(pPoints);
    return S_OK;
  }
  const FY_Rect rc = ReadRect(pFaceRect);
  dprintf("[SkinBeautifyWrapper] FaceRect : %d, %d, %d, %d", rc.left, rc.top, rc.right, rc.bottom);
  SB_FaceAlignData alignData{};
  ReadAlignPoints(pPoints, alignData);
  Py_DECREF(pPoints);
  PyAutoUnlock unlock;
  ImageLock lock(pImage);
  if (!IsEngineImage(pImage, lock)) return E_FAIL;
  return m_pSkinBeautify->InitBeautify(DescribeImage(lock, kEngineBytesPerPixel), rc, alignData);
}

HRESULT SkinBeautifyWrapper::UnInitBeautify() {
  EDITTOOL_ONE_CALL(m_Gate, E_FAIL);
  if (!m_pSkinBeautify) return E_FAIL;
  return Unlocked([&] { return m_pSkinBeautify->UnInitBeautify(); });
}

void SkinBeautifyWrapper::ReadAlignPoints(PyObject* pFastPoints, SB_FaceAlignData& alignData) {
  const Py_ssize_t nUsed = std::min<Py_ssize_t>(PySequence_Fast_GET_SIZE(pFastPoints), kFaceLandmarkCount);
  for (Py_ssize_t i = 0; i < nUsed; ++i) {
    FY_Point32f& point = alignData.points[i];
    if (ReadPoint(PySequence_Fast_GET_ITEM(pFastPoints, i), point))
      dprintf("[SkinBeautifyWrapper] alignPoint : %f, %f", double(point.x), double(point.y));
  }
}

FY_Rect SkinBeautifyWrapper::ReadFaceRect(PyObject* pRect) { return ReadRect(pRect); }

// ---- anti-shine ----

PyObject* SkinBeautifyWrapper::AntiShine(CQELImageBuffer* pDstImage, CQELImageBuffer* pSrcImage, int nStrength) {
  return m_fnAntiShine(pDstImage, pSrcImage, nStrength, false);
}

PyObject* SkinBeautifyWrapper::AntiShineImageChunk(CQELImageBuffer* pDstImage, CQELImageBuffer* pSrcImage,
                                                   int nStrength) {
  return m_fnAntiShine(pDstImage, pSrcImage, nStrength, true);
}

PyObject* SkinBeautifyWrapper::m_fnAntiShine(CQELImageBuffer* pDstImage, CQELImageBuffer* pSrcImage, int nStrength,
                                             bool bChunk) {
  EDITTOOL_ONE_CALL(m_Gate, nullptr);
  if (!m_pSkinBeautify || !pDstImage || !pSrcImage) return nullptr;
  bool bCalled;
  {
    PyAutoUnlock unlock;
    bCalled = m_fnAntiShineUnlocked(pDstImage, pSrcImage, nStrength, bChunk);
  }
  return bCalled ? RectTuple(m_rcModified) : nullptr;
}

bool SkinBeautifyWrapper::m_fnAntiShineUnlocked(CQELImageBuffer* pDstImage, CQELImageBuffer* pSrcImage,
                                                int nStrength, bool bChunk) {
  // Two buffers are locked in one order, whichever role each plays, so that
  // two calls with the roles swapped cannot each hold one and wait for the
  // other; the same buffer in both roles is locked twice (its lock is
  // recursive).
  ImageLock srcLock, dstLock;
  if (std::less<CQELImageBuffer*>()(pDstImage, pSrcImage)) {
    dstLock.Take(pDstImage);
    srcLock.Take(pSrcImage);
  } else {
    srcLock.Take(pSrcImage);
    dstLock.Take(pDstImage);
  }
  // The engine reads and writes both images whole: two of one size in its
  // one pixel form, or it would run past a buffer.
  if (!IsEngineImage(pSrcImage, srcLock) || !IsEngineImage(pDstImage, dstLock) ||
      srcLock.Width() != dstLock.Width() || srcLock.Height() != dstLock.Height())
    return false;
  // The engine reports no area when it finds no face to work on: the area
  // of this call is then empty, not the last call's.
  FY_Rect rcModified{};
  HRESULT hr;
  if (bChunk) {
    // Row tables: a block buffer's, or the one a one-block buffer keeps.
    BYTE** ppSrcRows = nullptr;
    BYTE** ppDstRows = nullptr;
    for (CQELImageBuffer* pBuffer : {pSrcImage, pDstImage}) {
      const int nType = pBuffer->GetAllocateType();
      // A planar buffer's table names planes, not rows: the engine would read
      // its pixels wrongly and past the planes.
      if (nType != BUFFER_ALLOCATE_TYPE_CHUNK && nType != BUFFER_ALLOCATE_TYPE_BYTE) return false;
    }
    pSrcImage->GetStrideTable(ppSrcRows);
    pDstImage->GetStrideTable(ppDstRows);
    // Without row tables the engine would read rows through null.
    if (!ppSrcRows || !ppDstRows) return false;
    const FY_ImageChunk src{int32_t(srcLock.Width()), int32_t(srcLock.Height()), 0, 0, ppSrcRows};
    const FY_ImageChunk dst{int32_t(dstLock.Width()), int32_t(dstLock.Height()), 0, 0, ppDstRows};
    hr = m_pSkinBeautify->AntiShineImageChunk(src, dst, rcModified, nStrength);
  } else {
    hr = m_pSkinBeautify->AntiShine(DescribeImage(srcLock, kEngineBytesPerPixel),
                                    DescribeImage(dstLock, kEngineBytesPerPixel), rcModified, nStrength);
  }
  m_rcModified = rcModified;
  (void)hr;  // the area is the answer, whatever the engine's result
  pDstImage->CopyRecordsFrom(pSrcImage);
  srcLock.Unlock();
  dstLock.Unlock();
  return true;
}

PyObject* SkinBeautifyWrapper::GetAntiShineModifiedRect() {
  EDITTOOL_ONE_CALL(m_Gate, nullptr);
  return m_pSkinBeautify ? RectTuple(m_rcModified) : nullptr;
}
