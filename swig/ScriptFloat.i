/* Script numbers read as a 32-bit float: a float, int or long within the
 * float's range; anything beyond it, infinities included, is an
 * OverflowError, and so is NaN unless the module defines
 * VX_BUFFERSCRIPT_FLOAT_PASSES_NAN before including this file. */
%{
#include <cfloat>
#include <cmath>
%}
/* SWIG's preprocessor reads the fragment, so the module's choice on NaN is
 * made when it is generated. */
%fragment("VxScriptAsFloat", "header", fragment="SWIG_AsVal_double") {
/* A float, int or long within the range of a 32-bit float. */
SWIGINTERN int VxScriptAsFloat(PyObject* obj, float* val) {
  double v = 0;
  int res = SWIG_AsVal_double(obj, &v);
  if (!SWIG_IsOK(res)) return res;
#ifdef VX_BUFFERSCRIPT_FLOAT_PASSES_NAN
  if (std::isnan(v)) {
    *val = float(v);
    return res;
  }
#endif
  if (!(v >= -FLT_MAX && v <= FLT_MAX)) return SWIG_OverflowError;
  *val = float(v);
  return res;
}
}
