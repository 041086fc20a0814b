/*
 * Gives scripts one title engine to edit, animate and render, and returns Python objects or image
 * buffers to them. The constructor or `Initialize` obtains the engine and the buffer allocator,
 * and later calls work on these two shared pointers. Changes to a record follow one pattern: read
 * or build it, hand it over as the UI record, then apply that record to the title or a string.
 * Rendering goes through a locked image buffer whose pixels the engine writes directly. Failures
 * of the engine or of a pointer mostly come back as a `Fail` result, while some setters drop the
 * engine's results and report success.
 */
#include "QelJexTemplate.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "FontDialog.h"
#include "TitleObjectBuffers.h"
#include "TitleObjectCommon.h"
#include "support/CocoaHelper.h"
#include "support/DebugLog.h"
#include "support/PyCallback.h"

// The enumeration callback has no context argument, so this pointer tells it which object collects
// the entries. It is set only while `RetrieveAvailableAnimations` runs and is null otherwise.
Qel_JexTemplate* Qel_JexTemplate::g_pEnumClient = nullptr;

using titleobject::DefaultBorder;
using titleobject::DefaultFace;
using titleobject::DefaultFontStyle;
using titleobject::DefaultShadow;
using titleobject::Fail;

namespace {

// The paragraph record starts as all zero bytes, so a field that the dialog or the engine does not
// fill in reads as 0 rather than as stack contents.
ParagraphAttr ZeroParagraph() {
  ParagraphAttr attr;
  std::memset(&attr, 0, sizeof(attr));
  return attr;
}

// One record from the dialog made the UI record and applied to (string,
// first, count).
template <class Record>
void FromDialog(ICFontDialog* pDialog, IJex_Title2* pTitle, Record record, BOOL (ICFontDialog::*get)(Record*),
                HRESULT (IJex_Title2::*setUI)(Record*), HRESULT (IJex_Title2::*apply)(INT, INT, INT), int nString,
                int nFirst, int nCount) {
  (pDialog->*get)(&record);
  (pTitle->*setUI)(&record);
  (pTitle->*apply)(nString, nFirst, nCount);
}

// The engine's current record at (string, character) handed to the dialog.
template <class Record>
void ToDialog(IJex_Title2* pTitle, ICFontDialog* pDialog, Record record,
              HRESULT (IJex_Title2::*read)(INT, INT, Record*), BOOL (ICFontDialog::*set)(Record*), int nString,
              int nChar) {
  (pTitle->*read)(nString, nChar, &record);
  (pDialog->*set)(&record);
}

}  // namespace

// Both string arguments are ignored. A missing engine is only logged and construction still
// completes, so the methods have to test `m_pITitle` themselves.
Qel_JexTemplate::Qel_JexTemplate(WCHAR*, float fParam, WCHAR*) : m_fParam(fParam) {
  m_pITitle = GetTitleHost();
  if (!m_pITitle) dprintf("[Qel_JexTemplate] GetTitleHost fail");
  m_fnLoadBufferAllocator();
}

Qel_JexTemplate::~Qel_JexTemplate() {
  titleobject::ReleaseEngine(m_pITitle, false);
  m_fnFreeBufferAllocator();
}

// Swaps the engine for a fresh one. The remembered string index goes back to -1 because it named a
// string of the released engine. The answer is 1 even when no engine was obtained; `GetHost` is
// the call that reports that.
int Qel_JexTemplate::Initialize() {
  titleobject::ReleaseEngine(m_pITitle, false);
  m_nString = -1;
  m_pITitle = GetTitleHost();
  m_fnLoadBufferAllocator();
  return 1;
}

// Lets go of the engine and its string index but leaves the allocator alone, so `CreateBuffer`,
// which needs no engine, does not depend on this call.
void Qel_JexTemplate::Finalize() {
  titleobject::ReleaseEngine(m_pITitle, false);
  m_nString = -1;
}

// The constructor and `Initialize` drop this result, which is why `CreateBuffer` and
// `GetCharBuffer` test `m_pBufferAllocator` before they use it.
HRESULT Qel_JexTemplate::m_fnLoadBufferAllocator() {
  return titlebuffers::LoadAllocator(m_hAllocatorModule, m_pBufferAllocator, "get CREATEVXBUFFERALLOCATOR fail");
}

HRESULT Qel_JexTemplate::m_fnFreeBufferAllocator() {
  titlebuffers::FreeAllocator(m_hAllocatorModule, m_pBufferAllocator);
  return S_OK;
}

// A null return comes with a Python RuntimeError already set, so the caller must hold the
// interpreter lock and pass the error on.
IJex_Title2* Qel_JexTemplate::GetHost() {
  if (!m_pITitle) {
    PyErr_SetString(PyExc_RuntimeError, "No Jex TitleTemplate Host available. Check DLL path.");
  }
  return m_pITitle;
}

PyObject* Qel_JexTemplate::GetStringText(int nString) {
  VX_TITLE_ONE_CALL(m_pITitle, nullptr)
  return titleobject::GetStringText(m_pITitle, nString, false);
}

// Draws the title at `fProgress` into the caller's buffer and returns the engine's update
// rectangle as (left, top, right, bottom). The title takes on the buffer's size and keeps it after
// the call.
PyObject* Qel_JexTemplate::OutputBuffer(CQELImageBuffer* pBuffer, float fProgress) {
  VX_TITLE_ONE_CALL(m_pITitle, nullptr)
  if (!pBuffer) return Fail("pIBuffer is NULL file: ");
  void* pPixels = nullptr;
  unsigned int nWidth = 0, nHeight = 0;
  // From here on the buffer is locked, so each early return below has to unlock it first.
  if (!titlebuffers::Lock(pBuffer, pPixels, nWidth, nHeight)) return Fail("cannot lock pImgBuf file: ");
  if (!m_pITitle) {
    titlebuffers::Unlock(pBuffer);
    return Fail("Pointer NULL: m_pITitle");
  }
  // The engine writes four bytes a pixel: a narrower buffer would be
  // written past its end.
  if (titlebuffers::BytesPerPixel(pBuffer) != 4) {
    titlebuffers::Unlock(pBuffer);
    return Fail("DrawTitleEffect failed file: ");
  }
  // The canvas and stride must match the buffer before the engine writes, or its rows would not
  // line up with the buffer's. Only the returned object is of no interest here; it is released,
  // and may be null.
  PyObject* pSized = UpdateOutputSize(static_cast<int>(nWidth), static_cast<int>(nHeight));
  Py_XDECREF(pSized);
  const HRESULT hr = m_pITitle->DrawTitleEffect(static_cast<PDWORD>(pPixels), fProgress);
  // Unlocking before the result is tested covers success and failure with one call.
  titlebuffers::Unlock(pBuffer);
  if (hr < 0) return Fail("DrawTitleEffect failed file: ");
  // Zeroed first, so a query that writes nothing yields (0, 0, 0, 0).
  RECT rect = {0, 0, 0, 0};
  m_pITitle->GetUpdateRect(&rect);
  // The format reads four C longs from a variadic call, so the casts have to stay whatever integer
  // type the rectangle uses.
  return Py_BuildValue("(llll)", static_cast<long>(rect.left), static_cast<long>(rect.top),
                       static_cast<long>(rect.right), static_cast<long>(rect.bottom));
}

// Refits the title to a new output size. For 1280 by 720 the stride is 5120, the width ratio 4.0,
// the height ratio 3.0 and the character width scale 0.75.
PyObject* Qel_JexTemplate::UpdateOutputSize(int nWidth, int nHeight) {
  VX_TITLE_ONE_CALL(m_pITitle, nullptr)
  if (!m_pITitle) return Fail("Pointer NULL: m_pITitle");
  TitleAttr title;
  // Starting from the engine's current record keeps the fields not set below, including the left
  // and top of the display mask.
  m_pITitle->GetCurrentTitleAttr(&title);
  title.canvasWidth = nWidth;
  title.canvasHeight = nHeight;
  title.aspectRatioX = nWidth;
  title.aspectRatioY = nHeight;
  // Row bytes past the 32-bit range are held at its ends, so that a wrapped
  // stride does not pass for a small (or negative) one.
  const int64_t nStride = 4 * static_cast<int64_t>(nWidth);
  // A width of 1920 gives 7680. A width of 600000000 would need 2400000000 bytes and is held at
  // 2147483647.
  title.stride = static_cast<INT>(std::clamp<int64_t>(nStride, INT32_MIN, INT32_MAX));
  title.widthRatio = static_cast<float>(nWidth) * 0.003125f;
  title.heightRatio = static_cast<float>(nHeight) * 0.0041666668f;
  title.displayMask.right = nWidth;
  title.displayMask.bottom = nHeight;
  m_pITitle->SetUITitleAttr(&title);
  // Applies the record handed over on the line before, so the two calls must stay in this order.
  m_pITitle->ChangeToUITitleAttr();
  // A 0-wide canvas has no finite character width scale: the previous one
  // stays.
  if (nWidth != 0) {
    // The factor is 1.0 for a 4:3 canvas, as with 640 by 480, and falls as the canvas widens.
    // `m_nString` is still -1 here until `AddNewString` has made a string.
    titleobject::ScaleCharacters(m_pITitle, static_cast<float>(nHeight) / static_cast<float>(nWidth) * 1.3333334f,
                                 m_nString);
  }
  return PyLong_FromLong(1);
}

PyObject* Qel_JexTemplate::GetOutputSize() {
  VX_TITLE_ONE_CALL(m_pITitle, nullptr)
  return titleobject::GetOutputSize(m_pITitle, false);
}

// Needs the allocator but no engine. The caller owns the image and gives it back through
// `ReleaseBuffer`; a missing allocator sets an error and returns null.
CQELImageBuffer* Qel_JexTemplate::CreateBuffer(unsigned int nWidth, unsigned int nHeight) {
  if (!m_pBufferAllocator) {
    Fail("Pointer NULL: m_pBufferAllocator");
    return nullptr;
  }
  return titlebuffers::NewClearedImage(m_pBufferAllocator, nWidth, nHeight);
}

void Qel_JexTemplate::ReleaseBuffer(CQELImageBuffer* pBuffer) {
  if (pBuffer) titlebuffers::Release(pBuffer);
}

// Does the same as `ReleaseBuffer`, since images from `CreateBuffer` and `GetCharBuffer` come from
// the same allocator. Null is ignored.
void Qel_JexTemplate::ReleaseCharBuffer(CQELImageBuffer* pBuffer) {
  if (pBuffer) titlebuffers::Release(pBuffer);
}

// Queries with a null pixel pointer, so nothing is drawn. Of the five values the engine fills in,
// only x, y and alpha are returned.
PyObject* Qel_JexTemplate::GetCharInfo(int nString, int nChar, int nThird, TitleObject object, float fProgress) {
  VX_TITLE_ONE_CALL(m_pITitle, nullptr)
  if (!m_pITitle) return Fail("Pointer NULL: m_pITitle");
  INT x = 0, y = 0, alpha = 0, w = 0, h = 0;
  if (m_pITitle->GetCharBuffer(fProgress, nString, nChar, nThird, object, x, y, alpha, w, h, nullptr) < 0) {
    return Fail("Failed to GetCharBuffer");
  }
  return Py_BuildValue("(iii)", x, y, alpha);
}

// Works in two passes: the first asks the engine for the character's size, the second draws into
// an image of exactly that size. The caller owns the image and returns it through
// `ReleaseCharBuffer`.
CQELImageBuffer* Qel_JexTemplate::GetCharBuffer(int nString, int nChar, int nThird, TitleObject object,
                                                float fProgress) {
  VX_TITLE_ONE_CALL(m_pITitle, nullptr)
  if (!m_pBufferAllocator) {
    Fail("Pointer NULL: m_pBufferAllocator");
    return nullptr;
  }
  if (!m_pITitle) {
    Fail("Pointer NULL: m_pITitle");
    return nullptr;
  }
  INT x = 0, y = 0, alpha = 0, w = 0, h = 0;
  if (m_pITitle->GetCharBuffer(fProgress, nString, nChar, nThird, object, x, y, alpha, w, h, nullptr) < 0) {
    Fail("Failed to GetCharBuffer");
    return nullptr;
  }
  CQELImageBuffer* pBuffer = nullptr;
  // A negative size must not reach the casts: -1 would become 4294967295. It leaves `pBuffer` null
  // and ends in the failure below, while a size of 0 is passed on to the allocator.
  if (w >= 0 && h >= 0) {
    pBuffer = titlebuffers::NewImage(m_pBufferAllocator, static_cast<unsigned int>(w), static_cast<unsigned int>(h));
  }
  if (!pBuffer) {
    Fail("Failed to CreateImageBuffer");
    return nullptr;
  }
  void* pPixels = nullptr;
  unsigned int bw = 0, bh = 0;
  if (titlebuffers::Lock(pBuffer, pPixels, bw, bh)) {
    // Repeats the measuring query with the same progress and indices, adding only the pixel
    // pointer, so that what is drawn fits the size allocated.
    m_pITitle->GetCharBuffer(fProgress, nString, nChar, nThird, object, x, y, alpha, w, h, pPixels);
    titlebuffers::Unlock(pBuffer);
  }
  return pBuffer;
}

PyObject* Qel_JexTemplate::GetBufferSize(CQELImageBuffer* pBuffer) {
  if (!pBuffer) return Fail("Pointer NULL: pBuf");
  return Py_BuildValue("(II)", titlebuffers::Width(pBuffer), titlebuffers::Height(pBuffer));
}

// Receives one animation from the engine and appends it to the collecting object. The text is
// copied into strings the object owns. A null pointer leaves its field empty, because assigning
// null to a standard string is undefined.
long Qel_JexTemplate::EnumPathProcW(PCHAR szPathID, LPCWSTR szName, LPCWSTR szDesc, PCHAR szExtra) {
  if (!g_pEnumClient) return static_cast<long>(0x80004004L);
  AnimationInfo info;
  if (szPathID) info.strPathID = szPathID;
  if (szName) info.wstrPathName = szName;
  if (szDesc) info.wstrPathDesc = szDesc;
  if (szExtra) info.strExtra = szExtra;
  g_pEnumClient->m_vecAnimations.push_back(info);
  return 0;
}

// Rebuilds the animation list from the engine. The callback must run before `EnumeratePathW`
// returns, as the client pointer is cleared right after. That pointer is shared by all instances,
// so only one enumeration may run at a time.
void Qel_JexTemplate::RetrieveAvailableAnimations() {
  if (!m_pITitle) return;
  // The callback only appends, so without this a second run would list each animation twice.
  m_vecAnimations.clear();
  g_pEnumClient = this;
  m_pITitle->EnumeratePathW(&Qel_JexTemplate::EnumPathProcW);
  g_pEnumClient = nullptr;
}

// Returns a list of (path id, name, description, extra) tuples. The engine is asked only while the
// stored list is empty; an empty outcome is therefore asked for again next time. Without an engine
// the result is an empty list, not an error.
PyObject* Qel_JexTemplate::GetAvailableAnimations() {
  VX_TITLE_ONE_CALL(m_pITitle, nullptr)
  if (m_vecAnimations.empty()) RetrieveAvailableAnimations();
  PyObject* pList = PyList_New(0);
  if (!pList) return nullptr;
  for (const AnimationInfo& info : m_vecAnimations) {
    // Each `u#` consumes a pointer and a Py_ssize_t length, so the casts and the argument order
    // must follow the format.
    PyObject* pItem = Py_BuildValue(
        "(su#u#s)", info.strPathID.c_str(), info.wstrPathName.c_str(),
        static_cast<Py_ssize_t>(info.wstrPathName.size()), info.wstrPathDesc.c_str(),
        static_cast<Py_ssize_t>(info.wstrPathDesc.size()), info.strExtra.c_str());
    if (!pItem || PyList_Append(pList, pItem) < 0) {
      Py_XDECREF(pItem);
      Py_DECREF(pList);
      return nullptr;
    }
    // `PyList_Append` takes its own reference, so the one from `Py_BuildValue` is dropped here, as
    // it is on the failure path.
    Py_DECREF(pItem);
  }
  return pList;
}

// Replaces the string's keyframes with four that share one path. The old ones are cleared first,
// so a failure while adding leaves the string with only the keyframes added so far.
PyObject* Qel_JexTemplate::SetAnimation(int nString, const char* szPathID) {
  VX_TITLE_ONE_CALL(m_pITitle, nullptr)
  if (!m_pITitle) return Fail("Pointer NULL: m_pITitle");
  if (!szPathID) return Fail("Pointer NULL: pathID");
  if (m_pITitle->ClearAllPathKeyframe(nString) < 0) return Fail("ClearAllPathKeyframe fail");
  PathAttr path;
  std::memset(&path, 0, sizeof(path));
  // Copies at most one byte less than the field holds. The zeroed record supplies the terminator,
  // so a longer id is cut rather than left open.
  std::strncpy(path.pathID, szPathID, sizeof(path.pathID) - 1);
  static const float kTimes[4] = {0.0f, 0.33f, 0.66f, 1.0f};
  // Paired by index with the times: the path percent is 0 at the start, 1 at 0.33 and 0.66, and 0
  // again at the end.
  static const float kPercents[4] = {0.0f, 1.0f, 1.0f, 0.0f};
  for (int i = 0; i < 4; ++i) {
    path.pathPercent = kPercents[i];
    if (m_pITitle->AddPathKeyframe(nString, kTimes[i], &path) < 0) return Fail("AddPathKeyframe fail");
  }
  return PyLong_FromLong(1);
}

// Reads only the first keyframe, which is enough for a path set by `SetAnimation` because its four
// keyframes carry the same id. When that read fails, the answer is the text PATH_NOEFFECT, not an
// exception.
PyObject* Qel_JexTemplate::GetAnimation(int nString) {
  VX_TITLE_ONE_CALL(m_pITitle, nullptr)
  if (!m_pITitle) return Fail("Pointer NULL: m_pITitle");
  PathAttr path;
  std::memset(&path, 0, sizeof(path));
  float fTime = 0.0f;
  if (m_pITitle->GetFirstKeyframe(nString, &fTime, &path) < 0) return PyUnicode_FromString("PATH_NOEFFECT");
  // Guarantees an end for the `strlen` below, even if the engine filled the whole field.
  path.pathID[sizeof(path.pathID) - 1] = 0;
  // Bytes that are not valid UTF-8 become lone surrogates instead of raising: a stray 0xE9 turns
  // into U+DCE9 and can be encoded back unchanged.
  return PyUnicode_DecodeUTF8(path.pathID, static_cast<Py_ssize_t>(std::strlen(path.pathID)), "surrogateescape");
}

PyObject* Qel_JexTemplate::SaveToBuffer() {
  VX_TITLE_ONE_CALL(m_pITitle, nullptr)
  return titleobject::SaveToBuffer(m_pITitle, false);
}

PyObject* Qel_JexTemplate::LoadFromBuffer(PyObject* pObject) {
  VX_TITLE_ONE_CALL(m_pITitle, nullptr)
  return titleobject::LoadFromBuffer(m_pITitle, pObject, false);
}

// Applies the dialog's look to a range of one string. The results of the single steps are dropped,
// so true means that both pointers were there, not that each record was accepted. A null dialog
// returns false without setting an error here.
bool Qel_JexTemplate::LoadFontsFromDialog(ICFontDialog* pDialog, int nString, int nFirst, int nCount) {
  VX_TITLE_ONE_CALL(m_pITitle, false)
  if (!pDialog) return false;
  if (!m_pITitle) {
    Fail("Pointer NULL: m_pITitle");
    return false;
  }
  const int s = nString, f = nFirst, c = nCount;
  // The default record is the starting content for the dialog's getter, so fields it leaves alone
  // reach the engine with default values.
  FromDialog(pDialog, m_pITitle, DefaultBorder(), &ICFontDialog::GetBorderAttr, &IJex_Title2::SetUIBorderAttr,
             &IJex_Title2::ChangeToUIBorderAttr, s, f, c);
  FromDialog(pDialog, m_pITitle, DefaultShadow(), &ICFontDialog::GetShadowAttr, &IJex_Title2::SetUIShadowAttr,
             &IJex_Title2::ChangeToUIShadowAttr, s, f, c);
  FromDialog(pDialog, m_pITitle, DefaultFace(), &ICFontDialog::GetFaceAttr, &IJex_Title2::SetUIFaceAttr,
             &IJex_Title2::ChangeToUIFaceAttr, s, f, c);
  FromDialog(pDialog, m_pITitle, ZeroParagraph(), &ICFontDialog::GetParagraphAttr,
             &IJex_Title2::SetUIParagraphAttr, &IJex_Title2::ChangeToUIParagraphAttr, s, f, c);
  FromDialog(pDialog, m_pITitle, DefaultFontStyle(), &ICFontDialog::GetFontStyle, &IJex_Title2::SetUIFontStyle,
             &IJex_Title2::ChangeToUIFontAttr, s, f, c);
  return true;
}

// The reverse of `LoadFontsFromDialog`: the look of the single character `nChar` fills the dialog,
// and the whole string's text becomes its sample.
bool Qel_JexTemplate::SaveFontsToDialog(ICFontDialog* pDialog, int nString, int nChar) {
  VX_TITLE_ONE_CALL(m_pITitle, false)
  if (!pDialog) return false;
  if (!m_pITitle) {
    Fail("Pointer NULL: m_pITitle");
    return false;
  }
  ToDialog(m_pITitle, pDialog, DefaultBorder(), &IJex_Title2::GetCurrentBorderAttr, &ICFontDialog::SetBorderAttr,
           nString, nChar);
  ToDialog(m_pITitle, pDialog, DefaultShadow(), &IJex_Title2::GetCurrentShadowAttr, &ICFontDialog::SetShadowAttr,
           nString, nChar);
  ToDialog(m_pITitle, pDialog, DefaultFace(), &IJex_Title2::GetCurrentFaceAttr, &ICFontDialog::SetFaceAttr, nString,
           nChar);
  ToDialog(m_pITitle, pDialog, ZeroParagraph(), &IJex_Title2::GetCurrentParagraphAttr,
           &ICFontDialog::SetParagraphAttr, nString, nChar);
  ToDialog(m_pITitle, pDialog, DefaultFontStyle(), &IJex_Title2::GetCurrentFontStyle, &ICFontDialog::SetFontStyle,
           nString, nChar);
  INT n = m_pITitle->GetCharacterCount(nString);
  // A failed count must not reach the size below. With -1 held at 0 the vector still has one unit,
  // so `data()` and `back()` stay valid.
  if (n < 0) n = 0;
  // `GetStringText` is given no length, so the room has to come from the count: five characters
  // get six zeroed units, the last for the terminator.
  std::vector<wchar_t> text(static_cast<size_t>(n) + 1, 0);
  if (m_pITitle->GetStringText(nString, text.data()) >= 0) {
    text.back() = 0;
    // The dialog takes its sample as narrow text.
    std::string sample = convertWideCharStringToCppStdString(text.data());
    // The dialog takes a writable pointer, hence the address of the first element, which is valid
    // for an empty string too. The text lives only until the end of this block.
    pDialog->SetSampleText(&sample[0]);
  }
  return true;
}

// Creates a string only when the title has none. Otherwise `szText` is not used, nothing changes
// and the answer is 0.
PyObject* Qel_JexTemplate::AddNewString(WCHAR* szText) {
  VX_TITLE_ONE_CALL(m_pITitle, nullptr)
  if (!m_pITitle) return Fail("Pointer NULL: m_pITitle");
  INT s = 0;
  {
    PyAutoUnlock unlock;
    if (m_pITitle->GetStringCount() < 1) {
      s = m_pITitle->AddNewString(1.0f);
      // Remembered for `UpdateOutputSize`, which rescales the characters of this string.
      m_nString = s;
      m_pITitle->InsertText(s, 0, szText);
      StringAttr attr;
      // The defaults go in before the engine's values are read, so a read that fills in nothing
      // still leaves a complete record.
      SetDefaultStringAttr(&attr);
      m_pITitle->GetCurrentStringAttr(s, &attr);
      attr.startX = 0.0f;
      attr.startY = 0.0f;
      m_pITitle->SetUIStringAttr(&attr);
      m_pITitle->ChangeToUIStringAttr(s);
      // Comes last, once the string has its text and its start at (0, 0).
      titleobject::ApplyFontStyle(m_pITitle, s, 1, 1, 1);
    }
  }
  return PyLong_FromLong(s);
}

PyObject* Qel_JexTemplate::SetFontStyle(int nString, BOOL bFace, BOOL bBorder, BOOL bShadow) {
  VX_TITLE_ONE_CALL(m_pITitle, nullptr)
  return titleobject::SetFontStyle(m_pITitle, nString, bFace, bBorder, bShadow);
}

PyObject* Qel_JexTemplate::SetTextOpacity(int nString, float fFace, float fBorder, float fShadow) {
  VX_TITLE_ONE_CALL(m_pITitle, nullptr)
  return titleobject::SetTextOpacity(m_pITitle, nString, fFace, fBorder, fShadow);
}

PyObject* Qel_JexTemplate::SetShadowDistance(int nString, float fDistance) {
  VX_TITLE_ONE_CALL(m_pITitle, nullptr)
  return titleobject::SetShadowDistance(m_pITitle, nString, fDistance);
}

PyObject* Qel_JexTemplate::SetFontShapeStyle(int nString, BOOL bBold, BOOL bItalic) {
  VX_TITLE_ONE_CALL(m_pITitle, nullptr)
  return titleobject::SetFontShapeStyle(m_pITitle, nString, bBold, bItalic);
}

PyObject* Qel_JexTemplate::SetFontSize(int nString, float fSize) {
  VX_TITLE_ONE_CALL(m_pITitle, nullptr)
  if (!m_pITitle) return Fail("Pointer NULL: m_pITitle");
  {
    // The inner braces end `unlock` before the Python result is built.
    PyAutoUnlock unlock;
    titleobject::ChangeFontStyle(m_pITitle, nString, [&](FontStyle& style) { style.height = fSize; });
  }
  return PyLong_FromLong(1);
}

PyObject* Qel_JexTemplate::SetFontColor(int nString, COLORREF color) {
  VX_TITLE_ONE_CALL(m_pITitle, nullptr)
  return titleobject::SetFontColor(m_pITitle, nString, color, 4);
}

PyObject* Qel_JexTemplate::SetBorderColor(int nString, COLORREF color) {
  VX_TITLE_ONE_CALL(m_pITitle, nullptr)
  return titleobject::SetBorderColor(m_pITitle, nString, color, 4);
}

// Sets the face name and character set in one style change. A null name is treated like an empty
// one and clears the field up to its last unit.
PyObject* Qel_JexTemplate::SetFontAttr(int nString, WCHAR* szFaceName, int nCharSet) {
  VX_TITLE_ONE_CALL(m_pITitle, nullptr)
  if (!m_pITitle) return Fail("Pointer NULL: m_pITitle");
  {
    PyAutoUnlock unlock;
    titleobject::ChangeFontStyle(m_pITitle, nString, [&](FontStyle& style) {
      const size_t kUnits = LF_FACESIZE - 1;  // the last unit stays as read
      size_t i = 0;
      for (; szFaceName && i < kUnits && szFaceName[i]; ++i) style.faceName[i] = szFaceName[i];
      // Clears the rest of a longer previous name; without it, Arial written over Helvetica would
      // read Arialtica.
      for (; i < kUnits; ++i) style.faceName[i] = 0;
      // Only the low byte is kept: 257 is stored as 1, and -1 as 255.
      style.charSet = static_cast<BYTE>(nCharSet & 0xFF);
    });
  }
  return PyLong_FromLong(1);
}
