// What the two title objects (the template object and the title text
// object) do alike over their engine: text, canvas size, saving and
// loading, and the style setters across a whole string. Operations that
// answer a script return a new script value, or null with the script
// exception set; `bUnlock` gives the interpreter lock up around the engine
// calls (exceptions are set with it held).
#pragma once

#include <Python.h>

#include "TitleCallGate.h"
#include "titles/IJexTitle2.h"

// The first line of each operation of a title object over its engine
// `pTitle` (TitleCallGate.h): while another thread's call holds the engine,
// or once the object's destruction has begun, the operation raises
// RuntimeError with the busy text and returns `answer`, touching nothing.
#define VX_TITLE_ONE_CALL(pTitle, answer)        \
  titles::EngineCall oneCall_;                   \
  if (!oneCall_.EnterOwner(pTitle)) {            \
    titleobject::Fail(titles::kBusyText);        \
    return answer;                               \
  }

namespace titleobject {

// Raises RuntimeError `szText`; null.
PyObject* Fail(const char* szText);

// Gives the object's hold on its engine back and clears the pointer, once
// the call that another thread runs on the engine has ended (the
// interpreter lock is given up while waiting); no operation of the object
// enters after this starts. `bUnlock` gives the lock up for the release as
// well.
void ReleaseEngine(IJex_Title2*& pTitle, bool bUnlock);

FontStyle DefaultFontStyle();
FaceAttr DefaultFace();
BorderAttr DefaultBorder();
ShadowAttr DefaultShadow();

// Reads one record of character 0 (over its defaults), lets `change` edit
// it, makes it the UI record and applies it to the whole string.
template <class Record, class Change>
void ChangeWholeString(IJex_Title2* pTitle, int nString, Record (*defaults)(),
                       HRESULT (IJex_Title2::*read)(INT, INT, Record*), HRESULT (IJex_Title2::*setUI)(Record*),
                       HRESULT (IJex_Title2::*apply)(INT, INT, INT), Change change) {
  const INT n = pTitle->GetCharacterCount(nString);
  Record record = defaults();
  (pTitle->*read)(nString, 0, &record);
  change(record);
  (pTitle->*setUI)(&record);
  (pTitle->*apply)(nString, 0, n);
}

template <class Change>
void ChangeFontStyle(IJex_Title2* pTitle, int nString, Change change) {
  ChangeWholeString(pTitle, nString, &DefaultFontStyle, &IJex_Title2::GetCurrentFontStyle,
                    &IJex_Title2::SetUIFontStyle, &IJex_Title2::ChangeToUIFontAttr, change);
}

PyObject* GetStringText(IJex_Title2* pTitle, int nString, bool bUnlock);
PyObject* GetOutputSize(IJex_Title2* pTitle, bool bUnlock);
PyObject* SaveToBuffer(IJex_Title2* pTitle, bool bUnlock);
// Bytes shorter than their announced length are refused before the engine
// reads them.
PyObject* LoadFromBuffer(IJex_Title2* pTitle, PyObject* pObject, bool bUnlock);

// Makes `fWidthScale` the UI character width scale (no spacing, no
// kerning) and applies it to every string: those numbered below the count
// and `nAdded`, the string the object added, which is numbered on from
// strings deleted before it (past the count); -1 for none. Walking the
// numbers below the count alone would pass over that string once strings
// were deleted through the engine, and it would be drawn at the width
// scale of the canvas before. The interpreter lock as it is.
void ScaleCharacters(IJex_Title2* pTitle, float fWidthScale, int nAdded);

// The engine work of SetFontStyle, with the interpreter lock as it is.
void ApplyFontStyle(IJex_Title2* pTitle, int nString, BOOL bFace, BOOL bBorder, BOOL bShadow);

// The style setters (lock given up around the engine calls); int 1.
PyObject* SetFontStyle(IJex_Title2* pTitle, int nString, BOOL bFace, BOOL bBorder, BOOL bShadow);
PyObject* SetTextOpacity(IJex_Title2* pTitle, int nString, float fFace, float fBorder, float fShadow);
PyObject* SetShadowDistance(IJex_Title2* pTitle, int nString, float fDistance);
PyObject* SetFontShapeStyle(IJex_Title2* pTitle, int nString, BOOL bBold, BOOL bItalic);
// `nColours` of color1..color4 take the colour (4 for the template object,
// 2 for the title text object).
PyObject* SetFontColor(IJex_Title2* pTitle, int nString, COLORREF color, int nColours);
PyObject* SetBorderColor(IJex_Title2* pTitle, int nString, COLORREF color, int nColours);

}  // namespace titleobject
