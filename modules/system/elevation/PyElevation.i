/* _PyElevation: one function, SUDO (tool, arguments), which starts a tool
 * with administrator rights through the system's authentication agent and
 * answers True when it was started. */
%include "project.i"

%{
#include "PyElevation.h"
%}

/* The tool's path: bytes or str (UTF-8). A path holding a NUL is passed
 * as the empty text, which runs nothing. */
%typemap(in, noblock=1) char* szTool {
  if (PyBytes_Check($input)) {
    $1 = PyBytes_AS_STRING($input);
    if (static_cast<size_t>(PyBytes_GET_SIZE($input)) != strlen($1)) $1 = const_cast<char*>("");
  } else if (PyUnicode_Check($input)) {
    Py_ssize_t size = 0;
    $1 = const_cast<char*>(PyUnicode_AsUTF8AndSize($input, &size));
    if (!$1) SWIG_fail;
    if (static_cast<size_t>(size) != strlen($1)) $1 = const_cast<char*>("");
  } else {
    SWIG_exception_fail(SWIG_TypeError, "in method '" "$symname" "', argument " "$argnum" " of type 'char *'");
  }
}
%typemap(in) PyObject* pArgs "$1 = $input;";

bool SUDO(char* szTool, PyObject* pArgs);
