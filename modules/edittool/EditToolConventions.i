/* The edit tool module's calling conventions, shared by the module and by
 * the test modules generated beside it. */
%include "project.i"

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
