// Small steps that the facade methods of the edit-state families share. All
// need the interpreter lock.
#pragma once

#include <string>

#include "catalogue/DBTaskImp.h"
#include "catalogue/PyCatalogStore.h"

namespace facade {

// Sets the item (both new references, consumed); false when either is
// missing or the dictionary refuses it.
inline bool PutItem(PyObject* pDict, PyObject* pKey, PyObject* pValue) {
  const bool bOk = pKey && pValue && PyDict_SetItem(pDict, pKey, pValue) == 0;
  Py_XDECREF(pKey);
  Py_XDECREF(pValue);
  return bOk;
}

// The object, or None (with the error cleared) when it could not be made.
inline PyObject* NoneOnError(PyObject* pObject) {
  if (pObject) return pObject;
  PyErr_Clear();
  Py_RETURN_NONE;
}

inline std::wstring Wide(const wchar_t* wzText) { return wzText ? std::wstring(wzText) : std::wstring(); }

}  // namespace facade
