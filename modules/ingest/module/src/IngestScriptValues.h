// Script values made by the module's methods.
#pragma once

#include <Python.h>

#include <cstring>
#include <cwchar>

namespace ingestpy {

// Sets `key` of `dict` to `value` (a new reference, taken over); a value
// that could not be made leaves the key out.
inline void Put(PyObject* dict, const char* key, PyObject* value) {
  if (!value) {
    PyErr_Clear();
    return;
  }
  PyDict_SetItemString(dict, key, value);
  Py_DECREF(value);
}

// Appends `item` (a new reference, taken over) to `list`; an item that
// could not be made is left out.
inline void Append(PyObject* list, PyObject* item) {
  if (!item) {
    PyErr_Clear();
    return;
  }
  PyList_Append(list, item);
  Py_DECREF(item);
}

// A wide text as str; null is the empty str.
inline PyObject* Wide(const wchar_t* text) {
  if (!text) return PyUnicode_FromWideChar(L"", 0);
  return PyUnicode_FromWideChar(text, static_cast<Py_ssize_t>(wcslen(text)));
}

// A text held in a record's array: up to its NUL or the array's end.
template <size_t N>
PyObject* Held(const char (&text)[N]) {
  return PyBytes_FromStringAndSize(text, static_cast<Py_ssize_t>(strnlen(text, N)));
}

template <size_t N>
PyObject* Held(const wchar_t (&text)[N]) {
  return PyUnicode_FromWideChar(text, static_cast<Py_ssize_t>(wcsnlen(text, N)));
}

}  // namespace ingestpy
