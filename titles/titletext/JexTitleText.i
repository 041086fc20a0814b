/* The title text object's script class. Its methods set their own script
 * exceptions; a wrapper returns null whenever one is set. Buffers and the
 * engine are handed out borrowed; every buffer goes back through
 * ReleaseBuffer. */
%{
#include "JexTitleText.h"
#include "TitleObjectBuffers.h"
%}

/* A buffer a call is given is held by the call's own reference until it
 * returns, as every module holds it; the buffer header stays out of this
 * wrapper, whose title types it would clash with. */
%vx_counted_class_through(CQELImageBuffer, titlebuffers::AddRef, titlebuffers::Release)

/* The engine is cleared in the script's hands once the object is
 * destroyed. */
%vx_handed_out(IJex_Title2* GetHost)

%exception JexTitleText::GetHost {
  $action
  if (!result) SWIG_fail;
}
%exception JexTitleText::GetStringBuffer {
  $action
  if (!result && PyErr_Occurred()) SWIG_fail;
}
%exception JexTitleText::GetCharBuffer {
  $action
  if (!result && PyErr_Occurred()) SWIG_fail;
}

/* Forms are chosen by the count of arguments alone. */
%typemap(typecheck, precedence=SWIG_TYPECHECK_POINTER) WCHAR* nameForm, WCHAR* languageForm "$1 = 1;";
%typemap(typecheck, precedence=SWIG_TYPECHECK_FLOAT) float progressForm "$1 = 1;";

/* The buffer ReleaseBuffer gives back: given back twice, refused. */
%vx_counted_given_back(CQELImageBuffer* vxGivenBack)

class JexTitleText {
 public:
  JexTitleText(WCHAR* nameForm, WCHAR* languageForm);
  JexTitleText(WCHAR* nameForm);
  JexTitleText();
  virtual ~JexTitleText();
  IJex_Title2* GetHost();
  PyObject* GetStringText(int nString);
  PyObject* GetOutputSize();
  PyObject* GetStringRect(int nString);
  PyObject* GetCharacterRect(int nString, int nChar);
  PyObject* UpdateOutputSize(int nString, int nWidth, int nHeight);
  void ReleaseBuffer(CQELImageBuffer* vxGivenBack);
  CQELImageBuffer* GetStringBuffer(float progressForm);
  CQELImageBuffer* GetStringBuffer();
  CQELImageBuffer* GetCharBuffer(int nString, int nChar, int nThird, TitleObject object, float fProgress);
  PyObject* GetCharInfo(int nChar, TitleObject object, float progressForm);
  PyObject* GetCharInfo(int nChar, TitleObject object);
  PyObject* SaveToBuffer();
  PyObject* LoadFromBuffer(PyObject* pObject);
  PyObject* SetFontStyle(int nString, BOOL bFace, BOOL bBorder, BOOL bShadow);
  PyObject* SetFontShapeStyle(int nString, BOOL bBold, BOOL bItalic);
  PyObject* SetFontColor(int nString, DWORD colour);
  PyObject* SetBorderColor(int nString, DWORD colour);
  PyObject* SetFontAttr(int nString, FontAttribute& attribute);
  PyObject* SetFontSize(int nString, int nSize);
  PyObject* SetTextOpacity(int nString, float fFace, float fBorder, float fShadow);
  PyObject* SetShadowDistance(int nString, float fDistance);
  PyObject* AddNewString(WCHAR* szText);
  PyObject* DeleteString();
};
