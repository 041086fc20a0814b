// The script forms of a mask: its runs, convex contour and rectangle, and
// a new mask drawn from runs.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdlib>
#include <vector>

#include "PySelectionKit.h"
#include "ScriptValues.h"
#include "buffers/BufferAllocator.h"
#include "buffers/BufferLock.h"
#include "support/PyCallback.h"

using namespace selkit;

namespace {

// Builds a list of (x, y, length) tuples. PyList_SET_ITEM takes over the tuple's reference, so
// nothing is released here on success. When a tuple cannot be made, Py_CLEAR drops the partly
// filled list and nulls the pointer, which also ends the loop.
PyObject* RunList(const std::vector<tagSelectionLine>& lines) {
  PyObject* pList = PyList_New(Py_ssize_t(lines.size()));
  for (size_t i = 0; pList && i < lines.size(); ++i) {
    PyObject* pItem = Py_BuildValue("(i,i,i)", lines[i].nX, lines[i].nY, lines[i].nLength);
    if (!pItem) Py_CLEAR(pList);
    else PyList_SET_ITEM(pList, Py_ssize_t(i), pItem);
  }
  return pList;
}

// Same ownership as RunList. An empty vector gives an empty list, not null, so the answer has its
// contour entry even when no contour was requested.
PyObject* PointList(const std::vector<SelectionPoint>& points) {
  PyObject* pList = PyList_New(Py_ssize_t(points.size()));
  for (size_t i = 0; pList && i < points.size(); ++i) {
    PyObject* pItem = Py_BuildValue("(d,d)", points[i].x, points[i].y);
    if (!pItem) Py_CLEAR(pList);
    else PyList_SET_ITEM(pList, Py_ssize_t(i), pItem);
  }
  return pList;
}

}  // namespace

// Works in two stages: the tool scans the mask and reports counts, then its stored runs and
// contour are copied into arrays of those sizes. The script objects are built only after the
// unlock scope has ended.
PyObject* PySelectionKit::Selection_MaskToPoint(CQELImageBuffer* pMaskBuffer, bool bGetContour) {
  SELKIT_ONE_CALL_OR(nullptr);
  // A mask is one byte a pixel; the rows of any other buffer are not its.
  if (!pMaskBuffer || pMaskBuffer->GetBytesPerPixel() != 1) return nullptr;
  const int w = int(pMaskBuffer->GetWidth()), h = int(pMaskBuffer->GetHeight());
  // Runs carry 16-bit coordinates: a larger mask would hand back runs of
  // other pixels.
  if (w > kMaxRunCoordinate || h > kMaxRunCoordinate) {
    PrintFailedCall("mask larger than 32767", E_INVALIDARG);
    return nullptr;
  }
  std::vector<tagSelectionLine> lines;
  std::vector<SelectionPoint> contour;
  // The rectangle scan writes no angle, so the last number of roiSrc in the answer stays 0.0.
  tagROI roiSrc = {0, 0, 0, 0, 0.0f};
  {
    PyAutoUnlock unlock;
    tagSelectData maskData;
    m_fnImageBufferToSelectData(w, h, 1, false, maskData);
    int unPointLength = 0, unContourLength = 0;
    {
      // The buffer is locked for the two scans only; the later copies read the tool's own lists
      // and need no pixels.
      BufferLock lock(pMaskBuffer);
      maskData.pBuffer = lock.Data();
      SELKIT_CHECKED(m_SelectionTool.SelectionMaskToPoint(maskData, (int&)unPointLength, (int&)unContourLength,
                                                           bGetContour));
      SELKIT_CHECKED(m_SelectionTool.SelectionGetMaskROI(maskData, roiSrc));
    }
    if (unPointLength <= 0) return nullptr;
    try {
      // The getters below receive no capacity, so the arrays must already have the reported sizes.
      lines.resize(size_t(unPointLength));
      if (bGetContour) contour.resize(size_t(unContourLength));
    } catch (const std::bad_alloc&) {
      // Without its contour the answer would silently lack the outline asked for.
      dprintf(" Can't get the memory for the pslBoundaryLines");
      return nullptr;
    }
    tagSelectionLine* pslBoundaryLines = lines.data();
    SELKIT_CHECKED(m_SelectionTool.SelectionGetSelectionLinePoint(pslBoundaryLines));
    if (bGetContour && unContourLength > 0) {
      SelectionPoint* pslContours = contour.data();
      SELKIT_CHECKED(m_SelectionTool.SelectionGetContourPoint(pslContours));
    }
  }
  PyObject* pLines = RunList(lines);
  PyObject* pContour = pLines ? PointList(contour) : nullptr;
  // The O format adds its own references, so the two lists are released below whether or not the
  // dictionary was made. The X form of the release accepts a null left by an earlier failure.
  PyObject* pResult = pContour ? Py_BuildValue("{s:O,s:O,s:(i,i,i,i,f)}", "lstLine", pLines, "contour", pContour,
                                               "roiSrc", roiSrc.nLeft, roiSrc.nTop, roiSrc.nWidth, roiSrc.nHeight,
                                               double(roiSrc.fAngle))
                               : nullptr;
  Py_XDECREF(pLines);
  Py_XDECREF(pContour);
  return ValueOrNone(pResult);
}

CQELImageBuffer* PySelectionKit::Selection_PointToMask(PyObject* pPyoLines, int nWidth, int nHeight, bool bInv) {
  SELKIT_ONE_CALL_OR(nullptr);
  if (!m_pBufferAllocator || !pPyoLines) return nullptr;
  const Py_ssize_t nLength = PyObject_Length(pPyoLines);
  // An object without a length gives -1 and sets a Python error; clearing it lets this path end
  // like the one for an empty sequence.
  if (nLength <= 0) {
    PyErr_Clear();
    return nullptr;
  }
  if (CheckedBufferBytes(nWidth, nHeight, 1) < 0) return nullptr;
  std::vector<tagSelectionLine> lines;
  // The runs are copied into plain records while the interpreter lock is still held, since the
  // drawing below runs without it.
  if (!ParseRuns(pPyoLines, lines)) {
    dprintf(" Can't get the memory for the pslMask");
    return nullptr;
  }
  PyAutoUnlock unlock;
  tagSelectData maskData;
  m_fnImageBufferToSelectData(nWidth, nHeight, 1, false, maskData);
  HRESULT hr = S_OK;
  CQELImageBuffer* pOutBuffer = NewBuffer(m_pBufferAllocator, maskData.nWidth, maskData.nHeight, 1, hr);
  if (hr < 0)
    PrintFailedCall(
        "m_pBufferAllocator->allocateImageBuffer(pOutBuffer, maskData.nWidth, maskData.nHeight, Vx_PIXEL_1BYTES)",
        hr);
  if (!pOutBuffer) {
    dprintf(" Can't get the memory for the pOutBuffer");
    return nullptr;
  }
  {
    // The inner scope unlocks the new buffer before it is handed to the caller.
    BufferLock lock(pOutBuffer);
    maskData.pBuffer = lock.Data();
    const int nListSize = int(lines.size());
    const tagSelectionLine* pslMask = lines.data();
    SELKIT_CHECKED(m_SelectionTool.SelectionPointToMask(nListSize, pslMask, maskData, bInv));
  }
  return pOutBuffer;
}
