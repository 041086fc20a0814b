/* _PyIngestBridge: device import for scripts. One object, PyIngestBridge,
 * whose methods are flat functions "PyIngestBridge_" + name taking the
 * object first; it drives the access plug-in VxMasterAccess and keeps one
 * buffer allocator. Native flags reach scripts as the integers 0 and 1;
 * failures are None or 0 and debug lines, exceptions only where noted. */
%include "project.i"
/* The buffer allocation types come after the module's own constants. */
%define VX_BUFFERSCRIPT_CONSTANTS_LATER %enddef
%include "buffers/BufferScript.i"
%include "WideText.i"

%{
#include "PyIngestBridge.h"
%}

/* The callable holder is a base only; scripts never make one. */
%warnfilter(402) PyIngestBridge;
class PyCallback;

/* The plug-in's interface crosses as an opaque pointer object; the
 * callbacks' message values as wrapped values of their own types. */
class IMasterAccess;

/* Script objects pass through as they are; a null answer is None unless
 * the method set an exception. */
%typemap(in) PyObject* "$1 = $input;";
%typemap(typecheck, precedence=SWIG_TYPECHECK_POINTER) PyObject* "$1 = ($input != 0);";
%typemap(out) PyObject* {
  if (!$1 && PyErr_Occurred()) SWIG_fail;
  $result = $1 ? $1 : SWIG_Py_Void();
}
%typemap(out) std::wstring "$result = PyUnicode_FromWideChar($1.c_str(), static_cast<Py_ssize_t>($1.size()));";

/* Wide texts: str, bytes (UTF-8) or a wchar_t * object; None is no text. */
%{
typedef wchar_t WCHAR;
%}
%vx_wide_text_arg(const WCHAR*)
%vx_wide_text_arg(WCHAR*)

/* The library names: bytes, str (UTF-8) or None. */
%typemap(in, noblock=1) const char* szMasterAccess, const char* szAllocator {
  if ($input == Py_None) {
    $1 = nullptr;
  } else if (PyBytes_Check($input)) {
    $1 = PyBytes_AS_STRING($input);
  } else if (PyUnicode_Check($input)) {
    $1 = const_cast<char*>(PyUnicode_AsUTF8($input));
    if (!$1) SWIG_fail;
  } else {
    SWIG_exception_fail(SWIG_TypeError, "in method '" "$symname" "', argument " "$argnum" " of type '" "$1_type" "'");
  }
}
%typemap(typecheck, precedence=SWIG_TYPECHECK_STRING) const char* szMasterAccess, const char* szAllocator
  "$1 = ($input == Py_None || PyBytes_Check($input) || PyUnicode_Check($input)) ? 1 : 0;";

/* The export arguments' native types, named in the argument errors. */
typedef unsigned int UINT;
typedef int INT;
typedef signed char BOOL;
%define VX_ENUM_ARG(TYPE)
%typemap(in, fragment=SWIG_AsVal_frag(int)) TYPE (int nValue, int nCode) {
  nCode = SWIG_AsVal_int($input, &nValue);
  if (!SWIG_IsOK(nCode)) {
    SWIG_exception_fail(SWIG_ArgError(nCode), "in method '" "$symname" "', argument " "$argnum" " of type '" "enum TYPE" "'");
  }
  $1 = static_cast<TYPE>(nValue);
}
%enddef
VX_ENUM_ARG(VX_IMAGE_FORMAT)
VX_ENUM_ARG(ENC_TIFF_COMPRESS_ALGORITHM)

/* The callbacks' message values are wrapped values of the registered types
 * DeviceMsg, WPDObjectMsg and WIAObjectMsg, known here by name only. */

%ignore PyIngestBridge::m_fnSetLastErrorHr;
%ignore PyIngestBridge::m_fnFillMetaData;
%ignore PyIngestBridge::CheckBox;
%ignore PyIngestBridge::m_fnFillMeatadataArray;
/* One binding each that fills in the defaults; the gate below refuses a
 * count no form takes. */
%feature("compactdefaultargs") PyIngestBridge::ExportFile;
%feature("compactdefaultargs") PyIngestBridge::GetPredictEncodeSize;
%include "PyIngestBridge.h"

/* The per-thread error record. */
%ignore VxThreadLastError;
%include "buffers/TLSErrorCode.i"

/* The module's constants, in this order, the buffer allocation types
 * last. */
%constant int ERROR_DISK_FULL = 112;
%constant int ERROR_FILE_NOT_FOUND = 2;
%init %{
  {
    PyObject* pEmpty = PyBytes_FromStringAndSize("", 0);
    if (!pEmpty || PyDict_SetItemString(d, "Spherical_UUID", pEmpty) != 0) return NULL;
    Py_DECREF(pEmpty);
  }
%}

/* The box types a 360-degree probe looks in: read only. */
%{
extern char (*Containers)[5];
%}
%immutable;
char (*Containers)[5];
%mutable;

%constant int PY_IMPORT_OK = 0x8000;
%constant int PY_IMPORT_ERR_NO_SPACE = 0x8001;
%constant int PY_IMPORT_ERR_MISSING_DES = 0x8002;
%constant int PY_IMPORT_ERR_MISSING_SRC = 0x8003;
%constant int PY_IMPORT_ERR_UNKNOWN = 0x8004;
%constant int PY_IMPORT_INVALID_PATH = 0x8005;
%constant int PY_IMPORT_ERR_LONG_PATH = 0x8006;
%constant int ERRDEF_FACILITY_IO_ACCESS = 0x100;
%constant int ERRDEF_FACILITY_VXIMAGECODEC = 0x200;
%constant int ERRDEF_FACILITY_VXMASTERACCESS = 0x300;
%constant int ERRDEF_FACILITY_VXFUNCTION = 0x400;
%include "buffers/BufferAllocateTypes.i"

/* Functions with several forms (the counts include the object): a count
 * that none takes names them. */
%include "OverloadGate.i"
%{
static const VxOverloadRow g_IngestOverloads[] = {
  {"new_PyIngestBridge", VxArgCountRange(0, 2),
   "    PyIngestBridge::PyIngestBridge(char const *,char const *)\n"
   "    PyIngestBridge::PyIngestBridge(char const *)\n"
   "    PyIngestBridge::PyIngestBridge()\n"},
  {"PyIngestBridge_ExportFile", VxArgCountRange(7, 17),
   "    PyIngestBridge::ExportFile(CQELImageBuffer *,CQELImageBuffer *,enum VX_IMAGE_FORMAT,enum ENC_TIFF_COMPRESS_ALGORITHM,int,WCHAR const *,int,int,UINT,PyObject *,WCHAR *,int,int,INT,BOOL,BOOL)\n"
   "    PyIngestBridge::ExportFile(CQELImageBuffer *,CQELImageBuffer *,enum VX_IMAGE_FORMAT,enum ENC_TIFF_COMPRESS_ALGORITHM,int,WCHAR const *,int,int,UINT,PyObject *,WCHAR *,int,int,INT,BOOL)\n"
   "    PyIngestBridge::ExportFile(CQELImageBuffer *,CQELImageBuffer *,enum VX_IMAGE_FORMAT,enum ENC_TIFF_COMPRESS_ALGORITHM,int,WCHAR const *,int,int,UINT,PyObject *,WCHAR *,int,int,INT)\n"
   "    PyIngestBridge::ExportFile(CQELImageBuffer *,CQELImageBuffer *,enum VX_IMAGE_FORMAT,enum ENC_TIFF_COMPRESS_ALGORITHM,int,WCHAR const *,int,int,UINT,PyObject *,WCHAR *,int,int)\n"
   "    PyIngestBridge::ExportFile(CQELImageBuffer *,CQELImageBuffer *,enum VX_IMAGE_FORMAT,enum ENC_TIFF_COMPRESS_ALGORITHM,int,WCHAR const *,int,int,UINT,PyObject *,WCHAR *,int)\n"
   "    PyIngestBridge::ExportFile(CQELImageBuffer *,CQELImageBuffer *,enum VX_IMAGE_FORMAT,enum ENC_TIFF_COMPRESS_ALGORITHM,int,WCHAR const *,int,int,UINT,PyObject *,WCHAR *)\n"
   "    PyIngestBridge::ExportFile(CQELImageBuffer *,CQELImageBuffer *,enum VX_IMAGE_FORMAT,enum ENC_TIFF_COMPRESS_ALGORITHM,int,WCHAR const *,int,int,UINT,PyObject *)\n"
   "    PyIngestBridge::ExportFile(CQELImageBuffer *,CQELImageBuffer *,enum VX_IMAGE_FORMAT,enum ENC_TIFF_COMPRESS_ALGORITHM,int,WCHAR const *,int,int,UINT)\n"
   "    PyIngestBridge::ExportFile(CQELImageBuffer *,CQELImageBuffer *,enum VX_IMAGE_FORMAT,enum ENC_TIFF_COMPRESS_ALGORITHM,int,WCHAR const *,int,int)\n"
   "    PyIngestBridge::ExportFile(CQELImageBuffer *,CQELImageBuffer *,enum VX_IMAGE_FORMAT,enum ENC_TIFF_COMPRESS_ALGORITHM,int,WCHAR const *,int)\n"
   "    PyIngestBridge::ExportFile(CQELImageBuffer *,CQELImageBuffer *,enum VX_IMAGE_FORMAT,enum ENC_TIFF_COMPRESS_ALGORITHM,int,WCHAR const *)\n"},
  {"PyIngestBridge_GetPredictEncodeSize", VxArgCountRange(7, 19),
   "    PyIngestBridge::GetPredictEncodeSize(CQELImageBuffer *,CQELImageBuffer *,enum VX_IMAGE_FORMAT,enum ENC_TIFF_COMPRESS_ALGORITHM,int,WCHAR const *,int,int,UINT,PyObject *,WCHAR *,int,int,INT,BOOL,BOOL,int,int)\n"
   "    PyIngestBridge::GetPredictEncodeSize(CQELImageBuffer *,CQELImageBuffer *,enum VX_IMAGE_FORMAT,enum ENC_TIFF_COMPRESS_ALGORITHM,int,WCHAR const *,int,int,UINT,PyObject *,WCHAR *,int,int,INT,BOOL,BOOL,int)\n"
   "    PyIngestBridge::GetPredictEncodeSize(CQELImageBuffer *,CQELImageBuffer *,enum VX_IMAGE_FORMAT,enum ENC_TIFF_COMPRESS_ALGORITHM,int,WCHAR const *,int,int,UINT,PyObject *,WCHAR *,int,int,INT,BOOL,BOOL)\n"
   "    PyIngestBridge::GetPredictEncodeSize(CQELImageBuffer *,CQELImageBuffer *,enum VX_IMAGE_FORMAT,enum ENC_TIFF_COMPRESS_ALGORITHM,int,WCHAR const *,int,int,UINT,PyObject *,WCHAR *,int,int,INT,BOOL)\n"
   "    PyIngestBridge::GetPredictEncodeSize(CQELImageBuffer *,CQELImageBuffer *,enum VX_IMAGE_FORMAT,enum ENC_TIFF_COMPRESS_ALGORITHM,int,WCHAR const *,int,int,UINT,PyObject *,WCHAR *,int,int,INT)\n"
   "    PyIngestBridge::GetPredictEncodeSize(CQELImageBuffer *,CQELImageBuffer *,enum VX_IMAGE_FORMAT,enum ENC_TIFF_COMPRESS_ALGORITHM,int,WCHAR const *,int,int,UINT,PyObject *,WCHAR *,int,int)\n"
   "    PyIngestBridge::GetPredictEncodeSize(CQELImageBuffer *,CQELImageBuffer *,enum VX_IMAGE_FORMAT,enum ENC_TIFF_COMPRESS_ALGORITHM,int,WCHAR const *,int,int,UINT,PyObject *,WCHAR *,int)\n"
   "    PyIngestBridge::GetPredictEncodeSize(CQELImageBuffer *,CQELImageBuffer *,enum VX_IMAGE_FORMAT,enum ENC_TIFF_COMPRESS_ALGORITHM,int,WCHAR const *,int,int,UINT,PyObject *,WCHAR *)\n"
   "    PyIngestBridge::GetPredictEncodeSize(CQELImageBuffer *,CQELImageBuffer *,enum VX_IMAGE_FORMAT,enum ENC_TIFF_COMPRESS_ALGORITHM,int,WCHAR const *,int,int,UINT,PyObject *)\n"
   "    PyIngestBridge::GetPredictEncodeSize(CQELImageBuffer *,CQELImageBuffer *,enum VX_IMAGE_FORMAT,enum ENC_TIFF_COMPRESS_ALGORITHM,int,WCHAR const *,int,int,UINT)\n"
   "    PyIngestBridge::GetPredictEncodeSize(CQELImageBuffer *,CQELImageBuffer *,enum VX_IMAGE_FORMAT,enum ENC_TIFF_COMPRESS_ALGORITHM,int,WCHAR const *,int,int)\n"
   "    PyIngestBridge::GetPredictEncodeSize(CQELImageBuffer *,CQELImageBuffer *,enum VX_IMAGE_FORMAT,enum ENC_TIFF_COMPRESS_ALGORITHM,int,WCHAR const *,int)\n"
   "    PyIngestBridge::GetPredictEncodeSize(CQELImageBuffer *,CQELImageBuffer *,enum VX_IMAGE_FORMAT,enum ENC_TIFF_COMPRESS_ALGORITHM,int,WCHAR const *)\n"},
};
%}
%init %{
  if (!VxGateOverloads(m, d, g_IngestOverloads)) return NULL;
%}
