/* _PyOrlin: face recognition for scripts. One object, OrlinAgent, whose
 * methods are flat functions "OrlinAgent_" + name taking the agent first.
 * The agent loads the face engine when Init is called and gives it back
 * when the agent is deleted.
 *
 * Native booleans reach scripts as the integers 0 and 1; failures are
 * results and debug lines, never exceptions. Image buffers are the shared
 * CQELImageBuffer of every module (one type table), None a null buffer. */
%include "project.i"

%{
#include "OrlinAgent.h"
%}

class CQELImageBuffer;
/* The callback holder is a pointer type only: scripts never make one, and
 * the agent's base needs no binding of its own. */
%warnfilter(402) OrlinAgent;
%warnfilter(402) PyCallback;
class PyCallback;


/* Script objects pass through as they are; the methods test them. */
%typemap(in) PyObject* "$1 = $input;";
%typemap(typecheck, precedence=SWIG_TYPECHECK_POINTER) PyObject* "$1 = ($input != 0);";
%typemap(out) PyObject* "$result = $1 ? $1 : SWIG_Py_Void();";
%typemap(out) bool "$result = PyLong_FromLong($1 ? 1 : 0);";

/* Bool arguments are bools or ints; None, texts and floats are refused. */
%typemap(in, noblock=1) bool {
  if (!PyLong_Check($input)) SWIG_exception_fail(SWIG_TypeError, "in method '" "$symname" "', argument " "$argnum" " of type '" "$1_type" "'");
  $1 = PyObject_IsTrue($input) != 0;
}

/* The agent argument is never None: a null agent would be called. */
%typemap(check, noblock=1) OrlinAgent* self {
  if (!$1) SWIG_exception_fail(SWIG_TypeError, "in method '" "$symname" "', argument " "$argnum" " of type '" "$1_type" "'");
}

/* A deleted agent's handle no longer names it, so a second deletion or a
 * later call is refused as a null agent is. */
%exception OrlinAgent::~OrlinAgent {
  try {
    $action
  } catch (...) {
    VxScriptRaiseCurrentException();
    SWIG_fail;
  }
  if (SwigPyObject* pThis = SWIG_Python_GetSwigThis(swig_obj[0])) pThis->ptr = nullptr;
}

/* QueryGroups binds as one function whose folder may be left out (no
 * folder, as None gives), so a refused value names its argument. */
%ignore OrlinAgent::QueryGroups(FR_RecvGroupType);
%typemap(default) const wchar_t* groupFolder "$1 = nullptr;";
/* IsPersonExist: an int within 32 bits takes the id form; anything else
 * goes to the name form, which refuses what is no text with its own
 * message. */
%typemap(typecheck, precedence=SWIG_TYPECHECK_STRING) const wchar_t* personName "$1 = 1;";
/* Wide texts read as WCHAR in the script-visible signatures. */
%{
typedef wchar_t WCHAR;
%}
typedef wchar_t WCHAR;
#define wchar_t WCHAR
%include "OrlinAgent.h"
#undef wchar_t

/* The module's integer constants, in this order. */
%{
#include "OrlinConvert.h"
typedef VxInterfaceId GUID;
%}
%constant int _FOR_TESTBED = 1;
%constant int SV_PXFMT_RGB24 = 0;
%constant int SV_PXFMT_RGB32 = 1;
%constant int AL_MODE_DEFAULT = 0;
%constant int AL_MODE_EXTREME = 1;
%constant int DISPLAY_MODE_NORMAL = 0;
%constant int DISPLAY_MODE_SPLIT_LEFT = 1;
%constant int DISPLAY_MODE_SPLIT_RIGHT = 2;
%constant int EXPORT_OK = orlin::EXPORT_OK;
%constant int EXPORT_NO_SPACE = orlin::EXPORT_NO_SPACE;
%constant int EXPORT_FAIL = orlin::EXPORT_FAIL;

/* The engine's class and interface identifiers, read through "cvar". */
struct GUID;
%immutable;
extern GUID const CLSID_FaceRecog;
extern GUID const IID_IFaceRecog;
%mutable;

/* The face interface's values. */
%constant int FR_UnTag = FR_UnTag;
%constant int FR_TagAsPerson = FR_TagAsPerson;
%constant int FR_TagAsOthers = FR_TagAsOthers;
%constant int FR_TagAsNotAFace = FR_TagAsNotAFace;
%constant int FR_Conf_High = FR_Conf_High;
%constant int FR_Conf_Medium = FR_Conf_Medium;
%constant int FR_Conf_Low = FR_Conf_Low;
%constant int FR_Group_Normal = FR_Group_Normal;
%constant int FR_UnGroup = FR_UnGroup;
%constant int FR_UnImportant = FR_UnImportant;
%constant int FR_Search_Label = 0;
%constant int FR_Search_Similar = 1;
%constant int FR_Search_Cross_Similar = 2;
%constant int FR_GroupAll = FR_GroupAll;
%constant int FR_Grouped = FR_Grouped;
%constant int FR_UnGrouped = FR_UnGrouped;
%constant int FR_OthersGroup = FR_OthersGroup;
%constant int FR_NotAFaceGroup = FR_NotAFaceGroup;
%constant int FR_BatchGroup = FR_BatchGroup;
%constant int FR_FindPerson = FR_FindPerson;
%constant int FR_FolderBase = FR_FolderBase;
%constant int FR_CurrentAnalysis = FR_CurrentAnalysis;
%constant int FR_CMD_ANALYZE_FINISH = FR_CMD_ANALYZE_FINISH;
%constant int FR_CMD_ANALYZE_ABORT = FR_CMD_ANALYZE_ABORT;
%constant int FR_CMD_ANALYZE_TERMINATE_DISK_FULL = FR_CMD_ANALYZE_TERMINATE_DISK_FULL;
%constant int FR_CMD_ANALYZE_TERMINATE_NO_ENOUGH_MEMORY = FR_CMD_ANALYZE_TERMINATE_NO_ENOUGH_MEMORY;
%constant int FR_CMD_ANALYZE_TERMINATE_DATABASE_ERROR = FR_CMD_ANALYZE_TERMINATE_DATABASE_ERROR;
%constant int FR_CMD_FINDPERSON_FINISH = FR_CMD_FINDPERSON_FINISH;

/* The records, after the agent and the identifiers. */
%include "PyOrlinRecords.i"

/* Functions with several argument forms: a count that no form takes is
 * refused naming the forms; more arguments than any form takes go on to
 * the binding's own count error. */
%include "OverloadGate.i"
%{
static const VxOverloadRow g_OrlinOverloads[] = {
  {"OrlinAgent_IsPersonExist", VxArgCountRange(2, 31),
   "    IsPersonExist(int const)\n"
   "    IsPersonExist(WCHAR const *)\n"},
  {"OrlinAgent_QueryGroups", VxArgCountRange(2, 31),
   "    QueryGroups(FR_RecvGroupType,WCHAR const *)\n"
   "    QueryGroups(FR_RecvGroupType)\n"},
  {"new_FR_Date", VxArgCounts({0, 3}) | VxArgCountRange(4, 31),
   "    FR_Date()\n"
   "    FR_Date(int,int,int)\n"},
};
%}
%init %{
  if (!VxGateOverloads(m, d, g_OrlinOverloads)) return NULL;
%}
