/* bool: True, False or any int (non-zero is true); other kinds refused,
 * in place of the legacy rule that takes any object's truth value. */
%typemap(in, noblock=1) bool {
  if (!PyLong_Check($input)) {
    SWIG_exception_fail(SWIG_TypeError, "in method '" "$symname" "', argument " "$argnum" " of type '" "bool" "'");
  }
  $1 = PyObject_IsTrue($input) != 0;
}
%typemap(typecheck, precedence=SWIG_TYPECHECK_BOOL) bool "$1 = PyLong_Check($input) ? 1 : 0;";
