/* The font dialog's script classes: the interface (no constructor; the
 * dialog comes from FontDialog_GetFontDialog, borrowed) and its holder. */
%{
#include "FontDialog.h"
%}

%nodefaultctor ICFontDialog;
class ICFontDialog {
 public:
  virtual ~ICFontDialog();
  virtual BOOL SetResourcePath(TCHAR* szPath) = 0;
  virtual BOOL SetJexTitlePath(TCHAR* szPath) = 0;
  virtual BOOL SetFontStyle(PFontStyle pStyle) = 0;
  virtual BOOL SetFaceAttr(PFaceAttr pAttr) = 0;
  virtual BOOL SetBorderAttr(PBorderAttr pAttr) = 0;
  virtual BOOL SetShadowAttr(PShadowAttr pAttr) = 0;
  virtual BOOL SetCharAttr(PCharAttr pAttr) = 0;
  virtual BOOL SetParagraphAttr(PParagraphAttr pAttr) = 0;
  virtual BOOL SetStringAttr(PStringAttr pAttr) = 0;
  virtual BOOL SetTitleAttr(PTitleAttr pAttr) = 0;
  virtual BOOL SetFontSizeLimit(INT nMin, INT nMax) = 0;
  virtual BOOL SetBackgroundColor(COLORREF color) = 0;
  virtual BOOL SetCustomColor(COLORREF* pColors) = 0;
  virtual BOOL SetSampleText(TCHAR* szText) = 0;
  virtual INT ShowDialog(HWND hParent) = 0;
  virtual BOOL GetFontStyle(PFontStyle pStyle) = 0;
  virtual BOOL GetFaceAttr(PFaceAttr pAttr) = 0;
  virtual BOOL GetBorderAttr(PBorderAttr pAttr) = 0;
  virtual BOOL GetShadowAttr(PShadowAttr pAttr) = 0;
  virtual BOOL GetCharAttr(PCharAttr pAttr) = 0;
  virtual BOOL GetParagraphAttr(PParagraphAttr pAttr) = 0;
  virtual BOOL GetStringAttr(PStringAttr pAttr) = 0;
  virtual BOOL GetTitleAttr(PTitleAttr pAttr) = 0;
  virtual BOOL GetCustomColor(COLORREF* pColors) = 0;
  virtual BOOL ModifyStyle(DWORD dwRemove, DWORD dwAdd) = 0;
};

