/*
 * Drives a title engine on behalf of scripts: it holds one text string, changes its look, measures
 * it and renders it into image buffers. Script operations enter the engine's one-call gate, check
 * that there is an engine, give the interpreter lock up for the engine work and take it back to
 * raise errors or build the answer. Edits read the current record, change a copy, hand it over
 * with a SetUI call and apply it with the matching ChangeToUI call. Resizing and font changes
 * share the stored output size, reference canvas and current string, and end in FitBoundary, which
 * sizes the canvas to the text.
 */
#include "JexTitleText.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "TitleObjectBuffers.h"
#include "TitleObjectCommon.h"
#include "support/DebugLog.h"
#include "support/PyCallback.h"

using titleobject::Fail;

namespace {

// Smaller fonts are drawn at this height on a larger reference canvas, which brings them back to
// the requested size; see ReferenceFor.
constexpr float kMinimumFontSize = 6.0f;
constexpr const char* kNoFactoryLine = "get CREATEVXBUFFERALLOCATOR fail";

// Half away from zero (v >= 0: floor(v + 0.5), v < 0: ceil(v - 0.5)). A
// value past the 32-bit range is held to it, and one that is not a number
// gives 0: converting either to an integer is undefined and could answer
// any value.
int64_t RoundHalfAway(double v) {
  if (std::isnan(v)) return 0;
  // The two branches keep the rounding symmetric: 2.5 gives 3 and -2.5 gives -3, where floor(v +
  // 0.5) alone would turn -2.5 into -2.
  const double r = v >= 0.0 ? std::floor(v + 0.5) : std::ceil(v - 0.5);
  if (r >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (r <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return static_cast<int64_t>(r);
}

// Truncated toward zero. A size past the 32-bit range is held to it, and
// one that is not a number gives 0: converting either to an integer is
// undefined and could answer any value.
INT TruncatedSize(double v) {
  // Unlike RoundHalfAway this drops the fraction: 46.98 gives 46 and -7.9 gives -7.
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(std::numeric_limits<INT>::max())) return std::numeric_limits<INT>::max();
  if (v <= static_cast<double>(std::numeric_limits<INT>::min())) return std::numeric_limits<INT>::min();
  return static_cast<INT>(std::trunc(v));
}

// The casts to int lose nothing, because RoundHalfAway already holds its result to the 32-bit
// range.
PyObject* RectTuple(const FloatRect& rect) {
  return Py_BuildValue("(iiii)", static_cast<int>(RoundHalfAway(rect.x)), static_cast<int>(RoundHalfAway(rect.y)),
                       static_cast<int>(RoundHalfAway(rect.w)), static_cast<int>(RoundHalfAway(rect.h)));
}

}  // namespace

// Exported under its unmangled C name so that it can be found by symbol. It ignores its arguments
// and answers a failure code.
extern "C" __attribute__((visibility("default"))) HRESULT OutputDebugImageBuffer(void*, int, int, int, BOOL, int, int) {
  return static_cast<HRESULT>(0x80000008L);
}

extern "C" __attribute__((visibility("default"))) void DrawOnScreen(CQELImageBuffer*, int, int) {}

// The first argument is ignored. Construction completes even when no engine is obtained; m_pITitle
// then stays null and the operations report it later.
JexTitleText::JexTitleText(WCHAR*, WCHAR* szLanguageFile) {
  {
    // The inner scope ends the unlock before the allocator is loaded, so that step runs with the
    // interpreter lock held again.
    PyAutoUnlock unlock;
    m_pITitle = GetTitleHost();
    if (m_pITitle) {
      if (szLanguageFile) m_pITitle->LoadLanguageFile(szLanguageFile);
      TitleAttr title;
      // The current record is read first so that the fields not set here keep the engine's own
      // values.
      m_pITitle->GetCurrentTitleAttr(&title);
      title.quality = static_cast<TitleQuality>(0);
      title.outputSource = 1;
      m_pITitle->SetUITitleAttr(&title);
      m_pITitle->ChangeToUITitleAttr();
    }
  }
  // A failure is only logged here. The methods that create buffers check m_pBufferAllocator
  // themselves and raise then.
  const HRESULT hr = m_fnLoadBufferAllocator();
  dprintf("[Constructor] m_pBufferAllocator, HR = %x", static_cast<unsigned int>(hr));
}

JexTitleText::~JexTitleText() {
  // The engine goes before the allocator: a call still running on another thread is waited for,
  // and it may need the allocator to finish its buffer.
  titleobject::ReleaseEngine(m_pITitle, true);
  m_fnFreeBufferAllocator();
}

HRESULT JexTitleText::m_fnLoadBufferAllocator() {
  return titlebuffers::LoadAllocator(m_hAllocatorModule, m_pBufferAllocator, kNoFactoryLine, true);
}

HRESULT JexTitleText::m_fnFreeBufferAllocator() {
  titlebuffers::FreeAllocator(m_hAllocatorModule, m_pBufferAllocator, true);
  return S_OK;
}

IJex_Title2* JexTitleText::GetHost() {
  // A null answer comes with an exception set. The object keeps ownership of the pointer, so it
  // must not be used after Finalize-like teardown or destruction.
  if (!m_pITitle) PyErr_SetString(PyExc_RuntimeError, "No Jex TitleTemplate Host available. Check DLL path.");
  return m_pITitle;
}

PyObject* JexTitleText::GetStringText(int nString) {
  // The interpreter lock alone does not keep other threads out, because it is given up during
  // engine work. This gate does: if another thread's call holds the engine, the method returns the
  // second argument with the busy error set. The same line opens the other script operations and
  // has to stay ahead of any use of the engine.
  VX_TITLE_ONE_CALL(m_pITitle, nullptr)
  return titleobject::GetStringText(m_pITitle, nString, true);
}
PyObject* JexTitleText::GetOutputSize() {
  VX_TITLE_ONE_CALL(m_pITitle, nullptr)
  return titleobject::GetOutputSize(m_pITitle, true);
}
PyObject* JexTitleText::SaveToBuffer() {
  VX_TITLE_ONE_CALL(m_pITitle, nullptr)
  return titleobject::SaveToBuffer(m_pITitle, true);
}
PyObject* JexTitleText::LoadFromBuffer(PyObject* pObject) {
  VX_TITLE_ONE_CALL(m_pITitle, nullptr)
  return titleobject::LoadFromBuffer(m_pITitle, pObject, true);
}

PyObject* JexTitleText::GetStringRect(int nString) {
  VX_TITLE_ONE_CALL(m_pITitle, nullptr)
  if (!m_pITitle) return Fail("Pointer NULL: m_pITitle");
  // The engine's result is not checked, so the zeros matter: if it fills nothing in, the script
  // gets (0, 0, 0, 0).
  FloatRect rect = {0.0f, 0.0f, 0.0f, 0.0f};
  {
    PyAutoUnlock unlock;
    m_pITitle->GetStringRect(nString, &rect);
  }
  return RectTuple(rect);
}

PyObject* JexTitleText::GetCharacterRect(int nString, int nChar) {
  VX_TITLE_ONE_CALL(m_pITitle, nullptr)
  if (!m_pITitle) return Fail("Pointer NULL: m_pITitle");
  FloatRect rect = {0.0f, 0.0f, 0.0f, 0.0f};
  {
    PyAutoUnlock unlock;
    m_pITitle->GetCharacterRect(nString, nChar, &rect, 0);
  }
  return RectTuple(rect);
}

// Expects a non-null engine, the gate held and the interpreter lock given up. The size is stored
// because later font changes repeat this scaling with it.
void JexTitleText::ScaleTo(int nString, int nWidth, int nHeight) {
  m_nWidth = nWidth;
  m_nHeight = nHeight;
  TitleAttr title;
  m_pITitle->GetCurrentTitleAttr(&title);
  title.canvasWidth = nWidth;
  title.canvasHeight = nHeight;
  // The ratios are output pixels per reference unit: a 640-wide output on the 320-wide reference
  // gives 2.0.
  title.widthRatio = static_cast<float>(nWidth) / m_fRefWidth;
  title.heightRatio = static_cast<float>(nHeight) / m_fRefHeight;
  m_pITitle->SetUITitleAttr(&title);
  m_pITitle->ChangeToUITitleAttr();
  // A 0-wide canvas has no finite character width scale: the previous one
  // stays.
  if (nWidth != 0) {
    // This is the height ratio divided by the width ratio, which offsets uneven stretching. On the
    // 320x240 reference, 640x480 gives 1.0 and 640x240 gives 0.5. It is applied to the current
    // string, while the fit below uses nString.
    titleobject::ScaleCharacters(
        m_pITitle, static_cast<float>(nHeight) / static_cast<float>(nWidth) * m_fRefWidth / m_fRefHeight,
        m_nCurrentString);
  }
  // A negative index, such as the -1 kept while there is no string, scales without fitting.
  // Otherwise the fit replaces the canvas size set above with the size of the text; the ratios
  // stay.
  if (nString >= 0) FitBoundary(nString);
}

PyObject* JexTitleText::UpdateOutputSize(int nString, int nWidth, int nHeight) {
  VX_TITLE_ONE_CALL(m_pITitle, nullptr)
  if (!m_pITitle) return Fail("Pointer NULL: m_pITitle");
  {
    PyAutoUnlock unlock;
    ScaleTo(nString, nWidth, nHeight);
  }
  return PyLong_FromLong(1);
}

// For callers that hold the interpreter lock; code that has already given it up calls FitBoundary
// directly. False has two meanings: with an exception set there is no engine, without one the
// title has no strings.
bool JexTitleText::m_fnAdjustTextBoundary(int nString) {
  if (!m_pITitle) {
    Fail("Pointer NULL: m_pITitle");
    return false;
  }
  PyAutoUnlock unlock;
  return FitBoundary(nString);
}

// Measures the boxes of the string's characters, moves the string so that its top left box edge
// lies at pixel 1, and sizes the canvas and its display mask to match. The engine must be non-null
// and the interpreter lock given up.
bool JexTitleText::FitBoundary(int nString) {
  if (m_pITitle->GetStringCount() <= 0) return false;
  TitleAttr title;
  m_pITitle->GetCurrentTitleAttr(&title);
  StringAttr string;
  // Defaults go in first so that the record is defined even if the engine does not fill it.
  SetDefaultStringAttr(&string);
  m_pITitle->GetCurrentStringAttr(nString, &string);
  const INT n = m_pITitle->GetCharacterCount(nString);
  // The sums are formed in 64 bits: engine boxes near the 32-bit limits do
  // not overflow.
  int64_t minX = std::numeric_limits<int32_t>::max(), minY = std::numeric_limits<int32_t>::max();
  int64_t maxRight = 0, maxBottom = 0;
  // Once a real box has been seen, vertical extent comes from real boxes only. The first one
  // overwrites whatever fallback rectangles gave before it, and later fallbacks change only x.
  bool bFirstBox = true;
  static const TitleObject kObjects[3] = {TITLE_OBJECT_FACE, TITLE_OBJECT_BORDER, TITLE_OBJECT_SHADOW};
  for (INT i = 0; i < n; ++i) {
    bool bCounted = false;
    for (TitleObject object : kObjects) {
      INT x = 0, y = 0, alpha = 0, w = 0, h = 0;
      // The null pixel pointer makes this a query for the box; nothing is drawn.
      m_pITitle->GetCharBuffer(0.5f, nString, i, 1, object, x, y, alpha, w, h, nullptr);
      // A layer without an area, such as one that is switched off, must not pull the extents
      // toward its position.
      if (w <= 0 || h <= 0) continue;
      bCounted = true;
      minX = std::min<int64_t>(minX, x);
      maxRight = std::max<int64_t>(maxRight, static_cast<int64_t>(x) + w);
      if (bFirstBox) {
        // Assigned rather than compared: after a leading space whose rectangle starts at y 0, a
        // letter box at y 12 makes minY 12, not 0.
        minY = y;
        maxBottom = std::max<int64_t>(0, static_cast<int64_t>(y) + h);
        bFirstBox = false;
      } else {
        minY = std::min<int64_t>(minY, y);
        maxBottom = std::max<int64_t>(maxBottom, static_cast<int64_t>(y) + h);
      }
    }
    // A character with no box in any layer, such as a space, counts through its layout rectangle,
    // so a trailing space still widens the canvas.
    if (bCounted) continue;
    FloatRect rect = {0.0f, 0.0f, 0.0f, 0.0f};
    m_pITitle->GetCharacterRect(nString, i, &rect, 0);
    minX = std::min(minX, RoundHalfAway(rect.x));
    maxRight = std::max(maxRight, RoundHalfAway(static_cast<double>(rect.x) + rect.w));
    if (bFirstBox) {
      minY = std::min(minY, RoundHalfAway(rect.y));
      maxBottom = std::max(maxBottom, RoundHalfAway(static_cast<double>(rect.y) + rect.h));
    }
  }
  // With boxes running from x -3 to 40, dx is 4. At a width ratio of 2 the start moves by 4 / 2 =
  // 2 reference units, and the canvas becomes 4 + 40 + 2.98 = 46.98, truncated to 46.
  int64_t dx = 1 - minX, dy = 1 - minY;
  // Without characters the minimums still hold their 32-bit starting values and would give a huge
  // negative shift. The replacements yield a tiny canvas instead: 1 + 1.49, truncated to 2, at a
  // ratio of 1.
  if (n <= 0) {
    dx = dy = 1;
    maxRight = maxBottom = 0;
  }
  const float wr = title.widthRatio, hr = title.heightRatio;
  // A ratio of 0 (a 0-sized scale, or a font so small that the reference
  // canvas is unbounded) maps no pixel to reference units: the start stays
  // rather than becoming infinite.
  const bool bMapsX = wr != 0.0f && std::isfinite(wr), bMapsY = hr != 0.0f && std::isfinite(hr);
  if (bMapsX && (n <= 0 || minX != 1)) string.startX += static_cast<float>(dx) / wr;
  if (bMapsY && (n <= 0 || minY != 1)) string.startY += static_cast<float>(dy) / hr;
  const INT nCanvasWidth = TruncatedSize(static_cast<double>(dx + maxRight) + 1.49 * static_cast<double>(wr));
  const INT nCanvasHeight = TruncatedSize(static_cast<double>(dy + maxBottom) + 1.49 * static_cast<double>(hr));
  title.canvasWidth = nCanvasWidth;
  title.canvasHeight = nCanvasHeight;
  // The mask follows the canvas; left at its old size it would no longer match the area the text
  // now occupies.
  title.displayMask.right = nCanvasWidth;
  title.displayMask.bottom = nCanvasHeight;
  m_pITitle->SetUITitleAttr(&title);
  m_pITitle->ChangeToUITitleAttr();
  m_pITitle->SetUIStringAttr(&string);
  m_pITitle->ChangeToUIStringAttr(nString);
  return true;
}

// The caller owns the buffer and hands it back through ReleaseBuffer, which accepts null.
CQELImageBuffer* JexTitleText::CreateBuffer(unsigned int nWidth, unsigned int nHeight) {
  if (!m_pBufferAllocator) {
    Fail("Pointer NULL: m_pBufferAllocator");
    return nullptr;
  }
  return titlebuffers::NewClearedImage(m_pBufferAllocator, nWidth, nHeight);
}

void JexTitleText::ReleaseBuffer(CQELImageBuffer* pBuffer) {
  if (pBuffer) titlebuffers::Release(pBuffer);
}

CQELImageBuffer* JexTitleText::GetStringBuffer(float fProgress) {
  VX_TITLE_ONE_CALL(m_pITitle, nullptr)
  if (!m_pITitle) {
    Fail("Pointer NULL: m_pITitle");
    return nullptr;
  }
  // No Python exception may be set while the interpreter lock is given up, so failures are noted
  // as text and raised after the scope ends.
  const char* szError = nullptr;
  CQELImageBuffer* pBuffer = nullptr;
  {
    PyAutoUnlock unlock;
    TitleAttr title;
    if (m_pITitle->GetCurrentTitleAttr(&title) < 0) {
      szError = "Failed to GetCurrentTitleAttr";
    } else if (!m_pBufferAllocator) {
      szError = "Pointer NULL: m_pBufferAllocator";
    } else {
      // A negative canvas (a negative scale, or sums past the 32-bit range)
      // would reach the allocator as a wrapped size of gigabytes; it makes
      // no buffer. A 0-sized canvas gives an empty buffer, as asked.
      if (title.canvasWidth >= 0 && title.canvasHeight >= 0) {
        pBuffer = titlebuffers::NewClearedImage(m_pBufferAllocator, static_cast<unsigned int>(title.canvasWidth),
                                                static_cast<unsigned int>(title.canvasHeight));
      }
      if (!pBuffer) {
        szError = "Failed to CreateImageBuffer";
      } else {
        void* pPixels = nullptr;
        unsigned int w = 0, h = 0;
        // If the pixels cannot be locked, the buffer is still returned, cleared but without the
        // title drawn.
        if (titlebuffers::Lock(pBuffer, pPixels, w, h)) {
          // The engine is given no size here and draws by its own canvas, so the buffer must have
          // exactly the dimensions read above. The gate keeps another thread from resizing the
          // canvas in between.
          m_pITitle->DrawTitleEffect(static_cast<PDWORD>(pPixels), fProgress);
          titlebuffers::Unlock(pBuffer);
        }
      }
    }
  }
  if (szError) Fail(szError);
  return pBuffer;
}

CQELImageBuffer* JexTitleText::GetCharBuffer(int nString, int nChar, int nThird, TitleObject object,
                                             float fProgress) {
  VX_TITLE_ONE_CALL(m_pITitle, nullptr)
  if (!m_pITitle) {
    Fail("Pointer NULL: m_pITitle");
    return nullptr;
  }
  if (!m_pBufferAllocator) {
    Fail("Pointer NULL: m_pBufferAllocator");
    return nullptr;
  }
  const char* szError = nullptr;
  CQELImageBuffer* pBuffer = nullptr;
  {
    PyAutoUnlock unlock;
    INT x = 0, y = 0, alpha = 0, w = 0, h = 0;
    // First of two passes: with no pixel pointer the engine only reports the box, which sizes the
    // buffer. The second pass repeats the same arguments so that what it draws fits that box.
    if (m_pITitle->GetCharBuffer(fProgress, nString, nChar, nThird, object, x, y, alpha, w, h, nullptr) < 0) {
      szError = "Failed to GetCharBuffer";
    } else {
      // A negative box would reach the allocator as a wrapped size of
      // gigabytes; it makes no buffer.
      if (w >= 0 && h >= 0) {
        pBuffer = titlebuffers::NewImage(m_pBufferAllocator, static_cast<unsigned int>(w), static_cast<unsigned int>(h));
      }
      if (!pBuffer) {
        szError = "Failed to CreateImageBuffer";
      } else {
        void* pPixels = nullptr;
        unsigned int bw = 0, bh = 0;
        if (titlebuffers::Lock(pBuffer, pPixels, bw, bh)) {
          m_pITitle->GetCharBuffer(fProgress, nString, nChar, nThird, object, x, y, alpha, w, h, pPixels);
          titlebuffers::Unlock(pBuffer);
        }
      }
    }
  }
  if (szError) Fail(szError);
  return pBuffer;
}

PyObject* JexTitleText::GetCharInfo(int nChar, TitleObject object, float fProgress) {
  VX_TITLE_ONE_CALL(m_pITitle, nullptr)
  if (!m_pITitle) return Fail("Pointer NULL: m_pITitle");
  // Having no string is not an error here: the script gets None rather than an exception.
  if (m_nCurrentString == -1) Py_RETURN_NONE;
  INT x = 0, y = 0, alpha = 0, w = 0, h = 0;
  HRESULT hr;
  {
    PyAutoUnlock unlock;
    hr = m_pITitle->GetCharBuffer(fProgress, m_nCurrentString, nChar, 1, object, x, y, alpha, w, h, nullptr);
  }
  if (hr < 0) return Fail("Failed to GetCharBuffer");
  return Py_BuildValue("(iiiii)", x, y, alpha, w, h);
}

PyObject* JexTitleText::SetFontStyle(int nString, BOOL bFace, BOOL bBorder, BOOL bShadow) {
  VX_TITLE_ONE_CALL(m_pITitle, nullptr)
  return titleobject::SetFontStyle(m_pITitle, nString, bFace, bBorder, bShadow);
}
PyObject* JexTitleText::SetFontShapeStyle(int nString, BOOL bBold, BOOL bItalic) {
  VX_TITLE_ONE_CALL(m_pITitle, nullptr)
  return titleobject::SetFontShapeStyle(m_pITitle, nString, bBold, bItalic);
}
PyObject* JexTitleText::SetFontColor(int nString, COLORREF color) {
  VX_TITLE_ONE_CALL(m_pITitle, nullptr)
  return titleobject::SetFontColor(m_pITitle, nString, color, 2);
}
PyObject* JexTitleText::SetBorderColor(int nString, COLORREF color) {
  VX_TITLE_ONE_CALL(m_pITitle, nullptr)
  return titleobject::SetBorderColor(m_pITitle, nString, color, 2);
}
PyObject* JexTitleText::SetTextOpacity(int nString, float fFace, float fBorder, float fShadow) {
  VX_TITLE_ONE_CALL(m_pITitle, nullptr)
  return titleobject::SetTextOpacity(m_pITitle, nString, fFace, fBorder, fShadow);
}
PyObject* JexTitleText::SetShadowDistance(int nString, float fDistance) {
  VX_TITLE_ONE_CALL(m_pITitle, nullptr)
  return titleobject::SetShadowDistance(m_pITitle, nString, fDistance);
}

// Sets the reference canvas for a font size and returns the height to draw at. Size 3 gives a
// factor of 6 / 3 = 2, so a 640x480 reference and height 6; on a 320x240 output the ratio is 0.5,
// and the text appears 3 high. Sizes of 6 and above restore the 320x240 reference, undoing an
// earlier small font.
float JexTitleText::ReferenceFor(float fSize) {
  m_fRefWidth = 320.0f;
  m_fRefHeight = 240.0f;
  if (fSize < kMinimumFontSize) {
    m_fRefWidth = 320.0f * (kMinimumFontSize / fSize);
    m_fRefHeight = 240.0f * (kMinimumFontSize / fSize);
    return kMinimumFontSize;
  }
  return fSize;
}

float JexTitleText::mfn_adjustFontSizeOnMacOS(float fSize) {
  const float fDrawn = ReferenceFor(fSize);
  // Applies the new reference at the stored output size. UpdateOutputSize enters the gate again,
  // which works because its lock is recursive and the caller is on the same thread. It also gives
  // the interpreter lock up itself, so this method must be called with that lock held.
  Py_XDECREF(UpdateOutputSize(m_nCurrentString, m_nWidth, m_nHeight));
  return fDrawn;
}

PyObject* JexTitleText::SetFontAttr(int nString, FontAttribute& attribute) {
  VX_TITLE_ONE_CALL(m_pITitle, nullptr)
  if (!m_pITitle) return Fail("Pointer NULL: m_pITitle");
  const FontAttribute* pAttribute = &attribute;
  INT n = 0;
  FontStyle style = titleobject::DefaultFontStyle();
  {
    PyAutoUnlock unlock;
    n = m_pITitle->GetCharacterCount(nString);
    // The style of character 0 is the starting point for the whole string, so differences between
    // characters are levelled out when it is applied to all n of them.
    m_pITitle->GetCurrentFontStyle(nString, 0, &style);
  }
  // At most the field's 64 units are read; the rest of the name is zeroed.
  size_t i = 0;
  for (; i < LF_FACESIZE && pAttribute->wszFaceName[i]; ++i) style.faceName[i] = pAttribute->wszFaceName[i];
  for (; i < LF_FACESIZE; ++i) style.faceName[i] = 0;
  style.charSet = pAttribute->nCharSet;
  // Needs the interpreter lock, which is why the engine work is split into two unlocked scopes
  // around it. The returned height can be larger than the one requested.
  style.height = mfn_adjustFontSizeOnMacOS(pAttribute->fHeight);
  style.bold = pAttribute->bBold;
  style.italic = pAttribute->bItalic;
  {
    PyAutoUnlock unlock;
    m_pITitle->SetUIFontStyle(&style);
    m_pITitle->ChangeToUIFontAttr(nString, 0, n);
    // The fit made during the size adjustment still measured the old font, so the string is
    // measured again with the new one.
    FitBoundary(nString);
  }
  return PyLong_FromLong(1);
}

PyObject* JexTitleText::SetFontSize(int nString, int nSize) {
  VX_TITLE_ONE_CALL(m_pITitle, nullptr)
  if (!m_pITitle) return Fail("Pointer NULL: m_pITitle");
  INT n = 0;
  FontStyle style = titleobject::DefaultFontStyle();
  {
    PyAutoUnlock unlock;
    n = m_pITitle->GetCharacterCount(nString);
    m_pITitle->GetCurrentFontStyle(nString, 0, &style);
  }
  // The reference canvas is updated before the style is applied; a size of 3 is stored in the
  // style as 6, and only the enlarged reference makes it look like 3.
  style.height = mfn_adjustFontSizeOnMacOS(static_cast<float>(nSize));
  {
    PyAutoUnlock unlock;
    m_pITitle->SetUIFontStyle(&style);
    m_pITitle->ChangeToUIFontAttr(nString, 0, n);
  }
  return PyLong_FromLong(1);
}

PyObject* JexTitleText::AddNewString(WCHAR* szText) {
  VX_TITLE_ONE_CALL(m_pITitle, nullptr)
  if (!m_pITitle) return Fail("Pointer NULL: m_pITitle");
  INT s = 0;
  {
    PyAutoUnlock unlock;
    // The object holds at most one string. If there is one already, the new text is ignored and
    // the answer is 0, without an exception.
    if (m_pITitle->GetStringCount() <= 0) {
      s = m_pITitle->AddNewString(1.0f);
      // The text has to be in place before FitBoundary, which measures the characters of the
      // string.
      m_pITitle->InsertText(s, 0, szText);
      m_nCurrentString = s;
      FitBoundary(s);
    }
  }
  return PyLong_FromLong(s);
}

PyObject* JexTitleText::DeleteString() {
  VX_TITLE_ONE_CALL(m_pITitle, nullptr)
  if (!m_pITitle) return Fail("Pointer NULL: m_pITitle");
  HRESULT hr;
  {
    PyAutoUnlock unlock;
    hr = m_pITitle->DeleteAllString();
    // Reset whatever the engine answered. With -1, GetCharInfo gives None and later font changes
    // rescale without fitting a string.
    m_nCurrentString = -1;
  }
  // An engine failure is reported as 0, not as an exception; null is kept for a busy or missing
  // engine.
  return PyLong_FromLong(hr >= 0 ? 1 : 0);
}
