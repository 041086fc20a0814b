/* Field conversions of the shared records beyond the common record access
 * (settings/record_access.i, which the module frame includes first: views
 * that know their length, opaque values, None records, byte text):
 *
 *   WCHAR [N]     text: a reader returns str up to the field's first NUL; a
 *                 writer takes str of at most N - 1 characters, stores it with
 *                 its NUL and zeroes the rest of the field, so a native reader
 *                 always finds the end within the field; None is refused
 *   T [N][M]      two-dimensional arrays: a writer copies N rows of M from a
 *                 view that holds at least N rows
 *   bool          True, False or an integer (non-zero is true); any other
 *                 value is refused instead of being read as a truth value
 *
 * Every writer converts the whole value before it stores anything, so a
 * refused value leaves the record unchanged. */

%fragment("vx_wide_text", "header") %{
#include <algorithm>

namespace vx_swig {

inline void ArgumentError(const char* function, int argnum, const char* type) {
  PyErr_Format(PyExc_TypeError, "in method '%s', argument %d of type '%s'", function, argnum,
               type);
}

// A wide-text field of n characters: the text must leave room for its NUL,
// and an inner NUL, which would cut the text short for every native reader,
// is refused.
inline bool WideTextIn(PyObject* src, wchar_t* out, size_t n, const char* function, int argnum,
                       const char* type, const char* field) {
  if (src == Py_None) {
    PyErr_Format(PyExc_ValueError, "invalid null reference in variable '%s' of type '%s'",
                 field, type);
    return false;
  }
  const Py_ssize_t length = PyUnicode_Check(src) ? PyUnicode_GetLength(src) : -1;
  if (length < 0 || static_cast<size_t>(length) >= n) {
    PyErr_Clear();
    ArgumentError(function, argnum, type);
    return false;
  }
  std::fill(out, out + n, L'\0');
  if (PyUnicode_AsWideChar(src, out, length) != length ||
      std::find(out, out + length, L'\0') != out + length) {
    PyErr_Clear();
    ArgumentError(function, argnum, type);
    return false;
  }
  return true;
}

// The text of a wide-text field of n characters, up to its first NUL.
inline PyObject* WideTextOut(const wchar_t* in, size_t n) {
  size_t length = 0;
  while (length < n && in[length]) ++length;
  return PyUnicode_FromWideChar(in, static_cast<Py_ssize_t>(length));
}

}  // namespace vx_swig
%}

/* Wide text. */
%typemap(in, noblock=1, fragment="vx_wide_text") WCHAR [ANY] (WCHAR temp[$1_dim0]) {
  if (!vx_swig::WideTextIn($input, temp, (size_t)($1_dim0), "$symname", $argnum, "$1_type",
                           "$1_name"))
    SWIG_fail;
  $1 = temp;
}
%typemap(memberin, noblock=1) WCHAR [ANY] {
  if (!arg1) {
    SWIG_exception_fail(SWIG_TypeError, "in method '$symname', argument 1: no record to write");
  }
  std::copy_n($input, (size_t)($1_dim0), $1);
}
%typemap(out, noblock=1, fragment="vx_wide_text") WCHAR [ANY] {
  $result = vx_swig::WideTextOut($1, (size_t)($1_dim0));
  if (!$result) SWIG_fail;
}

/* Two-dimensional arrays. */
%typemap(memberin, noblock=1) SWIGTYPE [ANY][ANY] {
  if (!arg1) {
    SWIG_exception_fail(SWIG_TypeError, "in method '$symname', argument 1: no record to write");
  }
  if (!$input) {
    SWIG_exception_fail(SWIG_ValueError, "invalid null reference in variable '$name' of type '$type'");
  }
  if (VxView_Count(swig_obj[1], $descriptor) < (Py_ssize_t)($1_dim0)) {
    SWIG_exception_fail(SWIG_ValueError, "in variable '$name' of type '$type': the source holds fewer elements");
  }
  std::copy_n(&$input[0][0], (size_t)($1_dim0) * (size_t)($1_dim1), &$1[0][0]);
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
