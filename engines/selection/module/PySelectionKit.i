/* _PySelectionKit: selections for scripts. One object, PySelectionKit,
 * whose methods are flat functions "PySelectionKit_" + name taking the
 * object first, and the per-thread error record (TLSErrorCode).
 *
 * Ownership as scripts see it: new_PySelectionKit gives an owning object;
 * every buffer a method returns is the script's, with one reference, ended
 * through the buffer interface's IImageBuffer_Release; dictionaries and
 * lists are new objects. Buffers are the shared CQELImageBuffer of every
 * module (one type table), so a buffer made elsewhere is accepted here. */
%include "project.i"
/* The masks it hands out are the shared buffer classes. */
%include "BufferClasses.i"

%{
#include "PySelectionKit.h"
%}

%include "buffers/TLSErrorCode.i"

/* Image buffers cross as the shared type, None as a null buffer. The type
 * is counted: a call holds each buffer it is given by a reference of its
 * own (swig/ScriptCalls.i), so a buffer released on another thread stays
 * until the call returns. */
class CQELImageBuffer;
%{
#include "buffers/QELImageBuffer.h"
%}
%vx_counted_class(CQELImageBuffer)

/* Lists, dictionaries and byte strings pass through; the methods test them.
 * Results the method built are returned as they are, None for none. */
%typemap(in) PyObject* "$1 = $input;";
%typemap(typecheck, precedence=SWIG_TYPECHECK_POINTER) PyObject* "$1 = ($input != 0);";
%typemap(out) PyObject* "$result = $1 ? $1 : SWIG_Py_Void();";

%include "PySelectionKit.h"

/* A function with a defaulted last argument, called with a count that
 * neither of its forms takes, is refused naming both forms before the
 * binding's dispatcher sees the call. */
%include "OverloadGate.i"
%{
static const VxOverloadRow g_VxKitDefaulted[] = {
  {"PySelectionKit_Selection_MaskToPoint", VxArgCountRange(2, 3),
   "    Selection_MaskToPoint(CQELImageBuffer *,bool)\n    Selection_MaskToPoint(CQELImageBuffer *)\n"},
  {"PySelectionKit_Selection_Initialize", VxArgCountRange(3, 4),
   "    Selection_Initialize(CQELImageBuffer *,PyObject *,bool)\n    Selection_Initialize(CQELImageBuffer *,PyObject *)\n"},
  {"PySelectionKit_MagLasso_Initialize", VxArgCountRange(3, 4),
   "    MagLasso_Initialize(CQELImageBuffer *,PyObject *,bool)\n    MagLasso_Initialize(CQELImageBuffer *,PyObject *)\n"},
  {"PySelectionKit_AlphaMat_StartStroke", VxArgCountRange(4, 5),
   "    AlphaMat_StartStroke(int,int,int,int)\n    AlphaMat_StartStroke(int,int,int)\n"},
  {"PySelectionKit_AlphaMat_GetConfirmedResult", VxArgCountRange(1, 2),
   "    AlphaMat_GetConfirmedResult(bool)\n    AlphaMat_GetConfirmedResult()\n"},
  {"PySelectionKit_AlphaMat_UpdateFastBG", VxArgCountRange(3, 4),
   "    AlphaMat_UpdateFastBG(float,PyObject *,bool)\n    AlphaMat_UpdateFastBG(float,PyObject *)\n"},
};
%}
%init %{
  if (!VxGateOverloads(m, d, g_VxKitDefaulted)) return NULL;
%}
