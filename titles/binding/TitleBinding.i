/* The conventions of the two title modules, _PyJexTemplate and
 * _PyJexTitleText: each module's interface file includes this file first,
 * then the declarations of its types, records and classes.
 *
 * - The type registry holds only the types the modules declare
 *   (TitleTypes.i and each module's own).
 * - Values convert by their declared type names, so refusals name them
 *   ("INT", "BOOL", "FLOAT", "PFontStyle"): INT and the enumerations are
 *   checked 32-bit integers (floats refused); BOOL is read as INT and keeps
 *   its low 8 bits; BYTE 0 to 255; UINT 0 to 4294967295; DWORD and COLORREF
 *   64-bit unsigned; LONG 64-bit signed; FLOAT a 32-bit float (NaN passes);
 *   DOUBLE unchecked.
 * - Wide text (LPWSTR, WCHAR *): str, UTF-8 bytes, a wchar_t pointer object
 *   or None; a lone surrogate or an embedded NUL is refused. Narrow text
 *   (char const *, TCHAR *): str as UTF-8.
 * - Opaque values (PBYTE, PINT, PDWORD, PFLOAT, PCHAR, PVOID, LPRECT, RECT,
 *   S3DViewerDisType) are pointer objects of their pointer type, whose value
 *   is read and passed; None is an "invalid null reference" ValueError. A
 *   returned opaque value is a new holder the script owns; the holders have
 *   no destroy function, so dropping one reports the leak and keeps it.
 * - Fixed arrays (wchar_t [LF_FACESIZE], char [MAX_PATH]): None clears the
 *   array; a shorter text is
 *   terminated and zero-filled, exactly N elements fill the array, a longer
 *   one is refused and the record kept; a read gives the array up to its
 *   last non-zero element.
 * - None as the object of a method or getter is refused (argument 1's
 *   TypeError); a field set given None as its record converts its value and
 *   stores nothing.
 * - Wrappers keep the interpreter lock; result codes are integers.
 * - A pointer read from an object is cleared when that object is destroyed
 *   (swig/HandedOut.i). */
#define VX_DECLARED_TYPES_ONLY
#define VX_BUFFERSCRIPT_FLOAT_PASSES_NAN
#define VX_WIDE_TEXT_REFUSES_SURROGATES
%include "project.i"
%include "HandedOut.i"
%include "WideText.i"
%include "ScriptFloat.i"
%include "OverloadGate.i"

%{
#include <cstring>

#include "titles/TitleTypes.h"

namespace {
constexpr bool VxTitleIsFieldSet(const char* szName) {
  size_t n = 0;
  while (szName[n]) ++n;
  return n > 4 && szName[n - 4] == '_' && szName[n - 3] == 's' && szName[n - 2] == 'e' && szName[n - 1] == 't';
}
/* A record's object is named by its class, the record's name without "tag"
 * ("FontStyle *"). */
constexpr const char* VxTitleSelfType(const char* szType) {
  return szType[0] == 't' && szType[1] == 'a' && szType[2] == 'g' && szType[3] >= 'A' && szType[3] <= 'Z'
             ? szType + 3
             : szType;
}
}  // namespace
#undef VX_SELF_NONE
#define VX_SELF_NONE(name) (VxTitleIsFieldSet(name) ? VxSelfNoneReturns : VxSelfNoneRefused)
#undef VX_SELF_REFUSE
#define VX_SELF_REFUSE(code, name, argnum, type, ty) VxSelfRefuse((code), (name), (argnum), VxTitleSelfType(type))
%}

/* The declared type names as the binding reads them. BOOL is one signed
 * byte natively: the value is read as an INT and narrowed. DWORD and
 * COLORREF are 64-bit natively, as unsigned long is here. */
typedef int INT;
typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned int UINT;
typedef unsigned int uint;
typedef long LONG;
typedef unsigned long DWORD;
typedef unsigned long COLORREF;
typedef float FLOAT;
typedef double DOUBLE;
typedef char TCHAR;
typedef int HRESULT;
typedef void* HWND;
/* LF_FACESIZE, MAX_PATH and _MAX_PATH stay names here (the native header
 * gives their values), so that refusals spell the arrays as declared. */

/* Single-precision values. */
%typemap(in, noblock=1, fragment="VxScriptAsFloat") FLOAT (float val, int ecode = 0), float (float val, int ecode = 0) {
  ecode = VxScriptAsFloat($input, &val);
  if (!SWIG_IsOK(ecode)) {
    SWIG_exception_fail(SWIG_ArgError(ecode), "in method '" "$symname" "', argument " "$argnum" " of type '" "$type" "'");
  }
  $1 = val;
}
%typemap(typecheck, precedence=SWIG_TYPECHECK_FLOAT, fragment="VxScriptAsFloat") FLOAT, float {
  float val;
  $1 = SWIG_IsOK(VxScriptAsFloat($input, &val)) ? 1 : 0;
}

/* Wide and narrow text. */
%vx_wide_text_arg(LPWSTR)
%vx_wide_text_arg(WCHAR*)

/* Script objects are returned as they are. */
%typemap(out) PyObject* "$result = $1;";

/* Fixed character arrays of the records. */
%fragment("vx_title_arrays", "header", fragment="vx_wide_arg") {
/* A str (or UTF-8 bytes) of at most n units into a, None as no text; false
 * leaves a as it was. */
static bool VxTitleWideArrayIn(PyObject* obj, wchar_t* a, size_t n) {
  if (obj == Py_None) {
    std::memset(a, 0, n * sizeof(wchar_t));
    return true;
  }
  if (!PyUnicode_Check(obj) && !PyBytes_Check(obj)) return false;
  std::wstring text;
  wchar_t* p = nullptr;
  if (!VxWideArg(obj, text, p) || text.size() > n) return false;
  std::memset(a, 0, n * sizeof(wchar_t));
  std::memcpy(a, text.data(), text.size() * sizeof(wchar_t));
  return true;
}
/* A str of at most n UTF-8 bytes into a. */
static bool VxTitleNarrowArrayIn(PyObject* obj, char* a, size_t n) {
  if (obj == Py_None) {
    std::memset(a, 0, n);
    return true;
  }
  if (!PyUnicode_Check(obj)) return false;
  Py_ssize_t len = 0;
  const char* s = PyUnicode_AsUTF8AndSize(obj, &len);
  if (!s) {
    PyErr_Clear();
    return false;
  }
  if (static_cast<size_t>(len) > n) return false;
  std::memset(a, 0, n);
  std::memcpy(a, s, static_cast<size_t>(len));
  return true;
}
/* The array up to its last non-zero element. */
static PyObject* VxTitleWideArrayOut(const wchar_t* a, size_t n) {
  while (n > 0 && a[n - 1] == 0) --n;
  return PyUnicode_FromWideChar(a, static_cast<Py_ssize_t>(n));
}
static PyObject* VxTitleNarrowArrayOut(const char* a, size_t n) {
  while (n > 0 && a[n - 1] == 0) --n;
  return PyUnicode_DecodeUTF8(a, static_cast<Py_ssize_t>(n), "surrogateescape");
}
}
%typemap(in, noblock=1, fragment="vx_title_arrays") wchar_t [ANY] (wchar_t temp[$1_dim0]) {
  if (!VxTitleWideArrayIn($input, temp, $1_dim0)) {
    SWIG_exception_fail(SWIG_TypeError, "in method '" "$symname" "', argument " "$argnum" " of type '" "$type" "'");
  }
  $1 = temp;
}
%typemap(memberin, noblock=1) wchar_t [ANY] {
  std::memcpy($1, $input, sizeof(wchar_t) * $1_dim0);
}
%typemap(out, noblock=1, fragment="vx_title_arrays") wchar_t [ANY] {
  $result = VxTitleWideArrayOut($1, $1_dim0);
  if (!$result) SWIG_fail;
}
%typemap(in, noblock=1, fragment="vx_title_arrays") char [ANY] (char temp[$1_dim0]) {
  if (!VxTitleNarrowArrayIn($input, temp, $1_dim0)) {
    SWIG_exception_fail(SWIG_TypeError, "in method '" "$symname" "', argument " "$argnum" " of type '" "$type" "'");
  }
  $1 = temp;
}
%typemap(memberin, noblock=1) char [ANY] {
  std::memcpy($1, $input, $1_dim0);
}
%typemap(out, noblock=1, fragment="vx_title_arrays") char [ANY] {
  $result = VxTitleNarrowArrayOut($1, $1_dim0);
  if (!$result) SWIG_fail;
}
