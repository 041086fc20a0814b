// Script callbacks and interpreter-lock guards. Native work that can take
// time runs under `PyAutoUnlock`; native code that calls a script, from any
// thread, first takes the lock with `PyAutoLock` (the `PyCallback` calls do
// so themselves).
#pragma once

#include <cstdarg>
#include <string>

// The interpreter's own declarations, repeated so that this header does not
// have to come first in a translation unit as Python.h must.
typedef struct _object PyObject;
typedef struct _ts PyThreadState;

// Gives the interpreter lock up for its scope when the calling thread holds
// it; on any other thread it does nothing. Script objects must not be
// touched while it is in force. Once the interpreter exits, a thread other
// than the exiting one never takes the lock back: it parks at the end of
// the scope until the process ends (support/ScriptExitGate.h).
class PyAutoUnlock {
 public:
  PyAutoUnlock();
  ~PyAutoUnlock();
  PyAutoUnlock(const PyAutoUnlock&) = delete;
  PyAutoUnlock& operator=(const PyAutoUnlock&) = delete;

 private:
  PyThreadState* m_pSavedState;  // null when this guard did not give the lock up
};

// Holds the interpreter lock for its scope, from any thread, including
// threads the interpreter has never seen. It may be nested. Once the
// interpreter exits, a thread without the lock (other than the exiting
// one) parks here until the process ends instead of taking it; the exit
// waits a bounded time for the scopes open when it began.
class PyAutoLock {
 public:
  PyAutoLock();
  // For a thread that others join (a worker, a delivery queue): once the
  // interpreter exits, a thread without the lock (other than the exiting
  // one) takes nothing and goes on; Held() then answers false, and the
  // scope must touch no script object.
  enum SkipAtExit { kSkipAtExit };
  explicit PyAutoLock(SkipAtExit);
  ~PyAutoLock();
  PyAutoLock(const PyAutoLock&) = delete;
  PyAutoLock& operator=(const PyAutoLock&) = delete;

  // Whether the calling thread is to call no script any more (the
  // interpreter exits and it is not the exiting thread): it skips the call
  // rather than park here.
  static bool Stopped();

  bool Held() const { return m_bHeld; }

 private:
  void* m_pGate = nullptr;  // the exit gate that counts this scope, or null
  int m_gilState = 0;       // the PyGILState_STATE token
  bool m_bHeld = false;
};

// Marks, for its scope, that native code runs a script callable on the
// calling thread, which holds the interpreter lock. An end that the
// callable asks of an object (its delete, say) is then handed to the script
// boundary's reaper rather than run under the object's own work, and waits
// until the outermost such callable has returned (swig/ScriptCalls.i reads
// the mark). The `PyCallback` calls set it themselves; native code that
// calls a script callable another way sets it around the call.
class PyCallbackScope {
 public:
  PyCallbackScope();
  ~PyCallbackScope();
  PyCallbackScope(const PyCallbackScope&) = delete;
  PyCallbackScope& operator=(const PyCallbackScope&) = delete;

 private:
  PyObject* m_pStack;  // the thread's list of running callables; null when it could not be marked
};

// Holds one script callable and calls it with arguments built from a value
// format (the interpreter's Py_BuildValue format; one letter makes a
// one-element tuple, an empty or null format calls with no arguments).
// A script exception is printed with its trace-back and cleared
// (PyPrintScriptError); the caller then sees the value for "no answer":
// nothing, null, "", 0.0 or 0. Once the
// interpreter exits, a thread other than the exiting one calls nothing and
// sees the same.
//
// `SetCallback` changes reference counts: only a thread that holds the
// interpreter lock calls it; a call made meanwhile from another thread calls
// the callable held when it took the lock, or nothing. The destructor runs
// only while no other thread can be calling the holder.
class PyCallback {
 public:
  PyCallback();
  virtual ~PyCallback();
  PyCallback(const PyCallback&) = delete;
  PyCallback& operator=(const PyCallback&) = delete;

  // Null or None leaves the holder empty.
  void SetCallback(PyObject* pCallable);

  void CallBack(const char* format, ...);
  // A new reference owned by the caller, or null.
  PyObject* CallBackAsObject(const char* format, ...);
  // Bytes of a bytes answer, or the UTF-8 of a str answer.
  std::string CallBackAsString(const char* format, ...);
  std::wstring CallBackAsUnicode(const char* format, ...);
  // The interpreter's failure values (-1.0, -1) for an answer that is not a
  // number; its conversion error is cleared.
  double CallBackAsDouble(const char* format, ...);
  long CallBackAsLong(const char* format, ...);

 protected:
  PyObject* m_pCallable;  // owned reference; null when empty, never None

 private:
  // Requires the lock. A new reference, or null after a printed failure or
  // when the holder is empty.
  PyObject* _Callback(const char* format, va_list args);
  static PyObject* Call(PyObject* callable, const char* format, va_list args);
};

// Requires the lock. Prints the pending script error, if any, with its
// trace-back and clears it, as the interpreter prints an error no one
// caught. SystemExit and KeyboardInterrupt never end the interpreter from
// within native code: on a thread other than the script's own (the
// interpreter's main thread) they are printed alike; on the script's own
// thread they are cleared here and raised again in the script's code once
// the native call has returned. Only the script's own thread ends the
// interpreter.
void PyPrintScriptError();

// The native pointer wrapped by a script-interface object. None gives null
// and true; an object that wraps nothing gives false and leaves `ptr`.
bool __PyConvertPtr(PyObject* obj, void*& ptr);
