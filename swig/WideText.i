/* Wide text arguments: a str (one wide character per code point), a bytes
 * object (decoded as UTF-8 first) or a wide-character pointer object, whose
 * address passes as it is; None passes no text. The text lives until the
 * function returns. Text with an embedded NUL is refused: the functions
 * take it as a C string, so it would stand for its first part.
 *
 * A module includes this file and applies the typemaps to the spellings its
 * functions use:
 *     %include "WideText.i"
 *     %vx_wide_text_arg(WCHAR*)
 * A refused value raises TypeError "in method '<function>', argument <n> of
 * type '<the argument's type>'".
 *
 * A module whose native side takes only valid UTF-32 defines
 * VX_WIDE_TEXT_REFUSES_SURROGATES before including this file: a str holding
 * a lone surrogate is then refused the same way (otherwise it passes as one
 * unit). */
%{
#include <cwchar>
#include <string>
%}

typedef wchar_t WCHAR;

%fragment("vx_wide_arg", "header") {
static bool VxWideArg(PyObject* obj, std::wstring& text, wchar_t*& ptr) {
  ptr = nullptr;
  if (PyUnicode_Check(obj)) {
    Py_ssize_t n = 0;
    wchar_t* w = PyUnicode_AsWideCharString(obj, &n);
    if (!w) {
      PyErr_Clear();
      return false;
    }
    bool bWhole = wcslen(w) == static_cast<size_t>(n);
#ifdef VX_WIDE_TEXT_REFUSES_SURROGATES
    for (Py_ssize_t i = 0; bWhole && i < n; ++i) bWhole = !(w[i] >= 0xD800 && w[i] <= 0xDFFF);
#endif
    if (bWhole) text.assign(w, static_cast<size_t>(n));
    PyMem_Free(w);
    if (!bWhole) return false;
    ptr = const_cast<wchar_t*>(text.c_str());
    return true;
  }
  if (PyBytes_Check(obj)) {
    PyObject* u = PyUnicode_FromEncodedObject(obj, NULL, NULL);
    if (!u) {
      PyErr_Clear();
      return false;
    }
    bool ok = VxWideArg(u, text, ptr);
    Py_DECREF(u);
    return ok;
  }
  void* p = nullptr;
  if (SWIG_IsOK(SWIG_ConvertPtr(obj, &p, SWIGTYPE_p_wchar_t, 0))) {
    ptr = static_cast<wchar_t*>(p);
    return true;
  }
  return false;
}
}
%types(wchar_t*);

%define %vx_wide_text_arg(TYPE)
%typemap(in, noblock=1, fragment="vx_wide_arg") TYPE (std::wstring text, wchar_t* ptr = nullptr) {
  if (!VxWideArg($input, text, ptr)) {
    SWIG_exception_fail(SWIG_TypeError, "in method '" "$symname" "', argument " "$argnum" " of type '" "$1_type" "'");
  }
  $1 = ptr;
}
%typemap(typecheck, precedence=SWIG_TYPECHECK_UNISTRING, fragment="vx_wide_arg") TYPE {
  std::wstring text;
  wchar_t* ptr = nullptr;
  $1 = VxWideArg($input, text, ptr) ? 1 : 0;
}
%enddef
