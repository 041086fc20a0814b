/* _PyCatalogStore: the photo catalogue. One PyCatalogStore object per open
 * database (photo catalogue, thumbnails or thumbnail metadata); its methods
 * are flat functions "PyCatalogStore_" + name taking the object first.
 *
 * Ownership as scripts see it: new_PyCatalogStore gives an owning object;
 * delete_PyCatalogStore (or dropping the last reference) closes the database
 * and stops the workers; an object still alive when the script ends is
 * closed the same way at its exit, the answers still queued then dropped.
 * Every answer is a new script object. */
%include "project.i"

/* Destroy takes the pool and the databases away that other threads' calls
 * use: it waits for them (swig/ScriptCalls.i), and asked from within the
 * object's own work (an export's progress callable) it runs once that work
 * is over. Asked from a callable on one of the object's workers it is the
 * object's own: it closes the object and leaves the rest to the
 * destructor. */
%{
#undef VX_SELF_END
#define VX_SELF_END(name) VxSelfNameIs(name, "PyCatalogStore_Destroy")
#undef VX_SELF_OWN_END
#define VX_SELF_OWN_END(name, p) VxCatalogDestroyOnWorker(name, p)
%}

%{
#include <deque>

#include "catalogue/DBAccessThreadMgr.h"
#include "catalogue/PendingOperation.h"
#include "catalogue/PyCatalogStore.h"

namespace {
template <class T>
bool VxCatalogDestroyOnWorker(const char* szName, T* p) {
  if constexpr (std::is_same<T, PyCatalogStore>::value) {
    return VxSelfNameIs(szName, "PyCatalogStore_Destroy") && p->OnOwnWorker();
  } else {
    (void)szName;
    (void)p;
    return false;
  }
}
}  // namespace

namespace {
/* The buffers a call finds inside its arguments (a dictionary's values),
 * held as its own buffer arguments are until it returns. */
thread_local std::deque<VxCallHold> t_vxCatalogHolds;
class VxCatalogHeld {
 public:
  VxCatalogHeld() : m_nBefore(t_vxCatalogHolds.size()) {}
  ~VxCatalogHeld() {
    while (t_vxCatalogHolds.size() > m_nBefore) t_vxCatalogHolds.pop_back();
  }
  VxCatalogHeld(const VxCatalogHeld&) = delete;
  VxCatalogHeld& operator=(const VxCatalogHeld&) = delete;

 private:
  size_t m_nBefore;
};
}  // namespace
%}

/* A method whose operation is not built yet raises NotImplementedError
 * naming itself; no other native exception reaches a script. */
%exception {
  try {
    VxCatalogHeld vxHeld;
    VxCallStarts("$symname");
    $action
  } catch (const PendingOperation& e) {
    PyErr_SetString(PyExc_NotImplementedError, e.what());
    SWIG_fail;
  } catch (const std::bad_alloc&) {
    SWIG_exception(SWIG_MemoryError, "out of memory");
  } catch (const std::exception& e) {
    SWIG_exception(SWIG_RuntimeError, e.what());
  } VX_PASS_FORCED_UNWIND catch (...) {
    SWIG_exception(SWIG_RuntimeError, "unknown native error");
  }
}

typedef unsigned long ULONG_PTR;

/* Wide text arguments (swig/WideText.i). */
%include "WideText.i"
%vx_wide_text_arg(WCHAR*)

/* Lists, dictionaries and callables pass through; the methods test them. */
%typemap(in) PyObject* "$1 = $input;";
%typemap(typecheck, precedence=SWIG_TYPECHECK_POINTER) PyObject* "$1 = ($input != 0);";
%typemap(out) PyObject* "$result = $1;";

%include "CatalogConstants.h"

/* Thumbnails read from a thumbnail database. Encoded buffers cross as the
 * buffer script interface's own type (the modules share one type table);
 * a buffer read from a record belongs to the record's manager. */
class IEncodeBuffer;
%{
#include "buffers/EncodeBuffer.h"
%}
/* A buffer a call is given, as an argument or inside one, is held by the
 * call's own reference until it returns (a task runs with the interpreter
 * lock given up). */
%vx_counted_class(IEncodeBuffer)
%{
#include "catalogue/ThumbnailInfo.h"

static IEncodeBuffer* VxCatalogEncodeBufferOf(PyObject* pObject) {
  void* pBuffer = nullptr;
  if (!SWIG_IsOK(SWIG_ConvertPtr(pObject, &pBuffer, SWIGTYPE_p_IEncodeBuffer, 0))) {
    PyErr_Clear();
    return nullptr;
  }
  IEncodeBuffer* pEncoded = static_cast<IEncodeBuffer*>(pBuffer);
  if (pEncoded) t_vxCatalogHolds.emplace_back().Take(pEncoded);
  return pEncoded;
}

static PyObject* VxCatalogWrapThumbnailMgr(PyThumbnailInfoMgr* pMgr) {
  return SWIG_NewPointerObj(SWIG_as_voidptr(pMgr), SWIGTYPE_p_PyThumbnailInfoMgr, 0);
}
%}
%init %{
  g_pfnVxCatalogEncodeBufferOf = &VxCatalogEncodeBufferOf;
  g_pfnVxCatalogWrapThumbnailMgr = &VxCatalogWrapThumbnailMgr;
%}

/* A script may end with objects still alive (module globals, cycles through
 * their callbacks): they are closed at its exit while the interpreter still
 * runs, not while it finalises. */
%{
static PyObject* VxCatalogCloseAtExit(PyObject*, PyObject*) {
  PyCatalogStore::CloseAllAtInterpreterExit();
  Py_RETURN_NONE;
}

static PyMethodDef g_VxCatalogCloseAtExit = {"close_catalogues", &VxCatalogCloseAtExit, METH_NOARGS, nullptr};

static bool VxCatalogRegisterExit() {
  PyObject* pHook = PyCFunction_New(&g_VxCatalogCloseAtExit, nullptr);
  PyObject* pAtExit = pHook ? PyImport_ImportModule("atexit") : nullptr;
  PyObject* pDone = pAtExit ? PyObject_CallMethod(pAtExit, "register", "O", pHook) : nullptr;
  Py_XDECREF(pDone);
  Py_XDECREF(pAtExit);
  Py_XDECREF(pHook);
  return pDone != nullptr;
}
%}
%init %{
  if (!VxCatalogRegisterExit()) return NULL;
%}

/* The buffer setter takes the buffer over from the script object. */
%apply SWIGTYPE *DISOWN { IEncodeBuffer* pIEncodeBuffer };
/* Texts: unicode or None out; a fresh copy in, the old one freed. */
%typemap(out) wchar_t* pwzColor, wchar_t* pwzQuality {
  $result = $1 ? PyUnicode_FromWideChar($1, -1) : SWIG_Py_Void();
}
%typemap(memberin) wchar_t* pwzColor, wchar_t* pwzQuality {
  delete[] $1;
  $1 = nullptr;
  if ($input) {
    const size_t n = wcslen($input) + 1;
    $1 = new wchar_t[n];
    wmemcpy($1, $input, n);
  }
}
%typemap(in, fragment="vx_wide_arg") wchar_t* pwzColor (std::wstring text), wchar_t* pwzQuality (std::wstring text) {
  if ($input == Py_None) {
    $1 = nullptr;
  } else if (!VxWideArg($input, text, $1)) {
    SWIG_exception_fail(SWIG_TypeError, "in method '" "$symname" "', argument " "$argnum" " of type '" "$1_type" "'");
  }
}
/* A record's buffer member reads the reference the record holds for the
 * script, which the call table counts as the script's while the script holds
 * none of its own, and keeps the pointer object it answered with. Freeing
 * the manager gives the records' references back: each read buffer's count
 * is taken off, and once the script holds none the pointer objects over it
 * close (a later call on one is refused rather than reaching the freed
 * buffer) and the table forgets the buffer. Else each manager's buffers
 * stayed in the table for good, one entry and object more for each address
 * a buffer was ever read at. */
%{
static void VxCatalogGiveBackRecordBuffers(PyThumbnailInfoMgr* pMgr) {
  if (!pMgr || !pMgr->m_pThumbnailInfoMap) return;
  for (const auto& entry : *pMgr->m_pThumbnailInfoMap) {
    IEncodeBuffer* pBuffer = entry.second ? entry.second->pIEncodeBuffer : nullptr;
    if (!pBuffer) continue;
    const VxCallAddress nAddress = VxCallKey(pBuffer);
    if (VxScriptGivesBack(nAddress)) VxScriptGivenBack(nAddress);
  }
}
%}
%typemap(check, noblock=1) PyThumbnailInfoMgr* pMgr {
  VxCatalogGiveBackRecordBuffers($1);
}
%ignore PyThumbnailInfoMgr::m_pThumbnailInfoMap;
%ignore PyThumbnailInfoMgr::m_pBufferAllocator;
%ignore PyThumbnailInfoMgr::m_hBufferAllocatorLib;
%ignore PyThumbnailInfoMgr::m_fnLoadBufferAllocator;
%ignore PyThumbnailInfoMgr::m_fnFreeBufferAllocator;
class ThumbnailInfoMap;
%include "catalogue/ThumbnailInfo.h"

%include "CatalogClass.i"

/* A function with several argument forms, given a count that no form takes,
 * is refused naming its forms before the binding's own dispatcher sees the
 * call. */
%include "OverloadGate.i"
%{
#include "CatalogOverloads.inc"
%}
%init %{
  if (!VxGateOverloads(m, d, g_VxCatalogOverloads)) return NULL;
%}
