/*
 * Keeps a title's style records and lets the user edit some of them in the application's shared
 * font panel. ShowDialog seeds the panel from the records, with a FontView for the toggles and
 * colours and a FontPanelDelegate for the font, then blocks in a modal run. The delegate's
 * confirmRequest stops that run, and ShowDialog then reads both helpers back into the records;
 * cancelling or closing aborts it and the records stay unchanged. Callers move whole records in
 * and out with the Set and Get methods around that call.
 */
#include "FontDialog.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "JexTextStorage.h"
#include "support/CallTrace.h"
#include "support/CocoaHelper.h"
#include "support/DebugLog.h"

namespace {

// Copies a whole record between the dialog and a caller; no record, no copy.
template <class T>
BOOL CopyRecord(T* pTo, const T* pFrom) {
  // Either pointer being null gives 0 with nothing written, and the Set and Get methods return
  // that answer.
  if (!pTo || !pFrom) return 0;
  std::memcpy(static_cast<void*>(pTo), pFrom, sizeof(T));
  return 1;
}

template <class T>
void ZeroRecord(T& record) {
  // Works on raw bytes, so padding and any default member values are cleared too.
  std::memset(static_cast<void*>(&record), 0, sizeof(T));
}

}  // namespace

ICFontDialog::ICFontDialog() { VxCallTrace trace("ICFontDialog::ICFontDialog()"); }
ICFontDialog::~ICFontDialog() { VxCallTrace trace("virtual ICFontDialog::~ICFontDialog()"); }

// The records are filled before the object is handed out, so a Get before any Set returns the
// starting style.
CFontDialog::CFontDialog() {
  VxCallTrace trace("CFontDialog::CFontDialog()");
  DefaultAttributes();
}

CFontDialog::~CFontDialog() { VxCallTrace trace("virtual CFontDialog::~CFontDialog()"); }

void CFontDialog::DefaultAttributes() {
  VxCallTrace trace("VOID CFontDialog::DefaultAttributes()");
  // The engine's starting style, then the other records zeroed.
  SetStartingAttributes(m_font, m_face, m_border, m_shadow, m_char);
  ZeroRecord(m_string);
  ZeroRecord(m_paragraph);
  // Overrides the initialisers tagTitleAttr carries, so canvas size, stride and frame rate are 0
  // here; the four values below are the ones set again.
  ZeroRecord(m_title);
  m_title.widthRatio = m_title.heightRatio = 1.0f;
  m_title.useCharBuffer = 1;
  m_title.threadCount = 1;
}

// Takes no path: the argument is ignored and the answer is 0.
BOOL CFontDialog::SetResourcePath(TCHAR*) {
  VxCallTrace trace("virtual BOOL CFontDialog::SetResourcePath(TCHAR *)");
  return 0;
}
BOOL CFontDialog::SetJexTitlePath(TCHAR*) {
  VxCallTrace trace("virtual BOOL CFontDialog::SetJexTitlePath(TCHAR *)");
  return 0;
}
// Overwrites the record that ShowDialog seeds the panel with, so it takes effect at the next run.
BOOL CFontDialog::SetFontStyle(PFontStyle p) {
  VxCallTrace trace("virtual BOOL CFontDialog::SetFontStyle(PFontStyle)");
  return CopyRecord(&m_font, p);
}
BOOL CFontDialog::SetFaceAttr(PFaceAttr p) {
  VxCallTrace trace("virtual BOOL CFontDialog::SetFaceAttr(PFaceAttr)");
  return CopyRecord(&m_face, p);
}
BOOL CFontDialog::SetBorderAttr(PBorderAttr p) {
  VxCallTrace trace("virtual BOOL CFontDialog::SetBorderAttr(PBorderAttr)");
  return CopyRecord(&m_border, p);
}
BOOL CFontDialog::SetShadowAttr(PShadowAttr p) {
  VxCallTrace trace("virtual BOOL CFontDialog::SetShadowAttr(PShadowAttr)");
  return CopyRecord(&m_shadow, p);
}
BOOL CFontDialog::SetCharAttr(PCharAttr p) {
  VxCallTrace trace("virtual BOOL CFontDialog::SetCharAttr(PCharAttr)");
  return CopyRecord(&m_char, p);
}
BOOL CFontDialog::SetParagraphAttr(PParagraphAttr p) {
  VxCallTrace trace("virtual BOOL CFontDialog::SetParagraphAttr(PParagraphAttr)");
  return CopyRecord(&m_paragraph, p);
}
BOOL CFontDialog::SetStringAttr(PStringAttr p) {
  VxCallTrace trace("virtual BOOL CFontDialog::SetStringAttr(PStringAttr)");
  return CopyRecord(&m_string, p);
}
BOOL CFontDialog::SetTitleAttr(PTitleAttr p) {
  VxCallTrace trace("virtual BOOL CFontDialog::SetTitleAttr(PTitleAttr)");
  return CopyRecord(&m_title, p);
}
BOOL CFontDialog::SetFontSizeLimit(INT, INT) {
  VxCallTrace trace("virtual BOOL CFontDialog::SetFontSizeLimit(INT, INT)");
  return 0;
}
BOOL CFontDialog::SetBackgroundColor(COLORREF) {
  VxCallTrace trace("virtual BOOL CFontDialog::SetBackgroundColor(COLORREF)");
  return 0;
}
BOOL CFontDialog::SetCustomColor(COLORREF*) {
  VxCallTrace trace("virtual BOOL CFontDialog::SetCustomColor(COLORREF *)");
  return 0;
}
BOOL CFontDialog::SetSampleText(TCHAR*) {
  VxCallTrace trace("virtual BOOL CFontDialog::SetSampleText(TCHAR *)");
  return 0;
}

// Builds a fresh FontView for each call and sets it from the current records, so toggles left over
// from an earlier cancelled run do not show up again. Answers null, with no view made, when there
// is no panel.
vxpanels::FontPanel* CFontDialog::getFontPanel() {
  vxpanels::FontPanel* panel = vxpanels::FontManager::shared().fontPanel(true);
  if (!panel) return nullptr;
  auto view = std::make_shared<FontView>();
  view->textBtn()->setState(m_face.enable ? 1 : 0);
  view->shadowBtn()->setState(m_shadow.enableFace ? 1 : 0);
  view->borderBtn()->setState(m_border.enable ? 1 : 0);
  // The wells show color1 alone; the other colours of a record are neither shown nor changed by
  // the dialog.
  view->textColorWell()->setColor(ColorFromColorRef(m_face.color1));
  view->shadowColorWell()->setColor(ColorFromColorRef(m_shadow.color1));
  view->borderColorWell()->setColor(ColorFromColorRef(m_border.color1));
  // Moves this function's reference into the panel; ShowDialog later reaches the view through
  // accessoryView.
  panel->setAccessoryView(std::move(view));
  return panel;
}

// Answers 1 when the user confirmed and the records were updated, and 2 when there is no panel or
// the run ended any other way.
INT CFontDialog::ShowDialog(HWND) {
  static const char kSignature[] = "virtual INT CFontDialog::ShowDialog(HWND)";
  dprintf("FUNCTION : %s%s", kSignature, "() entry");
  vxpanels::FontPanel* panel = getFontPanel();
  auto delegate = std::make_unique<FontPanelDelegate>();
  if (!panel) {
    dprintf("%s: fontPanel/fontPanelDelegate is nil", "ShowDialog");
    return 2;
  }
  // The panel gets a plain pointer while this function keeps ownership, so the pointer has to be
  // taken back before the function returns.
  panel->setDelegate(delegate.get());
  // Comes before the run, so that the delegate already holds the dialog's font if the user
  // confirms without touching it.
  delegate->applyFontAttribute(&m_font);
  // Blocks here until one of the delegate's methods stops or aborts the run.
  const int result = vxpanels::Application::shared().runModalForWindow(*panel);
  dprintf("%s: result = %d", "ShowDialog", result);
  // The colour panel is shared as well and may have been opened from a well; it is hidden
  // whichever way the run ended.
  vxpanels::ColorPanel::sharedColorPanel().orderOut();
  INT answer = 2;
  if (result == vxpanels::Application::kRunStoppedResponse) {
    // No selected font (the face the font member names is not installed):
    // the name and size stay as they are.
    if (const vxdraw::VxFontRef& font = delegate->selectedFont()) {
      const std::wstring name = CocoaHelper::convertUtf8StringToCppStdWString(font->PostScriptName().c_str());
      // Cleared in full first, so a shorter new name leaves no tail of the old one.
      std::memset(m_font.faceName, 0, sizeof m_font.faceName);
      // Copies at most 64 characters: a name of 70 is cut to 64 and then fills the field with no
      // terminator.
      std::memcpy(m_font.faceName, name.data(), std::min(name.size(), size_t(LF_FACESIZE)) * sizeof(wchar_t));
      m_font.height = static_cast<FLOAT>(font->PointSize());
    }
    // The panel is the application's shared one: should its accessory view
    // have been replaced during the run (or taken away), no toggle is read
    // through a view of another kind.
    if (auto* view = dynamic_cast<FontView*>(panel->accessoryView())) {
      // A state other than 1 counts as off.
      m_face.enable = view->textBtn()->state() == 1;
      m_face.color1 = ColorRefFromColor(view->textColorWell()->color());
      m_shadow.enableFace = view->shadowBtn()->state() == 1;
      m_shadow.color1 = ColorRefFromColor(view->shadowColorWell()->color());
      m_border.enable = view->borderBtn()->state() == 1;
      m_border.color1 = ColorRefFromColor(view->borderColorWell()->color());
    }
    // One unit longer than the field and zeroed, so that %ls finds a terminator even behind a name
    // of 64 characters.
    wchar_t shown[LF_FACESIZE + 1] = {};
    std::memcpy(shown, m_font.faceName, sizeof m_font.faceName);
    dprintf("%s: faceName = %ls, size = %f", "ShowDialog", shown, static_cast<double>(m_font.height));
    answer = 1;
  }
  // The delegate is destroyed when this function returns, but the shared panel lives on and would
  // otherwise keep a dangling pointer.
  panel->setDelegate(nullptr);
  dprintf("FUNCTION : %s%s", kSignature, "() end");
  return answer;
}

// Gives back the font as last set or confirmed; a cancelled run leaves it as it was.
BOOL CFontDialog::GetFontStyle(PFontStyle p) {
  VxCallTrace trace("virtual BOOL CFontDialog::GetFontStyle(PFontStyle)");
  return CopyRecord(p, &m_font);
}
BOOL CFontDialog::GetFaceAttr(PFaceAttr p) {
  VxCallTrace trace("virtual BOOL CFontDialog::GetFaceAttr(PFaceAttr)");
  return CopyRecord(p, &m_face);
}
BOOL CFontDialog::GetBorderAttr(PBorderAttr p) {
  VxCallTrace trace("virtual BOOL CFontDialog::GetBorderAttr(PBorderAttr)");
  return CopyRecord(p, &m_border);
}
BOOL CFontDialog::GetShadowAttr(PShadowAttr p) {
  VxCallTrace trace("virtual BOOL CFontDialog::GetShadowAttr(PShadowAttr)");
  return CopyRecord(p, &m_shadow);
}
BOOL CFontDialog::GetCharAttr(PCharAttr p) {
  VxCallTrace trace("virtual BOOL CFontDialog::GetCharAttr(PCharAttr)");
  return CopyRecord(p, &m_char);
}
BOOL CFontDialog::GetParagraphAttr(PParagraphAttr p) {
  VxCallTrace trace("virtual BOOL CFontDialog::GetParagraphAttr(PParagraphAttr)");
  return CopyRecord(p, &m_paragraph);
}
BOOL CFontDialog::GetStringAttr(PStringAttr p) {
  VxCallTrace trace("virtual BOOL CFontDialog::GetStringAttr(PStringAttr)");
  return CopyRecord(p, &m_string);
}
BOOL CFontDialog::GetTitleAttr(PTitleAttr p) {
  VxCallTrace trace("virtual BOOL CFontDialog::GetTitleAttr(PTitleAttr)");
  return CopyRecord(p, &m_title);
}
BOOL CFontDialog::GetCustomColor(COLORREF*) {
  VxCallTrace trace("virtual BOOL CFontDialog::GetCustomColor(COLORREF *)");
  return 0;
}
BOOL CFontDialog::ModifyStyle(DWORD, DWORD) {
  VxCallTrace trace("virtual BOOL CFontDialog::ModifyStyle(DWORD, DWORD)");
  return 0;
}

// Exported under its plain C name. The object comes from new, and its owner returns it through
// ReleaseTitleFontDialog.
extern "C" __attribute__((visibility("default"))) ICFontDialog* GetTitleFontDialog() {
  VxCallTrace trace("ICFontDialog *GetTitleFontDialog()");
  return new CFontDialog();
}

extern "C" __attribute__((visibility("default"))) BOOL ReleaseTitleFontDialog(ICFontDialog* pDialog) {
  VxCallTrace trace("BOOL ReleaseTitleFontDialog(ICFontDialog *)");
  // Null is accepted, since deleting it does nothing, and also answers 1.
  delete pDialog;
  return 1;
}

namespace {

// Creates a button and adds it to parent; the returned reference lets FontView place it and read
// its state later.
std::shared_ptr<vxpanels::Button> MakeButton(vxpanels::View& parent, int type, const char* title,
                                             const char* action) {
  auto button = std::make_shared<vxpanels::Button>();
  button->setButtonType(type);
  button->setTitle(title);
  // Switches pass null here: their state is read after the run, so they trigger nothing when
  // clicked.
  if (action) button->setAction(action);
  parent.addSubview(button);
  return button;
}

std::shared_ptr<vxpanels::ColorWell> MakeWell(vxpanels::View& parent) {
  auto well = std::make_shared<vxpanels::ColorWell>();
  parent.addSubview(well);
  return well;
}

// One 8-bit component of a well's colour: x 255, truncated, low 8 bits. A
// product that is not a number or lies past the 64-bit range gives 0:
// converting it to an integer is undefined and could answer any value.
COLORREF Component(double value) {
  const double scaled = value * 255.0;
  if (!std::isfinite(scaled) || std::fabs(scaled) >= 9223372036854775808.0) return 0;
  // Keeping the low 8 bits wraps values outside 0 to 1 instead of clamping them: 0.5 gives 127.5
  // and so 127, 1.0 gives 255, but 2.0 gives 510 and so 254.
  return static_cast<COLORREF>(static_cast<long long>(scaled) & 0xFF);
}

}  // namespace

// Turns the three low bytes into components from 0 to 1 with full opacity; bits above 23 are
// dropped. 0xFF becomes red 1.0 with green and blue 0, and ColorRefFromColor turns that back into
// 0xFF.
vxpanels::CalibratedColor ColorFromColorRef(COLORREF color) {
  const float kScale = 0.003921568859368563f;
  const float r = static_cast<float>(color & 0xFF) * kScale;
  const float g = static_cast<float>((color >> 8) & 0xFF) * kScale;
  const float b = static_cast<float>((color >> 16) & 0xFF) * kScale;
  return vxpanels::CalibratedColor::colorWithCalibratedRed(r, g, b, 1.0);
}

COLORREF ColorRefFromColor(const vxpanels::CalibratedColor& color) {
  // The shifts bind tighter than the ors. Red 1.0, green 0.5 and blue 0 give 0xFF | 127 << 8,
  // which is 0x7FFF; the opacity is not kept.
  return Component(color.red) | Component(color.green) << 8 | Component(color.blue) << 16;
}

// Creates the controls first and then lays them out in a 445 by 75 view: three rows 25 apart, each
// with a switch and its colour well, and the two push buttons side by side.
FontView::FontView() {
  using vxpanels::Button;
  m_textBtn = MakeButton(*this, Button::kSwitchButton, "Text", nullptr);
  m_shadowBtn = MakeButton(*this, Button::kSwitchButton, "Shadow", nullptr);
  m_borderBtn = MakeButton(*this, Button::kSwitchButton, "Border", nullptr);
  m_textColorWell = MakeWell(*this);
  m_shadowColorWell = MakeWell(*this);
  m_borderColorWell = MakeWell(*this);
  // The action strings match the delegate's cancelRequest and confirmRequest, which end the modal
  // run.
  m_cancelBtn = MakeButton(*this, Button::kPushOnPushOffButton, "Cancel", "cancelRequest:");
  m_okBtn = MakeButton(*this, Button::kPushOnPushOffButton, "Confirm", "confirmRequest:");
  setFrame({0, 0, 445, 75});
  m_textBtn->setFrame({5, 55, 90, 15});
  m_shadowBtn->setFrame({5, 30, 90, 15});
  m_borderBtn->setFrame({5, 5, 90, 15});
  m_textColorWell->setFrame({100, 55, 40, 15});
  m_shadowColorWell->setFrame({100, 30, 40, 15});
  m_borderColorWell->setFrame({100, 5, 40, 15});
  // Cancel spans 295 to 365 and this button 370 to 440, which leaves a gap of 5 between them and
  // at the edge of the view.
  m_okBtn->setFrame({370, 5, 70, 20});
  m_cancelBtn->setFrame({295, 5, 70, 20});
}

// Gives changeFont a font to convert until applyFontAttribute supplies the dialog's own.
FontPanelDelegate::FontPanelDelegate() : m_selectedFont(vxdraw::VxFont::FontWithName("Helvetica", 12.0)) {}

// Makes the style's font the current one for both the delegate, which ShowDialog reads after the
// run, and the font manager. A null style changes nothing.
void FontPanelDelegate::applyFontAttribute(const tagFontStyle* pStyle) {
  if (!pStyle) return;
  // A name of 64 characters fills the field with no terminator: the read
  // stops at the field's end rather than running into the next fields.
  size_t n = 0;
  while (n < LF_FACESIZE && pStyle->faceName[n]) ++n;
  // Copies exactly the n characters found; the wstring adds the terminator that c_str() needs
  // below.
  const std::wstring wide(pStyle->faceName, n);
  vxdraw::VxFontRef font = vxdraw::VxFont::FontWithName(convertWideCharStringToCppStdString(wide.c_str()),
                                                        pStyle->height);
  // Bold and italic are separate bits, so a style with both asks for both; with neither, the
  // conversion gets 0.
  unsigned traits = 0;
  if (pStyle->bold) traits |= vxdraw::VxFont::kBoldTrait;
  if (pStyle->italic) traits |= vxdraw::VxFont::kItalicTrait;
  vxpanels::FontManager& manager = vxpanels::FontManager::shared();
  font = manager.convertFontToHaveTrait(font, traits);
  setFont(font);
  // Tells the manager about the same font, so that the panel and the delegate start from one
  // selection.
  manager.setSelectedFont(font, false);
}

void FontPanelDelegate::changeFont(vxpanels::FontManager* sender) {
  if (!sender) {
    dprintf("%s: sender is nil", "-[FontPanelDelegate changeFont:]");
    return;
  }
  // The result becomes the base for the next change, so successive picks of face and size build on
  // each other.
  setFont(sender->convertFont(m_selectedFont));
}

// Hides the window, then stops the run, which is the ending ShowDialog takes as confirmed. A null
// sender, or one without a window, skips the hiding but still ends the run.
void FontPanelDelegate::confirmRequest(vxpanels::View* sender) {
  if (sender && sender->window()) sender->window()->orderOut();
  vxpanels::Application::shared().stopModal();
}

void FontPanelDelegate::cancelRequest(vxpanels::View* sender) {
  if (sender && sender->window()) sender->window()->orderOut();
  // Aborting gives a result other than the stopped one, so ShowDialog stores nothing and answers
  // 2.
  vxpanels::Application::shared().abortModal();
}

// Closing the window counts as cancelling; without this the modal run would go on with its window
// gone.
void FontPanelDelegate::windowWillClose() { vxpanels::Application::shared().abortModal(); }

unsigned FontPanelDelegate::validModesForFontPanel(vxpanels::FontPanel*) {
  // The bits are joined to offer the face, size and collection parts of the panel and no others.
  return vxpanels::FontPanel::kFaceModeMask | vxpanels::FontPanel::kSizeModeMask |
         vxpanels::FontPanel::kCollectionModeMask;
}

// The path argument is not used here; GetFontDialog passes one on.
FontDialog::FontDialog(WCHAR*) : m_pDialog(GetTitleFontDialog()) {}

FontDialog::~FontDialog() { ReleaseTitleFontDialog(m_pDialog); }

ICFontDialog* FontDialog::GetFontDialog(WCHAR* szPath) {
  if (m_pDialog && szPath) {
    std::string path = convertWideCharStringToCppStdString(szPath);
    // The characters belong to a local string that ends with this block, so SetResourcePath may
    // use the pointer during the call but not store it.
    m_pDialog->SetResourcePath(&path[0]);
  }
  // Lent to the caller: the destructor above releases the dialog, so the pointer must not outlive
  // this wrapper.
  return m_pDialog;
}
