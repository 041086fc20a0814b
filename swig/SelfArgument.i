/* The object a function works on (argument 1, "self"), as every module takes
 * it. project.i includes this file, so every module follows it:
 *   - an object of the function's class (or of a class that converts into
 *     it) is accepted; None, an object of another class and an object whose
 *     native object was deleted are refused with TypeError "in method 'F',
 *     argument 1 of type 'T *'", before any other argument is converted;
 *   - a delete_ function given None does nothing and returns None. Given an
 *     object, it destroys the native object only when the object owns it (a
 *     view into another object, or one handed out that the script does not
 *     own, is refused) and is of the function's own class, or of a derived
 *     one where the class's destructor is virtual. An object of a derived
 *     class whose base has no virtual destructor is handed to its own
 *     class's delete (its class's destroy function, or this module's
 *     delete_ of its name), since destroying it as the base would free a
 *     block of the wrong size; only when neither exists is it refused.
 *     Once the native object is
 *     destroyed the pointer the object holds is cleared, so that a later
 *     call on it, a second delete included, is refused as a deleted object
 *     and never reaches freed memory. Calls that reach the object while its
 *     destructor runs (callbacks the destructor waits for) still find it.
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
 *   VX_SELF_DELETE       a class template whose ::value for class T gives
 *                        T's delete rules beyond the above (the default
 *                        gives 0): an OR of VxSelfUnownedKept (an object
 *                        that does not own its native object is kept: the
 *                        delete does nothing), VxSelfUnownedDeleted (the
 *                        delete runs on it too: a counted object's delete
 *                        gives a reference back) and VxSelfDerivedDeleted
 *                        (an object of a derived class is deleted through
 *                        T).
 * name is the function's name, type the declared type text and ty the type
 * record. A delete whose native object outlives it (a counted object with
 * references left) runs VX_SELF_KEPT in its action: the object stays as it
 * is. */
%{
#include <string>
#include <type_traits>

namespace {
enum VxSelfNone { VxSelfNoneRefused, VxSelfNoneReturns, VxSelfNonePasses };
enum VxSelfDeleteRule { VxSelfUnownedKept = 1, VxSelfUnownedDeleted = 2, VxSelfDerivedDeleted = 4 };
enum VxSelfOutcome {
  VxSelfObject, VxSelfNoObject, VxSelfNothingToDo, VxSelfRefusedNone, VxSelfRefused, VxSelfOwnClassDelete
};

inline void VxSelfRefuse(int code, const char* szName, int nArg, const char* szType,
                         const char* szPrefix = "") {
  PyErr_Format(SWIG_Python_ErrorType(code), "%sin method '%s', argument %d of type '%s'", szPrefix,
               szName, nArg, szType);
}

/* Whether T's destructor is virtual; false for a type this module only
 * declares. */
template <class T, class = void>
struct VxSelfVirtualDestructor : std::false_type {};
template <class T>
struct VxSelfVirtualDestructor<T, decltype(void(sizeof(T)))> : std::has_virtual_destructor<T> {};

template <class T>
struct VxSelfDefaultDelete : std::integral_constant<int, 0> {};

template <class T, template <class> class Rules>
constexpr int VxSelfDeleteRules() {
  typedef typename std::remove_cv<T>::type Class;
  return Rules<Class>::value | (VxSelfVirtualDestructor<Class>::value ? VxSelfDerivedDeleted : 0);
}

/* True when an object of type `from` is one of type `ty` without a pointer
 * conversion: the type itself or another spelling of it. */
inline bool VxSelfSameClass(swig_type_info* from, swig_type_info* ty) {
  if (from == ty) return true;
  swig_cast_info* pCast = SWIG_TypeCheckStruct(from, ty);
  return pCast && !pCast->converter;
}

/* A reference the call keeps on the pointer object it read its argument's
 * `this` from, so that what it clears after the call is that object. */
struct VxSelfKeep {
  PyObject* pObject = nullptr;
  VxSelfKeep() = default;
  VxSelfKeep(const VxSelfKeep&) = delete;
  VxSelfKeep& operator=(const VxSelfKeep&) = delete;
  ~VxSelfKeep() { Py_XDECREF(pObject); }
};

/* Converts argument 1. *pCode receives SWIG's error code of a refusal;
 * *ppDeleted the object a delete is to clear once it has run; *ppThis the
 * pointer object converted (kept by `keep`). */
VxSelfOutcome VxSelfConvertAny(PyObject* pInput, void** ppObject, swig_type_info* ty, int nFlags, VxSelfNone eNone,
                               int nDeleteRules, int* pCode, SwigPyObject** ppDeleted, SwigPyObject** ppThis,
                               VxSelfKeep& keep);

/* SWIG's object type of this module, found once (without the guard of a
 * static's first use in each wrapper). */
__attribute__((noinline)) PyTypeObject* VxSelfObjectTypeFound() { return SwigPyObject_type(); }
inline PyTypeObject* VxSelfObjectType() {
  static PyTypeObject* s_pType = nullptr;
  if (__builtin_expect(!s_pType, 0)) s_pType = VxSelfObjectTypeFound();
  return s_pType;
}

/* The pointer object of `pInput` (itself, a proxy's `this`, or that one's),
 * read once and kept by `keep` for the call: a `this` that answers another
 * object at each read is read here only, so the object the call converts
 * is the one it clears. Null when there is none. */
inline SwigPyObject* VxSelfThisOnce(PyObject* pInput, VxSelfKeep& keep) {
  PyObject* p = pInput;
  for (int nDepth = 0; p && nDepth < 8; ++nDepth) {
    if (Py_TYPE(p) == VxSelfObjectType() || SwigPyObject_Check(p)) return reinterpret_cast<SwigPyObject*>(p);
    PyObject* pNext = nullptr;
    PyObject** ppDict = _PyObject_GetDictPtr(p);
    if (!ppDict) {
      pNext = PyObject_GetAttr(p, SWIG_This());
      if (!pNext) PyErr_Clear();
    } else if (*ppDict) {
      pNext = PyDict_GetItem(*ppDict, SWIG_This());
      Py_XINCREF(pNext);
    }
    Py_XSETREF(keep.pObject, pNext);
    p = pNext;
  }
  return nullptr;
}

/* The same; an object of this module's making and of the function's own
 * class, taken as it is (what SWIG's conversion answers for it), without
 * a call. */
__attribute__((always_inline)) inline VxSelfOutcome VxSelfConvert(PyObject* pInput, void** ppObject,
                                                                  swig_type_info* ty, int nFlags, VxSelfNone eNone,
                                                                  int nDeleteRules, int* pCode,
                                                                  SwigPyObject** ppDeleted, SwigPyObject** ppThis,
                                                                  VxSelfKeep& keep) {
  if (!nFlags && Py_TYPE(pInput) == VxSelfObjectType()) {
    SwigPyObject* pThis = reinterpret_cast<SwigPyObject*>(pInput);
    *pCode = SWIG_TypeError;
    *ppThis = pThis;
    if (pThis->ty == ty) {
      *ppObject = pThis->ptr;
      /* A deleted object converts to a null address. */
      return pThis->ptr ? VxSelfObject : VxSelfRefused;
    }
    /* Another class's object (a derived one): SWIG's cast, its `this`
     * being itself. */
    const int res = SWIG_ConvertPtr(pInput, ppObject, ty, 0);
    if (!SWIG_IsOK(res)) {
      *pCode = SWIG_ArgError(res);
      return VxSelfRefused;
    }
    return *ppObject ? VxSelfObject : VxSelfRefused;
  }
  return VxSelfConvertAny(pInput, ppObject, ty, nFlags, eNone, nDeleteRules, pCode, ppDeleted, ppThis, keep);
}

VxSelfOutcome VxSelfConvertAny(PyObject* pInput, void** ppObject, swig_type_info* ty, int nFlags, VxSelfNone eNone,
                               int nDeleteRules, int* pCode, SwigPyObject** ppDeleted, SwigPyObject** ppThis,
                               VxSelfKeep& keep) {
  const bool bDelete = (nFlags & SWIG_POINTER_DISOWN) != 0;
  *ppObject = nullptr;
  *pCode = SWIG_TypeError;
  if (pInput == Py_None) {
    if (bDelete) return VxSelfNothingToDo;
    return eNone == VxSelfNoneRefused ? VxSelfRefusedNone : VxSelfNoObject;
  }
  SwigPyObject* pThis = VxSelfThisOnce(pInput, keep);
  if (!pThis) return VxSelfRefused;
  *ppThis = pThis;
  if (bDelete && pThis->ptr) {
    if (!(nDeleteRules & VxSelfDerivedDeleted) && !VxSelfSameClass(pThis->ty, ty)) {
      /* A derived class converts through a cast of the registry; anything
       * else is another class's object. */
      return SWIG_TypeCheckStruct(pThis->ty, ty) ? VxSelfOwnClassDelete : VxSelfRefused;
    }
    if (!(pThis->own & SWIG_POINTER_OWN) && !(nDeleteRules & VxSelfUnownedDeleted)) {
      return (nDeleteRules & VxSelfUnownedKept) ? VxSelfNothingToDo : VxSelfRefused;
    }
  }
  int res = SWIG_ConvertPtr(reinterpret_cast<PyObject*>(pThis), ppObject, ty, nFlags);
  if (!SWIG_IsOK(res)) {
    *pCode = SWIG_ArgError(res);
    return VxSelfRefused;
  }
  /* A deleted object converts to a null address. */
  if (!*ppObject) return VxSelfRefused;
  if (bDelete) *ppDeleted = pThis;
  return VxSelfObject;
}
/* The delete of the class of `pInput`'s own type, called on it: its
 * class's destroy function where the script class registered one, else
 * this module's delete_ of one of the type's names ("tagX *|X *"). Null,
 * with no error set, when there is neither. Never from within such a call,
 * so a destroy that would hand the object back here ends in a refusal. */
inline PyObject* VxSelfCallOwnDelete(PyObject* pInput) {
  static thread_local bool s_bInside = false;
  SwigPyObject* pThis = SWIG_Python_GetSwigThis(pInput);
  if (s_bInside || !pThis || !pThis->ty) return nullptr;
  PyObject* pDestroy = nullptr;
  if (SwigPyClientData* pData = static_cast<SwigPyClientData*>(pThis->ty->clientdata)) {
    pDestroy = pData->destroy;
    Py_XINCREF(pDestroy);
  }
  if (!pDestroy && pThis->ty->str) {
    PyObject* pName = PyUnicode_FromString(SWIG_name);
    PyObject* pModule = pName ? PyImport_GetModule(pName) : nullptr;
    Py_XDECREF(pName);
    const std::string text = pThis->ty->str;
    for (size_t start = 0; pModule && !pDestroy && start <= text.size();) {
      size_t end = text.find('|', start);
      if (end == std::string::npos) end = text.size();
      std::string name = text.substr(start, end - start);
      if (name.size() > 2 && name.compare(name.size() - 2, 2, " *") == 0) {
        name = "delete_" + name.substr(0, name.size() - 2);
        pDestroy = PyObject_GetAttrString(pModule, name.c_str());
        if (!pDestroy) PyErr_Clear();
      }
      start = end + 1;
    }
    Py_XDECREF(pModule);
    if (PyErr_Occurred()) PyErr_Clear();
  }
  if (!pDestroy) return nullptr;
  s_bInside = true;
  PyObject* pResult = PyObject_CallFunctionObjArgs(pDestroy, pInput, nullptr);
  s_bInside = false;
  Py_DECREF(pDestroy);
  return pResult;
}
}  // namespace

#define VX_SELF_NONE(name) VxSelfNoneRefused
#define VX_SELF_REFUSE(code, name, argnum, type, ty) VxSelfRefuse((code), (name), (argnum), (type))
#define VX_SELF_REFUSE_NONE(name, argnum, type, ty) VX_SELF_REFUSE(SWIG_TypeError, name, argnum, type, ty)
#define VX_SELF_DELETE VxSelfDefaultDelete
#define VX_SELF_KEPT (vxSelfDeleted1 = nullptr)
// In a Release's wrapper: the script object it was called on is ended as
// its delete would end it (cleared with every proxy over it, owning
// nothing), so a later call, a second Release or a delete included, is
// refused as a deleted object.
#define VX_SELF_RELEASED \
  if ((vxSelfDeleted1 = vxSelfThis1)) vxSelfDeleted1->own = 0
%}

/* A count a counted object answers (its count) leaves out the references
 * the running calls hold (swig/ScriptCalls.i). */
%define %vx_counted_count(DECL...)
%typemap(out, noblock=1) DECL {
  $1 -= VxCallHolds(arg1);
  $result = SWIG_From_long($1);
}
%enddef
/* The script's AddRef: one reference more for the script; its count
 * answered as above. */
%define %vx_counted_addref(DECL...)
%typemap(out, noblock=1) DECL {
  VxScriptAddRef(VxCallKey(arg1));
  $1 -= VxCallHolds(arg1);
  $result = SWIG_From_long($1);
}
%enddef

/* A counted Release (`long Class::Release`) gives back one of the
 * script's references: refused as on a deleted object where the script
 * holds none (it gave them all back, or a tool took the last one), and
 * where it gives the last back every pointer object the answers made over
 * the object is closed, with the one it was called on (VX_SELF_RELEASED),
 * whatever references modules keep. The count is answered.
 *
 * The object's address is taken before its reference is given back, and
 * the calls' holds are read from the call table by that address: once the
 * count is given back, another thread (native code without the
 * interpreter lock) may give the last one back and free the object. */
%define %vx_counted_release(Class)
%exception Class::Release {
  const VxCallAddress vxReleased = VxCallKey(arg1);
  if (!VxScriptTakeOff<Class>(vxReleased)) {
    VxSelfRefuse(SWIG_TypeError, "$symname", 1, #Class " *");
    SWIG_fail;
  }
  try {
    VxCallStarts("$symname");
    $action
  } catch (...) {
    VxScriptPutBack(vxReleased);
    VxScriptRaiseCurrentException();
    SWIG_fail;
  }
  if (result > 0) result -= VxCallHoldsAt(vxReleased);
  if (VxSelfCounted<Class>::value ? VxScriptHoldsNone(vxReleased) : result <= 0) {
    VxScriptClose(vxReleased, VX_SCRIPT_FORGET);
    VX_SELF_RELEASED;
  }
}
%typemap(out, noblock=1) long Class::Release {
  $result = SWIG_From_long($1);
}
%enddef

%include "ScriptCalls.i"

/* Views. A pointer object over a part of another object's record (a
 * record member's getter, a pointer an object hands out: swig/HandedOut.i)
 * is marked in its ownership word (VxSelfView, beside SWIG's own bit, which
 * stays clear): it cannot be made to own what it points to. Setting
 * `thisown`, `own(True)` or `acquire()` on it raises ValueError, and its
 * delete is refused as for any object that owns nothing. The pointer
 * object's ownership methods are this module's own (%init below). */
%{
namespace {
constexpr int VxSelfView = 0x100;

inline void VxSelfMarkView(PyObject* pResult) {
  SwigPyObject* pThis = pResult && pResult != Py_None ? SWIG_Python_GetSwigThis(pResult) : nullptr;
  if (pThis && !(pThis->own & SWIG_POINTER_OWN)) pThis->own |= VxSelfView;
}

/* The bytes of a function's object (argument 1), for telling a result that
 * points into them; empty where the class is only declared. Wrappers
 * without an object argument see the empty one below. */
struct VxSelfRecord {
  const char* pBegin = nullptr;
  size_t nSize = 0;
  template <class T>
  static VxSelfRecord Of(T* p) {
    if constexpr (VxCallComplete<T>::value) {
      return VxSelfRecord{reinterpret_cast<const char*>(p), sizeof(T)};
    } else {
      return VxSelfRecord{};
    }
  }
  bool Holds(const void* p) const {
    const char* pAt = static_cast<const char*>(p);
    return pBegin && pAt >= pBegin && pAt < pBegin + nSize;
  }
};
[[maybe_unused]] constexpr VxSelfRecord vxRecord1{};

/* A result that points into the function's object is a view. */
inline void VxSelfMarkViewInside(PyObject* pResult, const VxSelfRecord& record, const void* p) {
  if (record.Holds(p)) VxSelfMarkView(pResult);
}

PyObject* VxSelfDisown(PyObject* pObject, PyObject*) {
  reinterpret_cast<SwigPyObject*>(pObject)->own &= ~SWIG_POINTER_OWN;
  return SWIG_Py_Void();
}

PyObject* VxSelfAcquire(PyObject* pObject, PyObject*) {
  SwigPyObject* pThis = reinterpret_cast<SwigPyObject*>(pObject);
  if (pThis->own & VxSelfView) {
    PyErr_SetString(PyExc_ValueError, "a view into another object's record cannot own it");
    return nullptr;
  }
  pThis->own |= SWIG_POINTER_OWN;
  return SWIG_Py_Void();
}

PyObject* VxSelfOwn(PyObject* pObject, PyObject* args) {
  PyObject* pValue = nullptr;
  if (!PyArg_UnpackTuple(args, "own", 0, 1, &pValue)) return nullptr;
  const bool bOwned = (reinterpret_cast<SwigPyObject*>(pObject)->own & SWIG_POINTER_OWN) != 0;
  if (pValue) {
    const int nTrue = PyObject_IsTrue(pValue);
    if (nTrue < 0) return nullptr;
    PyObject* pDone = nTrue ? VxSelfAcquire(pObject, nullptr) : VxSelfDisown(pObject, nullptr);
    if (!pDone) return nullptr;
    Py_DECREF(pDone);
  }
  return PyBool_FromLong(bOwned);
}
}  // namespace
%}
%init %{
  /* The pointer object's ownership methods (its method table is read at
   * each call). */
  for (PyMethodDef* pMethod = swigobject_methods; pMethod->ml_name; ++pMethod) {
    const std::string name = pMethod->ml_name;
    if (name == "own") pMethod->ml_meth = &VxSelfOwn;
    if (name == "acquire") pMethod->ml_meth = &VxSelfAcquire;
    if (name == "disown") pMethod->ml_meth = &VxSelfDisown;
  }
%}

/* A pointer result that points into the function's object is a view; a
 * counted object answered is one reference more for the script
 * (VxScriptAnswered). */
%typemap(ret, noblock=1) SWIGTYPE* {
  VxSelfMarkViewInside(resultobj, vxRecord1, static_cast<const void*>($1));
  VxScriptAnswered(resultobj, $1, "$symname");
}
%typemap(ret, noblock=1) SWIGTYPE&, SWIGTYPE[ANY], SWIGTYPE[ANY][ANY] {
  VxSelfMarkViewInside(resultobj, vxRecord1, static_cast<const void*>($1));
}

%typemap(in, noblock=1) SWIGTYPE* self (void* argp = 0, int res = 0, SwigPyObject* vxSelfDeleted = 0,
                                         SwigPyObject* vxSelfThis = 0, VxSelfKeep vxSelfKeep, VxCall vxCall,
                                         VxCallKept vxKept, VxSelfRecord vxRecord) {
  switch (VxSelfConvert($input, &argp, $descriptor, $disown | %convertptr_flags, VX_SELF_NONE("$symname"),
                        VxSelfDeleteRules<$*ltype, VX_SELF_DELETE>(), &res, &vxSelfDeleted, &vxSelfThis,
                        vxSelfKeep)) {
    case VxSelfNothingToDo:
      return SWIG_Py_Void();
    case VxSelfOwnClassDelete:
      if (PyObject* pDeleted = VxSelfCallOwnDelete(reinterpret_cast<PyObject*>(vxSelfThis))) return pDeleted;
      if (PyErr_Occurred()) SWIG_fail;
      VX_SELF_REFUSE(res, "$symname", $argnum, "$type", $descriptor);
      SWIG_fail;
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
  vxRecord = VxSelfRecord::Of($1);
  {
    const VxCallKind vxKind = VxSelfCallKind(($disown) != 0, VX_SELF_END("$symname"));
    switch (vxCall.Begin($1, vxKind, vxKind != VxCallPlain && VX_SELF_OWN_END("$symname", $1))) {
      case VxCallGoesOn:
        break;
      case VxCallDeferred:
        /* An end from within the object's own work: the reaper runs it. */
        if (PyObject* pVxDeferred = VxCallDefer(self, "$symname", $input, vxSelfDeleted, VxCall::KeyOf($1)))
          return pVxDeferred;
        SWIG_fail;
      default:
        VX_SELF_REFUSE(SWIG_TypeError, "$symname", $argnum, "$type", $descriptor);
        SWIG_fail;
    }
    /* What the object keeps and its module reads, held for the call. */
    if (vxKind == VxCallPlain) vxKept.Take($1);
  }
}
%typemap(check, noblock=1) SWIGTYPE* self {
  if (!$1 && VX_SELF_NONE("$symname") == VxSelfNoneReturns) return SWIG_Py_Void();
}
%typemap(freearg, noblock=1) SWIGTYPE* self {
  if (vxSelfDeleted$argnum) vxSelfDeleted$argnum->ptr = nullptr;
}
