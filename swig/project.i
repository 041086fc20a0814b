/* Conventions shared by every script module. Each module's interface file
 * starts with `%include "project.i"`, so that all modules are generated the
 * same way and share SWIG's one runtime type registry: a record or buffer
 * wrapped by one module is accepted by every other. */

/* Every function's docstring gives its parameters, with their types where
 * they are known, so that help() of a function or a method says what to
 * pass and what it answers. */
%feature("autodoc", "1");

/* Integers are accepted wherever a bool is declared: every module is generated
 * with SWIG_PYTHON_LEGACY_BOOL defined on SWIG's command line, which must be
 * seen before the Python typemaps load (cmake/Project.cmake). */
#ifndef SWIG_PYTHON_LEGACY_BOOL
#error "generate with -DSWIG_PYTHON_LEGACY_BOOL"
#endif

/* Native "char *" text crosses as str (UTF-8); binary data (pixels, masks,
 * encoded files) crosses as bytes through typemaps of its own in the module
 * that carries it. */

/* A module whose type registry must hold only the types it declares defines
 * VX_DECLARED_TYPES_ONLY first: the fixed-width typedefs and the wide-text
 * conversions register pointer types of the built-in integers and wchar_t. */
#ifndef VX_DECLARED_TYPES_ONLY
%include <stdint.i>
%include <wchar.i>
%include <cwstring.i>
#endif
%include <std_string.i>
#ifndef VX_DECLARED_TYPES_ONLY
%include <std_wstring.i>
#endif
%include <exception.i>
%include <carrays.i>
%include <cpointer.i>

/* No C++ exception may cross into the interpreter. The one table from
 * native exceptions to Python errors; call it inside a catch block, then
 * SWIG_fail. Handlers of the modules (one that gives the interpreter lock
 * up around a call, say) use it too. */
%{
#include <new>
#include <stdexcept>
namespace {
inline void VxScriptRaiseCurrentException() {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    SWIG_Error(SWIG_MemoryError, "out of memory");
  } catch (const std::exception& e) {
    SWIG_Error(SWIG_RuntimeError, e.what());
  } catch (...) {
    SWIG_Error(SWIG_RuntimeError, "unknown native error");
  }
}
}  // namespace
%}
/* A finalizing interpreter ends a thread that runs script code (a callable
 * the call runs) by unwinding it: that passes through every handler of a
 * call (VX_PASS_FORCED_UNWIND before its catch (...)). */
%{
#include <cxxabi.h>
#define VX_PASS_FORCED_UNWIND \
  catch (abi::__forced_unwind&) { \
    throw; \
  }
%}
%exception {
  try {
    VxCallStarts("$symname");
    $action
  } VX_PASS_FORCED_UNWIND catch (...) {
    VxScriptRaiseCurrentException();
    SWIG_fail;
  }
}

/* A class that several modules carry (the buffer classes, say) is one entry
 * of the type table all modules share, and every carrier's proxy registers
 * its own Python class for it. SWIG would let each later registration
 * replace the entry's client data and lose the earlier one (never freed),
 * and which class wraps the objects would depend on the import order. The
 * first registration in the process stands; a later one makes nothing.
 * Client data an entry only inherited from an equivalent type is not its
 * own and is still replaced, as SWIG does. */
%header %{
#define SWIG_TypeNewClientData(ti, clientdata) \
  ((ti)->owndata ? (void)0 : (SWIG_TypeNewClientData)((ti), (clientdata)))
%}

/* A class's _swiginit given a pointer object first appends the second
 * argument to it; SWIG's runtime refuses anything but a pointer object
 * there and then drops the reference of the null it got back. The refusal
 * (TypeError) is raised before the runtime is reached. */
%header %{
namespace {
inline PyObject* VxInitShadowInstance(PyObject* args) {
  PyObject* obj[2];
  if (!SWIG_Python_UnpackTuple(args, "swiginit", 2, 2, obj)) return NULL;
  if (SWIG_Python_GetSwigThis(obj[0]) && !SwigPyObject_Check(obj[1])) {
    PyErr_SetString(PyExc_TypeError, "Attempt to append a non SwigPyObject");
    return NULL;
  }
  return SWIG_Python_InitShadowInstance(args);
}
}  // namespace
#define SWIG_Python_InitShadowInstance VxInitShadowInstance
%}

/* The object argument of every function: None, another class's object and
 * a deleted object are refused; a delete clears the object it deletes. */
%include "SelfArgument.i"

/* The interpreter's exit: calls from other threads stop, the calls in
 * flight are waited for a bounded time. */
%include "ScriptExit.i"

/* A fork: the child's boundary counts only its own thread. */
%include "ScriptFork.i"

/* Result codes are signed 32-bit values on the script side. */
#ifndef VX_DECLARED_TYPES_ONLY
typedef int32_t HRESULT;
#else
typedef int HRESULT;
#endif

/* SWIG 4.1's variable-link object (the module's table of global variables)
 * frees its list but never the object itself; one is made even for modules
 * without globals when the type registry is torn down at exit. */
%init %{
  swig_varlink_type()->tp_dealloc = [](PyObject* link) {
    swig_varlink_dealloc(link);
    PyObject_Free(link);
  };
%}
