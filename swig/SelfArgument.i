/* The object a function works on (argument 1, "self"), as every module takes
 * it. project.i includes this file, so every module follows it:
 *   - an object of the function's class (or of a class that converts into
 *     it) is accepted; None, an object of another class and an object whose
 *     native object was deleted are refused with TypeError "in method 'F',
 *     argument 1 of type 'T *'", before any other argument is converted;
 *   - a delete_ function given None does nothing and returns None. Given an
 *     object, it destroys the native object only when the object is of the
 *     function's own class (the delete of a base class would run the wrong
 *     destructor) and owns it (a view into another object, or an object
 *     handed back, is refused), and clears the pointer the object holds: a
 *     later call on it, a second delete included, is refused as a deleted
 *     object, never reaching freed memory.
 *
 * A module that takes None or words its refusals otherwise redefines, in a
 * %{ %} block after including project.i, any of:
 *   VX_SELF_NONE(name)   what a function other than delete_ does when given
 *                        None: VxSelfNoneRefused (the default);
 *                        VxSelfNoneReturns (its other arguments are
 *                        converted, then it returns None and nothing runs);
 *                        VxSelfNonePasses (it runs on a null object, which
 *                        its code tests);
 *   VX_SELF_REFUSE_NONE(name, argnum, type, ty)   raises the refusal of None;
 *   VX_SELF_REFUSE(code, name, argnum, type, ty)  raises every other refusal
 *                        (code is SWIG's error code);
 *   VX_SELF_DELETE_UNOWNED  1 when a delete_ given an object that does not
 *                        own its native object does nothing instead.
 * name is the function's name, type the declared type text and ty the type
 * record. */
%{
namespace {
enum VxSelfNone { VxSelfNoneRefused, VxSelfNoneReturns, VxSelfNonePasses };
enum VxSelfOutcome { VxSelfObject, VxSelfNoObject, VxSelfNothingToDo, VxSelfRefusedNone, VxSelfRefused };

inline void VxSelfRefuse(int code, const char* szName, int nArg, const char* szType,
                         const char* szPrefix = "") {
  PyErr_Format(SWIG_Python_ErrorType(code), "%sin method '%s', argument %d of type '%s'", szPrefix,
               szName, nArg, szType);
}

/* True when an object of type `from` is one of type `ty` without a pointer
 * conversion: the type itself or another spelling of it, never a derived
 * class. */
inline bool VxSelfSameClass(swig_type_info* from, swig_type_info* ty) {
  if (from == ty) return true;
  swig_cast_info* pCast = SWIG_TypeCheckStruct(from, ty);
  return pCast && !pCast->converter;
}

/* Converts argument 1; *pCode receives SWIG's error code of a refusal. */
inline VxSelfOutcome VxSelfConvert(PyObject* pInput, void** ppObject, swig_type_info* ty, int nFlags,
                                   VxSelfNone eNone, bool bDeleteUnowned, int* pCode) {
  const bool bDelete = (nFlags & SWIG_POINTER_DISOWN) != 0;
  *ppObject = nullptr;
  *pCode = SWIG_TypeError;
  if (pInput == Py_None) {
    if (bDelete) return VxSelfNothingToDo;
    return eNone == VxSelfNoneRefused ? VxSelfRefusedNone : VxSelfNoObject;
  }
  SwigPyObject* pThis = SWIG_Python_GetSwigThis(pInput);
  if (pThis && !pThis->ptr) return VxSelfRefused;
  if (bDelete && pThis) {
    if (!VxSelfSameClass(pThis->ty, ty)) return VxSelfRefused;
    if (!pThis->own) return bDeleteUnowned ? VxSelfNothingToDo : VxSelfRefused;
  }
  int res = SWIG_ConvertPtr(pInput, ppObject, ty, nFlags);
  if (!SWIG_IsOK(res)) {
    *pCode = SWIG_ArgError(res);
    return VxSelfRefused;
  }
  if (!*ppObject) return VxSelfRefused;
  if (bDelete) pThis->ptr = nullptr;
  return VxSelfObject;
}
}  // namespace

#define VX_SELF_NONE(name) VxSelfNoneRefused
#define VX_SELF_REFUSE(code, name, argnum, type, ty) VxSelfRefuse((code), (name), (argnum), (type))
#define VX_SELF_REFUSE_NONE(name, argnum, type, ty) VX_SELF_REFUSE(SWIG_TypeError, name, argnum, type, ty)
#define VX_SELF_DELETE_UNOWNED 0
%}

%typemap(in, noblock=1) SWIGTYPE* self (void* argp = 0, int res = 0) {
  switch (VxSelfConvert($input, &argp, $descriptor, $disown | %convertptr_flags, VX_SELF_NONE("$symname"),
                        VX_SELF_DELETE_UNOWNED, &res)) {
    case VxSelfNothingToDo:
      return SWIG_Py_Void();
    case VxSelfRefusedNone:
      VX_SELF_REFUSE_NONE("$symname", $argnum, "$type", $descriptor);
      SWIG_fail;
    case VxSelfRefused:
      VX_SELF_REFUSE(res, "$symname", $argnum, "$type", $descriptor);
      SWIG_fail;
    default:
      break;
  }
  $1 = reinterpret_cast<$ltype>(argp);
}
%typemap(check, noblock=1) SWIGTYPE* self {
  if (!$1 && VX_SELF_NONE("$symname") == VxSelfNoneReturns) return SWIG_Py_Void();
}
