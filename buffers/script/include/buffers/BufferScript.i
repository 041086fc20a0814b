/* The buffer script interface: how scripts hold and drive the shared image,
 * encoded, block and animation buffers, whichever module made them.
 *
 * A module carries it whole:
 *     %include "project.i"
 *     %include "buffers/BufferScript.i"
 * with vx_bufferscript among its LIBS (which brings its include folder); a
 * module that keeps a per-thread last error adds
 * %include "buffers/TLSErrorCode.i". All
 * carriers share the wrapper runtime's one type table, so a buffer made by
 * one module is accepted by every other.
 *
 * From here on, in the including module too, an object argument of None is
 * refused with ValueError, except by delete_ functions and record setters
 * (names ending in "_set"), which then do nothing.
 *
 * Ownership: `new_` functions give owning pointer objects, and the matching
 * `delete_` (or finalising the owner) gives back that reference; the
 * counted buffers other functions hand out hold one reference for the
 * script, ended with IImageBuffer_Release or IEncodeBuffer_Release; pointer
 * objects that address part of a buffer (its pixels, tables, profile or
 * raw-source record) never own anything. A buffer's profile and raw-source
 * record are cleared when the buffer is destroyed (swig/HandedOut.i), so a
 * later call on one is refused as a deleted object; an IImageBuffer_Release
 * or IEncodeBuffer_Release that destroys the buffer ends the object it was
 * called on as its delete would (cleared, owning nothing, with what was read
 * from it).
 *
 * The float fields of RawSrcInfo refuse NaN and infinities; a module that
 * must store NaN defines VX_BUFFERSCRIPT_FLOAT_PASSES_NAN before including
 * this file. */

%{
#include <cfloat>
#include <cmath>
#include <cstring>

#include "buffers/BufferScript.h"
#include "buffers/EncodeBuffer.h"
#include "buffers/ImageBuffer.h"
#include "buffers/QELGifBuffer.h"
#include "buffers/QELImageBuffer.h"
#include "buffers/VxBlockBuffer.h"
%}

%include "HandedOut.i"
%include "definitions/VxBaseTypes.h"
typedef unsigned int uint;

/* Operations that take a buffer's lock may wait for another script thread
 * that holds it between calls; that thread can only run to its unlock once
 * the waiter gives the interpreter lock up. No script object is touched
 * while it is given up, and the buffer is held by the call's own reference
 * meanwhile. */
%define VX_SCRIPT_WAITS_FOR_BUFFER(Method)
%exception Method {
  {
    VxCallHold vxSelfHold;
    vxSelfHold.Take(arg1);
    VxCallStarts("$symname");
    PyThreadState* pVxState = vxexit::GiveUp();
    try {
      $action
    } catch (...) {
      vxexit::TakeBack(pVxState);
      VxScriptRaiseCurrentException();
      SWIG_fail;
    }
    vxexit::TakeBack(pVxState);
  }
}
%enddef
VX_SCRIPT_WAITS_FOR_BUFFER(IImageBuffer::Lock)
VX_SCRIPT_WAITS_FOR_BUFFER(IEncodeBuffer::Lock)
VX_SCRIPT_WAITS_FOR_BUFFER(CQELImageBuffer::CopyBuffer)

/* Operations that re-make a buffer's pixels take turns with the calls that
 * hold the buffer: they wait for them (as an end waits for the calls on its
 * object), and calls that take the buffer wait for them. Where a module or
 * tool keeps the buffer beyond the script's own references (it may read
 * the pixels at any time, on any thread), they are refused: false, the
 * buffer as it was. */
%{
namespace {
/* The references on `p` beyond the running calls' holds. */
template <class T>
long VxScriptOwnedBeyondHolds(T* p) {
  const long nCount = p->AddRef() - 1;
  p->Release();
  return nCount - VxCallHolds(p);
}
}  // namespace
%}
%define VX_SCRIPT_REMAKES_BUFFER_AS(Method, IN_PLACE)
%exception Method {
  {
    VxCallHold vxSelfHold;
    vxSelfHold.Take(arg1);
    VxCallStarts("$symname");
    if (!vxSelfHold.Remake([arg1] { return VxScriptOwnedBeyondHolds(arg1); }, IN_PLACE)) {
      result = false;
    } else {
      PyThreadState* pVxState = vxexit::GiveUp();
      try {
        $action
      } catch (...) {
        vxexit::TakeBack(pVxState);
        vxSelfHold.Remade();
        VxScriptRaiseCurrentException();
        SWIG_fail;
      }
      vxexit::TakeBack(pVxState);
      vxSelfHold.Remade();
    }
  }
}
%enddef
/* A re-make that frees or moves the pixels, and one that writes them
 * where they are (a clear). */
%define VX_SCRIPT_REMAKES_BUFFER(Method)
VX_SCRIPT_REMAKES_BUFFER_AS(Method, false)
%enddef
%define VX_SCRIPT_CLEARS_BUFFER(Method)
VX_SCRIPT_REMAKES_BUFFER_AS(Method, true)
%enddef
VX_SCRIPT_REMAKES_BUFFER(CEncodeBuffer::Allocate)
VX_SCRIPT_REMAKES_BUFFER(CImageBuffer::Allocate)
VX_SCRIPT_REMAKES_BUFFER(CQELImageBuffer::Allocate)
VX_SCRIPT_REMAKES_BUFFER(CQELImageBuffer::FileMappingAllocate)
VX_SCRIPT_CLEARS_BUFFER(CQELImageBuffer::ClearData)
VX_SCRIPT_WAITS_FOR_BUFFER(CQELGifBuffer::ReleaseBufferList)

/* An object argument of None is refused as a null reference; delete_
 * functions and record setters given None do nothing. A counted buffer's
 * delete gives one reference back, whichever object names the buffer and
 * whether or not it owns it; the object names the buffer until its last
 * reference is gone. */
%{
namespace {
constexpr bool VxScriptEndsWith(const char* s, const char* suffix, size_t n, size_t m) {
  return n >= m && (m == 0 || (s[n - 1] == suffix[m - 1] && VxScriptEndsWith(s, suffix, n - 1, m - 1)));
}
template <size_t N>
constexpr VxSelfNone VxScriptSelfNone(const char (&name)[N]) {
  return VxScriptEndsWith(name, "_set", N - 1, 4) ? VxSelfNoneReturns : VxSelfNoneRefused;
}
#define VX_SCRIPT_NAME(Class) #Class
template <class T>
struct VxScriptDelete
    : std::integral_constant<int, VxSelfCounted<T>::value ? VxSelfUnownedDeleted | VxSelfDerivedDeleted : 0> {};
}  // namespace
#undef VX_SELF_NONE
#define VX_SELF_NONE(name) VxScriptSelfNone(name)
#undef VX_SELF_REFUSE_NONE
#define VX_SELF_REFUSE_NONE(name, argnum, type, ty) \
  VxSelfRefuse(SWIG_ValueError, (name), (argnum), (type), "invalid null reference ")
#undef VX_SELF_DELETE
#define VX_SELF_DELETE VxScriptDelete
%}
/* A delete gives back one of the script's references, as a Release does:
 * refused as on a deleted object where the script holds none; the object
 * stays as it is while the script holds more, and closes with the others
 * over the buffer with the script's last. */
%define VX_SCRIPT_COUNTED(Class)
%feature("unref") Class "if ($this) {
    const VxCallAddress vxAt = VxCallKey($this);
    if (!VxScriptTakeOff<Class>(vxAt)) {
      VxSelfRefuse(SWIG_TypeError, \"delete_\" VX_SCRIPT_NAME(Class), 1, VX_SCRIPT_NAME(Class) \" *\");
      vxSelfDeleted1 = nullptr;
      SWIG_fail;
    }
    $this->Release();
    if (VxScriptHoldsNone(vxAt)) VxScriptClose(vxAt, VX_SCRIPT_FORGET); else VX_SELF_KEPT;
  }"
%vx_counted_class(Class)
%enddef

/* Colour profiles cross as opaque pointers here; a module that shows their
 * fields wraps the record itself. */
struct VxColorProfile;

/* ---- IEncodeBuffer, CEncodeBuffer ---- */
%vx_counted_release(IEncodeBuffer)
%vx_counted_addref(long IEncodeBuffer::AddRef, long IImageBuffer::AddRef)
%vx_counted_count(long CQELImageBuffer::GetRefCount)
VX_SCRIPT_COUNTED(IEncodeBuffer)
VX_SCRIPT_COUNTED(CEncodeBuffer)
%ignore CEncodeBuffer::AddRef;
%ignore CEncodeBuffer::Release;
%ignore CEncodeBuffer::Lock;
%ignore CEncodeBuffer::Unlock;
%ignore CEncodeBuffer::GetSize;
%ignore CEncodeBuffer::GetBuffer;
%ignore CreateEncodeBuffer;
%include "buffers/EncodeBuffer.h"

/* ---- free functions ---- */
%rename(CreateEncodeBuffer) VxScriptCreateEncodeBuffer;
%rename(aligned_malloc) VxScriptAlignedMalloc;
%rename(aligned_free) VxScriptAlignedFree;
%typemap(out, noblock=1) bool VxScriptAlignedFree {
  if (!$1) {
    SWIG_exception_fail(SWIG_ValueError, "in method 'aligned_free', argument 1 is not a block made by aligned_malloc");
  }
  $result = SWIG_Py_Void();
}
IEncodeBuffer* VxScriptCreateEncodeBuffer(unsigned int nSize);
void* VxScriptAlignedMalloc(int nSize, int nAlignment);
bool VxScriptAlignedFree(void* pBlock);

/* ---- IImageBuffer, CQELImageBuffer, CImageBuffer ---- */
%vx_counted_release(IImageBuffer)
%vx_handed_out(VxColorProfile* CQELImageBuffer::GetProfileContext, tagRawSrcInfo* CQELImageBuffer::GetRawSrcInfo)
VX_SCRIPT_COUNTED(IImageBuffer)
VX_SCRIPT_COUNTED(CQELImageBuffer)
VX_SCRIPT_COUNTED(CImageBuffer)
%define VX_SCRIPT_IGNORE_IMAGE_BUFFER_SLOTS(Class)
%ignore Class::AddRef;
%ignore Class::Release;
%ignore Class::Lock;
%ignore Class::Unlock;
%ignore Class::GetWidth;
%ignore Class::GetHeight;
%ignore Class::GetBytesPerPixel;
%enddef
VX_SCRIPT_IGNORE_IMAGE_BUFFER_SLOTS(CQELImageBuffer)
VX_SCRIPT_IGNORE_IMAGE_BUFFER_SLOTS(CImageBuffer)
VX_SCRIPT_IGNORE_IMAGE_BUFFER_SLOTS(CQELGifBuffer)
%ignore CQELImageBuffer::m_fnReleaseFileMappingHandles;
%ignore CQELImageBuffer::m_fnReleasePlanar;
%include "buffers/QELImageBuffer.h"
%include "buffers/ImageBuffer.h"

IImageBuffer* CreateImageBuffer(unsigned int nWidth, unsigned int nHeight, unsigned int nBytesPerPixel = 4);

/* ---- RawSrcInfo ---- */
%include "ScriptFloat.i"
%typemap(in, noblock=1, fragment="VxScriptAsFloat") float wp_x (float val, int ecode),
    float wp_y (float val, int ecode), float wp_z (float val, int ecode) {
  ecode = VxScriptAsFloat($input, &val);
  if (!SWIG_IsOK(ecode)) {
    SWIG_exception_fail(SWIG_ArgError(ecode), "in method '" "$symname" "', argument " "$argnum" " of type '" "$type" "'");
  }
  $1 = val;
}
/* The rows are copied whole: every row of a non-null matrix is there. */
%typemap(memberin, noblock=1) float fCameraXYZMatrix[4][3] {
  if (!$input) {
    SWIG_exception_fail(SWIG_ValueError, "invalid null reference in variable 'fCameraXYZMatrix' of type 'float [4][3]'");
  }
  std::memcpy($1, $input, sizeof($1));
}
/* The matrices read as views into the record, cleared with it. */
%vx_handed_out(float fCameraXYZMatrix[ANY][ANY], float fDaylightMultiplyMatrix[ANY],
               float fCameraMultiplyMatrix[ANY], float fScaleMultiplyMatrix[ANY])
%rename(RawSrcInfo) tagRawSrcInfo;
%nodefaultctor tagRawSrcInfo;
%include "buffers/RawSrcInfo.h"

/* ---- BlockInfo, VxBlockBuffer ---- */
%include "buffers/VxBlockBuffer.h"

/* ---- CQELGifBuffer ---- */
VX_SCRIPT_COUNTED(CQELGifBuffer)
%include "buffers/QELGifBuffer.h"

/* ---- functions with several forms (the counts include the object): a
 * count below the shortest form names the forms, one above the longest is
 * the plain count error ---- */
%include "OverloadGate.i"
%{
static const VxOverloadRow g_BufferScriptOverloads[] = {
  {"CreateImageBuffer", VxArgCountRange(2, 3) | VxArgCountsCapped,
   "    CreateImageBuffer(unsigned int,unsigned int,unsigned int)\n"
   "    CreateImageBuffer(unsigned int,unsigned int)\n"},
  {"CImageBuffer_Allocate", VxArgCountRange(3, 4) | VxArgCountsCapped,
   "    Allocate(uint,uint,uint)\n"
   "    Allocate(uint,uint)\n"},
  {"CQELImageBuffer_Allocate", VxArgCountRange(3, 5) | VxArgCountsCapped,
   "    Allocate(uint,uint,uint,int)\n"
   "    Allocate(uint,uint,uint)\n"
   "    Allocate(uint,uint)\n"},
  {"CQELImageBuffer_FileMappingAllocate", VxArgCountRange(3, 5) | VxArgCountsCapped,
   "    FileMappingAllocate(uint,uint,uint,int)\n"
   "    FileMappingAllocate(uint,uint,uint)\n"
   "    FileMappingAllocate(uint,uint)\n"},
};
%}
%init %{
  if (!VxGateOverloads(m, d, g_BufferScriptOverloads)) return NULL;
%}

/* ---- constants ---- */
#ifndef VX_BUFFERSCRIPT_CONSTANTS_LATER
%include "buffers/BufferAllocateTypes.i"
#endif
