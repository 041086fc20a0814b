// Reading the tools' rectangles and four-number settings from a script.
#pragma once

#include <Python.h>

namespace edittool {

// A tuple of four ints, each within int; false otherwise, with no script
// error left behind (the values may then be partly written).
inline bool ReadFourInts(PyObject* pTuple, int (&nValues)[4]) {
  if (pTuple && PyTuple_Check(pTuple) &&
      PyArg_ParseTuple(pTuple, "iiii", &nValues[0], &nValues[1], &nValues[2], &nValues[3]))
    return true;
  PyErr_Clear();
  return false;
}

}  // namespace edittool
