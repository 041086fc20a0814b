// "#" lengths in value formats are Py_ssize_t, as the interpreter requires.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "support/PyCallback.h"

#include <cstring>

#include "support/ScriptExitGate.h"

namespace {

// True when this thread's interpreter state is the one running, that is
// when this thread holds the lock.
bool IsCurrentThreadHoldPythonGIL() {
  PyThreadState* mine = PyGILState_GetThisThreadState();
  return mine != nullptr && mine == _PyThreadState_UncheckedGet();
}

// The leading fields of SWIG's pointer object, which every script-interface
// wrapper holds directly or as its "this" attribute.
struct SwigPointerObject {
  PyObject_HEAD
  void* ptr;
};

bool IsSwigPointerObject(PyObject* obj) { return std::strcmp(Py_TYPE(obj)->tp_name, "SwigPyObject") == 0; }

// Whether the calling thread is the interpreter's main thread, the one the
// script runs on.
bool IsMainThread() { return _PyOS_IsMainThread() != 0; }

// Drops the conversion error a wrongly typed answer leaves behind, so that
// it cannot surface later in an unrelated script call.
void ClearConversionError() {
  if (PyErr_Occurred()) PyErr_Clear();
}

}  // namespace

PyAutoUnlock::PyAutoUnlock() : m_pSavedState(nullptr) {
  if (IsCurrentThreadHoldPythonGIL()) m_pSavedState = vxexit::GiveUp();
}

PyAutoUnlock::~PyAutoUnlock() {
  if (m_pSavedState) vxexit::TakeBack(m_pSavedState);
}

// Whether the calling thread holds the lock is read from its own state:
// PyGILState_Check answers yes on every thread once the interpreter
// finalizes (a native thread's callback then took the lock of an
// interpreter that was gone).
PyAutoLock::PyAutoLock() : m_pGate(vxexit::Enter(IsCurrentThreadHoldPythonGIL())), m_bHeld(true) {
  m_gilState = static_cast<int>(PyGILState_Ensure());
}

PyAutoLock::PyAutoLock(SkipAtExit) {
  const bool bHolds = IsCurrentThreadHoldPythonGIL();
  if (!bHolds && vxexit::Skipped()) return;
  m_pGate = vxexit::Enter(bHolds);
  m_gilState = static_cast<int>(PyGILState_Ensure());
  m_bHeld = true;
}

PyAutoLock::~PyAutoLock() {
  if (!m_bHeld) return;
  // A finalizing interpreter ends a thread that runs script code by unwinding
  // it from where it would take the lock back: the scope's lock is gone
  // then, and the thread's state with it.
  if (IsCurrentThreadHoldPythonGIL()) PyGILState_Release(static_cast<PyGILState_STATE>(m_gilState));
  vxexit::Left(static_cast<vxexit::Gate*>(m_pGate));
}

bool PyAutoLock::Stopped() { return vxexit::Skipped(); }

namespace {

// The key of the running callables' list in the thread's state dictionary;
// the script boundary reads it under the same name (swig/ScriptCalls.i).
constexpr const char kCallbacksKey[] = "vx.callbacks";

}  // namespace

PyCallbackScope::PyCallbackScope() : m_pStack(nullptr) {
  // Each running callable has a list of its own on the thread's list; what
  // the boundary puts in it is let go as the callable's scope ends.
  PyObject* pDict = PyThreadState_GetDict();
  PyObject* pStack = pDict ? PyDict_GetItemString(pDict, kCallbacksKey) : nullptr;
  if (pDict && !pStack) {
    pStack = PyList_New(0);
    if (pStack && PyDict_SetItemString(pDict, kCallbacksKey, pStack) < 0) Py_CLEAR(pStack);
    Py_XDECREF(pStack);  // the dictionary holds it
  }
  PyObject* pScope = pStack && PyList_Check(pStack) ? PyList_New(0) : nullptr;
  if (pScope && PyList_Append(pStack, pScope) == 0) {
    Py_INCREF(pStack);
    m_pStack = pStack;
  }
  Py_XDECREF(pScope);
  if (!m_pStack) ClearConversionError();
}

PyCallbackScope::~PyCallbackScope() {
  // Without the lock, the thread is being unwound by a finalizing
  // interpreter (its callable was running as the exit went on): its state
  // may be gone, and the list is left as it is.
  if (!m_pStack || !IsCurrentThreadHoldPythonGIL()) return;
  PyObject *pType, *pValue, *pTrace;
  PyErr_Fetch(&pType, &pValue, &pTrace);
  const Py_ssize_t n = PyList_GET_SIZE(m_pStack);
  if (n > 0 && PyList_SetSlice(m_pStack, n - 1, n, nullptr) < 0) PyErr_Clear();
  Py_DECREF(m_pStack);
  PyErr_Restore(pType, pValue, pTrace);
}

namespace {

struct PendingExit {
  PyObject* pType;
  PyObject* pValue;
  PyObject* pTrace;
};

// Run by the main thread's evaluation loop, back in the script's code:
// the exit is raised there.
int RaisePendingExit(void* pPending) {
  auto* pExit = static_cast<PendingExit*>(pPending);
  PyErr_Restore(pExit->pType, pExit->pValue, pExit->pTrace);
  delete pExit;
  return -1;
}

}  // namespace

void PyPrintScriptError() {
  if (!PyErr_Occurred()) return;
  // The interpreter's own printer ends the interpreter on SystemExit, from
  // within the native call, on whatever thread: the native code that runs
  // the callable (its locks held, its workers running) never returns.
  if (!PyErr_ExceptionMatches(PyExc_SystemExit) && !PyErr_ExceptionMatches(PyExc_KeyboardInterrupt)) {
    PyErr_Print();
    return;
  }
  PyObject *pType, *pValue, *pTrace;
  PyErr_Fetch(&pType, &pValue, &pTrace);
  PyErr_NormalizeException(&pType, &pValue, &pTrace);
  if (pValue && pTrace) PyException_SetTraceback(pValue, pTrace);
  // On the script's own thread the exit (or the interrupt) is raised in the
  // script's code once the native call has returned.
  if (IsMainThread()) {
    auto* pExit = new PendingExit{pType, pValue, pTrace};
    if (Py_AddPendingCall(&RaisePendingExit, pExit) == 0) return;
    delete pExit;
  }
  // Elsewhere it is printed as any other error, and the thread goes on.
  PyErr_Display(pType, pValue, pTrace);
  Py_XDECREF(pType);
  Py_XDECREF(pValue);
  Py_XDECREF(pTrace);
  PyErr_Clear();
}

PyCallback::PyCallback() : m_pCallable(nullptr) {}

PyCallback::~PyCallback() { SetCallback(nullptr); }

namespace {

// The holder's callable as a thread without the lock sees it before it takes
// the lock: whether there is one to call. The lock holder's changes are
// stored so, and the callable is read again under the lock.
PyObject* Peek(PyObject* const& pCallable) { return __atomic_load_n(&pCallable, __ATOMIC_ACQUIRE); }
void Store(PyObject*& pCallable, PyObject* pValue) { __atomic_store_n(&pCallable, pValue, __ATOMIC_RELEASE); }

}  // namespace

void PyCallback::SetCallback(PyObject* pCallable) {
  if (m_pCallable) {
    PyObject* old = m_pCallable;
    Store(m_pCallable, nullptr);  // cleared first: dropping it may run script code
    Py_DECREF(old);
  }
  if (pCallable && pCallable != Py_None) {
    vxexit::Attach();  // so that the threads that call it find the exit gate
    Py_INCREF(pCallable);
    Store(m_pCallable, pCallable);
  }
}

PyObject* PyCallback::_Callback(const char* format, va_list args) {
  /* Set to None or replaced by a lock holder since the caller looked, or
   * while the callable runs (it may give the lock up): the call holds a
   * reference of its own. */
  PyObject* callable = m_pCallable;
  if (!callable) return nullptr;
  Py_INCREF(callable);
  PyObject* result;
  {
    PyCallbackScope scope;
    result = Call(callable, format, args);
  }
  Py_DECREF(callable);
  return result;
}

PyObject* PyCallback::Call(PyObject* callable, const char* format, va_list args) {
  PyObject* tuple = nullptr;
  if (format && *format) {
    if (format[1] == '\0') {
      // One value still travels as a one-element tuple.
      const char wrapped[] = {'(', format[0], ')', '\0'};
      tuple = Py_VaBuildValue(wrapped, args);
    } else {
      tuple = Py_VaBuildValue(format, args);
    }
    if (!tuple) {
      PyPrintScriptError();
      return nullptr;
    }
  }
  PyObject* result = PyObject_CallObject(callable, tuple);
  Py_XDECREF(tuple);
  if (PyErr_Occurred()) PyPrintScriptError();
  return result;
}

void PyCallback::CallBack(const char* format, ...) {
  if (!Peek(m_pCallable) || PyAutoLock::Stopped()) return;
  PyAutoLock lock(PyAutoLock::kSkipAtExit);
  if (!lock.Held()) return;
  va_list args;
  va_start(args, format);
  PyObject* result = _Callback(format, args);
  va_end(args);
  Py_XDECREF(result);
}

PyObject* PyCallback::CallBackAsObject(const char* format, ...) {
  if (!Peek(m_pCallable) || PyAutoLock::Stopped()) return nullptr;
  PyAutoLock lock(PyAutoLock::kSkipAtExit);
  if (!lock.Held()) return {};
  va_list args;
  va_start(args, format);
  PyObject* result = _Callback(format, args);
  va_end(args);
  return result;
}

std::string PyCallback::CallBackAsString(const char* format, ...) {
  if (!Peek(m_pCallable) || PyAutoLock::Stopped()) return std::string();
  PyAutoLock lock(PyAutoLock::kSkipAtExit);
  if (!lock.Held()) return {};
  va_list args;
  va_start(args, format);
  PyObject* result = _Callback(format, args);
  va_end(args);
  std::string text;
  if (result) {
    char* data = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_Check(result)) {
      if (PyBytes_AsStringAndSize(result, &data, &size) == 0) text.assign(data, size_t(size));
    } else if (PyUnicode_Check(result)) {
      if (const char* utf8 = PyUnicode_AsUTF8AndSize(result, &size)) text.assign(utf8, size_t(size));
    }
    ClearConversionError();
    Py_DECREF(result);
  }
  return text;
}

std::wstring PyCallback::CallBackAsUnicode(const char* format, ...) {
  if (!Peek(m_pCallable) || PyAutoLock::Stopped()) return std::wstring();
  PyAutoLock lock(PyAutoLock::kSkipAtExit);
  if (!lock.Held()) return {};
  va_list args;
  va_start(args, format);
  PyObject* result = _Callback(format, args);
  va_end(args);
  std::wstring text;
  if (result) {
    if (PyUnicode_Check(result)) {
      // wchar_t is 32 bits here: one wide character per code point.
      Py_ssize_t size = 0;
      if (wchar_t* wide = PyUnicode_AsWideCharString(result, &size)) {
        text.assign(wide, size_t(size));
        PyMem_Free(wide);
      }
    }
    ClearConversionError();
    Py_DECREF(result);
  }
  return text;
}

double PyCallback::CallBackAsDouble(const char* format, ...) {
  if (!Peek(m_pCallable) || PyAutoLock::Stopped()) return 0.0;
  PyAutoLock lock(PyAutoLock::kSkipAtExit);
  if (!lock.Held()) return {};
  va_list args;
  va_start(args, format);
  PyObject* result = _Callback(format, args);
  va_end(args);
  double value = 0.0;
  if (result) {
    value = PyFloat_AsDouble(result);
    ClearConversionError();
    Py_DECREF(result);
  }
  return value;
}

long PyCallback::CallBackAsLong(const char* format, ...) {
  if (!Peek(m_pCallable) || PyAutoLock::Stopped()) return 0;
  PyAutoLock lock(PyAutoLock::kSkipAtExit);
  if (!lock.Held()) return {};
  va_list args;
  va_start(args, format);
  PyObject* result = _Callback(format, args);
  va_end(args);
  long value = 0;
  if (result) {
    value = PyLong_AsLong(result);
    ClearConversionError();
    Py_DECREF(result);
  }
  return value;
}

bool __PyConvertPtr(PyObject* obj, void*& ptr) {
  if (!obj) return false;
  if (obj == Py_None) {
    ptr = nullptr;
    return true;
  }
  // A proxy object keeps its pointer object as "this", which may itself be
  // a proxy; a few steps are enough for every wrapper SWIG makes.
  PyObject* current = obj;
  Py_INCREF(current);
  for (int depth = 0; depth < 4; ++depth) {
    if (IsSwigPointerObject(current)) {
      ptr = reinterpret_cast<SwigPointerObject*>(current)->ptr;
      Py_DECREF(current);
      return true;
    }
    PyObject* inner = PyObject_GetAttrString(current, "this");
    Py_DECREF(current);
    if (!inner) {
      PyErr_Clear();
      return false;
    }
    current = inner;
  }
  Py_DECREF(current);
  return false;
}
