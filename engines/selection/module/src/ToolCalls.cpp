// The script operations of the tools the module runs itself: the manual
// brush and the polygon lasso. Both draw against the latest selection; the
// brush paints it in place, the lasso hands back its polygon combined with
// it and leaves it as it was.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "PySelectionKit.h"
#include "ScriptValues.h"
#include "buffers/BufferAllocator.h"
#include "buffers/BufferLock.h"
#include "definitions/SharedConstants.h"
#include "support/PyCallback.h"

using namespace selkit;

namespace {

// Frees memory obtained from std::calloc; the default deleter would use delete on it, which does
// not match.
struct FreeBytes {
  void operator()(unsigned char* p) const { std::free(p); }
};

// rows × width bytes from one mask into another, each with its own stride.
void CopyRows(const unsigned char* pSrc, int64_t nSrcStride, unsigned char* pDst, int64_t nDstStride, int64_t nWidth,
              int64_t nRows) {
  for (int64_t y = 0; y < nRows; ++y) std::memcpy(pDst + y * nDstStride, pSrc + y * nSrcStride, size_t(nWidth));
}

// The (x, y) pairs of a script list, interpreter lock held. Items that are
// not two ints are skipped. False when the list cannot be read or the
// array cannot be had.
bool ParsePositions(PyObject* pPyoPoints, std::vector<std::array<int, 2>>& positions, Py_ssize_t& nSize) {
  // nSize receives the length of the list, not the number of pairs kept: [(1, 2), [3, 4], (5,)]
  // gives nSize 3 and one position, so the caller tests both.
  positions.clear();
  nSize = PyObject_Length(pPyoPoints);
  // An object without a length counts as an empty list: the Python error is cleared and true
  // returned, and the caller reports that there are no positions.
  if (nSize < 0) {
    PyErr_Clear();
    nSize = 0;
    return true;
  }
  // Caught here so that a failed allocation does not pass as a C++ exception into the
  // interpreter's C code.
  try {
    positions.reserve(size_t(nSize));
  } catch (const std::exception&) {
    dprintf("Can't get the memory for the SelectionLine");
    return false;
  }
  for (Py_ssize_t i = 0; i < nSize; ++i) {
    PyObject* pItem = PySequence_GetItem(pPyoPoints, i);
    int x = 0, y = 0;
    if (pItem && PyTuple_Check(pItem) && PyArg_ParseTuple(pItem, "ii", &x, &y)) positions.push_back({x, y});
    // A failed fetch or parse leaves a Python error set; it is cleared before the next item so
    // that it does not surface later in the script.
    PyErr_Clear();
    Py_XDECREF(pItem);
  }
  return true;
}

}  // namespace

void PySelectionKit::m_fnClearLatestMask() {
  const tagSelectData& mask = m_LatestSelectionResult.mask;
  if (!mask.pBuffer || m_nWorkingWidth <= 0 || m_nWorkingHeight <= 0) return;
  // The working size and the held mask can differ, so the smaller byte count is zeroed: a working
  // size of 20 x 20 over a 10 x 10 mask with stride 10 clears 100 bytes, not 400, and stays within
  // the buffer.
  const int64_t nHeld = int64_t(mask.nStride) * mask.nHeight;
  std::memset(mask.pBuffer, 0, size_t(std::min(int64_t(m_nWorkingWidth) * m_nWorkingHeight, nHeld)));
}

CQELImageBuffer* PySelectionKit::m_fnCopyLatestMask() {
  const tagSelectData& mask = m_LatestSelectionResult.mask;
  if (!m_pBufferAllocator || !mask.pBuffer || CheckedBufferBytes(mask.nWidth, mask.nHeight, 1) < 0) return nullptr;
  // The caller must hold the interpreter lock, which is given up here for the allocation and the
  // copy. The buffer lock is declared later and so ends first, before the interpreter lock is
  // taken back.
  PyAutoUnlock unlock;
  HRESULT hr = S_OK;
  CQELImageBuffer* pOutBuffer = NewBuffer(m_pBufferAllocator, mask.nWidth, mask.nHeight, 1, hr);
  if (hr < 0)
    PrintFailedCall(
        "m_pBufferAllocator->allocateImageBuffer(pOutBuffer, m_LatestSelectionResult.mask.nWidth, "
        "m_LatestSelectionResult.mask.nHeight, Vx_PIXEL_1BYTES)",
        hr);
  if (!pOutBuffer) return nullptr;
  BufferLock lock(pOutBuffer);
  if (lock.Data()) CopyRows(mask.pBuffer, mask.nStride, lock.Data(), mask.nWidth, mask.nWidth, mask.nHeight);
  return pOutBuffer;
}

HRESULT PySelectionKit::Manual_Initialize(PyObject* pPyoMaskLine, int nWidth, int nHeight) {
  SELKIT_ONE_CALL_OR(E_FAIL);
  m_nWorkingWidth = nWidth;
  m_nWorkingHeight = nHeight;
  // The script object is read while the interpreter lock is still held, so the unlock has to come
  // after this call.
  m_fnSetSelectionResultMaskData(pPyoMaskLine, false);
  PyAutoUnlock unlock;
  SELKIT_CHECKED(m_ManualBrush.Initialize(m_LatestSelectionResult.mask));
  return S_OK;
}

HRESULT PySelectionKit::Manual_Uninitialize() {
  SELKIT_ONE_CALL_OR(E_FAIL);
  // With the working size at zero, m_fnClearLatestMask returns early until a positive size is set
  // again.
  m_nWorkingWidth = 0;
  m_nWorkingHeight = 0;
  m_fnFreeLatestMask();
  SELKIT_CHECKED(m_ManualBrush.Uninitialize());
  return S_OK;
}

CQELImageBuffer* PySelectionKit::Manual_UpdateStroke(PyObject* pPyoPoints, int nRadius, bool bNewStroke,
                                                     bool bForeground, bool bClear) {
  SELKIT_ONE_CALL_OR(nullptr);
  if (!m_pBufferAllocator) return nullptr;
  // The clearing comes before the list is read, so it stands even when no position is found and
  // null is returned.
  if (bClear) m_fnClearLatestMask();
  std::vector<std::array<int, 2>> positions;
  Py_ssize_t nSize = 0;
  if (pPyoPoints && !ParsePositions(pPyoPoints, positions, nSize)) return nullptr;
  if (nSize <= 0 || positions.empty()) {
    dprintf("Size of Position <= 0");
    return nullptr;
  }
  {
    // The block ends this unlock before m_fnCopyLatestMask, which gives up the interpreter lock
    // itself. The positions are plain ints by now, so no Python object is touched in here.
    PyAutoUnlock unlock;
    const std::array<int, 2>* pLstPos = positions.data();
    // The first position alone carries bNewStroke: points A, B, C with bNewStroke true arrive as
    // (A, true), (B, false), (C, false). Passing true for B and C would start the stroke over at
    // them.
    SELKIT_CHECKED(m_ManualBrush.UpdateStroke(pLstPos[0][0], pLstPos[0][1], nRadius, bNewStroke, bForeground,
                                              m_LatestSelectionResult.mask));
    for (size_t i = 1; i < positions.size(); ++i)
      SELKIT_CHECKED(m_ManualBrush.UpdateStroke(pLstPos[i][0], pLstPos[i][1], nRadius, false, bForeground,
                                                m_LatestSelectionResult.mask));
  }
  return m_fnCopyLatestMask();
}

HRESULT PySelectionKit::BasicLasso_Initialize(PyObject* pPyoMaskLine, int nWidth, int nHeight) {
  SELKIT_ONE_CALL_OR(E_FAIL);
  m_nWorkingWidth = nWidth;
  m_nWorkingHeight = nHeight;
  m_fnSetSelectionResultMaskData(pPyoMaskLine, false);
  // Without a working size the runs were not drawn and the latest mask may
  // be another size's: the corners get no bounds rather than that size.
  const bool bSized = nWidth > 0 && nHeight > 0;
  const tagSelectData none;
  PyAutoUnlock unlock;
  const HRESULT hr = m_BasicLasso.Initialize(bSized ? m_LatestSelectionResult.mask : none);
  if (hr < 0) PrintFailedCall("m_BasicLasso.Initialize(m_LatestSelectionResult.mask)", hr);
  return S_OK;
}

HRESULT PySelectionKit::BasicLasso_Uninitialize() {
  SELKIT_ONE_CALL_OR(E_FAIL);
  m_nWorkingWidth = 0;
  m_nWorkingHeight = 0;
  m_fnFreeLatestMask();
  PyAutoUnlock unlock;
  SELKIT_CHECKED(m_BasicLasso.Uninitialize());
  return S_OK;
}

HRESULT PySelectionKit::BasicLasso_StartSelection(int nX, int nY, bool bNew) {
  SELKIT_ONE_CALL_OR(E_FAIL);
  if (bNew) m_fnClearLatestMask();
  PyAutoUnlock unlock;
  SELKIT_CHECKED(m_BasicLasso.AddPoint(nX, nY));
  return S_OK;
}

// The polygon is drawn by fill into a scratch mask of the working size, combined there with the
// latest mask, then copied to a new buffer. fill runs without the interpreter lock, so it must not
// use Python objects.
CQELImageBuffer* PySelectionKit::m_fnEndLassoSelection(int nMode,
                                                      const std::function<void(tagSelectResult&)>& fill) {
  if (!m_pBufferAllocator) return nullptr;
  PyAutoUnlock unlock;
  const int64_t nBytes = CheckedBufferBytes(m_nWorkingWidth, m_nWorkingHeight, 1);
  // scratch owns the memory until the function returns; sSelectResult.mask merely points to it.
  // The zeroing matters because pixels that fill does not draw count as not selected.
  std::unique_ptr<unsigned char, FreeBytes> scratch(
      nBytes < 0 ? nullptr : static_cast<unsigned char*>(std::calloc(size_t(nBytes), 1)));
  if (!scratch) {
    dprintf("Can't get the memory for the sSelectResult");
    return nullptr;
  }
  tagSelectResult sSelectResult;
  m_fnImageBufferToSelectData(m_nWorkingWidth, m_nWorkingHeight, 1, false, sSelectResult.mask);
  sSelectResult.mask.pBuffer = scratch.get();
  fill(sSelectResult);
  // The latest mask is another size when a tool since initialised on
  // another picture kept it (its runs could not be read): the union and
  // intersection would take a corner of another picture's selection, and
  // the operation refuses one smaller than the lasso's mask anyway.
  const tagSelectData& latest = m_LatestSelectionResult.mask;
  // On a size mismatch the combination is left out and the polygon alone is returned: a 40 x 30
  // working size over a 20 x 20 latest mask with MASK_UNION gives just the lasso's area.
  const bool bReadsLatest = nMode == MASK_UNION || nMode == MASK_INTERSECT;
  if (bReadsLatest && latest.pBuffer &&
      (latest.nWidth != sSelectResult.mask.nWidth || latest.nHeight != sSelectResult.mask.nHeight))
    PrintFailedCall(
        "m_SelectionTool.SelectionMaskOperation(sSelectResult.mask, m_LatestSelectionResult.mask, nMode, NULL, "
        "sSelectResult.mask)",
        E_INVALIDARG);
  else
    SELKIT_CHECKED(m_SelectionTool.SelectionMaskOperation(sSelectResult.mask, m_LatestSelectionResult.mask, nMode,
                                                          NULL, sSelectResult.mask));
  HRESULT hr = S_OK;
  CQELImageBuffer* pOutBuffer =
      NewBuffer(m_pBufferAllocator, sSelectResult.mask.nWidth, sSelectResult.mask.nHeight, 1, hr);
  if (hr < 0)
    PrintFailedCall(
        "m_pBufferAllocator->allocateImageBuffer(pOutBuffer, sSelectResult.mask.nWidth, "
        "sSelectResult.mask.nHeight, Vx_PIXEL_1BYTES)",
        hr);
  if (!pOutBuffer) return nullptr;
  BufferLock lock(pOutBuffer);
  // The operation was told to write its result over its first operand, so scratch holds the
  // combined mask by now.
  if (lock.Data())
    CopyRows(scratch.get(), sSelectResult.mask.nStride, lock.Data(), sSelectResult.mask.nWidth,
             sSelectResult.mask.nWidth, sSelectResult.mask.nHeight);
  return pOutBuffer;
}

CQELImageBuffer* PySelectionKit::BasicLasso_EndSelection(int nMode) {
  SELKIT_ONE_CALL_OR(nullptr);
  return m_fnEndLassoSelection(nMode, [this](tagSelectResult& sSelectResult) {
    SELKIT_CHECKED(m_BasicLasso.EndSelection(sSelectResult));
  });
}

HRESULT PySelectionKit::BasicLasso_ClearSelection() {
  SELKIT_ONE_CALL_OR(E_FAIL);
  PyAutoUnlock unlock;
  SELKIT_CHECKED(m_BasicLasso.ClearSelection());
  return S_OK;
}

PyObject* PySelectionKit::BasicLasso_GetLassoPoints() {
  SELKIT_ONE_CALL_OR(nullptr);
  std::vector<tagLassoPoint> lasso;
  {
    // The corners are first copied to a plain array without the interpreter lock; the list is
    // built after this block because creating Python objects needs the lock.
    PyAutoUnlock unlock;
    int nLassoLength = 0;
    // GetBoundary is given no length, so the array has to be sized from GetBoundaryLength first.
    SELKIT_CHECKED(m_BasicLasso.GetBoundaryLength(nLassoLength));
    if (nLassoLength > 0) {
      try {
        // GetBoundary fills in the positions but leaves bFlag as it was, so the 0 set here is what
        // the script sees.
        lasso.assign(size_t(nLassoLength), tagLassoPoint{-1, -1, 0});
      } catch (const std::exception&) {
        return nullptr;
      }
      tagLassoPoint* pLasso = lasso.data();
      SELKIT_CHECKED(m_BasicLasso.GetBoundary(pLasso));
    }
  }
  if (lasso.empty()) return nullptr;
  PyObject* pList = PyList_New(Py_ssize_t(lasso.size()));
  for (size_t i = 0; pList && i < lasso.size(); ++i) {
    PyObject* pItem = Py_BuildValue("(i,i,b)", lasso[i].nX, lasso[i].nY, lasso[i].bFlag);
    if (!pItem) {
      Py_CLEAR(pList);
      break;
    }
    // PyList_SET_ITEM takes over the reference to pItem, so it is not released here; clearing the
    // list after a failure releases the items stored so far.
    PyList_SET_ITEM(pList, Py_ssize_t(i), pItem);
  }
  return ValueOrNone(pList);
}
