/*
 * Turns script lists into runs and guards the making and release of buffers, reporting failure
 * through return values and leaving no interpreter error pending.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "ScriptValues.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "buffers/BufferAllocator.h"

namespace selkit {

int64_t CheckedBufferBytes(int nWidth, int nHeight, int nBytesPerPixel) {
  if (nWidth <= 0 || nHeight <= 0 || nBytesPerPixel <= 0) return -1;
  const int64_t n = int64_t(nWidth) * nHeight;
  // Dividing the limit keeps the test itself from overflowing 64 bits. For 32768 x 16384 at 4
  // bytes, n is 536870912, above 2147483647 / 4 = 536870911, so the answer is -1.
  if (n > std::numeric_limits<int32_t>::max() / nBytesPerPixel) return -1;
  return n * nBytesPerPixel;
}

bool ParseRuns(PyObject* pPyoLines, std::vector<tagSelectionLine>& lines) {
  lines.clear();
  const Py_ssize_t n = PyObject_Length(pPyoLines);
  if (n < 0) {
    PyErr_Clear();
    return false;
  }
  try {
    lines.assign(size_t(n), tagSelectionLine{0, 0, 0});
  } catch (const std::exception&) {  // no memory, or more runs than an array holds
    return false;
  }
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* pItem = PySequence_GetItem(pPyoLines, i);
    short x = 0, y = 0, len = 0;
    // A value outside 16 bits fails the parse too; x, y and len may then be partly written, so
    // they are stored only on success.
    if (pItem && PyTuple_Check(pItem) && PyArg_ParseTuple(pItem, "hhh", &x, &y, &len))
      lines[size_t(i)] = {x, y, len};
    PyErr_Clear();
    Py_XDECREF(pItem);
  }
  return true;
}

CQELImageBuffer* NewBuffer(IBufferAllocator* pAllocator, int nWidth, int nHeight, int nBytesPerPixel, HRESULT& hr) {
  CQELImageBuffer* pBuffer = nullptr;
  hr = pAllocator->allocateImageBuffer(pBuffer, uint(nWidth), uint(nHeight), uint(nBytesPerPixel), 0);
  return pBuffer;
}

void FreeArray(tagSelectData& data) {
  // Only the pointer is reset: width, height and stride keep their old values.
  std::free(data.pBuffer);
  data.pBuffer = nullptr;
}

void ReleaseHeld(CQELImageBuffer*& pBuffer) {
  if (pBuffer) pBuffer->Release();
  pBuffer = nullptr;
}

PyObject* ValueOrNone(PyObject* pValue) {
  if (pValue) return pValue;
  PyErr_Clear();
  Py_RETURN_NONE;
}

}  // namespace selkit
