/* One record and one function for each kind of value the title modules
 * declare, converted as the title modules convert them. */
%include "TitleBinding.i"
%include "TitleTypes.i"
%include "TitleRecords.i"
%include "TitleStringAttr2.i"

%{
#include <cwchar>
#include <string>

class CQELImageBuffer;

struct ProbeRecord {
  INT value;
  BOOL flag;
  wchar_t faceName[LF_FACESIZE];
  char path[MAX_PATH];
};

static INT ProbeInt(INT v) { return v; }
static UINT ProbeUint(UINT v) { return v; }
static BOOL ProbeBool(BOOL v) { return v; }
static BYTE ProbeByte(BYTE v) { return v; }
static DWORD ProbeDword(DWORD v) { return v; }
static LONG ProbeLong(LONG v) { return v; }
static DOUBLE ProbeFloat(FLOAT v) { return v; }
static DOUBLE ProbeDouble(DOUBLE v) { return v; }
static INT ProbeEnum(TitleObject v) { return v; }
static PyObject* ProbeWide(LPWSTR p) {
  if (!p) Py_RETURN_NONE;
  return PyUnicode_FromWideChar(p, static_cast<Py_ssize_t>(std::wcslen(p)));
}
static INT ProbeNarrow(char const* p) { return p ? static_cast<INT>(std::strlen(p)) : -1; }
static INT ProbeBytes(PBYTE p) { return p ? p[0] : -1; }
static INT ProbeBuffer(CQELImageBuffer* p) { return p != nullptr; }
static INT ProbeHandle(HWND p) { return p != nullptr; }
static INT ProbeProc(EnumPathProcW p) { return p != nullptr; }
static HRESULT ProbeFail() { return E_FAIL; }
static RECT ProbeRect() { return RECT{1, 2, 3, 4}; }
static INT ProbeRectWidth(RECT r) { return static_cast<INT>(r.right - r.left); }
/* Records scripts get only from an engine, made as the engine makes them. */
static tagTitleEase* ProbeNewEase() { return new tagTitleEase(); }
static tagBezierCtrlV* ProbeNewCurve() { return new tagBezierCtrlV(); }
static tagTitleAttr* ProbeNewTitleAttr() { return new tagTitleAttr(); }
static tagStringAttr2* ProbeNewStringAttr2() { return new tagStringAttr2(); }
%}

struct ProbeRecord {
  INT value;
  BOOL flag;
  wchar_t faceName[LF_FACESIZE];
  char path[MAX_PATH];
};

INT ProbeInt(INT v);
UINT ProbeUint(UINT v);
BOOL ProbeBool(BOOL v);
BYTE ProbeByte(BYTE v);
DWORD ProbeDword(DWORD v);
LONG ProbeLong(LONG v);
DOUBLE ProbeFloat(FLOAT v);
DOUBLE ProbeDouble(DOUBLE v);
INT ProbeEnum(TitleObject v);
PyObject* ProbeWide(LPWSTR p);
INT ProbeNarrow(char const* p);
INT ProbeBytes(PBYTE p);
INT ProbeBuffer(CQELImageBuffer* p);
INT ProbeHandle(HWND p);
INT ProbeProc(EnumPathProcW p);
HRESULT ProbeFail();
RECT ProbeRect();
INT ProbeRectWidth(RECT r);
%newobject ProbeNewEase;
%newobject ProbeNewCurve;
%newobject ProbeNewTitleAttr;
%newobject ProbeNewStringAttr2;
TitleEase* ProbeNewEase();
BezierCtrlV* ProbeNewCurve();
TitleAttr* ProbeNewTitleAttr();
StringAttr2* ProbeNewStringAttr2();
