// The object's text editor views: sizes, contour, box styles, transforms,
// character and paragraph styles, hit tests and drawing, each through
// ITextEditor2 by the forwarding rule. The lock is given up around the
// engine calls, except the area size and contour queries, whose answers are
// built with it.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "Forward.h"
#include "PyCanvasStack.h"
#include "layer/include/TextEditorInterfaces.h"

using canvas::Forward;
using canvas::ForwardPixels;
using canvas::kHeld;
using canvas::kReleased;

namespace {

PyObject* ContourToScript(const Dorvik::TextContour& contour) {
  PyObject* pList = PyList_New(0);
  for (int i = 0; pList && i < 4; ++i) {
    PyObject* pCorner = Py_BuildValue("(dd)", double(contour.Corner[i].x), double(contour.Corner[i].y));
    if (!pCorner || PyList_Append(pList, pCorner) != 0) Py_CLEAR(pList);
    Py_XDECREF(pCorner);
  }
  return pList;
}

}  // namespace

HRESULT PyCanvasStack::SetOriginalImageSize(float fWidth, float fHeight) {
  return Forward(m_pITextEditor, E_FAIL, kReleased,
                 [&](ITextEditor2* p) { return p->SetOriginalImageSize(fWidth, fHeight); });
}

HRESULT PyCanvasStack::SetImageSize(float fWidth, float fHeight) {
  return Forward(m_pITextEditor, E_FAIL, kReleased, [&](ITextEditor2* p) { return p->SetImageSize(fWidth, fHeight); });
}

HRESULT PyCanvasStack::SetAreaSize(float fWidth, float fHeight) {
  return Forward(m_pITextEditor, E_FAIL, kReleased, [&](ITextEditor2* p) { return p->SetAreaSize(fWidth, fHeight); });
}

PyObject* PyCanvasStack::GetAreaSize() {
  return Forward(m_pITextEditor, static_cast<PyObject*>(nullptr), kHeld, [&](ITextEditor2* p) {
    float fWidth = 0.0f, fHeight = 0.0f;
    p->GetAreaSize(fWidth, fHeight);
    return Py_BuildValue("(dd)", double(fWidth), double(fHeight));
  });
}

HRESULT PyCanvasStack::SetAutoHeight(bool bFit) {
  return Forward(m_pITextEditor, E_FAIL, kReleased,
                 [&](ITextEditor2* p) { return p->SetAutoHeight(static_cast<signed char>(bFit ? 1 : 0)); });
}

HRESULT PyCanvasStack::SetContourExtension(float fMargin) {
  return Forward(m_pITextEditor, E_FAIL, kReleased, [&](ITextEditor2* p) { return p->SetContourExtension(fMargin); });
}

float PyCanvasStack::GetContourExtension() {
  return Forward(m_pITextEditor, 0.0f, kReleased, [&](ITextEditor2* p) {
    float fMargin = 0.0f;
    p->GetContourExtension(fMargin);
    return fMargin;
  });
}

PyObject* PyCanvasStack::GetContour(void* pContext) {
  return Forward(m_pITextEditor, static_cast<PyObject*>(nullptr), kHeld, [&](ITextEditor2* p) {
    Dorvik::TextContour contour{};
    p->GetContour(pContext, contour);
    return ContourToScript(contour);
  });
}

PyObject* PyCanvasStack::GetContour() {
  return Forward(m_pITextEditor, static_cast<PyObject*>(nullptr), kHeld, [&](ITextEditor2* p) {
    Dorvik::TextContour contour{};
    p->GetContour(contour);
    return ContourToScript(contour);
  });
}

HRESULT PyCanvasStack::SetHighlight(Dorvik::Color const* pColor) {
  return Forward(m_pITextEditor, E_FAIL, kReleased,
                 [&](ITextEditor2* p) { return pColor ? p->SetHighlight(*pColor) : E_POINTER; });
}

HRESULT PyCanvasStack::DisableHighlight(bool bHide) {
  return Forward(m_pITextEditor, E_FAIL, kReleased,
                 [&](ITextEditor2* p) { return p->DisableHighlight(static_cast<signed char>(bHide ? 1 : 0)); });
}

HRESULT PyCanvasStack::SetBorder(float fWidth, Dorvik::Color const* pColor) {
  return Forward(m_pITextEditor, E_FAIL, kReleased,
                 [&](ITextEditor2* p) { return pColor ? p->SetBorder(fWidth, *pColor) : E_POINTER; });
}

HRESULT PyCanvasStack::SetBorderUnit(bool bUnit) {
  return Forward(m_pITextEditor, E_FAIL, kReleased,
                 [&](ITextEditor2* p) { return p->SetBorderUnit(static_cast<signed char>(bUnit ? 1 : 0)); });
}

bool PyCanvasStack::GetBorderUnit() {
  return Forward(m_pITextEditor, false, kReleased, [&](ITextEditor2* p) { return p->GetBorderUnit() != 0; });
}

HRESULT PyCanvasStack::SetShadow(float fOpacity, float fOffset, Dorvik::Color const* pColor) {
  return Forward(m_pITextEditor, E_FAIL, kReleased,
                 [&](ITextEditor2* p) { return pColor ? p->SetShadow(fOpacity, fOffset, *pColor) : E_POINTER; });
}

HRESULT PyCanvasStack::SetTransform(Dorvik::TransformMatrix4x4 const* pMatrix) {
  return Forward(m_pITextEditor, E_FAIL, kReleased,
                 [&](ITextEditor2* p) { return pMatrix ? p->SetTransform(*pMatrix) : E_POINTER; });
}

HRESULT PyCanvasStack::SetTransform(Dorvik::TextMatrix const* pMatrix) {
  return Forward(m_pITextEditor, E_FAIL, kReleased,
                 [&](ITextEditor2* p) { return pMatrix ? p->SetTransform(*pMatrix) : E_POINTER; });
}

HRESULT PyCanvasStack::GetTransform(Dorvik::TransformMatrix4x4* pMatrix) {
  return Forward(m_pITextEditor, E_FAIL, kReleased,
                 [&](ITextEditor2* p) { return pMatrix ? p->GetTransform(*pMatrix) : E_POINTER; });
}

HRESULT PyCanvasStack::GetTransform(Dorvik::TextMatrix* pMatrix) {
  return Forward(m_pITextEditor, E_FAIL, kReleased,
                 [&](ITextEditor2* p) { return pMatrix ? p->GetTransform(*pMatrix) : E_POINTER; });
}

HRESULT PyCanvasStack::SetFontName(wchar_t const* szName) {
  return Forward(m_pITextEditor, E_FAIL, kReleased, [&](ITextEditor2* p) { return p->SetFontName(szName); });
}

HRESULT PyCanvasStack::SetFontSize(float fSize) {
  return Forward(m_pITextEditor, E_FAIL, kReleased, [&](ITextEditor2* p) { return p->SetFontSize(fSize); });
}

HRESULT PyCanvasStack::SetFontColor(Dorvik::Color const* pColor) {
  return Forward(m_pITextEditor, E_FAIL, kReleased,
                 [&](ITextEditor2* p) { return pColor ? p->SetFontColor(*pColor) : E_POINTER; });
}

#define VX_CANVAS_STYLE(NAME, TYPE)                                                                 \
  HRESULT PyCanvasStack::NAME(TYPE value) {                                                        \
    return Forward(m_pITextEditor, E_FAIL, kReleased, [&](ITextEditor2* p) { return p->NAME(value); }); \
  }
VX_CANVAS_STYLE(SetItalic, unsigned int)
VX_CANVAS_STYLE(SetBold, unsigned int)
VX_CANVAS_STYLE(SetUnderline, unsigned int)
VX_CANVAS_STYLE(SetStrikethrough, unsigned int)
VX_CANVAS_STYLE(SetAlignment, unsigned int)
VX_CANVAS_STYLE(SetBreakmode, unsigned int)
VX_CANVAS_STYLE(SetDirection, unsigned int)
VX_CANVAS_STYLE(SetLinespace, float)
#undef VX_CANVAS_STYLE

bool PyCanvasStack::TextEditorHitTest(float x, float y) {
  return Forward(m_pITextEditor, false, kReleased, [&](ITextEditor2* p) { return p->HitTest(x, y); });
}

bool PyCanvasStack::FindHitContext(float x, float y, void* pContext) {
  if (!pContext) return false;
  return Forward(m_pITextEditor, false, kReleased, [&](ITextEditor2* p) {
    void* contexts[1] = {pContext};
    return p->FindHitContext(x, y, contexts, 1) == pContext;
  });
}

unsigned int PyCanvasStack::HitTestBoundary(float x, float y, float fTolerance) {
  return Forward(m_pITextEditor, 0u, kReleased, [&](ITextEditor2* p) { return p->HitTestBoundary(x, y, fTolerance); });
}

HRESULT PyCanvasStack::RenderTextEditor(Dorvik::BufferData* pOutput, int x, int y) {
  return ForwardPixels(m_pITextEditor, kReleased, {pOutput},
                       [&](ITextEditor2* p) { return p->RenderText(pOutput, x, y); });
}

HRESULT PyCanvasStack::RenderTextEditor(Dorvik::BufferData* pOutput, void** pContexts, unsigned int nCount) {
  return ForwardPixels(m_pITextEditor, kReleased, {pOutput},
                       [&](ITextEditor2* p) { return p->RenderText(pOutput, pContexts, nCount, 0, 0); });
}
