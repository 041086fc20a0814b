// A tool's answer as a script sees it, for the native tests.
#pragma once

#include <Python.h>

#include <string>

namespace edittool_test {

// The answer's text ("None" for none); the reference is given back.
inline std::string Text(PyObject* pObject) {
  if (!pObject) return "None";
  PyObject* pRepr = PyObject_Repr(pObject);
  std::string text = pRepr ? PyUnicode_AsUTF8(pRepr) : "?";
  Py_XDECREF(pRepr);
  Py_DECREF(pObject);
  return text;
}

}  // namespace edittool_test
