/* The template object's script class. Its methods set their own script
 * exceptions; a wrapper returns null whenever one is set. Buffers and the
 * engine are handed out borrowed. */
%{
#include "QelJexTemplate.h"
#include "TitleObjectBuffers.h"
#include "FontDialog.h"
%}

/* A buffer a call is given is held by the call's own reference until it
 * returns, as every module holds it; the buffer header stays out of this
 * wrapper, whose title types it would clash with. */
%vx_counted_class_through(CQELImageBuffer, titlebuffers::AddRef, titlebuffers::Release)

/* The engine is cleared in the script's hands once the template is
 * destroyed. */
%vx_handed_out(IJex_Title2* GetHost)

%exception Qel_JexTemplate::GetHost {
  $action
  if (!result) SWIG_fail;
}
%exception Qel_JexTemplate::CreateBuffer {
  $action
  if (!result && PyErr_Occurred()) SWIG_fail;
}
%exception Qel_JexTemplate::GetCharBuffer {
  $action
  if (!result && PyErr_Occurred()) SWIG_fail;
}
%exception Qel_JexTemplate::LoadFontsFromDialog {
  $action
  if (PyErr_Occurred()) SWIG_fail;
}
%exception Qel_JexTemplate::SaveFontsToDialog {
  $action
  if (PyErr_Occurred()) SWIG_fail;
}

/* The dialog transfers answer int 1 or 0. */
%typemap(out) bool LoadFontsFromDialog, bool SaveFontsToDialog "$result = PyLong_FromLong($1 ? 1 : 0);";

/* Constructor forms are chosen by the count of arguments alone. */
%typemap(typecheck, precedence=SWIG_TYPECHECK_POINTER) WCHAR* nameForm, WCHAR* secondNameForm "$1 = 1;";
%typemap(typecheck, precedence=SWIG_TYPECHECK_FLOAT) float paramForm "$1 = 1;";

/* The buffer the releases give back: given back twice, refused. */
%vx_counted_given_back(CQELImageBuffer* vxGivenBack)

class Qel_JexTemplate {
 public:
  Qel_JexTemplate(WCHAR* nameForm, float paramForm, WCHAR* secondNameForm);
  Qel_JexTemplate(WCHAR* nameForm, float paramForm);
  Qel_JexTemplate(WCHAR* nameForm);
  Qel_JexTemplate();
  virtual ~Qel_JexTemplate();
  IJex_Title2* GetHost();
  PyObject* GetStringText(int nString);
  PyObject* OutputBuffer(CQELImageBuffer* pBuffer, float fProgress);
  PyObject* GetOutputSize();
  PyObject* UpdateOutputSize(int nWidth, int nHeight);
  CQELImageBuffer* CreateBuffer(unsigned int nWidth, unsigned int nHeight);
  void ReleaseBuffer(CQELImageBuffer* vxGivenBack);
  CQELImageBuffer* GetCharBuffer(int nString, int nChar, int nThird, TitleObject object, float fProgress);
  void ReleaseCharBuffer(CQELImageBuffer* vxGivenBack);
  PyObject* GetBufferSize(CQELImageBuffer* pBuffer);
  PyObject* GetCharInfo(int nString, int nChar, int nThird, TitleObject object, float fProgress);
  PyObject* GetAvailableAnimations();
  PyObject* SetAnimation(int nString, char const* pathID);
  PyObject* GetAnimation(int nString);
  PyObject* SaveToBuffer();
  PyObject* LoadFromBuffer(PyObject* pObject);
  bool LoadFontsFromDialog(ICFontDialog* pDialog, int nString, int nFirst, int nCount);
  bool SaveFontsToDialog(ICFontDialog* pDialog, int nString, int nChar);
  PyObject* AddNewString(WCHAR* szText);
  PyObject* SetTextOpacity(int nString, float fFace, float fBorder, float fShadow);
  PyObject* SetShadowDistance(int nString, float fDistance);
  PyObject* SetFontStyle(int nString, BOOL bFace, BOOL bBorder, BOOL bShadow);
  PyObject* SetFontShapeStyle(int nString, BOOL bBold, BOOL bItalic);
  PyObject* SetFontSize(int nString, float fSize);
  PyObject* SetFontColor(int nString, DWORD colour);
  PyObject* SetBorderColor(int nString, DWORD colour);
  PyObject* SetFontAttr(int nString, WCHAR* szFaceName, int nCharSet);
};
