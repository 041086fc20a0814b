/* _PyShellAction: open, save and folder panels for scripts (run modally on
 * the calling thread through the panel layer), fixed-answer file stubs and
 * the Copier class, and the clipboard: plain text and layer data. Chosen
 * paths are str, a cancelled panel None. */
%include "project.i"
%include "WideText.i"

%{
#include "ShellAction.h"
%}

%warnfilter(402) Copier;
class PyCallback;

/* Script objects pass through as they are; the parent window is any
 * object and is ignored. */
%typemap(in) PyObject* "$1 = $input;";
%typemap(out) PyObject* {
  if (!$1 && PyErr_Occurred()) SWIG_fail;
  $result = $1 ? $1 : SWIG_Py_Void();
}
%typemap(in) HWND "(void)$input; $1 = nullptr;";

%vx_wide_text_arg(const WCHAR*)

typedef unsigned int DWORD;
typedef signed char BOOL;
typedef void* HWND;

/* The functions with defaulted arguments: one binding each that fills in
 * the defaults (the gate below refuses any other count). */
%feature("compactdefaultargs") BrowseForFolder;
%feature("compactdefaultargs") BrowseForFile;
%feature("compactdefaultargs") OpenFileDialog;
%feature("compactdefaultargs") BrowseForFolderSDK;

PyObject* BrowseForFolder(HWND hWnd, const WCHAR* wszTitle, DWORD dwFlags = 0, PyObject* pArg1 = nullptr,
                          PyObject* pArg2 = nullptr, PyObject* pArg3 = nullptr);
PyObject* BrowseForFile(HWND hWnd, const WCHAR* wszTitle, DWORD dwFlags = 0, PyObject* pStartFolder = nullptr,
                        PyObject* pFilterList = nullptr, PyObject* pArg = nullptr, BOOL bSave = 0,
                        const WCHAR* wszDefaultName = nullptr);
PyObject* OpenFileDialog(HWND hWnd, PyObject* pFilterList, const WCHAR* wszTitle = nullptr, DWORD dwFlags = 0,
                         PyObject* pStartFolder = nullptr, BOOL bIgnored = 0, const WCHAR* wszDefaultName = nullptr);
PyObject* OpenSaveAsSingleFileDialog(HWND hWnd, PyObject* pFilterList, const WCHAR* wszTitle,
                                     PyObject* pStartFolder, const WCHAR* wszDefaultName);
PyObject* BrowseForFolderSDK(HWND hWnd, const WCHAR* wszTitle, DWORD dwFlags = 0, PyObject* pArg1 = nullptr,
                             PyObject* pArg2 = nullptr, PyObject* pArg3 = nullptr);
PyObject* GetFolderNameList(const WCHAR* wszFolder);
PyObject* GetFileNameList(const WCHAR* wszFolder);
PyObject* HTMLHelp(const WCHAR* wszTopic);

class Copier : public PyCallback {
 public:
  Copier();
  virtual ~Copier();
  PyObject* Copy(const WCHAR* wszSource, const WCHAR* wszTarget);
  void SetCallback(PyObject* pCallable);
};

/* The clipboard: text, layer data, the kind of content and clearing. */
%typemap(in, noblock=1) char* szIgnored {
  if ($input != Py_None && !PyBytes_Check($input) && !PyUnicode_Check($input)) {
    SWIG_exception_fail(SWIG_TypeError, "in method '" "$symname" "', argument " "$argnum" " of type 'char *'");
  }
  $1 = nullptr;
}
%feature("compactdefaultargs") SetClipBoardString;
%feature("compactdefaultargs") SetClipBoardCustomData;
int SetClipBoardString(HWND hWnd, const WCHAR* wszText, char* szIgnored = nullptr);
PyObject* GetClipBoardString(HWND hWnd);
int SetClipBoardCustomData(HWND hWnd, const WCHAR* wszType, PyObject* pContent, const WCHAR* wszText = nullptr);
PyObject* GetClipBoardCustomData(HWND hWnd, const WCHAR* wszType);
int HasQELClipboardFormat();
int ClearClipboard(HWND hWnd);

%constant int QEL_CF_NONE = 0;
%constant int QEL_CF_BUFFER = 1;
%constant int QEL_CF_DATA = 2;
%constant int QEL_CF_PLAIN_TEXT = 3;
%constant int QEL_CF_ATTRIBUTED_TEXT = 4;

%include "OverloadGate.i"
%{
#define VX_FORMS6(NAME) \
  "    " NAME "(HWND,WCHAR const *,DWORD,PyObject *,PyObject *,PyObject *)\n" \
  "    " NAME "(HWND,WCHAR const *,DWORD,PyObject *,PyObject *)\n" \
  "    " NAME "(HWND,WCHAR const *,DWORD,PyObject *)\n" \
  "    " NAME "(HWND,WCHAR const *,DWORD)\n" \
  "    " NAME "(HWND,WCHAR const *)\n"
static const VxOverloadRow g_ShellOverloads[] = {
  {"BrowseForFolder", VxArgCountRange(2, 6), VX_FORMS6("BrowseForFolder")},
  {"BrowseForFolderSDK", VxArgCountRange(2, 6), VX_FORMS6("BrowseForFolderSDK")},
  {"BrowseForFile", VxArgCountRange(2, 8),
   "    BrowseForFile(HWND,WCHAR const *,DWORD,PyObject *,PyObject *,PyObject *,BOOL,WCHAR const *)\n"
   "    BrowseForFile(HWND,WCHAR const *,DWORD,PyObject *,PyObject *,PyObject *,BOOL)\n"
   "    BrowseForFile(HWND,WCHAR const *,DWORD,PyObject *,PyObject *,PyObject *)\n"
   "    BrowseForFile(HWND,WCHAR const *,DWORD,PyObject *,PyObject *)\n"
   "    BrowseForFile(HWND,WCHAR const *,DWORD,PyObject *)\n"
   "    BrowseForFile(HWND,WCHAR const *,DWORD)\n"
   "    BrowseForFile(HWND,WCHAR const *)\n"},
  {"OpenFileDialog", VxArgCountRange(2, 7),
   "    OpenFileDialog(HWND,PyObject *,WCHAR const *,DWORD,PyObject *,BOOL,WCHAR const *)\n"
   "    OpenFileDialog(HWND,PyObject *,WCHAR const *,DWORD,PyObject *,BOOL)\n"
   "    OpenFileDialog(HWND,PyObject *,WCHAR const *,DWORD,PyObject *)\n"
   "    OpenFileDialog(HWND,PyObject *,WCHAR const *,DWORD)\n"
   "    OpenFileDialog(HWND,PyObject *,WCHAR const *)\n"
   "    OpenFileDialog(HWND,PyObject *)\n"},
  {"SetClipBoardString", VxArgCountRange(2, 3),
   "    SetClipBoardString(HWND,WCHAR const *,char *)\n"
   "    SetClipBoardString(HWND,WCHAR const *)\n"},
  {"SetClipBoardCustomData", VxArgCountRange(3, 4),
   "    SetClipBoardCustomData(HWND,WCHAR const *,PyObject *,WCHAR const *)\n"
   "    SetClipBoardCustomData(HWND,WCHAR const *,PyObject *)\n"},
};
#undef VX_FORMS6
%}
%init %{
  if (!VxGateOverloads(m, d, g_ShellOverloads)) return NULL;
%}
