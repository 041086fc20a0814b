// The object's text editor: contexts, their stored blocks and content, and
// editing at the caret, each through ITextEditor2 by the forwarding rule.
// The lock is given up around the engine calls, except where a script value
// is built from what the engine hands out (blocks, names, text) and for the
// block insert and the point move, which keep it.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "Forward.h"
#include "PyCanvasStack.h"
#include "layer/include/TextEditorInterfaces.h"

using canvas::Forward;
using canvas::kHeld;
using canvas::kReleased;

namespace {

// What a method answers without an editor (besides E_FAIL).
void* const kNoContext = nullptr;
PyObject* const kNoObject = nullptr;
constexpr unsigned int kNoCount = 0;
constexpr unsigned int kNoCaret = static_cast<unsigned int>(E_FAIL);

bool Failed(HRESULT hr) { return hr < 0; }

// A block's size the script's bytes cannot hold.
bool PastBlock(const VxCanvasBlock& block, unsigned int nSize) { return block.pData && nSize > block.nLength; }

PyObject* WideToScript(const std::wstring& text) {
  const size_t nLength = text.find(L'\0');
  return PyUnicode_FromWideChar(text.data(),
                                static_cast<Py_ssize_t>(nLength == std::wstring::npos ? text.size() : nLength));
}

}  // namespace

void* PyCanvasStack::CreateContext() {
  return Forward(m_pITextEditor, kNoContext, kReleased, [&](ITextEditor2* p) {
    void* pContext = nullptr;
    p->CreateContext(pContext);
    return pContext;
  });
}

HRESULT PyCanvasStack::SetContext(void* pContext) {
  return Forward(m_pITextEditor, E_FAIL, kReleased, [&](ITextEditor2* p) { return p->SetContext(pContext); });
}

HRESULT PyCanvasStack::ReleaseContext(void* pContext) {
  return Forward(m_pITextEditor, E_FAIL, kReleased, [&](ITextEditor2* p) { return p->ReleaseContext(pContext); });
}

void* PyCanvasStack::GetCurrentContext() {
  return Forward(m_pITextEditor, kNoContext, kReleased, [&](ITextEditor2* p) { return p->GetCurrentContext(); });
}

void* PyCanvasStack::Copy() {
  return Forward(m_pITextEditor, kNoContext, kReleased, [&](ITextEditor2* p) {
    void* pContext = nullptr;
    p->Copy(pContext);
    return pContext;
  });
}

void* PyCanvasStack::Clone() {
  return Forward(m_pITextEditor, kNoContext, kReleased, [&](ITextEditor2* p) {
    void* pContext = nullptr;
    p->Clone(pContext);
    return pContext;
  });
}

void* PyCanvasStack::Clone(void* pSource) {
  return Forward(m_pITextEditor, kNoContext, kReleased, [&](ITextEditor2* p) {
    void* pContext = nullptr;
    p->Clone(pSource, pContext);
    return pContext;
  });
}

HRESULT PyCanvasStack::Assign(void* pSource, void* pTarget) {
  return Forward(m_pITextEditor, E_FAIL, kReleased, [&](ITextEditor2* p) -> HRESULT {
    unsigned int nSize = 0;
    HRESULT hr = p->GetAttributes(nullptr, nSize, pSource);
    if (Failed(hr)) return hr;
    std::unique_ptr<unsigned char[]> pBlock(new (std::nothrow) unsigned char[nSize]);
    if (!pBlock) return E_OUTOFMEMORY;
    hr = p->GetAttributes(pBlock.get(), nSize, pSource);
    if (Failed(hr)) return hr;
    return p->SetAttributes(pBlock.get(), nSize, pTarget);
  });
}

PyObject* PyCanvasStack::GetTextAttributes(void* pContext) {
  if (!pContext) return nullptr;
  return Forward(m_pITextEditor, kNoObject, kHeld, [&](ITextEditor2* p) -> PyObject* {
    unsigned int nSize = 0;
    if (Failed(p->GetAttributes(nullptr, nSize, pContext))) return nullptr;
    std::unique_ptr<unsigned char[]> pBlock(new (std::nothrow) unsigned char[nSize]);
    if (!pBlock || Failed(p->GetAttributes(pBlock.get(), nSize, pContext))) return nullptr;
    return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(pBlock.get()), static_cast<Py_ssize_t>(nSize));
  });
}

void* PyCanvasStack::SetTextAttributes(VxCanvasBlock block, unsigned int nSize) {
  if (PastBlock(block, nSize)) return nullptr;
  return Forward(m_pITextEditor, kNoContext, kReleased, [&](ITextEditor2* p) {
    void* pContext = nullptr;
    p->CreateContext(pContext);
    if (pContext) p->SetAttributes(block.pData, nSize, pContext);
    return pContext;
  });
}

PyObject* PyCanvasStack::GetPlainText() {
  return Forward(m_pITextEditor, kNoObject, kHeld, [&](ITextEditor2* p) {
    std::wstring text;
    p->GetPlainText(text);
    return WideToScript(text);
  });
}

PyObject* PyCanvasStack::GetPlainText(void* pContext) {
  return Forward(m_pITextEditor, kNoObject, kHeld, [&](ITextEditor2* p) {
    std::wstring text;
    if (pContext) p->GetPlainText(pContext, text);
    return WideToScript(text);
  });
}

unsigned int PyCanvasStack::GetTextLength(void* pContext) {
  return Forward(m_pITextEditor, kNoCount, kReleased,
                 [&](ITextEditor2* p) { return pContext ? p->GetTextLength(pContext) : 0u; });
}

unsigned int PyCanvasStack::GetTextLength() {
  return Forward(m_pITextEditor, kNoCount, kReleased, [&](ITextEditor2* p) { return p->GetTextLength(); });
}

PyObject* PyCanvasStack::GetUsedFontNames(void* pContext) {
  if (!pContext) return nullptr;
  return Forward(m_pITextEditor, kNoObject, kHeld, [&](ITextEditor2* p) -> PyObject* {
    unsigned int nCount = 0;
    if (Failed(p->GetUsedFontNames(nullptr, nCount, pContext))) return nullptr;
    std::vector<const wchar_t*> names;
    try {
      names.assign(nCount, nullptr);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    const HRESULT hr = p->GetUsedFontNames(names.data(), nCount, pContext);
    if (Failed(hr) || nCount > names.size()) return nullptr;
    PyObject* pList = PyList_New(0);
    for (unsigned int i = 0; pList && i < nCount; ++i) {
      PyObject* pName = names[i] ? PyUnicode_FromWideChar(names[i], -1) : PyUnicode_FromString("");
      if (!pName || PyList_Append(pList, pName) != 0) {
        Py_XDECREF(pName);
        Py_CLEAR(pList);
        break;
      }
      Py_DECREF(pName);
    }
    PyErr_Clear();
    return pList;
  });
}

HRESULT PyCanvasStack::Insert(Dorvik::GlyphAttributes const* pGlyph, wchar_t const* szText) {
  return Forward(m_pITextEditor, E_FAIL, kReleased,
                 [&](ITextEditor2* p) { return pGlyph ? p->Insert(*pGlyph, szText) : E_POINTER; });
}

HRESULT PyCanvasStack::Insert(Dorvik::GlyphAttributes const* pGlyph) {
  return Forward(m_pITextEditor, E_FAIL, kReleased,
                 [&](ITextEditor2* p) { return pGlyph ? p->Insert(*pGlyph) : E_POINTER; });
}

HRESULT PyCanvasStack::Insert(VxCanvasBlock block, unsigned int nSize) {
  return Forward(m_pITextEditor, E_FAIL, kHeld, [&](ITextEditor2* p) {
    return PastBlock(block, nSize) ? E_INVALIDARG : p->Insert(block.pData, nSize);
  });
}

HRESULT PyCanvasStack::Insert(void const* pContext) {
  return Forward(m_pITextEditor, E_FAIL, kReleased,
                 [&](ITextEditor2* p) { return p->Insert(const_cast<void*>(pContext)); });
}

HRESULT PyCanvasStack::DeleteBackward() {
  return Forward(m_pITextEditor, E_FAIL, kReleased, [&](ITextEditor2* p) { return p->DeleteBackward(); });
}

HRESULT PyCanvasStack::DeleteForward() {
  return Forward(m_pITextEditor, E_FAIL, kReleased, [&](ITextEditor2* p) { return p->DeleteForward(); });
}

#define VX_CANVAS_MOVE(NAME)                                                                        \
  HRESULT PyCanvasStack::NAME(bool bExtend) {                                                       \
    return Forward(m_pITextEditor, E_FAIL, kReleased,                                               \
                   [&](ITextEditor2* p) { return p->NAME(static_cast<signed char>(bExtend ? 1 : 0)); }); \
  }
VX_CANVAS_MOVE(MoveUp)
VX_CANVAS_MOVE(MoveDown)
VX_CANVAS_MOVE(MoveLeft)
VX_CANVAS_MOVE(MoveRight)
VX_CANVAS_MOVE(MoveLineBegin)
VX_CANVAS_MOVE(MoveLineEnd)
VX_CANVAS_MOVE(MoveTextBegin)
VX_CANVAS_MOVE(MoveTextEnd)
#undef VX_CANVAS_MOVE

HRESULT PyCanvasStack::MoveTo(unsigned int nIndex, bool bExtend) {
  return Forward(m_pITextEditor, E_FAIL, kReleased,
                 [&](ITextEditor2* p) { return p->MoveTo(nIndex, static_cast<signed char>(bExtend ? 1 : 0)); });
}

HRESULT PyCanvasStack::MoveTo(float x, float y, bool bExtend) {
  return Forward(m_pITextEditor, E_FAIL, kHeld,
                 [&](ITextEditor2* p) { return p->MoveTo(x, y, static_cast<signed char>(bExtend ? 1 : 0)); });
}

HRESULT PyCanvasStack::SelectAll() {
  return Forward(m_pITextEditor, E_FAIL, kReleased, [&](ITextEditor2* p) { return p->SelectAll(); });
}

unsigned int PyCanvasStack::GetCaret() {
  return Forward(m_pITextEditor, kNoCaret, kReleased, [&](ITextEditor2* p) {
    unsigned int nCaret = 0;
    p->GetCaret(nCaret);
    return nCaret;
  });
}

HRESULT PyCanvasStack::GetCaret(Dorvik::Point* pTop, Dorvik::Point* pBottom) {
  return Forward(m_pITextEditor, E_FAIL, kReleased,
                 [&](ITextEditor2* p) { return pTop && pBottom ? p->GetCaret(*pTop, *pBottom) : E_POINTER; });
}

HRESULT PyCanvasStack::GetCaretAttributes(Dorvik::CaretAttributes* pCaret) {
  return Forward(m_pITextEditor, E_FAIL, kReleased,
                 [&](ITextEditor2* p) { return pCaret ? p->GetCaretAttributes(*pCaret) : E_POINTER; });
}
