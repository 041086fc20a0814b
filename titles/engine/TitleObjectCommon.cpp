/*
 * Carries out the operations that title objects share, turning engine results into Python objects.
 * A typical call checks its arguments under the interpreter lock, gives the lock up for the engine
 * work in an inner scope, and builds its result or exception after that scope has ended. Attribute
 * changes follow one path: read the record at the string's first character, edit it, make it the
 * engine's UI record, then apply that to the string's characters. The functions keep no state of
 * their own; what lasts is in the engine, including its UI records.
 */
#include "TitleObjectCommon.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "support/PyCallback.h"

namespace titleobject {

namespace {

// The lock given up for a scope when asked.
class MaybeUnlock {
 public:
  explicit MaybeUnlock(bool bUnlock) {
    if (bUnlock) m_unlock.emplace();
  }

 private:
  std::optional<PyAutoUnlock> m_unlock;
};

// Truncated toward zero, low 8 bits kept (256.0 gives 0, -1.0 gives 255).
BYTE LowByte(float value) {
  if (!std::isfinite(value)) return 0;
  // The remainder is taken before the conversion to int, which would be undefined for large
  // floats. 300.7 gives 300, then 44; -300.5 gives -300, then -44, whose low byte is 212.
  const double t = std::fmod(std::trunc(static_cast<double>(value)), 256.0);
  return static_cast<BYTE>(static_cast<int>(t) & 0xFF);
}

template <class Colours>
void SetColours(Colours& record, COLORREF color, int nColours) {
  // The first two colours are set whatever the count; 3 adds the third, and 4 or more the fourth.
  record.color1 = color;
  record.color2 = color;
  if (nColours > 2) record.color3 = color;
  if (nColours > 3) record.color4 = color;
}

}  // namespace

// Sets a Python exception, so the interpreter lock must be held. The null it returns can be passed
// straight on to the interpreter.
PyObject* Fail(const char* szText) {
  PyErr_SetString(PyExc_RuntimeError, szText);
  return nullptr;
}

void ReleaseEngine(IJex_Title2*& pTitle, bool bUnlock) {
  if (!pTitle) return;
  if (titles::CallGate* pGate = titles::GateOf(pTitle)) {
    // Set before the wait, so that no new operation of the owner can enter while the running one
    // ends.
    pGate->closing = true;
    // A call entered before the flag was set ends first; one that enters
    // after it refuses and lets go at once.
    std::unique_lock<std::recursive_mutex> ended(pGate->busy, std::try_to_lock);
    // The interpreter lock is given up only if there is a call to wait for. Waiting with it held
    // could block forever, since that call may need it to finish.
    if (!ended) {
      PyAutoUnlock unlock;
      ended.lock();
    }
  }
  // Taken out of the object before the lock is given up: a call of another
  // thread then finds no engine instead of the one being released.
  IJex_Title2* const pReleased = pTitle;
  pTitle = nullptr;
  MaybeUnlock unlock(bUnlock);
  // The busy lock went with the block above, so it is not held when this release destroys the
  // engine and its gate.
  ReleaseTitleHost(pReleased);
}

// This and the three functions below return filled records by value. Callers start from them, so a
// getter that leaves its record alone still leaves usable values, and some are passed to
// ChangeWholeString as its starting record.
FontStyle DefaultFontStyle() {
  FontStyle style;
  SetDefaultFontStyle(&style);
  return style;
}
FaceAttr DefaultFace() {
  FaceAttr attr;
  SetDefaultFaceAttr(&attr);
  return attr;
}
BorderAttr DefaultBorder() {
  BorderAttr attr;
  SetDefaultBorderAttr(&attr);
  return attr;
}
ShadowAttr DefaultShadow() {
  ShadowAttr attr;
  SetDefaultShadowAttr(&attr);
  return attr;
}

PyObject* GetStringText(IJex_Title2* pTitle, int nString, bool bUnlock) {
  if (!pTitle) return Fail("Pointer NULL: m_pITitle");
  std::vector<wchar_t> text;
  {
    MaybeUnlock unlock(bUnlock);
    // The first call, without a buffer, asks for the length; the second fills a buffer one unit
    // longer. For n = 5 that is 6 units, the last one kept zero so that wcslen stops inside.
    INT n = pTitle->GetStringText(nString, nullptr);
    if (n < 0) n = 0;  // no such string: no text
    text.assign(static_cast<size_t>(n) + 1, 0);
    if (n > 0) pTitle->GetStringText(nString, text.data());
    text.back() = 0;
  }
  return PyUnicode_FromWideChar(text.data(), static_cast<Py_ssize_t>(std::wcslen(text.data())));
}

PyObject* GetOutputSize(IJex_Title2* pTitle, bool bUnlock) {
  if (!pTitle) return Fail("Pointer NULL: m_pITitle");
  TitleAttr title;
  {
    MaybeUnlock unlock(bUnlock);
    pTitle->GetCurrentTitleAttr(&title);
  }
  return Py_BuildValue("(ii)", title.canvasWidth, title.canvasHeight);
}

PyObject* SaveToBuffer(IJex_Title2* pTitle, bool bUnlock) {
  if (!pTitle) return Fail("Pointer NULL: m_pITitle");
  INT nSize = 0;
  std::vector<BYTE> bytes;
  bool ok = false;
  {
    MaybeUnlock unlock(bUnlock);
    // Asks for the size first, then saves into a block of that size. A failure of either call
    // leaves `ok` false.
    if (pTitle->SaveTitleToBuffer(nullptr, &nSize) >= 0 && nSize >= 0) {
      bytes.assign(static_cast<size_t>(nSize), 0);
      ok = pTitle->SaveTitleToBuffer(bytes.data(), &nSize) >= 0;
    }
  }
  if (!ok) return Fail("SaveTitleToBuffer Fail");
  // The second call may change the size. With 100 bytes allocated, an answer of 80 returns 80
  // bytes, and 120 is cut to 100.
  if (nSize < 0 || static_cast<size_t>(nSize) > bytes.size()) nSize = static_cast<INT>(bytes.size());
  return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(bytes.data()), nSize);
}

PyObject* LoadFromBuffer(IJex_Title2* pTitle, PyObject* pObject, bool bUnlock) {
  if (!pObject || pObject == Py_None) return Fail("Pointer NULL: pBuf");
  if (!pTitle) return Fail("Pointer NULL: m_pITitle");
  char* pBytes = nullptr;
  Py_ssize_t nLength = 0;
  if (PyBytes_AsStringAndSize(pObject, &pBytes, &nLength) < 0) return nullptr;
  // The engine reads the length at the front and that many bytes behind it:
  // a shorter block is refused before it is read.
  uint32_t nAnnounced = 0;
  // Copied because the bytes object gives no alignment for a 32-bit read. An announced length of
  // 10 needs at least 14 bytes in all. The test for 4 comes first, so the subtraction below cannot
  // go negative.
  if (nLength >= 4) std::memcpy(&nAnnounced, pBytes, 4);
  if (nLength < 4 || static_cast<uint64_t>(nLength) - 4 < nAnnounced) return Fail("LoadTitleFromBuffer Fail");
  // The bytes object is held by the caller's arguments while the lock is away.
  {
    MaybeUnlock unlock(bUnlock);
    if (pTitle->LoadTitleFromBuffer(reinterpret_cast<PBYTE>(pBytes)) < 0) {
      // Null marks the failure until the scope ends, as Fail must not be called while the
      // interpreter lock is away.
      pBytes = nullptr;
    } else {
      // Takes the attributes of the first character of string 0 as the UI records, so later
      // changes that go through those records start from the loaded title.
      BorderAttr border = DefaultBorder();
      pTitle->GetCurrentBorderAttr(0, 0, &border);
      pTitle->SetUIBorderAttr(&border);
      ShadowAttr shadow = DefaultShadow();
      pTitle->GetCurrentShadowAttr(0, 0, &shadow);
      pTitle->SetUIShadowAttr(&shadow);
      FaceAttr face = DefaultFace();
      pTitle->GetCurrentFaceAttr(0, 0, &face);
      pTitle->SetUIFaceAttr(&face);
      FontStyle style = DefaultFontStyle();
      pTitle->GetCurrentFontStyle(0, 0, &style);
      pTitle->SetUIFontStyle(&style);
    }
  }
  if (!pBytes) return Fail("LoadTitleFromBuffer Fail");
  return PyLong_FromLong(1);
}

void ScaleCharacters(IJex_Title2* pTitle, float fWidthScale, int nAdded) {
  // The whole record is applied, so spacing and kerning are reset to zero along with the new width
  // scale.
  CharAttr chars;
  chars.charWidthScale = fWidthScale;
  chars.charSpacing = 0.0f;
  chars.isKerning = 0;
  pTitle->SetUICharAttr(&chars);
  const INT nStrings = pTitle->GetStringCount();
  for (INT i = 0; i < nStrings; ++i) pTitle->ChangeToUICharAttr(i, 0, pTitle->GetCharacterCount(i));
  // Strings are numbered, not indexed: after deletions through the engine
  // the object's own string is numbered past the count, and the loop above
  // would leave it drawn at the old canvas's width scale.
  if (nAdded >= nStrings) pTitle->ChangeToUICharAttr(nAdded, 0, pTitle->GetCharacterCount(nAdded));
}

// The first character's records are spread over the whole string, so faces, borders and shadows
// that differed between characters become alike. It makes no Python calls, so it can run with the
// interpreter lock given up.
void ApplyFontStyle(IJex_Title2* pTitle, int nString, BOOL bFace, BOOL bBorder, BOOL bShadow) {
  const INT n = pTitle->GetCharacterCount(nString);
  FaceAttr face = DefaultFace();
  BorderAttr border = DefaultBorder();
  ShadowAttr shadow = DefaultShadow();
  pTitle->GetCurrentFaceAttr(nString, 0, &face);
  pTitle->GetCurrentBorderAttr(nString, 0, &border);
  pTitle->GetCurrentShadowAttr(nString, 0, &shadow);
  face.enable = bFace;
  border.enable = bBorder;
  shadow.enableFace = bShadow;
  shadow.enableBorder = bShadow;
  // The UI record has to be set before the change call, which applies whatever that record holds.
  pTitle->SetUIFaceAttr(&face);
  pTitle->ChangeToUIFaceAttr(nString, 0, n);
  pTitle->SetUIBorderAttr(&border);
  pTitle->ChangeToUIBorderAttr(nString, 0, n);
  pTitle->SetUIShadowAttr(&shadow);
  pTitle->ChangeToUIShadowAttr(nString, 0, n);
}

PyObject* SetFontStyle(IJex_Title2* pTitle, int nString, BOOL bFace, BOOL bBorder, BOOL bShadow) {
  if (!pTitle) return Fail("Pointer NULL: m_pITitle");
  {
    PyAutoUnlock unlock;
    ApplyFontStyle(pTitle, nString, bFace, bBorder, bShadow);
  }
  return PyLong_FromLong(1);
}

PyObject* SetTextOpacity(IJex_Title2* pTitle, int nString, float fFace, float fBorder, float fShadow) {
  if (!pTitle) return Fail("Pointer NULL: m_pITitle");
  {
    PyAutoUnlock unlock;
    const INT n = pTitle->GetCharacterCount(nString);
    FaceAttr face = DefaultFace();
    BorderAttr border = DefaultBorder();
    ShadowAttr shadow = DefaultShadow();
    pTitle->GetCurrentFaceAttr(nString, 0, &face);
    pTitle->GetCurrentBorderAttr(nString, 0, &border);
    pTitle->GetCurrentShadowAttr(nString, 0, &shadow);
    // Opacity is on the scale 0 to 255 with the fraction dropped: 128.9 is stored as 128.
    face.alpha = LowByte(fFace);
    border.alpha = LowByte(fBorder);
    shadow.alpha = LowByte(fShadow);
    pTitle->SetUIFaceAttr(&face);
    pTitle->ChangeToUIFaceAttr(nString, 0, n);
    pTitle->SetUIBorderAttr(&border);
    pTitle->ChangeToUIBorderAttr(nString, 0, n);
    pTitle->SetUIShadowAttr(&shadow);
    pTitle->ChangeToUIShadowAttr(nString, 0, n);
  }
  return PyLong_FromLong(1);
}

PyObject* SetShadowDistance(IJex_Title2* pTitle, int nString, float fDistance) {
  if (!pTitle) return Fail("Pointer NULL: m_pITitle");
  {
    PyAutoUnlock unlock;
    // One distance serves both axes: 5.0 gives an offset of (5, 5). The other shadow members stay
    // as they were read.
    ChangeWholeString(pTitle, nString, &DefaultShadow, &IJex_Title2::GetCurrentShadowAttr,
                      &IJex_Title2::SetUIShadowAttr, &IJex_Title2::ChangeToUIShadowAttr,
                      [&](ShadowAttr& shadow) { shadow.offsetX = shadow.offsetY = fDistance; });
  }
  return PyLong_FromLong(1);
}

PyObject* SetFontShapeStyle(IJex_Title2* pTitle, int nString, BOOL bBold, BOOL bItalic) {
  if (!pTitle) return Fail("Pointer NULL: m_pITitle");
  {
    PyAutoUnlock unlock;
    // Only the two shape flags are edited, so the other members of the style pass through as read.
    ChangeFontStyle(pTitle, nString, [&](FontStyle& style) {
      style.bold = bBold;
      style.italic = bItalic;
    });
  }
  return PyLong_FromLong(1);
}

PyObject* SetFontColor(IJex_Title2* pTitle, int nString, COLORREF color, int nColours) {
  if (!pTitle) return Fail("Pointer NULL: m_pITitle");
  {
    PyAutoUnlock unlock;
    // With `nColours` at 2, the third and fourth face colours keep the values read from the
    // string.
    ChangeWholeString(pTitle, nString, &DefaultFace, &IJex_Title2::GetCurrentFaceAttr, &IJex_Title2::SetUIFaceAttr,
                      &IJex_Title2::ChangeToUIFaceAttr,
                      [&](FaceAttr& face) { SetColours(face, color, nColours); });
  }
  return PyLong_FromLong(1);
}

PyObject* SetBorderColor(IJex_Title2* pTitle, int nString, COLORREF color, int nColours) {
  if (!pTitle) return Fail("Pointer NULL: m_pITitle");
  {
    PyAutoUnlock unlock;
    ChangeWholeString(pTitle, nString, &DefaultBorder, &IJex_Title2::GetCurrentBorderAttr,
                      &IJex_Title2::SetUIBorderAttr, &IJex_Title2::ChangeToUIBorderAttr,
                      [&](BorderAttr& border) { SetColours(border, color, nColours); });
  }
  return PyLong_FromLong(1);
}

}  // namespace titleobject
