/* The per-thread last-error record of a module: new_TLSErrorCode,
 * delete_TLSErrorCode and the accessors of its one field `hr`. Modules that
 * keep a last error include it after project.i. */
%{
#include "buffers/TLSErrorCode.h"
%}
/* A code is any int: its low 32 bits are stored, as the record keeps a
 * signed 32-bit value. */
%typemap(in, noblock=1) HRESULT hr {
  if (!PyLong_Check($input)) {
    SWIG_exception_fail(SWIG_TypeError, "in method '" "$symname" "', argument " "$argnum" " of type '" "$type" "'");
  }
  $1 = (HRESULT)(uint32_t)PyLong_AsUnsignedLongMask($input);
}

%include "buffers/TLSErrorCode.h"
