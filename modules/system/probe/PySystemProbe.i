/* _PySystemProbe: operating-system services for scripts. One object,
 * PySystemProbe, whose methods are flat functions "PySystemProbe_" + name
 * taking the object first: free disk space, a folder walk on a thread of its
 * own with "ParseFolder" and "Parse_Folder_Complete" events, a keep-awake
 * switch and the OpenCL GPU probe. The other platform's operations answer
 * fixed values. The module also carries the shared buffer classes. */
%include "project.i"
%include "buffers/BufferScript.i"
%include "WideText.i"

%{
#include "PySystemProbe.h"
%}

/* The callable holder is a base only; scripts never make one. */
%warnfilter(402) PySystemProbe;
class PyCallback;

/* Script objects pass through as they are; a null answer is None. */
%typemap(in) PyObject* "$1 = $input;";
%typemap(out) PyObject* "$result = $1 ? $1 : SWIG_Py_Void();";
%typemap(out) std::wstring "$result = PyUnicode_FromWideChar($1.c_str(), static_cast<Py_ssize_t>($1.size()));";

/* Wide texts: str, bytes (UTF-8) or a wchar_t * object; None is no text. */
%vx_wide_text_arg(const WCHAR*)

/* Byte-string texts: bytes, str (UTF-8) or None. */
%typemap(in, noblock=1) char* szText {
  if ($input == Py_None) {
    $1 = nullptr;
  } else if (PyBytes_Check($input)) {
    $1 = PyBytes_AS_STRING($input);
  } else if (PyUnicode_Check($input)) {
    $1 = const_cast<char*>(PyUnicode_AsUTF8($input));
    if (!$1) SWIG_fail;
  } else {
    SWIG_exception_fail(SWIG_TypeError, "in method '" "$symname" "', argument " "$argnum" " of type 'char *'");
  }
}

typedef signed char BOOL;

class PySystemProbe : public PyCallback {
 public:
  PySystemProbe();
  virtual ~PySystemProbe();
  int SetSystemProbeCallback(PyObject* pCallable);
  PyObject* GetAvailableDiskSpaceMB(const WCHAR* wszPath);
  int ParseFolderList(const WCHAR* wszPath);
  void ParseFolder(const WCHAR* wszPath);
  void StopParseFolderThread();
  void DisableSuspend();
  void RestoreSuspend();
  bool SupportOpenCL();
  void GetCurUserName();
  void GetLinkFile(const WCHAR*);
  void TraversePath(const WCHAR*);
  void GetVistaShieldIcon(int);
  void SendMessageLightMode(const WCHAR*, int);
  void PyAutoUnlock_SendMessage(const WCHAR*, const WCHAR*, unsigned int, unsigned int, char* szText);
  void updateAddPreset(const WCHAR*);
  void updateAddMvlcp(const WCHAR*);
  void UpdateNetworkStatus(BOOL);
  void CreateNetworkStatusWorkThread();
  int SendMail(PyObject*, PyObject*, const WCHAR*);
  std::wstring GetOSRegion();
  bool IsDWMEnabled();
  int FindStringByWMI(char* szText);
  void GetMonitorDPI(int, int);
  void GetMonitorRectByPoint(int, int);
  void GetDisplayDevices();
  int IsInternetConnected();
};

/* The running flag is an atomic; the attribute reads and writes it. */
%extend PySystemProbe {
  bool m_bParseRunning;
}
%{
static bool PySystemProbe_m_bParseRunning_get(PySystemProbe* self) { return self->m_bParseRunning; }
static void PySystemProbe_m_bParseRunning_set(PySystemProbe* self, bool value) { self->m_bParseRunning = value; }
%}
