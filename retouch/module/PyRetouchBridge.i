/* _PyRetouchBridge: the retouch core for scripts. One object,
 * PyRetouchBridge, with the image calls, the task push and the render; the
 * histogram copies it hands out (CHistogramDist), the integer arrays scripts
 * pass where a method takes int * (IntArray), and the per-thread error
 * record (TLSErrorCode).
 *
 * Ownership as scripts see it:
 *   - GetOutputBuffer hands out the last output buffer with one reference
 *     for the script (end it with IImageBuffer_Release), once per call;
 *   - a CHistogramDist ends with its last CHistogramDist_Release;
 *   - an IntArray is the script's (delete_IntArray or finalising it). */
%include "project.i"
%include "buffers/BufferScript.i"

%{
#include "PyRetouchBridge.h"
#include "ScriptRecords.h"
%}

/* The histogram record crosses as an opaque pointer. */
struct HistogramDist;

/* ---- IntArray ---- */
%include "CountedArray.i"
%vx_counted_array(IntArray, int, false)

/* ---- TLSErrorCode ---- */
%include "buffers/TLSErrorCode.i"

/* ---- CHistogramDist ---- */
%nodefaultdtor CHistogramDist;
%include "definitions/HistogramHolder.h"
%include "ScriptRecords.h"

/* ---- PyRetouchBridge ---- */
/* Results that the method built are returned as they are. */
%typemap(out) PyObject* "$result = $1 ? $1 : SWIG_Py_Void();";
/* The brush's flag is a one-byte BOOL that the records keep opaque; as an
 * argument it is a script boolean (integers accepted, as every bool). */
%apply bool { BOOL bUseInfoMask };

/* The sources the core reads by address after the call that gave them
 * (SetImage, RegisterImageRatio) are held for every call on the object, as
 * its buffer arguments are: a buffer's Allocate or ClearData on another
 * thread waits for a detection that reads them, and then answers False. */
%vx_keeps_counted(PyRetouchBridge, m_fnKeptSources)

%include "PyRetouchBridge.h"
