/* Field conversions of the shared records beyond the common record access
 * (settings/record_access.i, which the module frame includes first: views
 * that know their length, opaque values, None records, byte text):
 *
 *   T [N][M]      two-dimensional arrays: a writer copies N rows of M from a
 *                 view of rows, refusing one known to hold fewer rows
 *   bool          True, False or an integer (non-zero is true); any other
 *                 value is refused instead of being read as a truth value
 *
 * Wide-text fields (WCHAR [N]) are arrays like any other: a reader returns a
 * 'WCHAR *' view into the record and a writer copies all N characters from
 * one, whatever follows the text's terminator.
 *
 * Every writer converts the whole value before it stores anything, so a
 * refused value leaves the record unchanged. */

/* Two-dimensional arrays. */
%typemap(memberin, noblock=1) SWIGTYPE [ANY][ANY] {
  if (!arg1) {
    SWIG_exception_fail(SWIG_TypeError, "in method '$symname', argument 1: no record to write");
  }
  if (!$input) {
    SWIG_exception_fail(SWIG_ValueError, "invalid null reference in variable '$name' of type '$type'");
  }
  if (VxView_KnownShort<$1_basetype>(swig_obj[1], $descriptor, (Py_ssize_t)($1_dim0))) {
    SWIG_exception_fail(SWIG_ValueError, "in variable '$name' of type '$type': the source holds fewer elements");
  }
  std::copy_n(&$input[0][0], (size_t)($1_dim0) * (size_t)($1_dim1), &$1[0][0]);
}

/* Single-precision numbers: a float, int or long within the float's range.
 * A value beyond it is refused, infinities included (the generator's own
 * conversion lets an infinity through and stores it); NaN is stored. */
#define VX_BUFFERSCRIPT_FLOAT_PASSES_NAN
%include "ScriptFloat.i"
%typemap(in, noblock=1, fragment="VxScriptAsFloat") float (float val, int ecode = 0) {
  ecode = VxScriptAsFloat($input, &val);
  if (!SWIG_IsOK(ecode)) {
    %argument_fail(ecode, "$type", $symname, $argnum);
  }
  $1 = val;
}

/* Flags. */
%typemap(in, noblock=1) bool (int flag = 0) {
  if (!PyLong_Check($input)) {
    %argument_fail(SWIG_TypeError, "$type", $symname, $argnum);
  }
  flag = PyObject_IsTrue($input);
  if (flag < 0) SWIG_fail;
  $1 = flag != 0;
}
