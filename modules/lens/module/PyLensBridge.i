/* _PyLensBridge: lens-profile lookups in XML profile files and camera colour
 * profiles for scripts. One object, PyLensBridge, whose methods are flat
 * functions "PyLensBridge_" + name taking the object first; it loads the
 * plug-in VxCameraLensProfile when it is made. Results are new dictionaries,
 * lists and tuples, None for none. */
%include "project.i"
%include "WideText.i"

%{
#include "PyLensBridge.h"
%}

/* Results the method built are returned as they are, None for none. */
%typemap(out) PyObject* "$result = $1 ? $1 : SWIG_Py_Void();";

/* Wide texts: str, bytes (UTF-8) or a wchar_t * object; None is no text. */
%{
typedef wchar_t WCHAR;
%}
%vx_wide_text_arg(WCHAR*)

class PyLensBridge {
 public:
  PyLensBridge();
  ~PyLensBridge();
  PyObject* QueryLensProfile(WCHAR* xmlPath, double focalLength, double fNumber, double focusDistance);
  int SetCameraProfileFolder(WCHAR* folder);
  PyObject* QueryCameraProfileModes(WCHAR* maker, WCHAR* model, int version);
  PyObject* QueryCameraProfileParam(WCHAR* maker, WCHAR* model, WCHAR* mode, int version);
};
