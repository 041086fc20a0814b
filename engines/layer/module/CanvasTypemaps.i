/* The layer module's conversions of script values by C type, shared by the
 * module's interface parts and its test probe. Include after project.i.
 *
 *   int, enumerations, unsigned int, unsigned char, size_t, double,
 *   bool (ints accepted), records by value (None: ValueError), void *,
 *   void **: as SWIG converts them;
 *   long: an int that fits 64 bits, anything else a TypeError;
 *   BOOL (signed char): the engine's 8-bit flag, taking an int narrowed to its low 8 bits;
 *   float: a float, int or long within the float's range (NaN passes),
 *     narrowed; beyond it OverflowError;
 *   wchar_t const *: str, UTF-8 bytes or a 'wchar_t *' object, one wchar_t
 *     per code point, embedded NUL refused (the shared wide-text fragment);
 *   wchar_t: a string of at most one character ("" is 0), a 32-bit int,
 *     or None (0);
 *   char *: bytes, used in place for the call, or a 'char *' object;
 *   None as argument 1 (the object or record): ValueError "invalid null
 *     reference in method ..."; a member set given None stores nothing. */

/* Argument 1 given None: a null reference; a set does nothing, except the
 * set of an array field (8 or 16 elements copied into the record), which is
 * refused as a get is. */
%{
namespace {
constexpr bool VxCanvasEndsWith(const char* s, const char* suffix, size_t n, size_t m) {
  return n >= m && (m == 0 || (s[n - 1] == suffix[m - 1] && VxCanvasEndsWith(s, suffix, n - 1, m - 1)));
}
template <size_t N, size_t M>
constexpr bool VxCanvasEndsWith(const char (&name)[N], const char (&suffix)[M]) {
  return VxCanvasEndsWith(name, suffix, N - 1, M - 1);
}
template <size_t N>
constexpr bool VxCanvasArraySet(const char (&name)[N]) {
  return VxCanvasEndsWith(name, "_bOption_set") || VxCanvasEndsWith(name, "_TransformMatrix_set") ||
         VxCanvasEndsWith(name, "_DashLinePattern_set") || VxCanvasEndsWith(name, "_transform_matrix_set");
}
template <size_t N>
constexpr VxSelfNone VxCanvasSelfNone(const char (&name)[N]) {
  return VxCanvasEndsWith(name, "_set") && !VxCanvasArraySet(name) ? VxSelfNoneReturns : VxSelfNoneRefused;
}
}  // namespace
#undef VX_SELF_NONE
#define VX_SELF_NONE(name) VxCanvasSelfNone(name)
#undef VX_SELF_REFUSE_NONE
#define VX_SELF_REFUSE_NONE(name, argnum, type, ty) \
  VxSelfRefuse(SWIG_ValueError, (name), (argnum), (type), "invalid null reference ")
%}

/* BOOL: the engine's signed 8-bit flag, declared signed char (a typedef
 * would register a pointer type the module does not have). */
%typemap(in, noblock=1, fragment="SWIG_AsVal_int") signed char (int value = 0, int res = 0) {
  res = SWIG_AsVal_int($input, &value);
  if (!SWIG_IsOK(res)) {
    SWIG_exception_fail(SWIG_ArgError(res), "in method '" "$symname" "', argument " "$argnum" " of type '" "BOOL" "'");
  }
  $1 = static_cast<signed char>(static_cast<unsigned char>(value & 0xFF));
}
%typemap(typecheck, precedence=SWIG_TYPECHECK_INTEGER, fragment="SWIG_AsVal_int") signed char {
  int value = 0;
  $1 = SWIG_IsOK(SWIG_AsVal_int($input, &value)) ? 1 : 0;
}
%typemap(out) signed char "$result = PyLong_FromLong($1);";

/* long: an int that fits 64 bits; any other value, a too large int
 * included, is of the wrong kind. */
%typemap(in, noblock=1, fragment="SWIG_AsVal_long") long (long value = 0, int res = 0) {
  res = SWIG_AsVal_long($input, &value);
  if (!SWIG_IsOK(res)) {
    SWIG_exception_fail(SWIG_TypeError, "in method '" "$symname" "', argument " "$argnum" " of type '" "long" "'");
  }
  $1 = value;
}

/* float: the shared script-float reading, NaN allowed. */
#define VX_BUFFERSCRIPT_FLOAT_PASSES_NAN
%include "ScriptFloat.i"
%typemap(in, noblock=1, fragment="VxScriptAsFloat") float (float value = 0, int res = 0) {
  res = VxScriptAsFloat($input, &value);
  if (!SWIG_IsOK(res)) {
    SWIG_exception_fail(SWIG_ArgError(res), "in method '" "$symname" "', argument " "$argnum" " of type '" "float" "'");
  }
  $1 = value;
}
%typemap(typecheck, precedence=SWIG_TYPECHECK_FLOAT, fragment="VxScriptAsFloat") float {
  float value = 0;
  $1 = SWIG_IsOK(VxScriptAsFloat($input, &value)) ? 1 : 0;
}

/* Wide text. */
%include "WideText.i"
%vx_wide_text_arg(wchar_t const *)
%typemap(freearg) wchar_t const * "";

/* One wide character: a string of no or one character, or an int; None
 * is no character (0). */
%fragment("VxCanvasAsWChar", "header", fragment="SWIG_AsVal_int") {
SWIGINTERN int VxCanvasAsWChar(PyObject* obj, wchar_t* val) {
  if (obj == Py_None) {
    *val = 0;
    return SWIG_OK;
  }
  if (PyUnicode_Check(obj)) {
    const Py_ssize_t n = PyUnicode_GetLength(obj);
    if (n > 1) return SWIG_TypeError;
    *val = n == 0 ? 0 : static_cast<wchar_t>(PyUnicode_ReadChar(obj, 0));
    return SWIG_OK;
  }
  int value = 0;
  int res = SWIG_AsVal_int(obj, &value);
  if (SWIG_IsOK(res)) *val = static_cast<wchar_t>(value);
  return res;
}
}
%typemap(in, noblock=1, fragment="VxCanvasAsWChar") wchar_t (wchar_t value = 0, int res = 0) {
  res = VxCanvasAsWChar($input, &value);
  if (!SWIG_IsOK(res)) {
    SWIG_exception_fail(SWIG_ArgError(res), "in method '" "$symname" "', argument " "$argnum" " of type '" "wchar_t" "'");
  }
  $1 = value;
}
%typemap(typecheck, precedence=SWIG_TYPECHECK_CHAR, fragment="VxCanvasAsWChar") wchar_t {
  wchar_t value = 0;
  $1 = SWIG_IsOK(VxCanvasAsWChar($input, &value)) ? 1 : 0;
}

/* Byte text used in place: bytes or a 'char *' object; None is null. */
%typemap(in, noblock=1) char * (void* ptr = 0) {
  if ($input == Py_None) {
    $1 = nullptr;
  } else if (PyBytes_Check($input)) {
    $1 = PyBytes_AS_STRING($input);
  } else if (SWIG_IsOK(SWIG_ConvertPtr($input, &ptr, $descriptor(char *), 0))) {
    $1 = static_cast<char*>(ptr);
  } else {
    SWIG_exception_fail(SWIG_TypeError, "in method '" "$symname" "', argument " "$argnum" " of type '" "$1_type" "'");
  }
}
%typemap(freearg) char * "";
%typemap(typecheck, precedence=SWIG_TYPECHECK_STRING) char * {
  void* ptr = 0;
  $1 = ($input == Py_None || PyBytes_Check($input) || SWIG_IsOK(SWIG_ConvertPtr($input, &ptr, $descriptor(char *), 0))) ? 1 : 0;
}

/* bool: True, False or any int (non-zero is true); other kinds refused. */
%include "StrictBool.i"

/* Constructors choose their form by the argument count alone: the form of
 * that count converts its arguments and reports its own errors. */
%typemap(typecheck, precedence=SWIG_TYPECHECK_POINTER) SWIGTYPE const & vxByCount "$1 = 1;";
%typemap(typecheck, precedence=SWIG_TYPECHECK_INTEGER) long vxByCount, long vxByCount2, long vxByCount3,
    long vxByCount4, int vxByCount, int vxByCount2, int vxByCount3, int vxByCount4, unsigned int vxByCount,
    wchar_t vxByCount, bool vxByCount2, bool vxByCount3 "$1 = 1;";
%typemap(typecheck, precedence=SWIG_TYPECHECK_POINTER) SWIGTYPE* vxByCount, SWIGTYPE* vxByCount2,
    void* vxByCount "$1 = 1;";
%typemap(typecheck, precedence=SWIG_TYPECHECK_FLOAT) float vxByCount, float vxByCount2, float vxByCount3,
    float vxByCount4 "$1 = 1;";
