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

%{
#include "edittool/PyEditToolkit.h"
#include "support/PyCallback.h"
%}

/* A callback holder set into a tool's member is the tool's from then on:
 * the holder it had is deleted, and a pointer object that owned the new
 * one gives it up. */
%typemap(in) PyCallback* TOOL_HOLDER (void* argp = 0, int res = 0) {
  res = SWIG_ConvertPtr($input, &argp, $descriptor, SWIG_POINTER_DISOWN);
  if (!SWIG_IsOK(res)) {
    SWIG_exception_fail(SWIG_ArgError(res), "in method '" "$symname" "', argument " "$argnum" " of type '" "$type" "'");
  }
  $1 = reinterpret_cast<$ltype>(argp);
}
%typemap(memberin) PyCallback* TOOL_HOLDER {
  if ($1 != $input) {
    delete $1;
    $1 = $input;
  }
}
%apply PyCallback* TOOL_HOLDER { PyCallback* m_pPanoramaNotifyCallback };
%apply PyCallback* TOOL_HOLDER {
  PyCallback* m_pBurstShotImageBufferCallback, PyCallback* m_pBurstShotImageSizeCallback,
  PyCallback* m_pBurstShotNotifyCallback, PyCallback* m_pBurstShotUpdateProgressCallback,
  PyCallback* m_pCinemaGraphImageBufferCallback, PyCallback* m_pCinemaGraphImageSizeCallback,
  PyCallback* m_pCinemaGraphNotifyCallback, PyCallback* m_pCinemaGraphUpdateProgressCallback };

class IBufferAllocator;

%include "edittool/Loaders.h"
%include "edittool/CAFWrapper.h"
%include "edittool/MHDR.h"
%include "edittool/FaceSwapWrapper.h"
%include "edittool/PanoramaWrapper.h"
%include "edittool/SkinBeautifyWrapper.h"
%include "edittool/BurstShotWrapper.h"
%include "edittool/CinemaGraphWrapper.h"
%include "edittool/CloneWrapper.h"
%include "edittool/PyEditToolkit.h"
