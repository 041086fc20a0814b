/* The edit tool module's calling conventions, shared by the module and by
 * the test modules generated beside it. */
%include "project.i"

/* The object argument is never None: the method would run on a null object. */
%typemap(check, noblock=1) SWIGTYPE* self {
  if (!$1) SWIG_exception_fail(SWIG_TypeError, "in method '" "$symname" "', argument " "$argnum" " of type '" "$1_type" "'");
}
