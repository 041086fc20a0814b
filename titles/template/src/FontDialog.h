// The title font dialog's interface: the slots in this order (callers in
// other modules reach them by position), the virtual destructor first.
#pragma once

#include <memory>

#include "platform/FontPanel.h"
#include "titles/TitleRecords.h"

class ICFontDialog {
 public:
  ICFontDialog();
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

// The dialog: a working copy of eight title records that the template
// object copies a string's look into and back out of; `ShowDialog` runs the
// font panel modally over them.
class CFontDialog : public ICFontDialog {
 public:
  CFontDialog();
  ~CFontDialog() override;
  BOOL SetResourcePath(TCHAR* szPath) override;
  BOOL SetJexTitlePath(TCHAR* szPath) override;
  BOOL SetFontStyle(PFontStyle pStyle) override;
  BOOL SetFaceAttr(PFaceAttr pAttr) override;
  BOOL SetBorderAttr(PBorderAttr pAttr) override;
  BOOL SetShadowAttr(PShadowAttr pAttr) override;
  BOOL SetCharAttr(PCharAttr pAttr) override;
  BOOL SetParagraphAttr(PParagraphAttr pAttr) override;
  BOOL SetStringAttr(PStringAttr pAttr) override;
  BOOL SetTitleAttr(PTitleAttr pAttr) override;
  BOOL SetFontSizeLimit(INT nMin, INT nMax) override;
  BOOL SetBackgroundColor(COLORREF color) override;
  BOOL SetCustomColor(COLORREF* pColors) override;
  BOOL SetSampleText(TCHAR* szText) override;
  INT ShowDialog(HWND hParent) override;
  BOOL GetFontStyle(PFontStyle pStyle) override;
  BOOL GetFaceAttr(PFaceAttr pAttr) override;
  BOOL GetBorderAttr(PBorderAttr pAttr) override;
  BOOL GetShadowAttr(PShadowAttr pAttr) override;
  BOOL GetCharAttr(PCharAttr pAttr) override;
  BOOL GetParagraphAttr(PParagraphAttr pAttr) override;
  BOOL GetStringAttr(PStringAttr pAttr) override;
  BOOL GetTitleAttr(PTitleAttr pAttr) override;
  BOOL GetCustomColor(COLORREF* pColors) override;
  BOOL ModifyStyle(DWORD dwRemove, DWORD dwAdd) override;

 private:
  void DefaultAttributes();
  vxpanels::FontPanel* getFontPanel();

  FontStyle m_font;
  FaceAttr m_face;
  BorderAttr m_border;
  ShadowAttr m_shadow;
  CharAttr m_char;
  StringAttr m_string;
  ParagraphAttr m_paragraph;
  TitleAttr m_title;
};

// The font panel's accessory view: the text, shadow and border check boxes
// with their colour wells, and the Cancel and Confirm buttons.
class FontView : public vxpanels::View {
 public:
  FontView();
  const std::shared_ptr<vxpanels::Button>& textBtn() const { return m_textBtn; }
  const std::shared_ptr<vxpanels::Button>& shadowBtn() const { return m_shadowBtn; }
  const std::shared_ptr<vxpanels::Button>& borderBtn() const { return m_borderBtn; }
  const std::shared_ptr<vxpanels::Button>& okBtn() const { return m_okBtn; }
  const std::shared_ptr<vxpanels::Button>& cancelBtn() const { return m_cancelBtn; }
  const std::shared_ptr<vxpanels::ColorWell>& textColorWell() const { return m_textColorWell; }
  const std::shared_ptr<vxpanels::ColorWell>& shadowColorWell() const { return m_shadowColorWell; }
  const std::shared_ptr<vxpanels::ColorWell>& borderColorWell() const { return m_borderColorWell; }

 private:
  std::shared_ptr<vxpanels::Button> m_textBtn, m_shadowBtn, m_borderBtn, m_okBtn, m_cancelBtn;
  std::shared_ptr<vxpanels::ColorWell> m_textColorWell, m_shadowColorWell, m_borderColorWell;
};

// Follows the font the user picks in the panel and ends its modal run.
class FontPanelDelegate : public vxpanels::FontPanelDelegateBase {
 public:
  FontPanelDelegate();
  void setFont(vxdraw::VxFontRef font) { m_selectedFont = std::move(font); }
  const vxdraw::VxFontRef& selectedFont() const { return m_selectedFont; }
  void applyFontAttribute(const tagFontStyle* pStyle);
  void changeFont(vxpanels::FontManager* sender) override;
  void confirmRequest(vxpanels::View* sender) override;
  void cancelRequest(vxpanels::View* sender) override;
  void windowWillClose() override;
  unsigned validModesForFontPanel(vxpanels::FontPanel* panel) override;

 private:
  vxdraw::VxFontRef m_selectedFont;
};

// Colours between title records and colour wells.
vxpanels::CalibratedColor ColorFromColorRef(COLORREF color);
COLORREF ColorRefFromColor(const vxpanels::CalibratedColor& color);

// The script holder of one dialog.
class FontDialog {
 public:
  explicit FontDialog(WCHAR* szName = nullptr);
  ~FontDialog();
  FontDialog(const FontDialog&) = delete;
  FontDialog& operator=(const FontDialog&) = delete;
  // The dialog, not handed over; a path given becomes its resource path.
  ICFontDialog* GetFontDialog(WCHAR* szPath = nullptr);

 private:
  void* m_pReserved = nullptr;
  ICFontDialog* m_pDialog = nullptr;
};

extern "C" {
ICFontDialog* GetTitleFontDialog();
BOOL ReleaseTitleFontDialog(ICFontDialog* pDialog);
}
