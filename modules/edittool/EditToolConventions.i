/* The edit tool module's calling conventions, shared by the module and by
 * the test modules generated beside it. */
%include "project.i"

/* A delete_ function destroys only an object of its own class that the
 * pointer object still owns: the classes have no virtual destructor, so a
 * module object given to delete_CAFWrapper would be destroyed as a fill
 * tool (its libraries left open), and a second delete would free it twice. */
%typemap(in, noblock=1) SWIGTYPE* self (void* argp = 0, int res = 0) {
  if ($disown) {
    SwigPyObject* pThis = SWIG_Python_GetSwigThis($input);
    if (pThis && (pThis->ty != $descriptor || !pThis->own)) {
      SWIG_exception_fail(SWIG_TypeError, "in method '" "$symname" "', argument " "$argnum" " of type '" "$type" "'");
    }
  }
  res = SWIG_ConvertPtr($input, &argp, $descriptor, $disown | 0);
  if (!SWIG_IsOK(res)) {
    SWIG_exception_fail(SWIG_ArgError(res), "in method '" "$symname" "', argument " "$argnum" " of type '" "$type" "'");
  }
  $1 = reinterpret_cast<$ltype>(argp);
}

/* The object argument is never None: the method would run on a null object. */
%typemap(check, noblock=1) SWIGTYPE* self {
  if (!$1) SWIG_exception_fail(SWIG_TypeError, "in method '" "$symname" "', argument " "$argnum" " of type '" "$1_type" "'");
}

/* Callables, lists, tuples and dictionaries pass through unchanged; the
 * methods test them. Results the method built are returned as they are,
 * None for none. */
%typemap(in) PyObject* "$1 = $input;";
%typemap(typecheck, precedence=SWIG_TYPECHECK_POINTER) PyObject* "$1 = ($input != 0);";
%typemap(out) PyObject* "$result = $1 ? $1 : SWIG_Py_Void();";

/* A float argument is a float, int or long within a 32-bit float's range;
 * beyond it, and NaN, is an OverflowError. */
%include "ScriptFloat.i"
%typemap(in, noblock=1, fragment="VxScriptAsFloat") float (float val, int ecode) {
  ecode = VxScriptAsFloat($input, &val);
  if (!SWIG_IsOK(ecode)) {
    SWIG_exception_fail(SWIG_ArgError(ecode), "in method '" "$symname" "', argument " "$argnum" " of type '" "$type" "'");
  }
  $1 = val;
}
