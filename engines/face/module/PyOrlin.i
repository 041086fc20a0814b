/* _PyOrlin: face recognition for scripts. One object, OrlinAgent, whose
 * methods are flat functions "OrlinAgent_" + name taking the agent first.
 * The agent loads the face engine when Init is called and gives it back
 * when the agent is deleted.
 *
 * Native booleans reach scripts as the integers 0 and 1; failures are
 * results and debug lines, never exceptions. Image buffers are the shared
 * CQELImageBuffer of every module (one type table), None a null buffer. */
%include "project.i"

%{
#include "OrlinAgent.h"
%}

class CQELImageBuffer;
class PyCallback {};

/* Group-list kinds cross as ints. */
typedef int FR_RecvGroupType;

/* The person search's options, made by scripts and passed by value. */
struct FR_SearchOption {
  bool bSortByDate;
  bool bSortByScore;
  bool bSortByPersonCnt;
  int nThreshold;
};

/* Script objects pass through as they are; the methods test them. */
%typemap(in) PyObject* "$1 = $input;";
%typemap(typecheck, precedence=SWIG_TYPECHECK_POINTER) PyObject* "$1 = ($input != 0);";
%typemap(out) PyObject* "$result = $1 ? $1 : SWIG_Py_Void();";
%typemap(out) bool "$result = PyLong_FromLong($1 ? 1 : 0);";

/* The agent argument is never None: a null agent would be called. */
%typemap(check, noblock=1) OrlinAgent* self {
  if (!$1) SWIG_exception_fail(SWIG_TypeError, "in method '" "$symname" "', argument " "$argnum" " of type '" "$1_type" "'");
}

/* A deleted agent's handle no longer names it, so a second deletion or a
 * later call is refused as a null agent is. */
%exception OrlinAgent::~OrlinAgent {
  try {
    $action
  } catch (...) {
    VxScriptRaiseCurrentException();
    SWIG_fail;
  }
  if (SwigPyObject* pThis = SWIG_Python_GetSwigThis(swig_obj[0])) pThis->ptr = nullptr;
}

%include "OrlinAgent.h"
