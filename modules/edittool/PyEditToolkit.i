/* _PyEditToolkit: the edit tools for scripts. One object, PyEditToolkit,
 * derives from every tool, and each tool derives virtually from the loaders
 * of the plug-ins it uses, so a PyEditToolkit object is accepted wherever a
 * tool or a loader is expected and all its tools share one loader of each.
 * Functions are flat: "Class_" + method name, the object first.
 *
 * Ownership as scripts see it: new_X gives an owning object; handles,
 * instances and the allocator come back as pointer objects that own nothing
 * (None for null). The module registers no constants and loads nothing when
 * it is imported. */
%include "EditToolConventions.i"
/* The pictures it hands out are the shared buffer classes. */
%include "BufferClasses.i"

%{
#include "edittool/PyEditToolkit.h"
#include "edittool/ToolHolders.h"
#include "support/PyCallback.h"

/* An end made from a callable that a tool's worker or engine runs goes to
 * the tools' own refusal (below): the object's call that started the work
 * waits for that callable. */
namespace {
template <class T>
bool VxEditToolOwnWork(T* p) {
  if constexpr (std::is_base_of<PyEditToolkit, T>::value) {
    return p->InOwnCallable();
  } else if constexpr (std::is_base_of<MHDR, T>::value) {
    return p->OnToolWorker() || p->InToolCall();
  } else if constexpr (std::is_base_of<FaceSwapWrapper, T>::value) {
    return p->InEngineCallable() || p->InToolCall();
  } else if constexpr (std::is_base_of<edittool::ToolCalls, T>::value) {
    return static_cast<const edittool::ToolCalls*>(p)->InToolCall();
  } else {
    (void)p;
    return false;
  }
}
}  // namespace
#undef VX_SELF_OWN_WORK
#define VX_SELF_OWN_WORK(p) VxEditToolOwnWork(p)
%}

/* A callback holder set into a tool's member is the tool's from then on:
 * the holder it had is deleted, and a pointer object that owned the new
 * one gives it up. A holder has one owner: one that another tool owns is
 * refused with ValueError, nothing changed. So is one that no tool owns
 * and whose pointer object does not own it either (a holder handed out by
 * another module's object, such as a face agent's, which that object
 * deletes), and an object of a class derived from the holder (an agent,
 * a printer): a script's object, not a holder. */
%typemap(in) PyCallback* TOOL_HOLDER (void* argp = 0, int res = 0) {
  res = SWIG_ConvertPtr($input, &argp, $descriptor, 0);
  if (SWIG_IsOK(res) && argp && !edittool::ToolOwnsHolder(reinterpret_cast<$ltype>(argp))) {
    SwigPyObject* pThis = SWIG_Python_GetSwigThis($input);
    if (!pThis || !(pThis->own & SWIG_POINTER_OWN) || pThis->ty != $descriptor)
      SWIG_exception_fail(SWIG_ValueError, "in method '$symname', the holder belongs to another object");
    res = SWIG_ConvertPtr($input, &argp, $descriptor, SWIG_POINTER_DISOWN);
  }
  if (!SWIG_IsOK(res)) {
    SWIG_exception_fail(SWIG_ArgError(res), "in method '" "$symname" "', argument " "$argnum" " of type '" "$type" "'");
  }
  $1 = reinterpret_cast<$ltype>(argp);
}
%typemap(memberin) PyCallback* TOOL_HOLDER {
  if (!edittool::AdoptToolHolder($1, $input))
    SWIG_exception_fail(SWIG_ValueError, "in method '$symname', the holder belongs to another tool");
}
%apply PyCallback* TOOL_HOLDER { PyCallback* m_pPanoramaNotifyCallback };
%apply PyCallback* TOOL_HOLDER {
  PyCallback* m_pBurstShotImageBufferCallback, PyCallback* m_pBurstShotImageSizeCallback,
  PyCallback* m_pBurstShotNotifyCallback, PyCallback* m_pBurstShotUpdateProgressCallback,
  PyCallback* m_pCinemaGraphImageBufferCallback, PyCallback* m_pCinemaGraphImageSizeCallback,
  PyCallback* m_pCinemaGraphNotifyCallback, PyCallback* m_pCinemaGraphUpdateProgressCallback };

class IBufferAllocator;
/* The image buffer is counted: a call holds each buffer it is given by a
 * reference of its own (swig/ScriptCalls.i), so a buffer released on
 * another thread stays until the call returns. */
class CQELImageBuffer;
%{
#include "buffers/QELImageBuffer.h"
%}
%vx_counted_class(CQELImageBuffer)
class PyCallback;

/* What a tool's buffer callable answers: a buffer object, of which the tool
 * takes a reference of its own (the script keeps its own), or the address
 * (an int) of a buffer the script holds, handed over with one of the
 * script's references: the script's count loses it (its objects over the
 * buffer close with its last, and a later Release is refused). Any other
 * answer names no buffer; nothing is read. */
%{
#include "HostImageCallbacks.h"
namespace {
CQELImageBuffer* VxToolTakesBuffer(PyObject* pAnswer) {
  if (PyLong_Check(pAnswer)) {
    const unsigned long long nAddress = PyLong_AsUnsignedLongLong(pAnswer);
    if (PyErr_Occurred()) return nullptr;
    return static_cast<CQELImageBuffer*>(VxScriptHandOver(VxCallAddress(nAddress), SWIGTYPE_p_CQELImageBuffer,
                                                          VX_SCRIPT_FORGET));
  }
  VxSelfKeep keep;
  SwigPyObject* pThis = VxSelfThisOnce(pAnswer, keep);
  void* pObject = nullptr;
  if (!pThis || !SWIG_IsOK(SWIG_ConvertPtr(reinterpret_cast<PyObject*>(pThis), &pObject,
                                           SWIGTYPE_p_CQELImageBuffer, 0)) || !pObject)
    return nullptr;
  auto* pBuffer = static_cast<CQELImageBuffer*>(pObject);
  pBuffer->AddRef();
  return pBuffer;
}
}  // namespace
%}
%init %{
  edittool::SetHandedOverBuffer(&VxToolTakesBuffer);
%}

%include "edittool/Loaders.h"
%include "edittool/CAFWrapper.h"
/* The HDR and face-swap tools' pending maps cross as copies: the getter's
 * object owns a new map (deleted with the object), the setter copies the
 * given one into the tool. */
%{
#include <map>
#include <string>
namespace {
typedef std::map<int, MultiFrameHDRImagePlanar*> VxFrameMap;
typedef std::map<std::string, BYTE*> VxDestinationMap;
template <class Map>
PyObject* VxDeleteMap(PyObject*, PyObject* pObject) {
  delete static_cast<Map*>(reinterpret_cast<SwigPyObject*>(pObject)->ptr);
  Py_RETURN_NONE;
}
// The destructor of a map type's owned pointer objects.
template <class Map>
void VxOwnMapObjects(swig_type_info* pType) {
  static PyMethodDef deleteMap = {"delete_map", VxDeleteMap<Map>, METH_O, nullptr};
  static SwigPyClientData mapData = {};
  if (!mapData.destroy) mapData.destroy = PyCFunction_New(&deleteMap, nullptr);
  pType->clientdata = &mapData;
}
}  // namespace
%}
%typemap(out) std::map<int, MultiFrameHDRImagePlanar *> * m_mapBHDRImage {
  $result = SWIG_NewPointerObj(new VxFrameMap(*$1), $descriptor, SWIG_POINTER_OWN | SWIG_POINTER_NOSHADOW);
}
%typemap(check, noblock=1) std::map<int, MultiFrameHDRImagePlanar *> * m_mapBHDRImage {
  if (!$1) SWIG_exception_fail(SWIG_ValueError, "invalid null reference in method '$symname', argument $argnum of type 'std::map<int,MultiFrameHDRImagePlanar * >'");
}
/* The face-swap map crosses by value (a map keyed by text is a value type
 * to SWIG); the getter's copy is owned all the same. */
%typemap(out) std::map<std::string, BYTE *> m_mapFSImage {
  $result = SWIG_NewPointerObj(new VxDestinationMap($1), $&descriptor, SWIG_POINTER_OWN | SWIG_POINTER_NOSHADOW);
}
/* The tools' workers are stopped at the interpreter's exit, before the
 * process's exit destroys what their engines allocate from. */
%{
static PyObject* VxEditToolStopWorkers(PyObject*, PyObject*) {
  edittool::StopWorkersAtExit();
  Py_RETURN_NONE;
}

static PyMethodDef g_VxEditToolStopWorkers = {"stop_tool_workers", &VxEditToolStopWorkers, METH_NOARGS, nullptr};

static bool VxEditToolRegisterExit() {
  PyObject* pHook = PyCFunction_New(&g_VxEditToolStopWorkers, nullptr);
  PyObject* pAtExit = pHook ? PyImport_ImportModule("atexit") : nullptr;
  PyObject* pDone = pAtExit ? PyObject_CallMethod(pAtExit, "register", "O", pHook) : nullptr;
  Py_XDECREF(pDone);
  Py_XDECREF(pAtExit);
  Py_XDECREF(pHook);
  return pDone != nullptr;
}
%}
%init %{
  if (!VxEditToolRegisterExit()) return NULL;
  VxOwnMapObjects<VxFrameMap>(SWIGTYPE_p_std__mapT_int_MultiFrameHDRImagePlanar_p_t);
  VxOwnMapObjects<VxDestinationMap>(SWIGTYPE_p_std__mapT_std__string_BYTE_p_t);
%}
/* A tool is not destroyed from a script callable that its worker or its
 * engine runs for it, nor from one that a call of the object on the same
 * thread runs: that call would return into a freed object (or the end
 * would wait for it for ever). Such a delete is refused with RuntimeError
 * and the busy text, the object kept as it was and still owned by its
 * pointer object. */
%define VX_EDITTOOL_KEPT_IN_OWN_CALLABLE(Class, InCallable)
%exception Class::~Class {
  if (arg1 && (arg1->InCallable() || arg1->InToolCall())) {
    if (vxSelfDeleted1) vxSelfDeleted1->own = SWIG_POINTER_OWN;
    VX_SELF_KEPT;
    PyErr_SetString(PyExc_RuntimeError, vxsupport::kBusyText);
    SWIG_fail;
  }
  try {
    $action
  } catch (...) {
    VxScriptRaiseCurrentException();
    SWIG_fail;
  }
}
%enddef
VX_EDITTOOL_KEPT_IN_OWN_CALLABLE(MHDR, OnToolWorker)
VX_EDITTOOL_KEPT_IN_OWN_CALLABLE(FaceSwapWrapper, InEngineCallable)
VX_EDITTOOL_KEPT_IN_OWN_CALLABLE(PyEditToolkit, InOwnCallable)
VX_EDITTOOL_KEPT_IN_OWN_CALLABLE(PanoramaWrapper, InToolCall)
VX_EDITTOOL_KEPT_IN_OWN_CALLABLE(BurstShotWrapper, InToolCall)
VX_EDITTOOL_KEPT_IN_OWN_CALLABLE(CinemaGraphWrapper, InToolCall)
%include "edittool/MHDR.h"
%include "edittool/FaceSwapWrapper.h"
%include "edittool/PanoramaWrapper.h"
/* The skin tool's functions with defaulted arguments: one binding each that
 * fills in the defaults (the gate below refuses any other count). */
%feature("compactdefaultargs") SkinBeautifyWrapper::GetFaceData;
%feature("compactdefaultargs") SkinBeautifyWrapper::AntiShine;
%feature("compactdefaultargs") SkinBeautifyWrapper::AntiShineImageChunk;
%include "edittool/SkinBeautifyWrapper.h"
%include "edittool/BurstShotWrapper.h"
%include "edittool/CinemaGraphWrapper.h"
%include "edittool/CloneWrapper.h"
%include "edittool/PyEditToolkit.h"

/* Functions with several argument forms: a count that no form takes is
 * refused naming the forms, longest first. */
%include "OverloadGate.i"
%{
static const VxOverloadRow g_VxEditToolOverloads[] = {
  {"SkinBeautifyWrapper_GetFaceData", VxArgCountRange(3, 5),
   "    GetFaceData(CQELImageBuffer *,PyObject *,bool,bool)\n"
   "    GetFaceData(CQELImageBuffer *,PyObject *,bool)\n"
   "    GetFaceData(CQELImageBuffer *,PyObject *)\n"},
  {"SkinBeautifyWrapper_AntiShine", VxArgCountRange(3, 4),
   "    AntiShine(CQELImageBuffer *,CQELImageBuffer *,int)\n"
   "    AntiShine(CQELImageBuffer *,CQELImageBuffer *)\n"},
  {"SkinBeautifyWrapper_AntiShineImageChunk", VxArgCountRange(3, 4),
   "    AntiShineImageChunk(CQELImageBuffer *,CQELImageBuffer *,int)\n"
   "    AntiShineImageChunk(CQELImageBuffer *,CQELImageBuffer *)\n"},
};
%}
%init %{
  if (!VxGateOverloads(m, d, g_VxEditToolOverloads)) return NULL;
%}
