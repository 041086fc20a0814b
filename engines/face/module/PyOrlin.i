/* _PyOrlin: face recognition for scripts. One object, OrlinAgent, whose
 * methods are flat functions "OrlinAgent_" + name taking the agent first.
 * The agent loads the face engine when Init is called and gives it back
 * when the agent is deleted.
 *
 * Native booleans reach scripts as the integers 0 and 1; failures are
 * results and debug lines, never exceptions. Image buffers are the shared
 * CQELImageBuffer of every module (one type table), None a null buffer. */
/* The type table holds the types the module declares (below), no more. */
#define VX_DECLARED_TYPES_ONLY
%include "project.i"
%include "HandedOut.i"
%include "WideText.i"

/* A member set given None as the agent or record converts its value and
 * changes nothing (the accessors and the generated sets test the object);
 * every other function refuses None as argument 1, before its other
 * arguments. */
%{
namespace {
constexpr bool VxOrlinIsMemberSet(const char* szName) {
  size_t n = 0;
  while (szName[n]) ++n;
  return n > 4 && szName[n - 4] == '_' && szName[n - 3] == 's' && szName[n - 2] == 'e' && szName[n - 1] == 't';
}
}  // namespace
#undef VX_SELF_NONE
#define VX_SELF_NONE(name) (VxOrlinIsMemberSet(name) ? VxSelfNonePasses : VxSelfNoneRefused)
%}

%{
#include "OrlinAgent.h"
%}

class CQELImageBuffer;
/* The image buffer is counted: a call holds each buffer it is given by a
 * reference of its own (swig/ScriptCalls.i). */
%{
#include "buffers/QELImageBuffer.h"
%}
%vx_counted_class(CQELImageBuffer)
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

/* Wide texts: str, bytes (UTF-8) or a wchar_t * object; None is no text. */
%{
typedef wchar_t WCHAR;
%}
%vx_wide_text_arg(const WCHAR*)
%vx_wide_text_arg(WCHAR*)
/* QueryGroups binds as one function whose folder may be left out (no
 * folder, as None gives), so a refused value names its argument. */
%typemap(default) const WCHAR* groupFolder "$1 = nullptr;";
/* IsPersonExist: an int within 32 bits takes the id form; anything else
 * goes to the name form, which refuses what is no text with its own
 * message. */
%typemap(typecheck, precedence=SWIG_TYPECHECK_STRING) const WCHAR* personName "$1 = 1;";
/* A long: an int that fits 64 signed bits; one beyond them is refused as a
 * type error, as any other value that is no such integer. */
%typemap(in) long (long val, int ecode = 0) {
  ecode = SWIG_AsVal_long($input, &val);
  if (!SWIG_IsOK(ecode)) {
    %argument_fail(SWIG_TypeError, "$type", $symname, $argnum);
  }
  $1 = val;
}
%include "FloatArgOverflow.i"
%include "PyOrlinMembers.i"

/* The agent as scripts see it: its functions in this order, then its
 * members' accessors (OrlinAgent.h is the class itself; the compiler checks
 * every call below against it). Wide texts read as WCHAR. */
class OrlinAgent : public PyCallback {
 public:
  OrlinAgent();
  virtual ~OrlinAgent();
  bool Init(PyObject* pyDBPath);
  bool AbortAnalyze();
  int AddFacesToNewPerson(PyObject* faceIDs, const WCHAR* name);
  bool AddFacesToNotAFace(PyObject* faceIDs);
  bool AddFacesToOthers(PyObject* faceIDs);
  bool AddFacesToPerson(FR_RecvGroupType kind, PyObject* faceIDs, int personID);
  bool AddFacesToNotPerson(FR_RecvGroupType kind, PyObject* faceIDs, int personID);
  int AddGroupToNewPerson(FR_RecvGroupType kind, int groupID, const WCHAR* name);
  bool AddGroupToNotAFace(FR_RecvGroupType kind, int groupID);
  bool AddGroupToOthers(FR_RecvGroupType kind, int groupID);
  bool AddGroupToPerson(FR_RecvGroupType kind, int groupID, int personID);
  int AddNewFaceToPerson(const WCHAR* path, int personID, int left, int top, int right, int bottom);
  bool AddOneFaceToOthers(int faceID);
  bool AddOneFaceToPerson(int faceID, int personID);
  int AddOneFaceToNewPerson(int faceID, const WCHAR* name);
  int AddPerson(const WCHAR* name);
  bool AddSearchPerson(int personID);
  bool AddToAnalyze(const WCHAR* path, const WCHAR* stereoType);
  bool BatchGuess();
  bool BatchGuessPersonGroups(FR_RecvGroupType kind, int personID, int option);
  bool AbortFindPersonGroups();
  bool CanRedo();
  bool CanUndo();
  bool ClearAnalyzeList();
  bool DeletePerson(int personID);
  int GetAnalyzeCount();
  int GetAnalyzePriority();
  PyObject* GetBatchGroupCnt();
  int GetGroupMaxFaceCnt();
  int GetReceiveGroupParam();
  int GetAnalyzeProgress();
  int GetFindPersonGroupsProgress();
  bool GetReDetectFace();
  PyObject* GuessFace(int faceID);
  PyObject* GuessGroups(PyObject* groups);
  PyObject* GetStatus();
  bool IsFolderExist(const WCHAR* folder);
  bool IsPersonExist(int personID);
  bool IsPersonExist(const WCHAR* personName);
  bool IsPhotoExist(const WCHAR* path);
  bool IsRunning();
  bool PopUpSyncQueue();
  bool RemoveAllTaggedInfo();
  bool RemoveFaces(PyObject* faceIDs);
  bool RemoveFolders(PyObject* folders);
  bool RemoveOnePersonFacesTaggedInfo(PyObject* faceIDs);
  bool RemovePhotos(PyObject* paths);
  bool RenamePerson(int personID, const WCHAR* name);
  bool RenamePhotoPath(const WCHAR* newPath, const WCHAR* oldPath);
  PyObject* RetrieveSearchResult(const FR_SearchOption option);
  bool SetAnalyzePriority(int priority);
  bool SetBatchGroupCnt(int minCount, int maxCount);
  bool SetCallbackImageSize(int size);
  bool SetFaceRect(int faceID, int left, int top, int right, int bottom);
  bool SetGroupMaxFaceCnt(int count);
  bool SetReDetectFace(bool redetect);
  bool SetReceiveGroupParam(const WCHAR* folder, FR_RecvGroupType kind);
  bool SetEmbedDataAccessMode(bool read, bool write);
  bool IsEmbedReadMode();
  bool IsEmbedWriteMode();
  bool StartAnalyze();
  int QueryAllFaceCnt();
  PyObject* QueryAllFaces();
  PyObject* QueryAllFaceIDsToFaceInfos();
  int QueryFaceCnt(const WCHAR* path);
  PyObject* QueryFaceIDs(const WCHAR* path);
  PyObject* QueryFaces(const WCHAR* path);
  PyObject* QueryFaceInfo(int faceID);
  int QueryGroupCnt(const WCHAR* folder, FR_RecvGroupType kind);
  PyObject* QueryGroups(FR_RecvGroupType kind, const WCHAR* groupFolder);
  int QueryGroupFaceCnt(FR_RecvGroupType kind, int groupID);
  PyObject* QueryGroupFaceIDs(FR_RecvGroupType kind, int groupID);
  int QueryPersonFaceCnt(int personID);
  PyObject* QueryPersonFaceIDs(int personID);
  int QueryPersonCnt();
  int QueryPersonID(const WCHAR* name);
  PyObject* QueryPersonIDs();
  PyObject* QueryPersonName(int personID);
  PyObject* QueryPersonNames();
  int QueryPhotoCnt();
  PyObject* QueryPhotos();
  int QuerySyncQueueSize();
  bool Undo();
  bool Redo();
  bool UndoByType(FR_RecvGroupType kind);
  bool RedoByType(FR_RecvGroupType kind);
  bool SetCompleteCallback(PyObject* pCallable);
  bool SetProgressCallback(PyObject* pCallable);
  bool SetGetImgBufCallback(PyObject* pCallable);
  bool SetGetImgSizeCallback(PyObject* pCallable);
  bool SetGetFaceInfoCallback(PyObject* pCallable);
  int ExportDatabase(WCHAR* folder, PyObject* photoIDs);
  int QueryPhotoID(WCHAR* path);
  bool SetPhotoSize(WCHAR* path, int width, int height);
  PyObject* GetPhotoSize(WCHAR* path);
  bool FillSelvanBuffer(CQELImageBuffer* pBuffer, int width, int height, int stride, int orientation, WCHAR* path);
  %extend {
    PyCallback* m_pProgressCallback;
    long m_debugCallbackCount;
    double m_debugTotalBlockingTime;
    PyCallback* m_pGetImgBufCallback;
    PyCallback* m_pGetImgSizeCallback;
    PyCallback* m_pGetFaceInfoCallback;
    CRITICAL_SECTION m_csBufferHandle;
    std::map<std::wstring,BYTE * > m_pMapSelvanBuffer;
  }
};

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

/* Plain pointer types of the shared registry, with the other spellings
 * they go by. */
typedef char TCHAR;
typedef double DOUBLE;
typedef float FLOAT;
typedef long LRESULT;
typedef long long int64;
typedef unsigned char uint8;
typedef unsigned int WPARAM;
typedef unsigned long ULONG_PTR;
typedef unsigned long long uint64;
typedef unsigned short WORD;
%types(int*, char*, double*, float*, long*, long long*, unsigned char*, unsigned int*, unsigned long*,
       unsigned long long*, unsigned short*);

/* The records, after the agent and the identifiers. */
%include "PyOrlinRecords.i"

/* Functions with several argument forms: a count that no form takes is
 * refused naming the forms; more arguments than the longest form takes is
 * a plain count error. */
%include "OverloadGate.i"
%{
static const VxOverloadRow g_OrlinOverloads[] = {
  {"OrlinAgent_IsPersonExist", VxArgCounts({2}) | VxArgCountsCapped,
   "    IsPersonExist(int const)\n"
   "    IsPersonExist(WCHAR const *)\n"},
  {"OrlinAgent_QueryGroups", VxArgCountRange(2, 3) | VxArgCountsCapped,
   "    QueryGroups(FR_RecvGroupType,WCHAR const *)\n"
   "    QueryGroups(FR_RecvGroupType)\n"},
  {"new_FR_Date", VxArgCounts({0, 3}) | VxArgCountsCapped,
   "    FR_Date()\n"
   "    FR_Date(int,int,int)\n"},
};
%}
%init %{
  if (!VxGateOverloads(m, d, g_OrlinOverloads)) return NULL;
%}
