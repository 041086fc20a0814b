/*
 * Keeps eight title records for a font dialog and hands them in and out as whole copies, without
 * driving a panel. The constructor fills the records through DefaultAttributes; after that a Set
 * method replaces one record and the matching Get method copies it back out. Callers get the
 * object from GetTitleFontDialog and give it back to ReleaseTitleFontDialog, or let a FontDialog
 * wrapper do both in its constructor and destructor. Settings that have no record behind them are
 * accepted and answered with 0.
 */
#include "FontDialog.h"

#include <cstring>
#include <string>

#include "support/CallTrace.h"
#include "support/CocoaHelper.h"
#include "support/DebugLog.h"

namespace {

// Copies a whole record between the dialog and a caller; no record, no copy.
template <class T>
BOOL CopyRecord(T* pTo, const T* pFrom) {
  // A null on either side answers 0 and leaves the destination as it was; the Set and Get methods
  // pass this answer on to their callers.
  if (!pTo || !pFrom) return 0;
  // Padding travels with the fields. The cast to void* keeps compilers from warning about a raw
  // copy over a type with member initialisers, such as tagTitleAttr.
  std::memcpy(static_cast<void*>(pTo), pFrom, sizeof(T));
  return 1;
}

template <class T>
void ZeroRecord(T& record) {
  // Clears padding as well as fields, and overrides any member initialisers the type has.
  std::memset(static_cast<void*>(&record), 0, sizeof(T));
}

}  // namespace

// The trace object is a named local, so it lives until the body ends; an unnamed temporary would
// be destroyed at once.
ICFontDialog::ICFontDialog() { VxCallTrace trace("ICFontDialog::ICFontDialog()"); }
ICFontDialog::~ICFontDialog() { VxCallTrace trace("virtual ICFontDialog::~ICFontDialog()"); }

CFontDialog::CFontDialog() {
  VxCallTrace trace("CFontDialog::CFontDialog()");
  DefaultAttributes();
}

CFontDialog::~CFontDialog() { VxCallTrace trace("virtual CFontDialog::~CFontDialog()"); }

// Zeroes the records first and then sets the fields that start at something else, so a field not
// named below, such as color3 or maxCharH, starts at 0.
void CFontDialog::DefaultAttributes() {
  VxCallTrace trace("VOID CFontDialog::DefaultAttributes()");
  ZeroRecord(m_font);
  ZeroRecord(m_face);
  ZeroRecord(m_border);
  ZeroRecord(m_shadow);
  ZeroRecord(m_char);
  ZeroRecord(m_string);
  ZeroRecord(m_paragraph);
  // Also wipes the record's own defaults: canvasWidth becomes 0 here, not 320. The ratios,
  // useCharBuffer and threadCount are put back below.
  ZeroRecord(m_title);
  static const wchar_t kFace[] = L"Helvetica";
  // Copies the terminator too, 10 units for the 9 letters of "Helvetica".
  std::memcpy(m_font.faceName, kFace, sizeof(kFace));
  m_font.height = 24.0f;
  m_face.enable = 1;
  m_face.color1 = m_face.color2 = 0xFFFFFF;
  m_face.alpha = 255;
  m_border.enable = 1;
  m_border.size = 3;
  // Red in the low byte, so the border starts pure red; the face above starts white.
  m_border.color1 = m_border.color2 = 0xFF;
  m_border.alpha = 255;
  // The face's shadow is on, while enableBorder keeps its zero.
  m_shadow.enableFace = 1;
  m_shadow.alpha = 128;
  m_shadow.blurRadius = 3;
  m_shadow.offsetX = m_shadow.offsetY = 3.0f;
  m_char.charWidthScale = 1.0f;
  m_title.widthRatio = m_title.heightRatio = 1.0f;
  m_title.useCharBuffer = 1;
  m_title.threadCount = 1;
}

// The path is ignored, and 0 tells the caller that it was not taken.
BOOL CFontDialog::SetResourcePath(TCHAR*) {
  VxCallTrace trace("virtual BOOL CFontDialog::SetResourcePath(TCHAR *)");
  return 0;
}
BOOL CFontDialog::SetJexTitlePath(TCHAR*) {
  VxCallTrace trace("virtual BOOL CFontDialog::SetJexTitlePath(TCHAR *)");
  return 0;
}
// Replaces the whole record, so a caller that wants to change one field reads the record with
// GetFontStyle first. Field values are taken as they come.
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
// There is no record for a size limit: both numbers are dropped and the answer is 0, as for the
// colour and sample text setters below.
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

// No display is driven by this build: the run ends at once as a panel
// closed by its close box (aborted), and nothing is stored.
INT CFontDialog::ShowDialog(HWND) {
  VxCallTrace trace("virtual INT CFontDialog::ShowDialog(HWND)");
  const int result = -1001;
  // The -1001 goes to the log line alone; the caller gets 2.
  dprintf("%s: result = %d", "ShowDialog", result);
  return 2;
}

// The mirror of SetFontStyle: the caller's record is the destination and receives a copy, so later
// changes to the dialog do not reach it.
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
// Writes nothing through the pointer, so the caller's colours stay as they were.
BOOL CFontDialog::GetCustomColor(COLORREF*) {
  VxCallTrace trace("virtual BOOL CFontDialog::GetCustomColor(COLORREF *)");
  return 0;
}
BOOL CFontDialog::ModifyStyle(DWORD, DWORD) {
  VxCallTrace trace("virtual BOOL CFontDialog::ModifyStyle(DWORD, DWORD)");
  return 0;
}

// C linkage keeps the exported name unmangled, and the visibility attribute exports it even from a
// library built with hidden symbols.
extern "C" __attribute__((visibility("default"))) ICFontDialog* GetTitleFontDialog() {
  VxCallTrace trace("ICFontDialog *GetTitleFontDialog()");
  // The caller owns the object and hands it to ReleaseTitleFontDialog.
  return new CFontDialog();
}

extern "C" __attribute__((visibility("default"))) BOOL ReleaseTitleFontDialog(ICFontDialog* pDialog) {
  VxCallTrace trace("BOOL ReleaseTitleFontDialog(ICFontDialog *)");
  // Deleting null does nothing, so a null pointer also answers 1. The delete goes through the
  // interface type, which needs a virtual destructor for CFontDialog's own to run.
  delete pDialog;
  return 1;
}

// The argument is unnamed and unused; a path reaches the dialog through GetFontDialog.
FontDialog::FontDialog(WCHAR*) : m_pDialog(GetTitleFontDialog()) {}

FontDialog::~FontDialog() { ReleaseTitleFontDialog(m_pDialog); }

ICFontDialog* FontDialog::GetFontDialog(WCHAR* szPath) {
  if (m_pDialog && szPath) {
    std::string path = convertWideCharStringToCppStdString(szPath);
    // SetResourcePath takes a pointer to writable characters, hence &path[0]. The string dies at
    // the end of this block, so the callee must not keep the pointer.
    m_pDialog->SetResourcePath(&path[0]);
  }
  // The wrapper still owns the dialog and releases it in its destructor; callers just borrow the
  // pointer.
  return m_pDialog;
}
