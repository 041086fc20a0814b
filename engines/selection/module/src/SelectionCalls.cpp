// The script operations of the engine's magic selection and magic wand. The
// script hands the image once, then stroke batches or clicks; each call
// lets the engine update the latest selection and answers a copy of it.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <array>
#include <exception>
#include <vector>

#include "PySelectionKit.h"
#include "buffers/BufferAllocateType.h"
#include "buffers/BufferLock.h"
#include "support/PyCallback.h"

using namespace selkit;

namespace {

// The image of a byte or planar buffer as the engine's Initialize takes it,
// its pixels reached while `lock` holds the buffer. A planar buffer gives
// the first three planes of its table, in the table's order; one of fewer
// than three planes gives none (the engine refuses the image) rather than
// entries its table does not have.
tagSelectData DescribeSource(CQELImageBuffer* pBuffer, BufferLock<CQELImageBuffer>& lock) {
  const bool bPlanar = pBuffer->GetAllocateType() == BUFFER_ALLOCATE_TYPE_PLANAR;
  tagSelectData source;
  m_fnImageBufferToSelectData(int(pBuffer->GetWidth()), int(pBuffer->GetHeight()),
                              int(pBuffer->GetBytesPerPixel()), bPlanar, source);
  lock.Take(pBuffer);
  if (!bPlanar) {
    source.pBuffer = lock.Data();
    return source;
  }
  BYTE** ppPlanes = nullptr;
  pBuffer->GetPlanarBuffer(ppPlanes);
  if (ppPlanes && pBuffer->GetBytesPerPixel() >= 3) {
    source.pPlane1 = ppPlanes[0];
    source.pPlane2 = ppPlanes[1];
    source.pPlane3 = ppPlanes[2];
  }
  return source;
}

// The (x, y) of each item of a script list, interpreter lock held. An item
// that is not two ints repeats the point before it ((0, 0) before the
// first). False when the array cannot be had.
bool ParseStrokePoints(PyObject* pPyoPoints, Py_ssize_t nSize, std::vector<std::array<int, 2>>& points) {
  try {
    points.reserve(size_t(nSize));
  } catch (const std::exception&) {
    return false;
  }
  int x = 0, y = 0;
  for (Py_ssize_t i = 0; i < nSize; ++i) {
    PyObject* pItem = PySequence_GetItem(pPyoPoints, i);
    int nItemX = 0, nItemY = 0;
    if (pItem && PyTuple_Check(pItem) && PyArg_ParseTuple(pItem, "ii", &nItemX, &nItemY)) {
      x = nItemX;
      y = nItemY;
    }
    PyErr_Clear();
    Py_XDECREF(pItem);
    points.push_back({x, y});
  }
  return true;
}

// Takes the image buffer's size as the working size; false (printed)
// without a buffer.
bool TakeWorkingSize(CQELImageBuffer* pImageBuffer, int32_t& nWorkingWidth, int32_t& nWorkingHeight) {
  if (!pImageBuffer) {
    PrintNullPointer("pBufferData");
    return false;
  }
  nWorkingWidth = int32_t(pImageBuffer->GetWidth());
  nWorkingHeight = int32_t(pImageBuffer->GetHeight());
  return true;
}

}  // namespace

bool PySelectionKit::m_fnLatestMaskFits(const ToolImageSize& tool, bool bObjectHeld) const {
  const tagSelectData& mask = m_LatestSelectionResult.mask;
  // The clear flag zeroes working width × height bytes and the engine
  // writes the image's size: both must be the mask's.
  return mask.pBuffer && mask.nWidth == m_nWorkingWidth && mask.nHeight == m_nWorkingHeight &&
         (!bObjectHeld || tool.Fits(mask));
}

HRESULT PySelectionKit::Selection_Initialize(CQELImageBuffer* pImageBuffer, PyObject* pPyoMaskLine, bool bSelectAlpha) {
  SELKIT_ONE_CALL_OR(E_FAIL);
  if (!TakeWorkingSize(pImageBuffer, m_nWorkingWidth, m_nWorkingHeight)) return E_POINTER;
  const int nType = pImageBuffer->GetAllocateType();
  if (nType == BUFFER_ALLOCATE_TYPE_CHUNK) {
    dprintf("selection does not support CHUNK, use PLANAR instead.");
    return E_FAIL;
  }
  if (nType != BUFFER_ALLOCATE_TYPE_BYTE && nType != BUFFER_ALLOCATE_TYPE_PLANAR) {
    dprintf("unknow buffer type(%d), suggest to use PLANAR", nType);
    return E_FAIL;
  }
  // One byte a pixel is an alpha picture: the engine selects in it only when
  // asked to select by alpha.
  const int nBytesPerPixel = int(pImageBuffer->GetBytesPerPixel());
  if (!m_fnSelectDataTakes(nBytesPerPixel, nType == BUFFER_ALLOCATE_TYPE_PLANAR) ||
      (nBytesPerPixel == 1 && !bSelectAlpha)) {
    dprintf("[Selection_Initialize] %d bytes a pixel are not supported", nBytesPerPixel);
    return E_FAIL;
  }
  {
    PyAutoUnlock unlock;
    BufferLock<CQELImageBuffer> lock;
    const tagSelectData srcBufferData = DescribeSource(pImageBuffer, lock);
    const HRESULT hr = srcBufferData.bPlanar
                           ? SELKIT_CHECKED(m_MagicSelection.Initialize(&m_KeltoLoader, srcBufferData))
                           : SELKIT_CHECKED(m_MagicSelection.Initialize(&m_KeltoLoader, srcBufferData, bSelectAlpha));
    // The engine reads the buffer's pixels until it lets go of them.
    m_MagicSelection.HoldPixels(hr >= 0 ? pImageBuffer : nullptr);
  }
  m_fnSetSelectionResultMaskData(pPyoMaskLine, false);
  return S_OK;
}

HRESULT PySelectionKit::Selection_Uninitialize() {
  SELKIT_ONE_CALL_OR(E_FAIL);
  m_nWorkingWidth = 0;
  m_nWorkingHeight = 0;
  m_fnFreeLatestMask();
  PyAutoUnlock unlock;
  SELKIT_CHECKED(m_MagicSelection.Uninitialize(&m_KeltoLoader));
  return S_OK;
}

CQELImageBuffer* PySelectionKit::Selection_MagicSelect(PyObject* pPyoPoints, int nRadius, bool bForeground,
                                                       bool bAutoEdge, bool bEdgeSnap, bool bClear) {
  SELKIT_ONE_CALL_OR(nullptr);
  if (!m_pBufferAllocator || !m_fnLatestMaskFits(m_MagicSelection)) return nullptr;
  if (bClear) {
    m_fnClearLatestMask();
    Selection_ClearStrokeHistory();
  }
  Py_ssize_t nSize = pPyoPoints ? PyObject_Length(pPyoPoints) : 0;
  if (nSize < 0) {
    PyErr_Clear();
    nSize = 0;
  }
  if (nSize <= 0) {
    dprintf("[Selection_MagicSelect] Size of Position <= 0");
    return nullptr;
  }
  std::vector<std::array<int, 2>> points;
  if (!ParseStrokePoints(pPyoPoints, nSize, points)) return nullptr;
  {
    PyAutoUnlock unlock;
    for (const std::array<int, 2>& point : points) {
      int64_t nTimeStamp = 0;
      SELKIT_CHECKED(m_MagicSelection.GetCurrentTimeStamp(nTimeStamp));
      tagMagicStroke msStroke;
      msStroke.nX = point[0];
      msStroke.nY = point[1];
      msStroke.nRadius = nRadius;
      msStroke.bForeground = bForeground;
      msStroke.bContinue = bAutoEdge;
      msStroke.bStrokeEnd = bEdgeSnap;
      msStroke.nTimeStamp = nTimeStamp;
      SELKIT_CHECKED(m_MagicSelection.MagicSelect(msStroke, m_LatestSelectionResult));
    }
  }
  return m_fnCopyLatestMask();
}

HRESULT PySelectionKit::Selection_ClearStrokeHistory() {
  SELKIT_ONE_CALL_OR(E_FAIL);
  PyAutoUnlock unlock;
  SELKIT_CHECKED(m_MagicSelection.ClearStrokeHistory());
  return S_OK;
}

HRESULT PySelectionKit::Selection_Undo(int nStep) {
  SELKIT_ONE_CALL_OR(E_FAIL);
  PyAutoUnlock unlock;
  SELKIT_CHECKED(m_MagicSelection.Undo(nStep));
  return S_OK;
}

HRESULT PySelectionKit::Selection_Redo(int nStep) {
  SELKIT_ONE_CALL_OR(E_FAIL);
  PyAutoUnlock unlock;
  SELKIT_CHECKED(m_MagicSelection.Redo(nStep));
  return S_OK;
}

HRESULT PySelectionKit::MagicWand_Initialize(CQELImageBuffer* pImageBuffer, PyObject* pPyoMaskLine) {
  SELKIT_ONE_CALL_OR(E_FAIL);
  if (!TakeWorkingSize(pImageBuffer, m_nWorkingWidth, m_nWorkingHeight)) return E_POINTER;
  if (pImageBuffer->GetAllocateType() != BUFFER_ALLOCATE_TYPE_BYTE) {
    dprintf("Magic Wand selection not support CHUNK/PLANAR ");
    return E_FAIL;
  }
  // The wand's engine reads B, G, R, A pixels only.
  if (pImageBuffer->GetBytesPerPixel() != 4) {
    dprintf("[MagicWand_Initialize] %d bytes a pixel are not supported", int(pImageBuffer->GetBytesPerPixel()));
    return E_FAIL;
  }
  {
    PyAutoUnlock unlock;
    BufferLock<CQELImageBuffer> lock;
    const tagSelectData srcBufferData = DescribeSource(pImageBuffer, lock);
    const HRESULT hr = SELKIT_CHECKED(m_MagicWand.Initialize(&m_KeltoLoader, srcBufferData));
    // The engine reads the buffer's pixels until it lets go of them.
    m_MagicWand.HoldPixels(hr >= 0 ? pImageBuffer : nullptr);
  }
  m_fnSetSelectionResultMaskData(pPyoMaskLine, false);
  return S_OK;
}

HRESULT PySelectionKit::MagicWand_Uninitialize() {
  SELKIT_ONE_CALL_OR(E_FAIL);
  m_nWorkingWidth = 0;
  m_nWorkingHeight = 0;
  m_fnFreeLatestMask();
  PyAutoUnlock unlock;
  SELKIT_CHECKED(m_MagicWand.Uninitialize(&m_KeltoLoader));
  return S_OK;
}

CQELImageBuffer* PySelectionKit::MagicWand_Apply(int nX, int nY, float fTolerance, bool bContinuous,
                                                 bool bAntiAliasing, int nMergeMode, bool bClear) {
  SELKIT_ONE_CALL_OR(nullptr);
  if (!m_pBufferAllocator || !m_fnLatestMaskFits(m_MagicWand)) return nullptr;
  if (bClear) m_fnClearLatestMask();
  {
    PyAutoUnlock unlock;
    const HRESULT hr =
        m_MagicWand.Apply(m_LatestSelectionResult, nX, nY, fTolerance, bContinuous, bAntiAliasing, nMergeMode);
    if (hr < 0) {
      PrintFailedCall(
          "m_MagicWand.Apply(m_LatestSelectionResult, x, y, fTolerance, bContinuous, bAntiAliasing, nMergeMode)", hr);
      // A click the wand's engine refuses (a point outside the picture, a
      // tolerance outside 0 to 1, another merge mode) answers None: a copy
      // of the latest mask would pass for its selection, all of the picture
      // after a click at full tolerance. Without an engine object (never
      // initialised) the latest selection is answered as it is.
      if (m_MagicWand.Object()) return nullptr;
    }
  }
  return m_fnCopyLatestMask();
}
