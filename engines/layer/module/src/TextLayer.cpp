// The object's text layer: each method one call on IDorvik2 through the
// forwarding rule, the interpreter lock given up around the setters and the
// drawing and kept for the two hit tests, whose answers are built with it.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "Forward.h"
#include "PyCanvasStack.h"
#include "layer/include/DorvikInterfaces.h"

using canvas::Forward;
using canvas::ForwardPixels;
using canvas::kHeld;
using canvas::kReleased;

namespace {

// The engine counts characters in ints; a range passes bit for bit.
int Index(unsigned int n) { return static_cast<int>(n); }

// Builds the script's answer as a new (code, (x, y, width, height)) tuple. Making Python objects
// needs the interpreter lock, so both callers run under kHeld. The code travels inside the tuple,
// so a failing engine call still gives the script a tuple and raises nothing by itself.
PyObject* HitAnswer(HRESULT hr, float x, float y, float w, float h) {
  return Py_BuildValue("(i(dddd))", static_cast<int>(hr), double(x), double(y), double(w), double(h));
}

}  // namespace

// With no engine interface Forward answers E_FAIL and never runs the lambda, so the lambda can use
// p unchecked. The other setters here follow the same path.
HRESULT PyCanvasStack::SetTextString(wchar_t const* szText) {
  return Forward(m_pIDorvik, E_FAIL, kReleased, [&](IDorvik2* p) { return p->SetTextString(szText); });
}

HRESULT PyCanvasStack::SetTextAreaSize(float fWidth, float fHeight) {
  return Forward(m_pIDorvik, E_FAIL, kReleased, [&](IDorvik2* p) { return p->SetTextAreaSize(fWidth, fHeight); });
}

HRESULT PyCanvasStack::SetTextFontAttr(unsigned int nStart, unsigned int nLength, wchar_t const* szFamily,
                                       float fSize, unsigned int nItalic, unsigned int nBold) {
  return Forward(m_pIDorvik, E_FAIL, kReleased, [&](IDorvik2* p) {
    // Index keeps the bits, so a start of 4294967295 reaches the engine as -1. Italic and bold
    // stay unsigned because that slot takes them so.
    return p->SetTextFontAttr(Index(nStart), Index(nLength), szFamily, fSize, nItalic, nBold);
  });
}

HRESULT PyCanvasStack::SetTextAlignment(unsigned int nStart, unsigned int nLength, unsigned int nAlignment) {
  return Forward(m_pIDorvik, E_FAIL, kReleased, [&](IDorvik2* p) {
    // This slot takes its alignment as an int, as the break mode and direction slots do, hence the
    // cast here and in those two.
    return p->SetTextAlignment(Index(nStart), Index(nLength), static_cast<int>(nAlignment));
  });
}

HRESULT PyCanvasStack::SetTextBreakmode(unsigned int nStart, unsigned int nLength, unsigned int nMode) {
  return Forward(m_pIDorvik, E_FAIL, kReleased, [&](IDorvik2* p) {
    return p->SetTextBreakmode(Index(nStart), Index(nLength), static_cast<int>(nMode));
  });
}

HRESULT PyCanvasStack::SetTextDirection(unsigned int nStart, unsigned int nLength, unsigned int nDirection) {
  return Forward(m_pIDorvik, E_FAIL, kReleased, [&](IDorvik2* p) {
    return p->SetTextDirection(Index(nStart), Index(nLength), static_cast<int>(nDirection));
  });
}

HRESULT PyCanvasStack::SetTextLinespace(unsigned int nStart, unsigned int nLength, float fSpacing) {
  return Forward(m_pIDorvik, E_FAIL, kReleased,
                 [&](IDorvik2* p) { return p->SetTextLinespace(Index(nStart), Index(nLength), fSpacing); });
}

HRESULT PyCanvasStack::SetTextFGColor(unsigned int nStart, unsigned int nLength, Dorvik::Color color) {
  return Forward(m_pIDorvik, E_FAIL, kReleased,
                 [&](IDorvik2* p) { return p->SetTextFGColor(Index(nStart), Index(nLength), color); });
}

HRESULT PyCanvasStack::SetTextBGColor(unsigned int nStart, unsigned int nLength, Dorvik::Color color) {
  return Forward(m_pIDorvik, E_FAIL, kReleased,
                 [&](IDorvik2* p) { return p->SetTextBGColor(Index(nStart), Index(nLength), color); });
}

HRESULT PyCanvasStack::SetTextUnderline(unsigned int nStart, unsigned int nLength, unsigned int nStyle) {
  // The style goes through without a cast, since the underline and strikethrough slots take it
  // unsigned.
  return Forward(m_pIDorvik, E_FAIL, kReleased,
                 [&](IDorvik2* p) { return p->SetTextUnderline(Index(nStart), Index(nLength), nStyle); });
}

HRESULT PyCanvasStack::SetTextStrikethrough(unsigned int nStart, unsigned int nLength, unsigned int nStyle) {
  return Forward(m_pIDorvik, E_FAIL, kReleased,
                 [&](IDorvik2* p) { return p->SetTextStrikethrough(Index(nStart), Index(nLength), nStyle); });
}

HRESULT PyCanvasStack::SetTextBorder(float fWidth, Dorvik::Color color) {
  return Forward(m_pIDorvik, E_FAIL, kReleased, [&](IDorvik2* p) { return p->SetTextBorder(fWidth, color); });
}

HRESULT PyCanvasStack::SetTextShadow(float fOpacity, float fOffset, Dorvik::Color color) {
  return Forward(m_pIDorvik, E_FAIL, kReleased,
                 [&](IDorvik2* p) { return p->SetTextShadow(fOpacity, fOffset, color); });
}

// The engine's slot takes a writable pointer and only reads it.
HRESULT PyCanvasStack::SetTextTransform(float const pMatrix[MATRIX_SIZE]) {
  // MATRIX_SIZE in the parameter is not enforced by the compiler: an array parameter is only a
  // pointer, so the caller must supply that many floats.
  return Forward(m_pIDorvik, E_FAIL, kReleased,
                 [&](IDorvik2* p) { return p->SetTextTransform(const_cast<float*>(pMatrix)); });
}

PyObject* PyCanvasStack::TextHitTest(float x, float y) {
  // The cast gives the missing-interface answer the lambda's own return type, as a bare nullptr
  // has the type nullptr_t.
  return Forward(m_pIDorvik, static_cast<PyObject*>(nullptr), kHeld, [&](IDorvik2* p) {
    // The engine fills these through references. Starting them at zero means a call that writes
    // nothing still yields (code, (0.0, 0.0, 0.0, 0.0)) and not indeterminate floats.
    float fX = 0.0f, fY = 0.0f, fWidth = 0.0f, fHeight = 0.0f;
    const HRESULT hr = p->TextHitTest(x, y, fX, fY, fWidth, fHeight);
    return HitAnswer(hr, fX, fY, fWidth, fHeight);
  });
}

PyObject* PyCanvasStack::TextHitTestTextRange(unsigned int nStart, unsigned int nCount) {
  return Forward(m_pIDorvik, static_cast<PyObject*>(nullptr), kHeld, [&](IDorvik2* p) {
    float fX = 0.0f, fY = 0.0f, fWidth = 0.0f, fHeight = 0.0f;
    // Start and count pass through Index as in the setters, while the answer has the same shape as
    // TextHitTest's, so a script can unpack both alike.
    const HRESULT hr = p->TextHitTestTextRange(Index(nStart), Index(nCount), fX, fY, fWidth, fHeight);
    return HitAnswer(hr, fX, fY, fWidth, fHeight);
  });
}

HRESULT PyCanvasStack::RenderText(Dorvik::BufferData* pOutput) {
  // The record is named twice: once in the braces, for ForwardPixels to see, and once in the
  // lambda, for the engine. A further record added to the call belongs in both places. No
  // missing-interface answer is passed here, unlike with Forward.
  return ForwardPixels(m_pIDorvik, kReleased, {pOutput}, [&](IDorvik2* p) { return p->RenderText(pOutput); });
}
