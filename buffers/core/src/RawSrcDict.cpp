// The raw-source record as a script dictionary. The carrier links no
// interpreter: its functions are found in the process, where a module that
// calls this has put them.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "buffers/QELImageBuffer.h"

namespace {

// Steals `pValue`; false (with `pValue` dropped) when either is null or the
// store fails.
bool SetItem(PyObject* pDict, PyObject* pKey, PyObject* pValue) {
  bool bOk = pKey && pValue && PyDict_SetItem(pDict, pKey, pValue) == 0;
  Py_XDECREF(pKey);
  Py_XDECREF(pValue);
  return bOk;
}

PyObject* FloatTuple(const float* pValues, Py_ssize_t nCount) {
  PyObject* pTuple = PyTuple_New(nCount);
  if (!pTuple) return nullptr;
  for (Py_ssize_t i = 0; i < nCount; ++i) {
    PyObject* pItem = PyFloat_FromDouble(pValues[i]);
    if (!pItem) {
      Py_DECREF(pTuple);
      return nullptr;
    }
    PyTuple_SET_ITEM(pTuple, i, pItem);
  }
  return pTuple;
}

PyObject* CameraXYZ(const tagRawSrcInfo& info) {
  PyObject* pRows = PyDict_New();
  if (!pRows) return nullptr;
  for (long i = 0; i < 4; ++i) {
    if (!SetItem(pRows, PyLong_FromLong(i), FloatTuple(info.fCameraXYZMatrix[i], 3))) {
      Py_DECREF(pRows);
      return nullptr;
    }
  }
  return pRows;
}

}  // namespace

PyObject* CQELImageBuffer::GetDictRawSrcInfo() {
  PyObject* pDict = PyDict_New();
  tagRawSrcInfo info;
  if (!pDict || !CopyRawSrcInfo(info)) return pDict;
  const float whitePoint[3] = {info.wp_x, info.wp_y, info.wp_z};
  const bool bOk =
      SetItem(pDict, PyUnicode_FromString("WhitePointXYZ"), FloatTuple(whitePoint, 3)) &&
      SetItem(pDict, PyUnicode_FromString("Daylight"),
              FloatTuple(info.fDaylightMultiplyMatrix, 4)) &&
      SetItem(pDict, PyUnicode_FromString("Camera"), FloatTuple(info.fCameraMultiplyMatrix, 4)) &&
      SetItem(pDict, PyUnicode_FromString("Scale"), FloatTuple(info.fScaleMultiplyMatrix, 4)) &&
      SetItem(pDict, PyUnicode_FromString("CameraXYZ"), CameraXYZ(info)) &&
      SetItem(pDict, PyUnicode_FromString("RawSrcType"), PyLong_FromLong(info.nRawSrcType)) &&
      SetItem(pDict, PyUnicode_FromString("HalfDecode"),
              PyLong_FromLong(info.bHalfSizeDecode ? 1 : 0));
  if (!bOk) {
    Py_DECREF(pDict);
    return nullptr;  // the interpreter holds the error (out of memory)
  }
  return pDict;
}
