/* Pointers handed out from an owner (the engine of a template or title text
 * object, the dialog of a font dialog holder, a view into a record, the
 * engine and cache record an interpolator holds, an agent's callback
 * holders), for a module that includes this file after project.i and names
 * its readers with %vx_handed_out. Each is remembered with
 * the object it was read from; when that object is destroyed (its delete_,
 * or the collection of its script object), every pointer read from it is
 * cleared first, so that a later call on one is refused as a deleted object
 * (swig/SelfArgument.i) and never reaches freed memory. Reading the same
 * pointer again from the same owner gives the pointer object handed out
 * before, so the list of an owner stays as short as its fields.
 *
 * The list is the interpreter's, shared by every module: a pointer read
 * through one module may have its owner destroyed through another. It
 * lives in the interpreter's state dictionary under "vx.handles",
 * a dict from owner address to a dict from (address, type name) to the
 * pointer object. */

%fragment("vx_handles", "header") {
namespace {

PyObject* VxHandleTable(bool bMake) {
  PyInterpreterState* pState = PyInterpreterState_Get();
  PyObject* pStateDict = pState ? PyInterpreterState_GetDict(pState) : nullptr;
  if (!pStateDict) {
    if (bMake) PyErr_SetString(PyExc_RuntimeError, "no interpreter state for the handed-out pointers");
    return nullptr;
  }
  PyObject* pTable = PyDict_GetItemString(pStateDict, "vx.handles");
  if (pTable || !bMake) return pTable;
  pTable = PyDict_New();
  if (!pTable) return nullptr;
  const int rc = PyDict_SetItemString(pStateDict, "vx.handles", pTable);
  Py_DECREF(pTable);
  return rc < 0 ? nullptr : pTable;
}

/* `pResult` (a new reference, the pointer object just made for a pointer
 * read from `pOwner`) as it is handed out: the one handed out before for
 * the same address and type while that is still set, else `pResult`,
 * remembered. Null with the error set when it cannot be remembered. */
PyObject* VxHandOut(const void* pOwner, PyObject* pResult) {
  SwigPyObject* pThis = pResult ? SWIG_Python_GetSwigThis(pResult) : nullptr;
  if (!pOwner || !pThis || !pThis->ptr || !pThis->ty) return pResult;
  PyObject* pTable = VxHandleTable(true);
  PyObject* pOwnerKey = pTable ? PyLong_FromVoidPtr(const_cast<void*>(pOwner)) : nullptr;
  PyObject* pKey = pOwnerKey ? Py_BuildValue("(Ns)", PyLong_FromVoidPtr(pThis->ptr), pThis->ty->name) : nullptr;
  PyObject* pHanded = pKey ? PyDict_GetItemWithError(pTable, pOwnerKey) : nullptr;
  if (pKey && !pHanded && !PyErr_Occurred()) {
    pHanded = PyDict_New();
    if (pHanded && PyDict_SetItem(pTable, pOwnerKey, pHanded) < 0) Py_CLEAR(pHanded);
    Py_XDECREF(pHanded);  // the table holds it
  }
  PyObject* pBefore = pHanded ? PyDict_GetItemWithError(pHanded, pKey) : nullptr;
  SwigPyObject* pBeforeThis = pBefore ? SWIG_Python_GetSwigThis(pBefore) : nullptr;
  PyObject* pOut = nullptr;
  if (pBeforeThis && pBeforeThis->ptr == pThis->ptr) {
    Py_INCREF(pBefore);
    Py_DECREF(pResult);
    pOut = pBefore;
  } else if (pHanded && !PyErr_Occurred() && PyDict_SetItem(pHanded, pKey, pResult) == 0) {
    pOut = pResult;
  } else {
    Py_DECREF(pResult);
  }
  Py_XDECREF(pKey);
  Py_XDECREF(pOwnerKey);
  /* The owner's: a view that cannot be made to own it. */
  VxSelfMarkView(pOut);
  return pOut;
}

/* Clears every pointer read from `pOwner`, and every pointer read from
 * those (a record inside a record inside the owner), and forgets them.
 * Keeps an error already set (a collection may run while one is). */
void VxForgetHandles(const void* pOwner) {
  if (!pOwner) return;
  PyObject *pType, *pValue, *pTrace;
  PyErr_Fetch(&pType, &pValue, &pTrace);
  PyObject* pTable = VxHandleTable(false);
  PyObject* pOwnerKey = pTable ? PyLong_FromVoidPtr(const_cast<void*>(pOwner)) : nullptr;
  PyObject* pHanded = pOwnerKey ? PyDict_GetItemWithError(pTable, pOwnerKey) : nullptr;
  if (pHanded) {
    Py_INCREF(pHanded);
    PyDict_DelItem(pTable, pOwnerKey);
    Py_ssize_t pos = 0;
    PyObject *pKey, *pHandle;
    while (PyDict_Next(pHanded, &pos, &pKey, &pHandle)) {
      SwigPyObject* pThis = SWIG_Python_GetSwigThis(pHandle);
      if (!pThis || !pThis->ptr) continue;
      void* pInner = pThis->ptr;
      pThis->ptr = nullptr;
      VxForgetHandles(pInner);
    }
    Py_DECREF(pHanded);
  }
  Py_XDECREF(pOwnerKey);
  PyErr_Clear();
  PyErr_Restore(pType, pValue, pTrace);
}

}  // namespace

/* The script's objects over a counted object, closed with its last
 * reference, clear what was read from them too. */
#undef VX_SCRIPT_FORGET
#define VX_SCRIPT_FORGET (&VxForgetHandles)
}

/* The owner a pointer is read from, as its deletes name it: the address
 * its script object holds (`pInput`, argument 1). A reader of a base
 * record's member is given the base part (`pPart`), which starts elsewhere
 * in the object when the record has other bases before it. */
%fragment("vx_handle_owner", "header") {
namespace {
inline const void* VxHandleOwner(PyObject* pInput, const void* pPart) {
  SwigPyObject* pThis = pInput ? SWIG_Python_GetSwigThis(pInput) : nullptr;
  return pThis && pThis->ptr ? pThis->ptr : pPart;
}
}  // namespace
}

/* A pointer read from the function's object (argument 1) is handed out
 * through the list. */
%define %vx_handed_out(TYPE...)
%typemap(ret, noblock=1, fragment="vx_handles", fragment="vx_handle_owner") TYPE {
  resultobj = VxHandOut(VxHandleOwner(swig_obj[0], arg1), resultobj);
  if (!resultobj) SWIG_fail;
}
%enddef

/* The object argument as swig/SelfArgument.i takes it; a delete that
 * destroys its object clears what was read from it before the object goes,
 * and one that keeps a counted object alive (references left) clears
 * nothing. */
%typemap(check, noblock=1, fragment="vx_handles") SWIGTYPE* self {
  if (!$1 && VX_SELF_NONE("$symname") == VxSelfNoneReturns) return SWIG_Py_Void();
  if (vxSelfDeleted$argnum && !(VxSelfDeleteRules<$*ltype, VX_SELF_DELETE>() & VxSelfUnownedDeleted)) {
    VxForgetHandles(vxSelfDeleted$argnum->ptr);
  }
}
%typemap(freearg, noblock=1, fragment="vx_handles") SWIGTYPE* self {
  if (vxSelfDeleted$argnum) {
    VxForgetHandles(vxSelfDeleted$argnum->ptr);
    vxSelfDeleted$argnum->ptr = nullptr;
  }
}
