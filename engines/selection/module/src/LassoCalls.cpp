// The magnetic lasso's script operations. The engine decides whether a
// call fits the lasso's phase; a refusal is printed and the operation still
// answers 0 (or its default result). Every engine call runs with the
// interpreter lock given up, and script values are read and built only
// with it held.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <memory>
#include <new>

#include "PySelectionKit.h"
#include "ScriptValues.h"
#include "buffers/BufferAllocateType.h"
#include "buffers/BufferLock.h"
#include "support/CallTrace.h"
#include "support/PyCallback.h"

using namespace selkit;

namespace {

// The engine's boundary records are copied through an array of the same
// length, addressed with 32-bit byte counts on the engine's side.
constexpr int kMaxBoundaryLength = INT32_MAX / int(sizeof(KT_Lasso_Point));

// A planar buffer of this many bytes per pixel has at least three planes
// in its plane table; others have none the lasso could take.
bool HasThreePlanes(int nBytesPerPixel) {
  return nBytesPerPixel == 3 || nBytesPerPixel == 4 || nBytesPerPixel == 6 || nBytesPerPixel == 8;
}

}  // namespace

HRESULT PySelectionKit::MagLasso_Initialize(CQELImageBuffer* pImageBuffer, PyObject* pPyoMaskLine, bool bSelectAlpha) {
  SELKIT_ONE_CALL_OR(E_FAIL);
  VX_CALL_TRACE();
  if (!pImageBuffer) {
    PrintNullPointer("pBufferData");
    return E_POINTER;
  }
  const int nWidth = int(pImageBuffer->GetWidth());
  const int nHeight = int(pImageBuffer->GetHeight());
  const int nBytesPerPixel = int(pImageBuffer->GetBytesPerPixel());
  m_nWorkingWidth = nWidth;
  m_nWorkingHeight = nHeight;
  tagSelectData srcBufferData;
  const int nAllocateType = pImageBuffer->GetAllocateType();
  if (nAllocateType == BUFFER_ALLOCATE_TYPE_CHUNK) {
    dprintf("[MagLasso_Initialize] chunked buffers are not supported");
    return E_FAIL;
  }
  if (nAllocateType != BUFFER_ALLOCATE_TYPE_BYTE && nAllocateType != BUFFER_ALLOCATE_TYPE_PLANAR) {
    dprintf("[MagLasso_Initialize] unknown buffer allocate type %d", nAllocateType);
    return E_FAIL;
  }
  const bool bPlanar = nAllocateType == BUFFER_ALLOCATE_TYPE_PLANAR;
  if (!m_fnSelectDataTakes(nBytesPerPixel, bPlanar)) {
    dprintf("[MagLasso_Initialize] %d bytes a pixel are not supported", nBytesPerPixel);
    return E_FAIL;
  }
  m_fnImageBufferToSelectData(nWidth, nHeight, nBytesPerPixel, bPlanar, srcBufferData);
  if (bPlanar) {
    // The table lists the planes blue first; the engine takes red first.
    BYTE** ppPlanes = nullptr;
    pImageBuffer->GetPlanarBuffer(ppPlanes);
    if (ppPlanes && HasThreePlanes(nBytesPerPixel)) {
      srcBufferData.pPlane1 = ppPlanes[2];
      srcBufferData.pPlane2 = ppPlanes[1];
      srcBufferData.pPlane3 = ppPlanes[0];
    }
  }
  {
    PyAutoUnlock unlock;
    BufferLock lock(pImageBuffer);
    srcBufferData.pBuffer = lock.Data();
    if (bPlanar)
      SELKIT_CHECKED(m_MagneticLasso.Initialize(&m_KeltoLoader, srcBufferData));
    else
      SELKIT_CHECKED(m_MagneticLasso.Initialize(&m_KeltoLoader, srcBufferData, bSelectAlpha));
  }
  m_fnSetSelectionResultMaskData(pPyoMaskLine, false);
  return S_OK;
}

HRESULT PySelectionKit::MagLasso_Uninitialize() {
  SELKIT_ONE_CALL_OR(E_FAIL);
  VX_CALL_TRACE();
  m_nWorkingWidth = 0;
  m_nWorkingHeight = 0;
  m_fnFreeLatestMask();
  PyAutoUnlock unlock;
  SELKIT_CHECKED(m_MagneticLasso.Uninitialize(&m_KeltoLoader));
  return S_OK;
}

HRESULT PySelectionKit::MagLasso_StartSelection(int nX, int nY, bool bNew) {
  SELKIT_ONE_CALL_OR(E_FAIL);
  VX_CALL_TRACE();
  if (bNew) m_fnClearLatestMask();
  PyAutoUnlock unlock;
  SELKIT_CHECKED(m_MagneticLasso.StartSelection(nX, nY));
  return S_OK;
}

HRESULT PySelectionKit::MagLasso_MouseMove(PyObject* pPyoPoints, int nRadius, float fScale) {
  SELKIT_ONE_CALL_OR(E_FAIL);
  VX_CALL_TRACE();
  // Anything but a list is read as no positions: a script error raised
  // from inside the operation would reach the caller as a failed call.
  if (!pPyoPoints || !PyList_Check(pPyoPoints) || PyList_GET_SIZE(pPyoPoints) <= 0) {
    dprintf("Size of Position <= 0");
    return E_FAIL;
  }
  int nX = 0, nY = 0;
  // The size is read again for every item: another script thread may
  // change the list while the lock is given up.
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(pPyoPoints); ++i) {
    // Held for the parse: converting an item's numbers can run script
    // code that changes the list.
    PyObject* pItem = PyList_GET_ITEM(pPyoPoints, i);
    Py_INCREF(pItem);
    int x = 0, y = 0;
    if (PyTuple_Check(pItem) && PyArg_ParseTuple(pItem, "ii", &x, &y)) {
      nX = x;
      nY = y;
    }
    PyErr_Clear();
    Py_DECREF(pItem);
    PyAutoUnlock unlock;
    int64_t nTimeStamp = 0;
    SELKIT_CHECKED(m_MagneticLasso.GetCurrentTimeStamp(nTimeStamp));
    SELKIT_CHECKED(m_MagneticLasso.ComputeBoundaryToCursor(nX, nY, nRadius, fScale, nTimeStamp, 0));
  }
  return S_OK;
}

HRESULT PySelectionKit::MagLasso_AddEndControlPoint(int nX, int nY) {
  SELKIT_ONE_CALL_OR(E_FAIL);
  VX_CALL_TRACE();
  PyAutoUnlock unlock;
  SELKIT_CHECKED(m_MagneticLasso.AddEndControlPoint(nX, nY));
  return S_OK;
}

PyObject* PySelectionKit::MagLasso_DeleteEndControlPoint(int nX, int nY) {
  SELKIT_ONE_CALL_OR(nullptr);
  VX_CALL_TRACE();
  const int nCurrX = nX, nCurrY = nY;
  int nDstX = 0, nDstY = 0;
  {
    PyAutoUnlock unlock;
    // What a refusing engine left in the point is not an end point.
    if (SELKIT_CHECKED(m_MagneticLasso.DeleteEndControlPoint(nDstX, nDstY, nCurrX, nCurrY)) < 0) nDstX = nDstY = 0;
  }
  return ValueOrNone(Py_BuildValue("(i,i)", nDstX, nDstY));
}

HRESULT PySelectionKit::MagLasso_ClearSelection() {
  SELKIT_ONE_CALL_OR(E_FAIL);
  VX_CALL_TRACE();
  PyAutoUnlock unlock;
  SELKIT_CHECKED(m_MagneticLasso.ClearSelection());
  return S_OK;
}

HRESULT PySelectionKit::MagLasso_CloseBoundary() {
  SELKIT_ONE_CALL_OR(E_FAIL);
  VX_CALL_TRACE();
  PyAutoUnlock unlock;
  SELKIT_CHECKED(m_MagneticLasso.CloseBoundary());
  return S_OK;
}

PyObject* PySelectionKit::MagLasso_GetEditPointFromCursor(int nX, int nY, float fScale) {
  SELKIT_ONE_CALL_OR(nullptr);
  VX_CALL_TRACE();
  bool bFound = false;
  tagLassoPoint lpEditPoint{-1, -1, 0};
  {
    PyAutoUnlock unlock;
    SELKIT_CHECKED(m_MagneticLasso.GetEditPointFromCursor(bFound, lpEditPoint, nX, nY, fScale));
  }
  return ValueOrNone(Py_BuildValue("{s:b, s:(i,i,b)}", "IsFound", int(bFound), "Point", lpEditPoint.nX,
                                   lpEditPoint.nY, int(lpEditPoint.bFlag)));
}

HRESULT PySelectionKit::MagLasso_InsertControlPointToBoundary(int nX, int nY) {
  SELKIT_ONE_CALL_OR(E_FAIL);
  VX_CALL_TRACE();
  PyAutoUnlock unlock;
  SELKIT_CHECKED(m_MagneticLasso.InsertControlPointToBoundary(nX, nY));
  return S_OK;
}

HRESULT PySelectionKit::MagLasso_DeleteControlPoint(int nX, int nY) {
  SELKIT_ONE_CALL_OR(E_FAIL);
  VX_CALL_TRACE();
  PyAutoUnlock unlock;
  SELKIT_CHECKED(m_MagneticLasso.DeleteControlPoint(nX, nY));
  return S_OK;
}

HRESULT PySelectionKit::MagLasso_StartMoveControl(int nX, int nY) {
  SELKIT_ONE_CALL_OR(E_FAIL);
  VX_CALL_TRACE();
  PyAutoUnlock unlock;
  SELKIT_CHECKED(m_MagneticLasso.StartMoveControl(nX, nY));
  return S_OK;
}

HRESULT PySelectionKit::MagLasso_SetMoveDestination(int nX, int nY) {
  SELKIT_ONE_CALL_OR(E_FAIL);
  VX_CALL_TRACE();
  PyAutoUnlock unlock;
  int64_t nTimeStamp = 0;
  SELKIT_CHECKED(m_MagneticLasso.GetCurrentTimeStamp(nTimeStamp));
  SELKIT_CHECKED(m_MagneticLasso.SetMoveDestination(nX, nY, nTimeStamp, 0));
  return S_OK;
}

HRESULT PySelectionKit::MagLasso_EndMoveControl() {
  SELKIT_ONE_CALL_OR(E_FAIL);
  VX_CALL_TRACE();
  PyAutoUnlock unlock;
  SELKIT_CHECKED(m_MagneticLasso.EndMoveControl());
  return S_OK;
}

PyObject* PySelectionKit::MagLasso_GetLassoPoints() {
  SELKIT_ONE_CALL_OR(nullptr);
  VX_CALL_TRACE();
  std::unique_ptr<tagLassoPoint[]> lasso;
  int nLassoLength = 0;
  {
    PyAutoUnlock unlock;
    if (m_MagneticLasso.GetBoundaryLength(nLassoLength) < 0) {
      dprintf("[MagLasso_GetLassoPoints] GetBoundaryLength failed");
      return nullptr;
    }
    // Past this length the engine's copy of the boundary could not be sized.
    if (nLassoLength <= 0 || nLassoLength > kMaxBoundaryLength) return nullptr;
    lasso.reset(new (std::nothrow) tagLassoPoint[size_t(nLassoLength)]);
    if (!lasso) return nullptr;
    for (int i = 0; i < nLassoLength; ++i) lasso[size_t(i)] = tagLassoPoint{-1, -1, 0};
    if (m_MagneticLasso.GetBoundary(lasso.get()) < 0) {
      dprintf("[MagLasso_GetLassoPoints] GetBoundary failed");
      return nullptr;
    }
  }
  PyObject* pList = PyList_New(Py_ssize_t(nLassoLength));
  for (Py_ssize_t i = 0; pList && i < nLassoLength; ++i) {
    const tagLassoPoint& point = lasso[size_t(i)];
    PyObject* pItem = Py_BuildValue("(i,i,b)", point.nX, point.nY, int(point.bFlag));
    if (!pItem) {
      Py_CLEAR(pList);
      break;
    }
    PyList_SET_ITEM(pList, i, pItem);
  }
  return ValueOrNone(pList);
}

CQELImageBuffer* PySelectionKit::MagLasso_EndSelection(int nMode) {
  SELKIT_ONE_CALL_OR(nullptr);
  VX_CALL_TRACE();
  return m_fnEndLassoSelection(nMode, [this](tagSelectResult& sSelectResult) {
    SELKIT_CHECKED(m_MagneticLasso.EndSelection(sSelectResult));
  });
}
